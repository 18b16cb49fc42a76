// The reader over a scripted port and a fake clock: poll commands, their pacing, transfer
// mode 1, bounded reads and clean restarts after bad frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "scale/scale_reader.h"

namespace orvane::scale {
namespace {

// Everything the reader did to the port, and the bytes it is given to read.
struct PortScript {
  bool open = false;
  int opens = 0;
  std::string device;
  std::string line;
  bool ticks = false;
  std::string written;
  std::deque<std::string> arriving;  // one entry per read at most (a chunk as the driver holds it)
  std::size_t largestRead = 0;
};

class ScriptedPort final : public platform::SerialPort {
 public:
  explicit ScriptedPort(PortScript& s) : s_(s) {}
  int open(const std::string& device, const platform::LineSettings& line, NoticeSink, bool ticks,
           std::string*) override {
    s_.open = true;
    ++s_.opens;
    s_.device = device;
    s_.line = std::to_string(line.baud) + line.parity;
    s_.ticks = ticks;
    return 1;
  }
  void close() override { s_.open = false; }
  bool isOpen() const override { return s_.open; }
  int bytesQueued() override { return s_.arriving.empty() ? 0 : static_cast<int>(s_.arriving.front().size()); }
  long read(std::uint8_t* buffer, std::size_t max) override {
    s_.largestRead = std::max(s_.largestRead, max);
    if (s_.arriving.empty()) return 0;
    std::string& front = s_.arriving.front();
    const std::size_t n = std::min(max, front.size());
    std::copy_n(front.begin(), n, buffer);  // fills all `max` the reader allowed when it can
    front.erase(0, n);
    if (front.empty()) s_.arriving.pop_front();
    return static_cast<long>(n);
  }
  long write(const std::uint8_t* bytes, std::size_t count) override {
    s_.written.append(reinterpret_cast<const char*>(bytes), count);
    return static_cast<long>(count);
  }
  void purgeReceive() override { s_.arriving.clear(); }
  void purgeTransmit() override {}
  void dataNoticeTaken() override {}

