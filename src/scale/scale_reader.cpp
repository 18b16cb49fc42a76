#include "scale/scale_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace orvane::scale {
namespace {

constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kCr = 0x0D;

constexpr std::uint8_t kPollA[] = {'a'};
constexpr std::uint8_t kPollEsc[] = {0x1B, 'p'};
constexpr std::uint8_t kPollStx[] = {kStx, 'A', 'D', '0', '5', kEtx};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNumberChar(char c) { return isDigit(c) || c == '.'; }

Decoded done(int result) { return {result, true}; }
constexpr Decoded kWaiting{kNoFrame, false};

// Weights are ints; a digit run that does not fit one is not a weight.
constexpr long long kMaxGrams = INT_MAX;

// The integer at the start of `text` as atoi reads it (leading blanks, an optional sign, the
// digits). `digits` tells whether there was any digit; `negative` whether a '-' came first.
struct Integer {
  long long value = 0;
  bool digits = false;
  bool negative = false;
  bool overflow = false;
};
Integer leadingInteger(std::string_view text) {
  Integer n;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) n.negative = text[i++] == '-';
  for (; i < text.size() && isDigit(text[i]); ++i) {
    n.digits = true;
    n.value = n.value * 10 + (text[i] - '0');
    if (n.value > kMaxGrams) n.overflow = true, n.value = kMaxGrams;
  }
  return n;
}

// Grams from a decimal kilogram text, parsed from its digits: "1.001" is 1001 g exactly (a
// double times 1000, truncated, would give 1000). Fraction digits past the third are cut.
Integer leadingKilograms(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  Integer whole = leadingInteger(text.substr(i));
  std::size_t at = i;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  while (at < text.size() && isDigit(text[at])) ++at;
  long long fraction = 0;
  int places = 0;
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && isDigit(text[at]); ++at) {
      whole.digits = true;
      if (places < 3) fraction = fraction * 10 + (text[at] - '0'), ++places;
    }
  }
  for (; places < 3; ++places) fraction *= 10;
  Integer grams = whole;
  grams.value = whole.value * 1000 + fraction;
  if (grams.value > kMaxGrams) grams.overflow = true;
  return grams;
}

Decoded weighed(const Integer& n, long long grams) {
  if (!n.digits) return done(kNoDigits);
  if (n.negative) return done(kNoFrame);  // a negative weight is no reading
  if (n.overflow || grams > kMaxGrams || grams < 0) return done(kNotRecognised);
  return done(static_cast<int>(grams));
}

// The bytes as a C string would see them: up to the first NUL.
std::string_view cString(std::span<const std::uint8_t> bytes) {
  const char* text = reinterpret_cast<const char*>(bytes.data());
  return std::string_view(text, strnlen(text, bytes.size()));
}

// Skipping to the first digit would drop a sign in front of it and read a negative weight as
// a positive one.
bool signBefore(std::string_view text, std::size_t first) { return first > 0 && first <= text.size() && text[first - 1] == '-'; }

Decoded decodeBcd(std::span<const std::uint8_t> r, int type) {
  if (r.size() < 12) return kWaiting;
  std::size_t sync = 0;
  while (sync <= 5 && r[sync] != 0xFF) ++sync;
  if (sync > 5) return done(kNoFrame);
  const std::uint8_t status = r[sync + 1];
  if (status & 0xB8) return done(kNoFrame);
  long long weight = 0;
  for (int i = 2; i >= 0; --i) {
    const std::uint8_t b = r[sync + 2 + static_cast<std::size_t>(i)];
    if ((b >> 4) > 9 || (b & 15) > 9) return done(kNotRecognised);  // not packed BCD: garbled
    weight = weight * 100 + 10 * (b >> 4) + (b & 15);
  }
  switch (status & 7) {
    case 1: weight *= 1000; break;
    case 2: weight *= 100; break;
    case 3: weight *= 10; break;
    case 5: weight /= 10; break;
    case 6: weight /= 100; break;
    default: break;
  }
  if (type == 5) weight /= 1000;
  return done(static_cast<int>(weight));
}

