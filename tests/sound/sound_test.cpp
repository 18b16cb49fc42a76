// Sound: the carried clips, WAV reading and writing, tones, the spoken weight with its five voice
// slots, result sounds and the ALSA sink's silence without a device.
#include "platform/sound.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "test_support.h"

namespace orvane::platform {
namespace {

using Names = std::vector<std::string>;

// A sink whose play() blocks while its gate is shut, so a test can hold a voice mid-clip.
class GatedSink : public SoundSink {
 public:
  // Counts the entry and wakes waitEntered before blocking, so a test knows a voice is inside a
  // clip. The wait is capped at ten seconds so a gate that never opens cannot hang the run. The
  // clip is recorded only after the gate opens.
  int play(std::string_view name, const Pcm& pcm) override {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
    recorder_.play(name, pcm);
    return 1;
  }
  // Waits (bounded) until `count` plays have begun.
  bool waitEntered(int count) {
    // The predicate is checked before waiting, so plays that began earlier already count.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_ >= count; });
  }
  // Opens the gate for good: every blocked play and every later play goes through.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  Names names() const { return recorder_.names(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
  RecordingSink recorder_;
};

// Value-initialised, so all five states are 0, the value a free slot shows.
const std::array<int, SoundBoard::kVoices> kAllFree{};

// ---- clips ----

TEST(SoundClipsTest, SpokenClipsAre22kHz16BitMonoOfTheRightLength) {
  // Every clip a spoken weight can need: the ten digits and the decimal point.
  for (const char* name : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "point"}) {
    SCOPED_TRACE(name);
    const std::string_view file = carriedClipFile(name);
    ASSERT_GT(file.size(), 44u);
    // The header as stored, not only as our reader sees it.
    const auto* b = reinterpret_cast<const unsigned char*>(file.data());
    // These fields are read straight from the canonical 44-byte little-endian header. The rate
    // uses only three bytes, which is enough for 22050.
    EXPECT_EQ(b[22] | b[23] << 8, 1) << "channels";
    EXPECT_EQ(b[24] | b[25] << 8 | b[26] << 16, 22050) << "rate";
    EXPECT_EQ(b[34] | b[35] << 8, 16) << "bits";
    const Pcm* clip = carriedClip(name);
    ASSERT_NE(clip, nullptr);
    EXPECT_GE(clip->durationMs(), 200u);
    EXPECT_LE(clip->durationMs(), 370u);
    int peak = 0;
    for (std::int16_t s : clip->samples) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 8000) << "a clip that is (nearly) silent";
  }
}

TEST(SoundClipsTest, ToneClipsAreCarried) {
  for (const char* name : {"ok", "fail"}) {
    SCOPED_TRACE(name);
    const Pcm* clip = carriedClip(name);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->rate, 22050u);
    EXPECT_EQ(clip->channels, 1u);
    EXPECT_GE(clip->durationMs(), 100u);
    EXPECT_LE(clip->durationMs(), 1000u);
  }
  // Only single characters have spoken clips, so "10" has none. An unknown name gives an empty
  // file.
  EXPECT_EQ(carriedClip("10"), nullptr);
  EXPECT_TRUE(carriedClipFile("beep").empty());
}

TEST(SoundClipsTest, CarriedBytesAreTheBuildsFilesAndRebuildIdentically) {
  test::TempDir dir;
  // Runs the clip generator into a temporary directory. The paths are single-quoted for the shell,
  // and stderr is merged into stdout.
  const std::string command = "/usr/bin/python3 '" ORVANE_SOURCE_DIR "/tools/make_sound_clips.py' --cpp '" +
                              (dir / "clips.cpp") + "' --wavs '" + dir.path() + "' 2>&1";
  const int raw = std::system(command.c_str());
  // system returns a wait status. WIFEXITED rules out a death by signal before WEXITSTATUS is
  // read.
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << command;
  for (const char* name : {"0", "5", "9", "point", "ok", "fail"}) {
    SCOPED_TRACE(name);
    const std::string carried(carriedClipFile(name));
    // The compiled-in bytes must match both this build's files and a fresh regeneration.
    EXPECT_EQ(carried, test::readFile(test::buildDir() + "/sounds/" + name + ".wav"));
    EXPECT_EQ(carried, test::readFile(dir / (std::string(name) + ".wav"))) << "the clips must not vary per build";
  }
}

