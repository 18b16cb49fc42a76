// The scale's sounds from the command line: scale say (a spoken weight) and scale sound ok|fail,
// played on the sound device or, with --wav, written into one WAV file instead.
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "platform/sound.h"

namespace orvane::cli {
namespace {

// The clips one after another in one PCM; nullopt when they differ in rate or channels (a home
// copy of ok.wav may be of any format, but it is always played alone).
std::optional<platform::Pcm> joined(const std::vector<platform::RecordingSink::Played>& clips) {
  platform::Pcm all;
  if (!clips.empty()) {
    all.rate = clips.front().pcm.rate;
    all.channels = clips.front().pcm.channels;
  }
  for (const auto& clip : clips) {
    if (clip.pcm.rate != all.rate || clip.pcm.channels != all.channels) return std::nullopt;
    all.samples.insert(all.samples.end(), clip.pcm.samples.begin(), clip.pcm.samples.end());
  }
  return all;
}

// Runs `start` on a board that records; prints the names of the clips, one a line, then writes
// them into the WAV file or plays them in order on the device, so what is printed is what was
// sent. Nothing to play: nothing written.
int playOrWrite(Context& context, const std::string& wav, const std::string& home,
                const std::function<int(platform::SoundBoard&)>& start, const char* nothingMessage) {
  auto recorder = std::make_shared<platform::RecordingSink>();
  platform::SoundBoard board(recorder, home);
  if (!start(board)) {
    context.err << nothingMessage << '\n';
    return kSuccess;
  }
  board.waitIdle();
  const auto clips = recorder->played();
  for (const auto& clip : clips) context.out << clip.name << '\n';
  if (!wav.empty()) {
    const auto pcm = joined(clips);
    if (!pcm || !platform::writeWavFile(wav, *pcm)) {
      context.err << "cannot write " << wav << '\n';
      return kFailure;
    }
    return kSuccess;
  }
  const auto device = platform::makeAlsaSink();
  for (const auto& clip : clips) device->play(clip.name, clip.pcm);
  return kSuccess;
}

struct ScaleSay final : Command {
  int grams = 0;
  std::string wav;
  void declare(CLI::App& c) override {
    c.add_option("GRAMS", grams, "the weight in grams")->required();
    c.add_option("--wav", wav, "write the clips into this WAV file instead of playing them")->type_name("FILE");
  }
  int run(Context& context) override {
    return playOrWrite(
        context, wav, {}, [this](platform::SoundBoard& board) { return board.announceWeight(grams); },
        "nothing is said below 10 g");
  }
};

struct ScaleSound final : Command {
  std::string which;
  std::string wav;
  void declare(CLI::App& c) override {
    c.add_option("SOUND", which, "ok or fail")->required()->check(CLI::IsMember({"ok", "fail"}));
    c.add_option("--wav", wav, "write the sound into this WAV file instead of playing it")->type_name("FILE");
  }
  int run(Context& context) override {
    const int index = which == "ok" ? 0 : 1;
    return playOrWrite(
        context, wav, context.home(), [index](platform::SoundBoard& board) { return board.playResultSound(index); },
        "no such sound");
  }
};

}  // namespace

void addSoundCommands(Commands& commands) {
  CLI::App& scale = commands.group("scale", "the electronic scale: settings, readings, spoken weights, sounds");
  commands.add<ScaleSay>(scale, "say",
                         "speaks a weight as the weighing stations do\n"
                         "Plays the digit clips of GRAMS as kilograms (12500: 1 2 point 5) and prints their names,\n"
                         "one a line. With --wav FILE the clips are written one after another into FILE instead.\n"
                         "Below 10 g nothing is said and no file is written.");
  commands.add<ScaleSound>(scale, "sound",
                           "plays the result sound ok or fail\n"
                           "ok.wav or fail.wav in the home directory wins over the sound the program carries.\n"
                           "With --wav FILE the sound is written into FILE instead.");
}

}  // namespace orvane::cli
