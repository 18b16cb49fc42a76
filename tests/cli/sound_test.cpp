// scale say and scale sound written into WAV files instead of the device.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "cli/command.h"
#include "platform/sound.h"
#include "test_support.h"

namespace orvane::cli {
namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

Result cli(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = run(args, out, err);
  return {status, out.str(), err.str()};
}

// Names with no carried clip add nothing; the result is the clips' samples one after another.
platform::Pcm clips(std::initializer_list<const char*> names) {
  platform::Pcm all;
  for (const char* name : names) {
    const platform::Pcm* clip = platform::carriedClip(name);
    if (clip) all.samples.insert(all.samples.end(), clip->samples.begin(), clip->samples.end());
  }
  return all;
}

TEST(ScaleSoundCommandTest, SayWritesTheClipsOfTheWeight) {
  test::TempDir dir;
  const Result r = cli({"scale", "say", "12500", "--wav", dir / "a.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 12500 grams is 12.5: the clips 1, 2, point, 5, one name per line.
  EXPECT_EQ(r.out, "1\n2\npoint\n5\n");
  const auto wav = platform::readWavFile(dir / "a.wav");
  ASSERT_TRUE(wav);
  // Written at 22050 samples a second, one channel.
  EXPECT_EQ(wav->rate, 22050u);
  EXPECT_EQ(wav->channels, 1u);
  EXPECT_EQ(*wav, clips({"1", "2", "point", "5"})) << "four clips, one after another";

  // 3000 grams is a whole 3: no point clip and no fraction.
  const Result three = cli({"scale", "say", "3000", "--wav", dir / "c.wav"});
  ASSERT_EQ(three.status, 0) << three.err;
  EXPECT_EQ(platform::readWavFile(dir / "c.wav"), clips({"3"}));
}

TEST(ScaleSoundCommandTest, SayBelowTenGramsWritesNothing) {
  test::TempDir dir;
  // 8 grams is under ten, and zero and negative weights are too: each gives status 0, prints
  // nothing and leaves no file.
  for (const char* grams : {"8", "0", "-20"}) {
    SCOPED_TRACE(grams);
    const Result r = cli({"scale", "say", grams, "--wav", dir / "b.wav"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "b.wav"));
  }
}

TEST(ScaleSoundCommandTest, SoundTakesTheHomeCopyFirst) {
  test::TempDir home;
  // A tone written as fail.wav in the home, which the command must prefer to the carried fail
  // clip.
  const platform::Pcm mine = platform::sineTone(300, 100, 16000);
  ASSERT_TRUE(platform::writeWavFile(home / "fail.wav", mine));

  const Result fail = cli({"--home", home.path(), "scale", "sound", "fail", "--wav", home / "f.wav"});
  ASSERT_EQ(fail.status, 0) << fail.err;
  EXPECT_EQ(fail.out, "fail\n");
  EXPECT_EQ(platform::readWavFile(home / "f.wav"), mine);

  // No ok.wav in the home, so the carried ok clip is written.
  const Result ok = cli({"--home", home.path(), "scale", "sound", "ok", "--wav", home / "o.wav"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(platform::readWavFile(home / "o.wav"), *platform::carriedClip("ok"));
}

TEST(ScaleSoundCommandTest, WrongLinesAndUnwritableFiles) {
  test::TempDir dir;
  // An unknown sound name, a weight that is not whole grams, and a missing weight are usage
  // errors, status 2; a file that cannot be written gives status 1.
  EXPECT_EQ(cli({"scale", "sound", "loud"}).status, 2);
  EXPECT_EQ(cli({"scale", "say", "12.5"}).status, 2);
  EXPECT_EQ(cli({"scale", "say"}).status, 2);
  const Result r = cli({"scale", "say", "12500", "--wav", dir / "no/such/folder/a.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}

// The scale's readings and its sounds register under "scale" from two files: the second
// registration must join the group, not make a second one (CLI11 throws for a duplicate name).
TEST(ScaleSoundCommandTest, GroupAskedTwiceIsOneGroup) {
  CLI::App program;
  Commands commands(program);
  CLI::App& first = commands.group("scale", "one");
  CLI::App& second = commands.group("scale", "two");
  // Asking twice for "scale" hands back the same subcommand object.
  EXPECT_EQ(&first, &second);
  // The program holds one subcommand, not two.
  EXPECT_EQ(program.get_subcommands({}).size(), 1u);
}

}  // namespace
}  // namespace orvane::cli