// ---- WAV ----

TEST(WavTest, WriterGivesTheCanonicalHeader) {
  Pcm pcm;
  pcm.rate = 22050;
  pcm.samples = {1, -1, 0x1234};
  // Three samples give six little-endian data bytes after the 44-byte header.
  const std::string bytes = wavBytes(pcm);
  // The explicit lengths keep the embedded NUL bytes that a plain literal would stop at.
  const std::string expected = std::string("RIFF\x2a\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x22\x56\0\0\x44\xac\0\0\x02\0\x10\0data\x06\0\0\0", 44) +
                               std::string("\x01\0\xff\xff\x34\x12", 6);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(parseWav(bytes), pcm);
}

TEST(WavTest, RoundTripsThroughAFile) {
  test::TempDir dir;
  Pcm stereo;
  stereo.rate = 44100;
  stereo.channels = 2;
  // Both int16 extremes are included, so sign handling is covered in the round trip.
  stereo.samples = {0, 1, -32768, 32767, 100, -100};
  ASSERT_TRUE(writeWavFile(dir / "s.wav", stereo));
  EXPECT_EQ(readWavFile(dir / "s.wav"), stereo);
  // A missing file reads as an empty optional, and an unwritable path makes the write report
  // false.
  EXPECT_FALSE(readWavFile(dir / "missing.wav"));
  EXPECT_FALSE(writeWavFile(dir / "no/such/folder/s.wav", stereo));
}

// A valid header for `bits`/`channels`/`rate` with `data` as its data chunk, and a few ways to
// spoil it.
std::string wav(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                const std::string& data, std::uint32_t dataSize) {
  auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  // Block align is bytes per frame, and byte rate is rate × align. For one channel of 16 bits at
  // 8000 Hz these are 2 and 16000.
  const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
  // The RIFF size follows the real data length while the data chunk declares dataSize, so a caller
  // can make the two disagree.
  return "RIFF" + u32(36 + static_cast<std::uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(tag) + u16(channels) +
         u32(rate) + u32(rate * align) + u16(align) + u16(bits) + "data" + u32(dataSize) + data;
}

TEST(WavTest, ReaderTakesOnlyWhatIsThere) {
  // Two 16-bit little-endian samples, 16 and 32.
  const std::string four("\x10\x00\x20\x00", 4);
  struct Case {
    const char* why;
    std::string bytes;
    std::optional<std::vector<std::int16_t>> samples;  // nullopt: refused
  } const cases[] = {
      {"plain 16-bit", wav(1, 1, 8000, 16, four, 4), std::vector<std::int16_t>{16, 32}},
      {"8-bit widened", wav(1, 1, 8000, 8, std::string("\x80\xff\x00", 3), 3),
       std::vector<std::int16_t>{0, 127 * 256, -128 * 256}},
      {"data size past the end: the whole frames there", wav(1, 1, 8000, 16, std::string("\x01\x00\x02", 3), 0xFFFFFFFF),
       std::vector<std::int16_t>{1}},
      {"empty", "", std::nullopt},
      {"not RIFF", "RIFX" + wav(1, 1, 8000, 16, four, 4).substr(4), std::nullopt},
      {"float samples", wav(3, 1, 8000, 32, four, 4), std::nullopt},
      {"24-bit", wav(1, 1, 8000, 24, four, 4), std::nullopt},
      {"no channels", wav(1, 0, 8000, 16, four, 4), std::nullopt},
      {"six channels", wav(1, 6, 8000, 16, four, 4), std::nullopt},
      {"rate 0", wav(1, 1, 0, 16, four, 4), std::nullopt},
      {"rate far too high", wav(1, 1, 4000000, 16, four, 4), std::nullopt},
      {"cut inside the format chunk", wav(1, 1, 8000, 16, four, 4).substr(0, 30), std::nullopt},
      {"no data chunk", wav(1, 1, 8000, 16, four, 4).substr(0, 36), std::nullopt},
      {"data before format", std::string("RIFF\0\0\0\0WAVEdata\x02\0\0\0\x01\0", 22), std::nullopt},
      {"a chunk whose size runs past the end",
       std::string("RIFF\0\0\0\0WAVELIST\xf0\xff\xff\xff", 20) + wav(1, 1, 8000, 16, four, 4).substr(12), std::nullopt},
  };
  // 8-bit data is unsigned and widened as (byte − 128) × 256: 0xff gives 127 × 256, 0x80 gives 0
  // and 0x00 gives −128 × 256. A data size past the end is cut to the whole frames present, so
  // three bytes hold one 16-bit frame. A chunk other than data whose size runs past the end is
  // refused instead.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto pcm = parseWav(c.bytes);
    // Accept or refuse must match before the samples are compared.
    ASSERT_EQ(pcm.has_value(), c.samples.has_value());
    if (pcm) {
      EXPECT_EQ(pcm->samples, *c.samples);
    }
  }
  // A skipped chunk of odd length is padded to an even one.
  std::string padded = wav(1, 1, 8000, 16, four, 4);
  // The inserted chunk is 12 bytes: a 4-byte id, a 4-byte size, 3 data bytes and 1 pad byte. A
  // reader that skipped only 3 bytes would land one byte short of the fmt chunk.
  padded.insert(12, std::string("junk\x03\0\0\0abc\0", 12));
  const auto pcm = parseWav(padded);
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->samples, (std::vector<std::int16_t>{16, 32}));
}

