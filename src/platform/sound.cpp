/*
 * Reads and writes PCM WAV data, builds sine tones and the spoken text of a weight, and plays
 * sounds through ALSA or a recording sink. SoundBoard is the playing side: announceWeight claims
 * one of kVoices slots and speaks digit clips on a thread of its own, cancelling any voice still
 * speaking, while result sounds and beeps go into a queue served in order by one worker thread
 * that starts with the first job. speakMutex makes voices take turns on the sink, mutex guards the
 * home, queue and worker state, and the destructor cancels voices, stops the worker and joins
 * every thread. The free functions at the end forward to one process-wide board on the default
 * ALSA sink.
 */
#include "platform/sound.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <numbers>

#include "util/file_io.h"

namespace orvane::platform {

namespace {

// The sample-rate range accepted from files and used to clamp generated tones.
constexpr std::uint32_t kMinRate = 1000;
constexpr std::uint32_t kMaxRate = 192000;
// A home copy of ok.wav / fail.wav larger than this is read only this far (about six minutes
// of 22 kHz mono): a sound file is no reason to fill the memory.
constexpr std::size_t kMaxWavFile = 16u << 20;

// Little-endian reads, as WAV stores its numbers.
std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

}  // namespace

// Frames are samples divided by channels, truncated: 22050 mono samples at 22050 Hz give 1000 ms.
std::uint32_t Pcm::durationMs() const {
  if (rate == 0 || channels == 0) return 0;
  const std::uint64_t frames = samples.size() / channels;
  return static_cast<std::uint32_t>(frames * 1000 / rate);
}

std::optional<Pcm> parseWav(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  // Fewer than 12 bytes or a wrong RIFF/WAVE header is refused.
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
    return std::nullopt;
  bool haveFormat = false;
  std::uint16_t channels = 0, bits = 0;
  std::uint32_t rate = 0;
  std::size_t pos = 12;
  // Each chunk needs its 8-byte header; pos never passes size, since a chunk running past the end
  // returns early.
  while (size - pos >= 8) {
    const unsigned char* chunk = data + pos;
    const std::uint32_t chunkSize = le32(chunk + 4);
    const std::size_t body = pos + 8;
    const std::size_t left = size - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // A format chunk shorter than 16 bytes or longer than the bytes left is refused.
      if (chunkSize < 16 || chunkSize > left) return std::nullopt;
      const std::uint16_t tag = le16(chunk + 8);
      channels = le16(chunk + 10);
      rate = le32(chunk + 12);
      const std::uint16_t blockAlign = le16(chunk + 20);
      bits = le16(chunk + 22);
      bool pcm = tag == 1;
      // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes name the real format.
      if (tag == 0xFFFE && chunkSize >= 40) pcm = le16(chunk + 8 + 24) == 1;
      // Only PCM with 1 or 2 channels and 8 or 16 bits is taken, and blockAlign must match: 16-bit
      // stereo needs 4.
      if (!pcm || channels < 1 || channels > 2 || (bits != 8 && bits != 16) || rate < kMinRate ||
          rate > kMaxRate || blockAlign != channels * bits / 8)
        return std::nullopt;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // Sample data before any format chunk is refused.
      if (!haveFormat) return std::nullopt;
      // Writers that stream (and some that crash) leave the size too large or 0xFFFFFFFF: take
      // the whole frames that are there.
      std::size_t length = chunkSize < left ? chunkSize : left;
      const std::size_t frameBytes = std::size_t(channels) * bits / 8;
      // Example: 16-bit stereo has 4-byte frames, so 1027 available bytes are cut to 1024.
      length -= length % frameBytes;
      Pcm pcm;
      pcm.rate = rate;
      pcm.channels = channels;
      const unsigned char* p = data + body;
      if (bits == 16) {
        pcm.samples.resize(length / 2);
        for (std::size_t i = 0; i < pcm.samples.size(); ++i)
          pcm.samples[i] = static_cast<std::int16_t>(le16(p + 2 * i));
      } else {
        pcm.samples.resize(length);
        for (std::size_t i = 0; i < length; ++i)
          pcm.samples[i] = static_cast<std::int16_t>((int(p[i]) - 128) * 256);
      }
      return pcm;
    }
    // Chunks are padded to an even length.
    const std::uint64_t next = std::uint64_t(body) + chunkSize + (chunkSize & 1);
    if (next > size) return std::nullopt;
    pos = static_cast<std::size_t>(next);
  }
  // A file without a data chunk yields nothing.
  return std::nullopt;
}

