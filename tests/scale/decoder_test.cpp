// The pure frame decoder: (type, settings, chunks as they arrive) -> result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scale/scale_reader.h"

namespace orvane::scale {
namespace {

// One decoder case. Unless a case sets them, the frame length is 18 and the start character is
// '='; a start character of 0 means the frames have none.
struct Case {
  const char* name;
  int type;
  std::vector<std::string> chunks;  // arrive one after another
  int expected;
  int dataLength = 18;
  std::uint8_t startChar = '=';
};

// Repeats a frame n times; stream cases send several copies because the decoder judges a run of
// frames, not a single one.
std::string times(const std::string& frame, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += frame;
  return s;
}

// Builds a string from byte values, so NUL and bytes above 0x7F are exact, with no escape-sequence
// pitfalls.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// What the reader does with the decoder: collect the chunks, decode after each, start again
// when the decoder used the bytes up. The first result that used them up.
int decodeChunks(const ScaleSettings& settings, const std::vector<std::string>& chunks) {
  // The buffer only grows: each chunk is appended and the whole buffer is decoded again, as the
  // reader keeps bytes until the decoder consumes them.
  std::vector<std::uint8_t> received;
  for (const std::string& chunk : chunks) {
    received.insert(received.end(), chunk.begin(), chunk.end());
    const Decoded d = decodeFrame(received, settings);
    // Only a consuming result counts; results that leave the bytes in place mean wait for more.
    if (d.consumed) return d.result;
  }
  // The chunks ran out before any result consumed the buffer.
  return kNoFrame;
}

std::vector<std::string> byteByByte(const std::string& s) {
  std::vector<std::string> v;
  for (char c : s) v.emplace_back(1, c);
  return v;
}

// Copies only type, length and start character; every other setting keeps its default.
ScaleSettings settingsFor(const Case& c) {
  ScaleSettings s;
  s.scaleType = static_cast<std::uint8_t>(c.type);
  s.dataLength = static_cast<std::uint8_t>(c.dataLength);
  s.startChar = c.startChar;
  return s;
}

// 17-byte STX frame: status A carries the decimal position, B the sign (bit 1) and motion (bit 3).
std::string stxFrame(int statusA, int statusB, const std::string& weight) {
  // 0x02, the two status bytes and a space make 4 bytes; with the 6 weight digits and "000000\r"
  // the frame is 17 bytes.
  return bytes({0x02, statusA, statusB, 0x20}) + weight + "000000\r";
}

TEST(ScaleDecoder, Table) {
  // Status 0x04 and the three digit bytes 0x45 0x23 0x01, least significant first, read as 012345,
  // which is 12345 g.
  const std::string bcd = bytes({0xFF, 0x04, 0x45, 0x23, 0x01, 0x00});
  // Reversed types read the frame backwards. For type 0, "=00.5100" reverses to "0015.00", 15 kg
  // or 15000 g. For type 3, "0051000" reverses to "0001500", 1500 g.
  const Case cases[] = {
      // Kilograms, reversed and normal.
      {"=00.5100 stream is 15 kg", 0, {times("=00.5100", 5)}, 15000},
      {"the same split byte by byte", 0, byteByByte(times("=00.5100", 5)), 15000},
      {"joined mid-frame", 0, {"5100" + times("=00.5100", 5)}, 15000},
      {"1.001 kg exactly, reversed", 0, {times("=100.100", 5)}, 1001},
      {"1.001 kg exactly", 1, {times("=001.001", 5)}, 1001},
      {"1.005 kg exactly", 1, {times("=001.005", 5)}, 1005},
      {"fraction digits past grams are cut", 1, {times("=1.00599", 5)}, 1005},
      {"grams, reversed", 3, {times("=0051000", 5)}, 1500},
      {"grams, normal", 4, {times("=0001500", 5)}, 1500},
      {"5 digits reversed: the last five", 7, {times("=99921000", 4)}, 12},
      {"5 digits normal", 8, {times("=00012999", 4)}, 12},
      {"6 digits reversed", 10, {times("=999210000", 4)}, 12},
      {"6 digits normal", 11, {times("=000012999", 4)}, 12},
      {"7 digits reversed", 12, {times("=9992100000", 4)}, 12},
      {"7 digits normal", 13, {times("=0000012999", 4)}, 12},
      {"units of 10 g", 14, {times("=001500", 6)}, 15000},
      // No start character: a number cut at the start is skipped.
      {"partial leading number skipped", 4, {"45\r\n0012345\r\n0012345\r\n"}, 12345, 6, 0},
      {"no start character, whole first number", 4, {"0012345\r\n0012346\r\n"}, 12346, 6, 0},
      {"no start character, number runs into the end", 4, {"45\r\n00123"}, kNotRecognised, 3, 0},
      // BCD: FF status b1 b2 b3, least significant first.
      {"BCD grams", 2, {bcd + bcd}, 12345},
      {"BCD type 5 divides by 1000", 5, {bcd + bcd}, 12},
      {"BCD split", 2, byteByByte(bcd + bcd), 12345},
      {"BCD sync late in the frame", 2, {"\x11\x22\x33\x44\x55" + bcd + "\x01"}, 12345},
      {"BCD status bit 8", 2, {bytes({0xFF, 0x0C, 0x45, 0x23, 0x01, 0}) + bcd}, kNoFrame},
      {"BCD status bit 0x80", 2, {bytes({0xFF, 0x84, 0x45, 0x23, 0x01, 0}) + bcd}, kNoFrame},
      {"BCD code 1 multiplies by 1000", 2, {bytes({0xFF, 0x01, 0x45, 0x23, 0x01, 0}) + bcd}, 12345000},
      {"BCD code 6 divides by 100", 2, {bytes({0xFF, 0x06, 0x45, 0x23, 0x01, 0}) + bcd}, 123},
      {"BCD without sync in 0..5", 2, {std::string(6, 'x') + bcd}, kNoFrame},
      {"BCD nibble above 9 is garbled", 2, {bytes({0xFF, 0x04, 0x4A, 0x23, 0x01, 0}) + bcd}, kNotRecognised},
      // Polled: 'a'.
      {"type 6 grams", 6, {"001234\r\n"}, 1234, 8},
      {"type 6 start D", 6, {"001234\r\n"}, 12340, 8, 'D'},
      {"type 6 start X", 6, {"001234\r\n"}, 123400, 8, 'X'},
      {"type 6 waits for its length", 6, {"0012"}, kNoFrame, 8},
      {"type 6 without digits", 6, {"abcdefgh"}, kNoDigits, 8},
      {"type 6 NUL-filled", 6, {std::string(8, '\0')}, kNoDigits, 8},
      {"type 6 negative", 6, {"-01234\r\n"}, kNoFrame, 8},
      // Polled: ESC 'p'.
      {"type 9 kilograms", 9, {"W:  15.000kg\r\n"}, 15000, 14, 0},
      {"type 9 point first", 9, {"W:     .500kg\r\n"}, 500, 14, 0},
      {"type 9 without digits", 9, {"W:     .  kg\r\n"}, kNoDigits, 14, 0},
      // Polled: STX ... ETX, decimal code three bytes before the ETX.
      {"type 15 code 2 multiplies by 10", 15, {"\x02+0012342XX\x03"}, 12340, 10, 0},
      {"type 15 code 3 is grams", 15, {"\x02+0012343XX\x03"}, 1234, 10, 0},
      {"type 15 code 0 is kilograms", 15, {"\x02+0000120XX\x03"}, 12000, 10, 0},
      {"type 15 code 4 divides by 10", 15, {"\x02+0012344XX\x03"}, 123, 10, 0},
      {"type 15 split", 15, byteByByte("\x02+0012342XX\x03"), 12340, 10, 0},
      {"type 15 after garbage", 15, {"#?*", "\x02+0012343XX\x03"}, 1234, 10, 0},
      {"type 15 early ETX is incomplete", 15, {std::string("\x02" "1\x03" "0000000", 10)}, kNoFrame, 10, 0},
      {"type 15 ETX at index 3 is incomplete", 15, {std::string("\x02" "12\x03" "000000", 10)}, kNoFrame, 10, 0},
      {"type 15 without digits", 15, {"\x02+abcdef3XX\x03"}, kNoDigits, 10, 0},
      {"type 15 negative", 15, {"\x02-0012343XX\x03"}, kNoFrame, 10, 0},
      // Type 16: STX frame, 17 bytes.
      {"type 16 three decimals", 16, {times(stxFrame(0x2D, 0x30, "015000"), 2)}, 15000, 17, 2},
      {"type 16 whole kilograms", 16, {times(stxFrame(0x2A, 0x30, "000015"), 2)}, 15000, 17, 2},
      {"type 16 one decimal", 16, {times(stxFrame(0x2B, 0x30, "000150"), 2)}, 15000, 17, 2},
      {"type 16 split", 16, byteByByte(times(stxFrame(0x2D, 0x30, "001001"), 2)), 1001, 17, 2},
      {"type 16 in motion", 16, {times(stxFrame(0x2D, 0x38, "015000"), 2)}, kNoFrame, 17, 2},
      {"type 16 negative", 16, {times(stxFrame(0x2D, 0x32, "015000"), 2)}, kNoFrame, 17, 2},
      {"type 16 garbled digits", 16, {times(stxFrame(0x2D, 0x30, "01x000"), 2)}, kNotRecognised, 17, 2},
      {"type 16 after a stray STX", 16, {"\x02zz" + times(stxFrame(0x2D, 0x30, "015000"), 2)}, 15000, 17, 2},
      // Bad frames.
      {"NUL-filled", 0, {std::string(40, '\0')}, kNotRecognised},
      {"no start character in the stream", 0, {std::string(40, 'x')}, kNotRecognised},
      {"overlong frame without the next start", 0, {"=" + std::string(40, '1')}, kNotRecognised},
      {"frames without digits", 0, {times("=ab.cdef", 5)}, kNotRecognised},
      {"a point without digits, reversed", 0, {"x.x.x.x.x.x"}, kNoDigits, 3, 0},
      {"a point without digits, normal", 4, {"x.x.x.x.x.x"}, kNoDigits, 3, 0},
      {"too many digits for a weight", 4, {times("=99999999999", 4)}, kNotRecognised},
      {"negative, normal order", 4, {times("=-001500", 5)}, kNoFrame},
      {"negative, reversed order", 3, {times("=005100-", 5)}, kNoFrame},
      {"NULs inside frames are dropped", 4, {times(std::string("=00\0" "01500", 9), 5)}, 1500},
      {"an unknown type reads nothing", 17, {times("=0001500", 5)}, kNotRecognised},
  };
  // The case name is printed with any mismatch, since all the cases share one test.
  for (const Case& c : cases) {
    EXPECT_EQ(decodeChunks(settingsFor(c), c.chunks), c.expected) << c.name;
  }
}

// Default settings are type 0 with length 18, a chunk of 36 bytes. Bytes are consumed only from 35
// on, one less than the chunk, so 34 still waits.
TEST(ScaleDecoder, StreamWaitsForAChunkLessOne) {
  ScaleSettings s;  // type 0, length 18: chunk 36
  const std::string stream = times("=00.5100", 5);
  EXPECT_EQ(decodeFrame(std::vector<std::uint8_t>(stream.begin(), stream.begin() + 34), s).consumed, false);
  const Decoded d = decodeFrame(std::vector<std::uint8_t>(stream.begin(), stream.begin() + 35), s);
  EXPECT_TRUE(d.consumed);
  EXPECT_EQ(d.result, 15000);
}

// Every seventh weight from 0 to 99.999 kg, written with three decimals; for example 1005 g is
// "=001.005". The result must equal the grams exactly.
TEST(ScaleDecoder, ExactGramsForEveryThreeDecimalWeight) {
  // A double times 1000, truncated, loses a gram on hundreds of these; the digits never do.
  ScaleSettings s;
  s.scaleType = 1;
  s.dataLength = 9;
  for (int grams = 0; grams < 100000; grams += 7) {
    // 16 bytes hold '=', up to 2 digits, '.', 3 digits and the NUL that snprintf writes.
    char frame[16];
    std::snprintf(frame, sizeof frame, "=%03d.%03d", grams / 1000, grams % 1000);
    const std::string stream = times(frame, 3);
    const Decoded d = decodeFrame(std::vector<std::uint8_t>(stream.begin(), stream.end()), s);
    ASSERT_EQ(d.result, grams) << frame;
  }
}

// Polled types 6, 9 and 15 have a command to send; stream type 0 and the STX type 16 send nothing.
TEST(ScaleDecoder, PollCommands) {
  auto text = [](int type) {
    const auto c = pollCommand(type);
    return std::string(c.begin(), c.end());
  };
  EXPECT_EQ(text(6), "a");
  EXPECT_EQ(text(9), "\x1Bp");
  EXPECT_EQ(text(15), std::string("\x02" "AD05\x03"));
  EXPECT_EQ(text(0), "");
  EXPECT_EQ(text(16), "");
}

}  // namespace
}  // namespace orvane::scale