Decoded decodePolled(std::span<const std::uint8_t> r, const ScaleSettings& s) {
  const std::size_t length = s.dataLength;
  if (r.size() < length) return kWaiting;
  if (s.scaleType == kPolledTypeA) {
    std::string_view text = cString(r.first(length));
    const std::size_t first = std::min(text.size(), text.find_first_of("0123456789"));
    Integer n = leadingInteger(text.substr(first));
    long long grams = n.value;
    if (s.startChar == 'D') grams *= 10;
    if (s.startChar == 'X') grams *= 100;
    n.negative = signBefore(text, first);
    return weighed(n, grams);
  }
  if (s.scaleType == kPolledTypeEsc) {
    std::string_view text = cString(r.first(length));
    const std::size_t first = std::min(text.size(), text.find_first_of("0123456789."));
    Integer n = leadingKilograms(text.substr(first));
    // "." alone has no digit: leadingKilograms counts digits on both sides of the point.
    n.negative = signBefore(text, first);
    return weighed(n, n.value);
  }
  // STX ... ETX: the last ETX received closes the answer; it starts at the STX before it (or
  // at the first byte). The byte three before the ETX is the decimal code.
  std::size_t etx = r.size();
  while (etx > 0 && r[etx - 1] != kEtx) --etx;
  if (etx == 0) return kWaiting;
  --etx;
  std::size_t start = etx;
  while (start > 0 && r[start - 1] != kStx) --start;
  start = start > 0 ? start - 1 : 0;
  // The decimal code and the two bytes after it must lie behind the first digit position;
  // an ETX closer to the start is not a whole answer yet.
  if (etx < start + 4) return kWaiting;
  const char code = static_cast<char>(r[etx - 3]);
  Integer n = leadingInteger(cString(r.subspan(start + 1, etx - 3 - (start + 1))));
  long long grams = n.value;
  switch (code) {
    case '2': grams *= 10; break;
    case '1': grams *= 100; break;
    case '0': grams *= 1000; break;
    case '4': grams /= 10; break;
    default: break;
  }
  return weighed(n, grams);
}

// The 17-byte STX frame: STX, status words A, B, C, six weight digits, six tare digits, CR.
// The decimal position is in bits 0..2 of status A; status B has bit 1 for a negative weight and
// bit 3 while the platform is in motion.
Decoded decodeStxFrame(std::string_view text) {
  for (std::size_t i = text.find(static_cast<char>(kStx)); i != std::string_view::npos;
       i = text.find(static_cast<char>(kStx), i + 1)) {
    if (i + 16 >= text.size()) break;
    if (static_cast<std::uint8_t>(text[i + 16]) != kCr) continue;
    const std::string_view digits = text.substr(i + 4, 6);
    if (!std::all_of(digits.begin(), digits.end(), isDigit)) continue;
    const auto statusA = static_cast<std::uint8_t>(text[i + 1]);
    const auto statusB = static_cast<std::uint8_t>(text[i + 2]);
    if (statusB & (0x02 | 0x08)) return done(kNoFrame);
    long long weight = leadingInteger(digits).value;
    static constexpr long long kScale[8] = {100000, 10000, 1000, 100, 10, 1, -10, -100};
    const long long factor = kScale[statusA & 7];
    weight = factor > 0 ? weight * factor : weight / -factor;
    if (weight > kMaxGrams) return done(kNotRecognised);
    return done(static_cast<int>(weight));
  }
  return done(kNotRecognised);
}

bool reversedType(int type) { return type == 0 || type == 3 || type == 7 || type == 10 || type == 12; }