std::string wavBytes(const Pcm& pcm) {
  // A channel count of 0 is written as 1; samples are always written as 16-bit.
  const std::uint16_t channels = pcm.channels == 0 ? 1 : pcm.channels;
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(pcm.samples.size() * 2);
  std::string out;
  out.reserve(44 + dataBytes);
  out.append("RIFF");
  // The RIFF size counts everything after its own 8 bytes: the 44-byte header minus 8, plus the
  // data.
  put32(out, 36 + dataBytes);
  out.append("WAVEfmt ");
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, channels);
  put32(out, pcm.rate);
  // Byte rate is rate × channels × 2 bytes per sample.
  put32(out, pcm.rate * channels * 2);
  put16(out, static_cast<std::uint16_t>(channels * 2));
  put16(out, 16);
  out.append("data");
  put32(out, dataBytes);
  for (std::int16_t s : pcm.samples) put16(out, static_cast<std::uint16_t>(s));
  return out;
}

bool writeWavFile(const std::string& path, const Pcm& pcm) {
  return util::replaceFile(path, wavBytes(pcm));
}

std::optional<Pcm> readWavFile(const std::string& path) {
  std::string bytes;
  // Any outcome other than a full read yields nothing.
  if (util::readFileBytes(path, kMaxWavFile, bytes) != util::ReadOutcome::Read) return std::nullopt;
  return parseWav(bytes);
}

const Pcm* carriedClip(std::string_view name) {
  static constexpr std::string_view kNames[] = {"0", "1", "2",     "3",  "4",   "5", "6",
                                                "7", "8", "9", "point", "ok", "fail"};
  constexpr std::size_t kCount = std::size(kNames);
  // Decoded once, on first use, by whichever thread comes first (static initialisation is
  // thread-safe); read-only afterwards.
  static const std::array<std::optional<Pcm>, kCount> clips = [] {
    std::array<std::optional<Pcm>, kCount> decoded;
    // A carried clip that fails to parse stays empty and is later reported as absent.
    for (std::size_t i = 0; i < kCount; ++i) decoded[i] = parseWav(carriedClipFile(kNames[i]));
    return decoded;
  }();
  for (std::size_t i = 0; i < kCount; ++i)
    if (kNames[i] == name) return clips[i] ? &*clips[i] : nullptr;
  return nullptr;
}

std::string spokenWeightText(int grams) {
  // Weights below 10 g give empty text.
  if (grams < 10) return {};
  // From the integer, not from grams × 0.001 in a double: 1001 g is "1.001", never "1.0009…".
  char buf[16];
  // Example: 1250 g writes "1", then fraction 250 gives digits 2, 5, 0; the trailing zero is
  // dropped, giving "1.25". 1000 g gives "1".
  auto end = std::to_chars(buf, buf + sizeof buf, grams / 1000).ptr;
  std::string text(buf, end);
  int fraction = grams % 1000;
  if (fraction != 0) {
    char digits[3] = {char('0' + fraction / 100), char('0' + fraction / 10 % 10),
                      char('0' + fraction % 10)};
    int used = 3;
    while (digits[used - 1] == '0') --used;
    text.push_back('.');
    text.append(digits, static_cast<std::size_t>(used));
  }
  return text;
}