 private:
  PortScript& s_;
};

class ReaderTest : public ::testing::Test {
 protected:
  ScaleReader& reader(int type, int dataLength, int mode = 0, std::uint8_t start = 0) {
    ScaleSettings s;
    s.enabled = 1;
    s.scaleType = static_cast<std::uint8_t>(type);
    s.dataLength = static_cast<std::uint8_t>(dataLength);
    s.transferMode = static_cast<std::uint8_t>(mode);
    s.startChar = start;
    s.device = "/dev/scale";
    reader_ = std::make_unique<ScaleReader>(std::make_unique<ScriptedPort>(port), [this] { return now; });
    reader_->applySettings(s);
    return *reader_;
  }
  PortScript port;
  std::uint32_t now = 1000;
  std::unique_ptr<ScaleReader> reader_;
};

TEST_F(ReaderTest, PolledTypesAskAgainOnlyAfterHalfASecond) {
  struct Case {
    int type;
    int length;
    std::string command;
    std::string answer;
    int grams;
  } cases[] = {
      {6, 8, "a", "001234\r\n", 1234},
      {9, 14, "\x1Bp", "W:  15.000kg\r\n", 15000},
      {15, 10, std::string("\x02" "AD05\x03"), "\x02+0012343XX\x03", 1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    port = PortScript{};
    now = 0xFFFFFF00u;  // the tick count wraps during the test
    ScaleReader& r = reader(c.type, c.length);
    ASSERT_EQ(r.open(nullptr), 1);
    EXPECT_TRUE(port.ticks) << "a silent polled scale needs ticks to be asked again";
    EXPECT_EQ(port.written, c.command) << "the first command goes out on open";
    port.written.clear();
    // Nothing arrives: no second command within 500 ms, one right after.
    for (std::uint32_t at : {0u, 100u, 500u}) {
      now = 0xFFFFFF00u + at;
      EXPECT_EQ(r.poll(), kNoFrame);
    }
    EXPECT_EQ(port.written, "");
    now = 0xFFFFFF00u + 501;
    EXPECT_EQ(r.poll(), kNoFrame);
    EXPECT_EQ(port.written, c.command);
    // Half an answer, then the pacing runs out: it is dropped, and the other half alone is
    // not taken for a frame.
    port.written.clear();
    const std::size_t half = c.answer.size() / 2;
    port.arriving.push_back(c.answer.substr(0, half));
    EXPECT_EQ(r.poll(), kNoFrame);
    now += 501;
    EXPECT_EQ(r.poll(), kNoFrame);
    EXPECT_EQ(port.written, c.command);
    // The late half of the dropped answer is dropped in turn once the pacing runs out again.
    port.arriving.push_back(c.answer.substr(half));
    EXPECT_EQ(r.poll(), kNoFrame);
    now += 501;
    EXPECT_EQ(r.poll(), kNoFrame);
    // A whole answer: the weight, and the next command at once.
    port.written.clear();
    port.arriving.push_back(c.answer);
    now += 10;
    EXPECT_EQ(r.poll(), c.grams);
    EXPECT_EQ(port.written, c.command);
    port.written.clear();
    now += 10;
    EXPECT_EQ(r.poll(), kNoFrame);
    EXPECT_EQ(port.written, "") << "the pacing restarted with the answer";
  }
}

TEST_F(ReaderTest, StreamTypesSendNothingAndTakeNoTicks) {
  ScaleReader& r = reader(0, 18, 0, '=');
  ASSERT_EQ(r.open(nullptr), 1);
  EXPECT_FALSE(port.ticks);
  port.arriving.push_back("=00.5100=00.5100=00.5100=00.5100=00.5100");
  now += 5000;
  EXPECT_EQ(r.poll(), 15000);
  EXPECT_EQ(port.written, "");
}

TEST_F(ReaderTest, ModeOneClosesAfterOneReadingNotAfterAGarbledFrame) {
  ScaleReader& r = reader(0, 18, 1, '=');
  ASSERT_EQ(r.open(nullptr), 1);
  port.arriving.push_back(std::string(36, 'x'));
  EXPECT_EQ(r.poll(), kNotRecognised);
  EXPECT_TRUE(r.isOpen()) << "garbage before the stable frame does not end the weighing";
  port.arriving.push_back("=00.5100=00.5100=00.5100=00.5100=00.5100");
  EXPECT_EQ(r.poll(), 15000);
  EXPECT_FALSE(r.isOpen());
  EXPECT_EQ(r.poll(), kNoFrame);
  // Polled types too: one reading per open.
  port = PortScript{};
  ScaleReader& polled = reader(6, 8, 1);
  ASSERT_EQ(polled.open(nullptr), 1);
  port.written.clear();
  port.arriving.push_back("001234\r\n");
  EXPECT_EQ(polled.poll(), 1234);
  EXPECT_FALSE(polled.isOpen());
  EXPECT_EQ(port.written, "") << "no command after the last reading";
}

TEST_F(ReaderTest, BadFramesRestartTheCountAndTheNextFrameReadsCleanly) {
  struct Case {
    int type;
    int length;
    std::uint8_t start;
    std::string bad;
    int badResult;
    std::string good;
    int grams;
  } cases[] = {
      {0, 18, '=', std::string(35, '\0'), kNotRecognised, "=00.5100=00.5100=00.5100=00.5100=00.5", 15000},
      {4, 18, '=', "=" + std::string(34, '9'), kNotRecognised, "=0001500=0001500=0001500=0001500=000", 1500},
      {4, 6, 0, "x.x.x.x.x.x", kNoDigits, "0012345\r\n0012345\r\n0012345\r\n0012345\r\n", 12345},
      {2, 18, 0, std::string(12, 'x'), kNoFrame, std::string("\xFF\x04\x45\x23\x01\x00\xFF\x04\x45\x23\x01\x00", 12),
       12345},
      {6, 8, 0, std::string(8, '\0'), kNoDigits, "001234\r\n", 1234},
      // Line noise with a stale piece of an answer behind it: an unframed answer must start
      // the buffer, so the rest of a garbled one is dropped rather than read as the next.
      {6, 8, 0, "#?*&%$!~xyz;:#?*&%$!01234", kNoDigits, "001234\r\n", 1234},
      {9, 14, 0, "#?*&%$!~xyz;:#?*&%$!~xyz;:#?*&W:  1", kNoDigits, "W:  15.000kg\r\n", 15000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    port = PortScript{};
    ScaleReader& r = reader(c.type, c.length, 0, c.start);
    ASSERT_EQ(r.open(nullptr), 1);
    port.arriving.push_back(c.bad);
    EXPECT_EQ(r.poll(), c.badResult);
    port.arriving.push_back(c.good);
    // The first reading after the bad frame is the right one (a frame cut by the chunk may be
    // judged first and refused).
    int result = kNoFrame;
    for (int i = 0; i < 10 && result < 0; ++i) result = r.poll();
    EXPECT_EQ(result, c.grams);
  }
}

TEST_F(ReaderTest, ReadsStayInsideTheBufferWhateverTheFrameLength) {
  // A file may give a frame length of 255: the chunk is then 120, and a polled type collects
  // up to 255 bytes. A flood must neither overrun the buffer nor stall the reader.
  for (int type : {0, 6, 9, 15}) {
    SCOPED_TRACE(type);
    port = PortScript{};
    ScaleReader& r = reader(type, 255, 0, '=');
    ASSERT_EQ(r.open(nullptr), 1);
    for (int i = 0; i < 40; ++i) port.arriving.push_back(std::string(1000, '7'));
    int results = 0;
    for (int i = 0; i < 400 && !port.arriving.empty(); ++i) {
      now += 7;
      results += r.poll() != kNoFrame;
    }
    EXPECT_LE(port.largestRead, 120u);
    EXPECT_GT(results, 0) << "the flood is judged, not collected for ever";
  }
}

TEST_F(ReaderTest, RefusesWhenDisabledOrWithoutAPort) {
  ScaleReader& r = reader(0, 18);
  ScaleSettings s = r.settings();
  s.enabled = 0;
  r.applySettings(s);
  std::string error;
  EXPECT_EQ(r.open(nullptr, &error), 0);
  EXPECT_FALSE(error.empty());
  s.enabled = 1;
  s.device.clear();
  s.portIndex = -1;
  r.applySettings(s);
  EXPECT_EQ(r.open(nullptr, &error), 0);
  EXPECT_EQ(port.opens, 0);
  s.portIndex = 2;
  s.parity = 9;  // above 3: N
  s.baud = 4800;
  r.applySettings(s);
  EXPECT_EQ(r.open(nullptr), 1);
  EXPECT_EQ(port.device, "/dev/ttyS2");
  EXPECT_EQ(port.line, "4800N");
}

}  // namespace
}  // namespace orvane::scale