// ---- tones ----

int zeroCrossings(const Pcm& pcm) {
  // Counts sign changes between neighbouring samples. A sine of f Hz changes sign about 2f times a
  // second.
  int n = 0;
  for (std::size_t i = 1; i < pcm.samples.size(); ++i)
    if ((pcm.samples[i - 1] < 0) != (pcm.samples[i] < 0)) ++n;
  return n;
}

// The sample count is 22050 × ms / 1000, so 200 ms gives 4410. A 20 s request is held to 10 s,
// which is 220500 samples. 10 Hz is held to 37 Hz, and zero or negative ms gives no samples.
TEST(SineToneTest, LengthFrequencyAndLimits) {
  struct Case {
    int hz, ms;
    std::size_t samples;
    int hzHeard;  // from the zero crossings
  } const cases[] = {
      {400, 200, 4410, 400},
      {700, 400, 8820, 700},
      {10, 100, 2205, 37},            // held to 37 Hz
      {1000, 20000, 220500, 1000},    // held to 10 s
      {1000, 0, 0, 0},
      {1000, -5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz " << c.ms << " ms");
    const Pcm tone = sineTone(c.hz, c.ms);
    EXPECT_EQ(tone.rate, 22050u);
    EXPECT_EQ(tone.channels, 1u);
    ASSERT_EQ(tone.samples.size(), c.samples);
    if (c.samples == 0) continue;
    const double seconds = double(c.samples) / 22050.0;
    // The allowance of 2/seconds + 1 Hz widens for short tones: 21 Hz at 0.1 s, 11 Hz at 0.2 s.
    EXPECT_NEAR(zeroCrossings(tone) / 2.0 / seconds, c.hzHeard, 2.0 / seconds + 1);
    // The first and last samples stay within ±1 because the tone fades in and out.
    EXPECT_LE(std::abs(int(tone.samples.front())), 1) << "fades in";
    EXPECT_LE(std::abs(int(tone.samples.back())), 1) << "fades out";
  }
}

// ---- the spoken weight ----

TEST(SpokenWeightTest, TextFromTheExactGrams) {
  struct Case {
    int grams;
    const char* text;
  } const cases[] = {
      {12500, "12.5"}, {3000, "3"},   {8, ""},        {9, ""},           {-500, ""},
      {10, "0.01"},    {1001, "1.001"},  // from a double, 1.001 kg would be 1000.9999 g
      {1005, "1.005"}, {100, "0.1"},  {999999, "999.999"}, {INT_MAX, "2147483.647"},
  };
  // The text is grams / 1000 with trailing zeros dropped: 12500 gives 12.5, and 1070 gives 1.07.
  // Anything under 10 g, negatives included, gives empty text. INT_MAX shows the whole int range
  // converts.
  for (const Case& c : cases) EXPECT_EQ(spokenWeightText(c.grams), c.text) << c.grams;
}

TEST(AnnounceWeightTest, SpeaksOneClipPerCharacter) {
  struct Case {
    int grams;
    Names clips;
  } const cases[] = {
      {12500, {"1", "2", "point", "5"}},
      {3000, {"3"}},
      {8, {}},
      {1070, {"1", "point", "0", "7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grams);
    auto sink = std::make_shared<RecordingSink>();
    SoundBoard board(sink);
    // Returns 1 when a voice started and 0 when the text is empty. Each clip played must equal the
    // carried clip of its name, and all slots are free after waitIdle.
    EXPECT_EQ(board.announceWeight(c.grams), c.clips.empty() ? 0 : 1);
    board.waitIdle();
    EXPECT_EQ(sink->names(), c.clips);
    const auto played = sink->played();
    for (const auto& p : played) EXPECT_EQ(p.pcm, *carriedClip(p.name)) << p.name;
    EXPECT_EQ(board.slotStates(), kAllFree);
  }
}

TEST(AnnounceWeightTest, ANewWeightCancelsTheVoiceStillSpeaking) {
  auto sink = std::make_shared<GatedSink>();
  SoundBoard board(sink);
  ASSERT_EQ(board.announceWeight(12500), 1);
  ASSERT_TRUE(sink->waitEntered(1));  // the first voice is inside "1"
  // The second call marks the held voice's slot kCancel and speaks in the next slot.
  ASSERT_EQ(board.announceWeight(3000), 1);
  EXPECT_EQ(board.slotStates(), (std::array<int, 5>{SoundBoard::kCancel, SoundBoard::kSpeaking, 0, 0, 0}));
  sink->open();
  board.waitIdle();
  // The cancelled voice finishes the clip it is in and says nothing more. The new 3000 g voice is
  // just "3".
  EXPECT_EQ(sink->names(), (Names{"1", "3"})) << "the first voice ends after its clip";
  EXPECT_EQ(board.slotStates(), kAllFree);
}

TEST(AnnounceWeightTest, AllFiveBusyCancelsAllAndSaysNothingNew) {
  auto sink = std::make_shared<GatedSink>();
  SoundBoard board(sink);
  ASSERT_EQ(board.announceWeight(12500), 1);
  ASSERT_TRUE(sink->waitEntered(1));
  // Four more voices fill the five slots. The sixth call finds none free, cancels every slot and
  // starts nothing.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(board.announceWeight(2000 + i * 1000), 1);
  EXPECT_EQ(board.announceWeight(9000), 0);
  std::array<int, 5> allCancelled;
  allCancelled.fill(SoundBoard::kCancel);
  EXPECT_EQ(board.slotStates(), allCancelled);
  sink->open();
  board.waitIdle();
  // Only the clip already inside the gate is heard.
  EXPECT_EQ(sink->names(), (Names{"1"}));
  EXPECT_EQ(board.slotStates(), kAllFree) << "every cancelled voice freed its slot";
  // And the scale is not muted afterwards.
  ASSERT_EQ(board.announceWeight(3000), 1);
  board.waitIdle();
  EXPECT_EQ(sink->names(), (Names{"1", "3"}));
}

// Voices ending while others cancel them: a cancel written over a slot its voice has just freed
// would leave it stuck, and five stuck slots mute the scale for good.
TEST(AnnounceWeightTest, ConcurrentCallsLeaveNoStuckSlot) {
  auto sink = std::make_shared<RecordingSink>();
  SoundBoard board(sink);
  // Each caller goes on until 500 of its calls started a voice, so thousands of voices end while
  // callers walk the slots; once slots stick, calls stop starting voices and the deadline ends it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&board, &deadline, t] {
      for (int started = 0, i = 0; started < 500 && std::chrono::steady_clock::now() < deadline; ++i)
        started += board.announceWeight(10 + (t + i) % 50);
    });
  for (auto& c : callers) c.join();
  board.waitIdle();
  // A stuck slot would show here. The full announcement after it shows the board still speaks.
  EXPECT_EQ(board.slotStates(), kAllFree);
  sink->clear();
  ASSERT_EQ(board.announceWeight(12500), 1);
  board.waitIdle();
  EXPECT_EQ(sink->names(), (Names{"1", "2", "point", "5"}));
}

TEST(AnnounceWeightTest, BoardGoneWhileSoundsRunJoinsItsThreads) {
  auto sink = std::make_shared<RecordingSink>();
  {
    SoundBoard board(sink);
    // 123456 g is "123.456", seven clips. With the result tone and the beep, at most nine names
    // can be recorded, fewer when the destructor cancels first.
    board.announceWeight(123456);
    board.playResultSound(1);
    board.beep(400, 50);
  }  // no waitIdle: the destructor cancels and joins
  const Names names = sink->names();
  EXPECT_LE(names.size(), 9u);
}

// ---- result sounds and beeps ----

TEST(ResultSoundTest, CarriedTonesAndOtherIndexes) {
  auto sink = std::make_shared<RecordingSink>();
  SoundBoard board(sink);
  EXPECT_EQ(board.playResultSound(0), 1);
  EXPECT_EQ(board.playResultSound(1), 1);
  // Only index 0 (ok) and index 1 (fail) have sounds. Other indexes return 0 and play nothing.
  EXPECT_EQ(board.playResultSound(2), 0);
  EXPECT_EQ(board.playResultSound(-1), 0);
  board.waitIdle();
  const auto played = sink->played();
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].name, "ok");
  EXPECT_EQ(played[0].pcm, *carriedClip("ok"));
  EXPECT_EQ(played[1].name, "fail");
  EXPECT_EQ(played[1].pcm, *carriedClip("fail"));
}