std::optional<Pcm> resultSoundClip(int index, const std::string& homeDir) {
  if (index != 0 && index != 1) return std::nullopt;
  const std::string_view name = index == 0 ? "ok" : "fail";
  if (!homeDir.empty()) {
    // A home copy is used only when it parses and holds samples; otherwise the carried clip is
    // used.
    if (auto copy = readWavFile(util::homeFile(homeDir, std::string(name) + ".wav")))
      if (!copy->samples.empty()) return copy;
  }
  if (const Pcm* carried = carriedClip(name)) return *carried;
  return std::nullopt;
}

Pcm sineTone(int hz, int ms, std::uint32_t rate) {
  Pcm pcm;
  // The rate is clamped to kMinRate..kMaxRate before anything is derived from it.
  pcm.rate = rate < kMinRate ? kMinRate : (rate > kMaxRate ? kMaxRate : rate);
  pcm.channels = 1;
  if (ms <= 0) return pcm;
  // Length is capped at 10 seconds.
  if (ms > 10000) ms = 10000;
  const int nyquist = static_cast<int>(pcm.rate / 2);
  const int top = nyquist < 32767 ? nyquist : 32767;
  // The pitch is kept between 37 Hz and the lower of half the rate and 32767: at 8000 Hz the top
  // is 4000.
  if (hz < 37) hz = 37;
  if (hz > top) hz = top;
  const std::size_t count = std::size_t(pcm.rate) * std::size_t(ms) / 1000;
  // A 5 ms ramp at each end, at most half the tone; at 8000 Hz it is 40 samples.
  std::size_t fade = pcm.rate * 5 / 1000;
  if (fade > count / 2) fade = count / 2;
  pcm.samples.resize(count);
  const double step = 2.0 * std::numbers::pi * hz / pcm.rate;
  for (std::size_t i = 0; i < count; ++i) {
    // Half of full scale, reduced further inside the ramps.
    double gain = 0.5;
    if (fade > 0 && i < fade) gain *= double(i) / double(fade);
    if (fade > 0 && count - 1 - i < fade) gain *= double(count - 1 - i) / double(fade);
    pcm.samples[i] = static_cast<std::int16_t>(std::lround(32767.0 * gain * std::sin(step * double(i))));
  }
  return pcm;
}

// ---- ALSA ----

namespace {

// ALSA prints every failed open to stderr; a workstation without sound would fill the log.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

class AlsaSink : public SoundSink {
 public:
  explicit AlsaSink(std::string device) : device_(std::move(device)) {
    static std::once_flag once;
    // The quiet handler is installed once per process, by whichever sink is made first.
    std::call_once(once, [] { snd_lib_error_set_handler(quietAlsa); });
  }

