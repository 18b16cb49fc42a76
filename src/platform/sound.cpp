#include "platform/sound.h"

namespace orvane::platform {

std::uint32_t Pcm::durationMs() const { return 0; }
std::optional<Pcm> parseWav(std::string_view) { return std::nullopt; }
std::string wavBytes(const Pcm&) { return {}; }
bool writeWavFile(const std::string&, const Pcm&) { return false; }
std::optional<Pcm> readWavFile(const std::string&) { return std::nullopt; }
std::string_view carriedClipFile(std::string_view) { return {}; }
const Pcm* carriedClip(std::string_view) { return nullptr; }
std::string spokenWeightText(int) { return {}; }
std::optional<Pcm> resultSoundClip(int, const std::string&) { return std::nullopt; }
Pcm sineTone(int, int, std::uint32_t) { return {}; }

namespace {
class NullSink : public SoundSink {
 public:
  int play(std::string_view, const Pcm&) override { return 0; }
};
}  // namespace

std::unique_ptr<SoundSink> makeAlsaSink(std::string) { return std::make_unique<NullSink>(); }

int RecordingSink::play(std::string_view name, const Pcm& pcm) {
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
  for (const auto& p : played_) out.push_back(p.name);
  return out;
}
void RecordingSink::clear() {
  std::lock_guard lock(mutex_);
  played_.clear();
}

struct SoundBoard::Impl {};
SoundBoard::SoundBoard(std::shared_ptr<SoundSink>, std::string) : impl_(std::make_unique<Impl>()) {}
SoundBoard::~SoundBoard() = default;
int SoundBoard::announceWeight(int) { return 0; }
int SoundBoard::playResultSound(int) { return 0; }
int SoundBoard::beep(int, int) { return 0; }
void SoundBoard::waitIdle() {}
std::array<int, SoundBoard::kVoices> SoundBoard::slotStates() const { return {}; }
void SoundBoard::setHomeDir(std::string) {}

SoundBoard& sounds() {
  static SoundBoard board(makeAlsaSink());
  return board;
}
void setSoundHome(std::string homeDir) { sounds().setHomeDir(std::move(homeDir)); }
int announceWeight(int grams) { return sounds().announceWeight(grams); }
int playResultSound(int index) { return sounds().playResultSound(index); }
int beep(int hz, int ms) { return sounds().beep(hz, ms); }

}  // namespace orvane::platform