TEST(ResultSoundTest, HomeCopyWinsUnlessItIsNoWav) {
  test::TempDir home;
  const Pcm mine = sineTone(500, 120, 8000);
  // A valid ok.wav in the home overrides the carried tone; a fail.wav that does not parse does
  // not.
  ASSERT_TRUE(writeWavFile(home / "ok.wav", mine));
  test::writeFile(home / "fail.wav", "not a wave file");

  auto sink = std::make_shared<RecordingSink>();
  SoundBoard board(sink, home.path());
  board.playResultSound(0);
  board.playResultSound(1);
  board.waitIdle();
  const auto played = sink->played();
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].pcm, mine) << "ok.wav in the home directory";
  EXPECT_EQ(played[1].pcm, *carriedClip("fail")) << "a broken fail.wav falls back to the carried tone";

  // A copy dropped in later counts at the next play.
  const Pcm other = sineTone(900, 80, 8000);
  ASSERT_TRUE(writeWavFile(home / "fail.wav", other));
  // resultSoundClip reads the home file at each call, so the replacement counts at once. An empty
  // home gives the carried clip, and index 2 gives no clip.
  EXPECT_EQ(resultSoundClip(1, home.path()), other);
  EXPECT_EQ(resultSoundClip(0, ""), *carriedClip("ok"));
  EXPECT_FALSE(resultSoundClip(2, home.path()));
}

TEST(BeepTest, QueuedBeepsPlayInOrder) {
  auto sink = std::make_shared<RecordingSink>();
  SoundBoard board(sink);
  EXPECT_EQ(board.beep(400, 200), 1);
  EXPECT_EQ(board.beep(700, 400), 1);
  // A zero-length beep is refused, and queued beeps play in call order.
  EXPECT_EQ(board.beep(700, 0), 0);
  board.waitIdle();
  const auto played = sink->played();
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].pcm, sineTone(400, 200));
  EXPECT_EQ(played[1].pcm, sineTone(700, 400));
}

// ---- the ALSA sink ----

TEST(AlsaSinkTest, NoDeviceIsSilentAndImmediate) {
  // The device name cannot be opened. play reports 0 and returns well under the tone's two
  // seconds, so it does not wait out the clip.
  auto sink = makeAlsaSink("orvane_no_such_device");
  const Pcm twoSeconds = sineTone(440, 2000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sink->play("beep", twoSeconds), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace orvane::platform