Decoded decodeStream(std::span<const std::uint8_t> r, const ScaleSettings& s, int chunk) {
  if (static_cast<long>(r.size()) < chunk - 1) return kWaiting;
  std::string text;
  text.reserve(r.size());
  for (std::uint8_t b : r) {
    if (b != 0) text.push_back(static_cast<char>(b));
  }
  const int type = s.scaleType;
  if (type == kStxFrameType) return decodeStxFrame(text);
  std::string_view body;
  if (s.startChar == 0) {
    // The stream may begin inside a number: skip that one and take the next whole one. A
    // number that runs into the end of what was received may be cut short: not a frame.
    std::size_t i = 0;
    while (i < text.size() && isNumberChar(text[i])) ++i;
    while (i < text.size() && !isNumberChar(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && isNumberChar(text[end])) ++end;
    if (i == text.size() || end == text.size()) return done(kNotRecognised);
    body = std::string_view(text).substr(i, end - i);
  } else {
    const char start = static_cast<char>(s.startChar);
    const std::size_t first = text.find(start);
    if (first == std::string::npos) return done(kNotRecognised);
    std::size_t p = first + 1;
    while (p < text.size() && !isDigit(text[p])) ++p;
    const std::size_t next = text.find(start, p);
    if (next == std::string::npos) return done(kNotRecognised);
    body = std::string_view(text).substr(first + 1, next - first - 1);
  }
  if (reversedType(type)) {
    const std::size_t last = body.find_last_of("0123456789");
    if (last == std::string_view::npos) return done(kNoDigits);
    // A sign sent behind the digits comes first once the text is turned round.
    if (last + 1 < body.size() && body[last + 1] == '-') return done(kNoFrame);
    std::string reversed(body.substr(0, last + 1));
    std::reverse(reversed.begin(), reversed.end());
    std::string_view digits = reversed;
    if (type == 0) {
      const Integer n = leadingKilograms(digits);
      return weighed(n, n.value);
    }
    if (type == 7) digits = digits.substr(0, 5);
    if (type == 10) digits = digits.substr(0, 6);
    if (type == 12) digits = digits.substr(0, 7);
    const Integer n = leadingInteger(digits);
    return weighed(n, n.value);
  }
  if (type != 1 && type != 4 && type != 8 && type != 11 && type != 13 && type != 14) {
    return done(kNotRecognised);
  }
  const std::size_t first = body.find_first_of("0123456789");
  if (first == std::string_view::npos) return done(kNoDigits);
  if (signBefore(body, first)) return done(kNoFrame);
  std::string_view digits = body.substr(first);
  if (type == 1) {
    const Integer n = leadingKilograms(digits);
    return weighed(n, n.value);
  }
  if (type == 8) digits = digits.substr(0, 5);
  if (type == 11) digits = digits.substr(0, 6);
  if (type == 13) digits = digits.substr(0, 7);
  const Integer n = leadingInteger(digits);
  return weighed(n, type == 14 ? n.value * 10 : n.value);
}

// The chunk a read takes: never 0, so that a frame length of 0 in the file cannot stop reading.
int readChunk(const ScaleSettings& s) { return std::max(2, s.chunkSize()); }

}  // namespace

Decoded decodeFrame(std::span<const std::uint8_t> received, const ScaleSettings& settings) {
  switch (settings.scaleType) {
    case 2:
    case 5:
      return decodeBcd(received, settings.scaleType);
    case kPolledTypeA:
    case kPolledTypeEsc:
    case kPolledTypeStx:
      return decodePolled(received, settings);
    default:
      return decodeStream(received, settings, readChunk(settings));
  }
}

std::span<const std::uint8_t> pollCommand(int scaleType) {
  switch (scaleType) {
    case kPolledTypeA: return kPollA;
    case kPolledTypeEsc: return kPollEsc;
    case kPolledTypeStx: return kPollStx;
    default: return {};
  }
}

