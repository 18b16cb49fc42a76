// The scale frame decoder over any received bytes, for every scale type with the frame
// settings a balanceset.ini may hold (first four bytes: type, frame length, start character,
// transfer mode and how the rest arrives). The bytes go to the decoder as one buffer and to
// the reader through a scripted port in chunks, as a driver hands them over. Every result is
// grams or one of the reader's codes, and the reader never reads past its buffer.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/serial_port.h"
#include "scale/scale_reader.h"

using namespace orvane;

namespace {

void check(bool promise) {
    if (!promise) std::abort();
}

bool knownResult(int r) {
    return r >= 0 || r == scale::kNoFrame || r == scale::kNotRecognised || r == scale::kNoDigits;
}

// Hands the input over in chunks of a fixed size, one chunk per read at most.
class ScriptedPort final : public platform::SerialPort {
public:
    explicit ScriptedPort(std::deque<std::string> arriving) : arriving_(std::move(arriving)) {}
    int open(const std::string&, const platform::LineSettings&, NoticeSink, bool, std::string*) override {
        open_ = true;
        return 1;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    int bytesQueued() override { return arriving_.empty() ? 0 : static_cast<int>(arriving_.front().size()); }
    long read(std::uint8_t* buffer, std::size_t max) override {
        if (arriving_.empty()) return 0;
        std::string& front = arriving_.front();
        const std::size_t n = std::min(max, front.size());
        std::copy_n(front.begin(), n, buffer);
        front.erase(0, n);
        if (front.empty()) arriving_.pop_front();
        return static_cast<long>(n);
    }
    long write(const std::uint8_t*, std::size_t count) override { return static_cast<long>(count); }
    void purgeReceive() override {}
    void purgeTransmit() override {}
    void dataNoticeTaken() override {}
    bool drained() const { return arriving_.empty(); }

private:
    std::deque<std::string> arriving_;
    bool open_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    scale::ScaleSettings settings;
    settings.enabled = 1;
    settings.scaleType = static_cast<std::uint8_t>(data[0] % scale::kScaleTypeCount);
    settings.dataLength = data[1];
    settings.startChar = data[2];
    settings.transferMode = data[3] & 1;
    settings.device = "/dev/scale";
    const std::string_view bytes = fuzz::asText(data + 4, size - 4);

    const auto direct = std::span<const std::uint8_t>(data + 4, std::min(size - 4, scale::kReceiveCapacity));
    check(knownResult(scale::decodeFrame(direct, settings).result));

    const std::size_t chunk = 1 + (data[3] >> 1);
    std::deque<std::string> arriving;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) arriving.emplace_back(bytes.substr(at, chunk));
    auto port = std::make_unique<ScriptedPort>(std::move(arriving));
    ScriptedPort* script = port.get();
    std::uint32_t now = 0;
    scale::ScaleReader reader(std::move(port), [&now] { return now; });
    reader.applySettings(settings);
    if (reader.open([](platform::SerialPort::Notice) {}) != 1) return 0;
    // Every poll takes at least one byte while any is left, so this ends.
    for (std::size_t polls = 0; polls < bytes.size() + 4 && reader.isOpen(); ++polls) {
        check(knownResult(reader.poll()));
        now += 200;
        if (script->drained()) break;
    }
    return 0;
}
