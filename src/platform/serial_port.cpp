#include "platform/serial_port.h"

namespace orvane::platform {

bool parseLineSettings(std::string_view, LineSettings&) { return false; }
bool termiosFor(const LineSettings&, const TermiosFields&, TermiosFields&) { return false; }
SerialPort::SerialPort() = default;
SerialPort::~SerialPort() = default;
int SerialPort::open(const std::string&, const LineSettings&, NoticeSink, bool, std::string*) { return 0; }
void SerialPort::close() {}
bool SerialPort::isOpen() const { return false; }
int SerialPort::bytesQueued() { return 0; }
long SerialPort::read(std::uint8_t*, std::size_t) { return -1; }
long SerialPort::write(const std::uint8_t*, std::size_t) { return -1; }
void SerialPort::purgeReceive() {}
void SerialPort::purgeTransmit() {}
void SerialPort::dataNoticeTaken() {}
void SerialPort::watch(int, int) {}
void SerialPort::setReadInterest(bool) {}

}  // namespace orvane::platform