ScaleReader::ScaleReader(std::unique_ptr<platform::SerialPort> port, Clock clock)
    : port_(port ? std::move(port) : std::make_unique<platform::SerialPort>()),
      clock_(clock ? std::move(clock) : Clock(platform::tickCount)) {}

ScaleReader::~ScaleReader() { close(); }

void ScaleReader::applySettings(const ScaleSettings& settings) { settings_ = settings; }

int ScaleReader::chunkSize() const { return readChunk(settings_); }

int ScaleReader::open(NoticeSink sink, std::string* error) {
  if (!settings_.enabled) {
    if (error) *error = "the scale is not enabled";
    return 0;
  }
  close();
  count_ = 0;
  busy_ = false;
  std::memset(buffer_, 0, sizeof buffer_);
  const std::string device = settings_.devicePath();
  if (device.empty()) {
    if (error) *error = "no serial port is set";
    return 0;
  }
  platform::LineSettings line;
  if (!platform::parseLineSettings(settings_.lineSettingsText(), line)) {
    if (error) *error = "bad line settings: " + settings_.lineSettingsText();
    return 0;
  }
  const bool polled = isPolledType(settings_.scaleType);
  if (port_->open(device, line, std::move(sink), polled, error) != 1) return 0;
  lastPoll_ = clock_();
  if (polled) sendPoll();
  return 1;
}

void ScaleReader::close() { port_->close(); }

bool ScaleReader::isOpen() const { return port_->isOpen(); }

void ScaleReader::sendPoll() {
  const auto command = pollCommand(settings_.scaleType);
  if (!command.empty()) port_->write(command.data(), command.size());  // failures are ignored
}

int ScaleReader::poll() {
  if (busy_ || !port_->isOpen()) return kNoFrame;
  busy_ = true;
  struct Idle {
    bool& busy;
    ~Idle() { busy = false; }
  } idle{busy_};

  port_->dataNoticeTaken();
  // Never more than the chunk, and never past the end of the buffer, whatever the frame
  // length in the file says.
  const std::size_t room = kReceiveCapacity - count_;
  std::size_t want = std::min(room, static_cast<std::size_t>(readChunk(settings_)));
  const int type = settings_.scaleType;
  if ((type == kPolledTypeA || type == kPolledTypeEsc) && count_ < settings_.dataLength) {
    // A fixed-length answer has no delimiter: taking no more than it needs keeps the next
    // answer's first byte at the start of the buffer.
    want = std::min(want, settings_.dataLength - count_);
  }
  const long got = port_->read(buffer_ + count_, want);
  if (got > 0) count_ += static_cast<std::size_t>(got);

  Decoded decoded = decodeFrame(std::span<const std::uint8_t>(buffer_, count_), settings_);
  if (!decoded.consumed && count_ == kReceiveCapacity) {
    decoded = {kNotRecognised, true};  // a full buffer that holds no frame: overlong
  }
  const bool polled = isPolledType(settings_.scaleType);
  if (polled) {
    const std::uint32_t now = clock_();
    if (!decoded.consumed) {
      if (static_cast<std::uint32_t>(now - lastPoll_) <= kPollPacingMs) {
        return kNoFrame;
      }
      // The unfinished answer is given up; what is left of it in the driver goes too, so that
      // its late bytes are not read as the start of the next answer.
      count_ = 0;
      lastPoll_ = now;
      port_->purgeReceive();
      sendPoll();
      return kNoFrame;
    }
    count_ = 0;
    lastPoll_ = now;
    if (decoded.result < 0) port_->purgeReceive();  // the rest of a garbled answer is no frame
    if (decoded.result < 0 || settings_.transferMode != 1) sendPoll();
  } else if (decoded.consumed) {
    count_ = 0;
  }
  // One reading per open in transfer mode 1. A garbled frame before it does not end the
  // weighing.
  if (decoded.result >= 0 && settings_.transferMode == 1) close();
  return decoded.result;
}

}  // namespace orvane::scale
