#include "scale/scale_reader.h"

namespace orvane::scale {

Decoded decodeFrame(std::span<const std::uint8_t>, const ScaleSettings&) { return {}; }
std::span<const std::uint8_t> pollCommand(int) { return {}; }

ScaleReader::ScaleReader(std::unique_ptr<platform::SerialPort> port, Clock clock)
    : port_(std::move(port)), clock_(std::move(clock)) {}
ScaleReader::~ScaleReader() = default;
void ScaleReader::applySettings(const ScaleSettings& settings) { settings_ = settings; }
int ScaleReader::chunkSize() const { return settings_.chunkSize(); }
int ScaleReader::open(NoticeSink, std::string*) { return 0; }
void ScaleReader::close() {}
bool ScaleReader::isOpen() const { return false; }
int ScaleReader::poll() { return kNoFrame; }
void ScaleReader::sendPoll() {}

}  // namespace orvane::scale
