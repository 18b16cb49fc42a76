#pragma once
// Sound: the spoken weight, the two result sounds and beeps.
//
// Rules a caller must know:
// - Every sound is plain 16-bit PCM (`Pcm`) handed to a `SoundSink`. The ALSA sink plays on the
//   "default" device; where no device opens it stays silent and returns at once, so a
//   workstation without sound loses nothing but the sound. Tests and `orvane-cli scale say --wav`
//   use a `RecordingSink` instead.
// - The digit clips ("0".."9", "point") and the tones "ok" and "fail" are made at build time by
//   tools/make_sound_clips.py and carried in the program as WAV bytes. A file ok.wav or fail.wav
//   in the home directory replaces the carried tone (read at each play, so a copy dropped in
//   later counts).
// - `SoundBoard` owns every sound thread it starts and joins them all in its destructor; nothing
//   is detached. A weight announcement runs in one of five voice slots; a new announcement
//   cancels the voices still speaking. Slot states change only by compare-exchange, so a voice
//   that ends while being cancelled can never leave its slot stuck on "cancel".
// - No function here throws.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::platform {

// Interleaved signed 16-bit samples.
struct Pcm {
  std::uint32_t rate = 22050;
  std::uint16_t channels = 1;
  std::vector<std::int16_t> samples;

  // Milliseconds of sound (frames / rate), 0 for an empty or malformed clip.
  std::uint32_t durationMs() const;
  bool operator==(const Pcm&) const = default;
};

// A RIFF/WAVE file of PCM data: 8- or 16-bit, 1 or 2 channels, any rate from 1,000 to 192,000 Hz.
// 8-bit data is widened to 16 bits. Chunk sizes are checked against the bytes given: a data chunk
// that claims more than is there gives the whole frames that are there, any other chunk that runs
// past the end gives nullopt. Never a read past the end.
std::optional<Pcm> parseWav(std::string_view bytes);
// The canonical 44-byte-header WAV form of `pcm`.
std::string wavBytes(const Pcm& pcm);
// Writes wavBytes(pcm) to `path` (replacing it); false when the file cannot be written.
bool writeWavFile(const std::string& path, const Pcm& pcm);
// Reads and parses a WAV file; nullopt when it is missing, unreadable or not a usable WAV.
std::optional<Pcm> readWavFile(const std::string& path);

// The WAV bytes carried in the program under `name` ("0".."9", "point", "ok", "fail"); empty when
// the program carries none so named.
std::string_view carriedClipFile(std::string_view name);
// The carried clip decoded (once, on first use); nullptr when there is none so named.
const Pcm* carriedClip(std::string_view name);

// The text spoken for a weight in grams: the kilograms with up to three decimals, trailing zeros
// and a trailing point removed, taken from the exact integer (12500 -> "12.5", 3000 -> "3",
// 1001 -> "1.001"); empty below 10 g, where nothing is announced.
std::string spokenWeightText(int grams);

// The clip of a result sound: 0 "ok", 1 "fail"; `homeDir`/ok.wav or fail.wav when that file is a
// usable WAV, else the carried tone. nullopt for any other index.
std::optional<Pcm> resultSoundClip(int index, const std::string& homeDir);

// A sine of `hz` for `ms` milliseconds at `rate`, mono, with 5 ms fades against clicks. The
// frequency is held to 37..32767 Hz and the length to 0..10,000 ms; empty for ms <= 0.
Pcm sineTone(int hz, int ms, std::uint32_t rate = 22050);

// Where sounds go. play() returns when the clip has been played (or dropped): 1 played, 0 not.
// Implementations are safe to call from several threads at once.
class SoundSink {
 public:
  virtual ~SoundSink() = default;
  virtual int play(std::string_view name, const Pcm& pcm) = 0;
};

// The ALSA sink on `device` ("default"). Opening is non-blocking and ALSA's own error printing is
// silenced, so a missing device costs neither time nor a line on stderr.
std::unique_ptr<SoundSink> makeAlsaSink(std::string device = "default");

// Keeps what it is given, in the order play() was called.
class RecordingSink : public SoundSink {
 public:
  struct Played {
    std::string name;
    Pcm pcm;
  };
  int play(std::string_view name, const Pcm& pcm) override;
  std::vector<Played> played() const;
  std::vector<std::string> names() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Played> played_;
};

// The one owner of the sound threads: announcements in five voice slots, result sounds and
// beeps on an ordered worker (so 400 Hz then 700 Hz play in that order).
class SoundBoard {
 public:
  static constexpr int kVoices = 5;
  enum SlotState : int { kFree = 0, kSpeaking = 1, kCancel = 2 };

  // `homeDir`: where ok.wav / fail.wav copies are looked for (empty: only the carried tones).
  explicit SoundBoard(std::shared_ptr<SoundSink> sink, std::string homeDir = {});
  ~SoundBoard();  // cancels the voices, drops queued sounds, joins every thread
  SoundBoard(const SoundBoard&) = delete;
  SoundBoard& operator=(const SoundBoard&) = delete;

  // Speaks a weight on a voice thread: cancels every voice still speaking and takes the first
  // free slot. Returns 1 when a voice started; 0 below 10 g or when all five slots were busy
  // (then all of them are cancelled and nothing is spoken).
  int announceWeight(int grams);
  // Plays "ok" (0) or "fail" (1) on the worker; 1 when queued, 0 for any other index.
  int playResultSound(int index);
  // Queues a sine of `hz` for `ms` on the worker; 1 when queued, 0 when `ms` <= 0.
  int beep(int hz, int ms);

  // Waits until every voice has ended and the worker queue is empty (for the CLI and tests).
  void waitIdle();
  // The current state of each voice slot (SlotState values).
  std::array<int, kVoices> slotStates() const;
  void setHomeDir(std::string homeDir);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process-wide board on the ALSA "default" sink, made on first use and joined at exit.
// setSoundHome() names the home directory whose ok.wav / fail.wav win (start-up calls it).
SoundBoard& sounds();
void setSoundHome(std::string homeDir);

// Shorthands on sounds().
int announceWeight(int grams);
int playResultSound(int index);
int beep(int hz, int ms);

}  // namespace orvane::platform