  int play(std::string_view, const Pcm& pcm) override {
    // An empty or malformed clip returns 0 without opening the device.
    if (pcm.samples.empty() || pcm.channels == 0 || pcm.rate == 0) return 0;
    snd_pcm_t* handle = nullptr;
    // Non-blocking open: a device that is busy or absent must not hold the caller.
    if (snd_pcm_open(&handle, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
      return 0;
    int played = 0;
    // The handle returns to blocking so that writes and the drain wait for playback; the
    // set_params call allows ALSA resampling and asks for 100 ms latency.
    if (snd_pcm_nonblock(handle, 0) == 0 &&
        snd_pcm_set_params(handle, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, pcm.channels,
                           pcm.rate, 1, 100000) == 0) {
      const std::int16_t* at = pcm.samples.data();
      snd_pcm_uframes_t left = pcm.samples.size() / pcm.channels;
      played = 1;
      int recoveries = 0;
      while (left > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(handle, at, left);
        if (n < 0) {
          // At most three recoveries are tried over the whole clip; after that, or when recovery
          // fails, the result is 0.
          if (++recoveries > 3 || snd_pcm_recover(handle, static_cast<int>(n), 1) < 0) {
            played = 0;
            break;
          }
          continue;
        }
        // n counts frames, so the pointer moves n × channels samples; short writes just loop.
        at += static_cast<std::size_t>(n) * pcm.channels;
        left -= static_cast<snd_pcm_uframes_t>(n);
      }
      // The drain waits until the written sound has played; it is skipped after a failure.
      if (played) snd_pcm_drain(handle);
    }
    snd_pcm_close(handle);
    return played;
  }

 private:
  std::string device_;
};

}  // namespace

std::unique_ptr<SoundSink> makeAlsaSink(std::string device) {
  return std::make_unique<AlsaSink>(std::move(device));
}

// ---- recording ----

int RecordingSink::play(std::string_view name, const Pcm& pcm) {
  // Every call records a copy of the clip and reports success.
  std::lock_guard lock(mutex_);
  played_.push_back({std::string(name), pcm});
  return 1;
}

std::vector<RecordingSink::Played> RecordingSink::played() const {
  std::lock_guard lock(mutex_);
  return played_;
}

std::vector<std::string> RecordingSink::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(played_.size());
  for (const auto& p : played_) out.push_back(p.name);
  return out;
}

void RecordingSink::clear() {
  std::lock_guard lock(mutex_);
  played_.clear();
}

// ---- the board ----

struct SoundBoard::Impl {
  // One announcement slot; its state moves between kFree, kSpeaking and kCancel.
  struct Voice {
    // Only two moves are made by others than the voice's own thread, both by compare-exchange:
    // free -> speaking (claiming the slot) and speaking -> cancel. The voice thread alone sets
    // the slot free when it ends, so a cancel that comes too late finds the slot free and
    // leaves it so; no slot can stay on cancel without a thread to free it.
    std::atomic<int> state{kFree};
    std::thread thread;  // guarded by threadsMutex
  };
  struct Job {
    int resultIndex = -1;  // 0 / 1: a result sound; otherwise a beep
    int hz = 0;
    int ms = 0;
  };

  std::shared_ptr<SoundSink> sink;
  std::array<Voice, kVoices> voices;
  std::mutex threadsMutex;  // starting and joining voice threads
  std::mutex speakMutex;    // one voice on the sink at a time

  mutable std::mutex mutex;  // home, queue, worker state
  std::condition_variable changed;
  std::string home;
  std::deque<Job> queue;
  bool working = false;  // the worker is playing a job taken off the queue
  bool stopping = false;
  std::thread worker;

  void speak(Voice& voice, int grams) {
    const std::string text = spokenWeightText(grams);
    for (char c : text) {
      // A '.' is spoken with the "point" clip, each digit with the clip named by that digit.
      const std::string_view name = c == '.' ? std::string_view("point") : std::string_view(&c, 1);
      const Pcm* clip = carriedClip(name);
      if (clip == nullptr) continue;
      // speakMutex is held per clip, and the cancel check runs under it, so a cancelled voice
      // stops at the next clip boundary and never mid-clip.
      std::lock_guard lock(speakMutex);
      if (voice.state.load() == kCancel) break;
      sink->play(name, *clip);
    }
    // Only this thread sets the slot free, whether it finished or was cancelled.
    voice.state.store(kFree);
  }

  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      // Stopping wins over queued jobs.
      changed.wait(lock, [&] { return stopping || !queue.empty(); });
      if (stopping) return;
      Job job = queue.front();
      queue.pop_front();
      working = true;
      // The home is copied under the lock, so setHomeDir during playback does not touch the copy
      // in use.
      const std::string homeDir = home;
      // The lock is released while playing, so enqueue and setHomeDir are not held up.
      lock.unlock();
      if (job.resultIndex == 0 || job.resultIndex == 1) {
        if (auto clip = resultSoundClip(job.resultIndex, homeDir))
          sink->play(job.resultIndex == 0 ? "ok" : "fail", *clip);
      } else {
        sink->play("beep", sineTone(job.hz, job.ms));
      }
      lock.lock();
      working = false;
      // Wakes waitIdle, which waits for an empty queue and an idle worker.
      changed.notify_all();
    }
  }

  int enqueue(Job job) {
    std::lock_guard lock(mutex);
    // Once the destructor has begun, new jobs are refused with 0.
    if (stopping) return 0;
    queue.push_back(job);
    // The worker is started on the first job.
    if (!worker.joinable()) worker = std::thread([this] { work(); });
    changed.notify_all();
    return 1;
  }
};

SoundBoard::SoundBoard(std::shared_ptr<SoundSink> sink, std::string homeDir)
    : impl_(std::make_unique<Impl>()) {
  impl_->sink = std::move(sink);
  // Without a sink the default ALSA sink is used.
  if (!impl_->sink) impl_->sink = makeAlsaSink();
  impl_->home = std::move(homeDir);
}

SoundBoard::~SoundBoard() {
  for (auto& voice : impl_->voices) {
    // Only speaking voices are cancelled; free slots are left as they are.
    int speaking = kSpeaking;
    voice.state.compare_exchange_strong(speaking, kCancel);
  }
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    // Queued jobs are dropped; a job already playing finishes before the join returns.
    impl_->queue.clear();
    impl_->changed.notify_all();
  }
  if (impl_->worker.joinable()) impl_->worker.join();
  // Voice threads are joined last; cancelled ones end at their next clip.
  std::lock_guard lock(impl_->threadsMutex);
  for (auto& voice : impl_->voices)
    if (voice.thread.joinable()) voice.thread.join();
}

int SoundBoard::announceWeight(int grams) {
  if (grams < 10) return 0;
  Impl::Voice* mine = nullptr;
  // Every speaking voice is told to cancel, and the first free slot is claimed. Example: slots
  // speaking and free make the first cancel and the second speak; with no free slot the call
  // returns 0.
  for (auto& voice : impl_->voices) {
    int expected = kSpeaking;
    if (voice.state.compare_exchange_strong(expected, kCancel)) continue;
    // A failed compare-exchange leaves the slot's current state in expected, so kFree here means
    // the slot was free a moment ago.
    if (expected == kFree && mine == nullptr) {
      if (voice.state.compare_exchange_strong(expected, kSpeaking)) mine = &voice;
    }
  }
  if (mine == nullptr) return 0;
  std::lock_guard lock(impl_->threadsMutex);
  // The slot was free, so its last thread has ended or is just returning.
  if (mine->thread.joinable()) mine->thread.join();
  // The thread holds a raw pointer to the shared state; the destructor joins it before that state
  // is freed.
  mine->thread = std::thread([impl = impl_.get(), mine, grams] { impl->speak(*mine, grams); });
  return 1;
}

int SoundBoard::playResultSound(int index) {
  if (index != 0 && index != 1) return 0;
  return impl_->enqueue({index, 0, 0});
}

int SoundBoard::beep(int hz, int ms) {
  if (ms <= 0) return 0;
  return impl_->enqueue({-1, hz, ms});
}

// Voice threads are joined first, then the call waits for an empty queue and an idle worker;
// stopping also ends the wait.
void SoundBoard::waitIdle() {
  {
    std::lock_guard lock(impl_->threadsMutex);
    for (auto& voice : impl_->voices)
      if (voice.thread.joinable()) voice.thread.join();
  }
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [&] { return impl_->stopping || (impl_->queue.empty() && !impl_->working); });
}

std::array<int, SoundBoard::kVoices> SoundBoard::slotStates() const {
  std::array<int, kVoices> states{};
  // A snapshot only: each state may change right after it is read.
  for (int i = 0; i < kVoices; ++i) states[i] = impl_->voices[i].state.load();
  return states;
}

void SoundBoard::setHomeDir(std::string homeDir) {
  std::lock_guard lock(impl_->mutex);
  impl_->home = std::move(homeDir);
}

SoundBoard& sounds() {
  // Made on first use and destroyed at process exit.
  static SoundBoard board(makeAlsaSink());
  return board;
}

void setSoundHome(std::string homeDir) { sounds().setHomeDir(std::move(homeDir)); }
int announceWeight(int grams) { return sounds().announceWeight(grams); }
int playResultSound(int index) { return sounds().playResultSound(index); }
int beep(int hz, int ms) { return sounds().beep(hz, ms); }

}  // namespace orvane::platform
