// Line settings -> kernel termios (termios2, so that any rate can be set).
#include <asm/termbits.h>
#include <gtest/gtest.h>

#include "platform/serial_port.h"

namespace orvane::platform {
namespace {

TermiosFields cooked() {
  // What a fresh terminal looks like: canonical, echoing, translating, flow control on.
  TermiosFields t;
  t.iflag = ICRNL | IXON | IXOFF | BRKINT;
  t.oflag = OPOST | ONLCR;
  t.cflag = CS7 | CREAD | HUPCL | B9600 | CRTSCTS | CSTOPB | PARENB;
  t.lflag = ICANON | ECHO | ISIG | IEXTEN;
  t.cc[VMIN] = 1;
  t.cc[VTIME] = 5;
  return t;
}

TEST(SerialLine, SettingsToTermios) {
  struct Case {
    const char* text;
    std::uint32_t size;
    std::uint32_t parity;  // PARENB, PARODD, CMSPAR bits wanted
    bool twoStop;
    std::uint32_t rateCode;
    std::uint32_t speed;
  } cases[] = {
      {"baud=1200 data=8 parity=N stop=1", CS8, 0, false, B1200, 1200},
      {"baud=600 data=7 parity=M stop=1", CS7, PARENB | PARODD | CMSPAR, false, B600, 600},
      {"baud=600 data=8 parity=O stop=1.5", CS8, PARENB | PARODD, true, B600, 600},  // no 1.5: 2
      {"baud=9600 data=6 parity=E stop=2", CS6, PARENB, true, B9600, 9600},
      {"baud=2000 data=5 parity=N stop=1", CS5, 0, false, BOTHER, 2000},  // not a standard rate
      {"baud=115200 data=9 parity=N stop=1", CS8, 0, false, B115200, 115200},  // odd sizes: 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LineSettings line;
    ASSERT_TRUE(parseLineSettings(c.text, line));
    TermiosFields t;
    ASSERT_TRUE(termiosFor(line, cooked(), t));
    EXPECT_EQ(t.cflag & CSIZE, c.size);
    EXPECT_EQ(t.cflag & (PARENB | PARODD | CMSPAR), c.parity);
    EXPECT_EQ((t.cflag & CSTOPB) != 0, c.twoStop);
    EXPECT_EQ(t.cflag & CBAUD, c.rateCode);
    EXPECT_EQ(t.ispeed, c.speed);
    EXPECT_EQ(t.ospeed, c.speed);
    // Raw: nothing translated, echoed or held back for a line; no flow control; reads return
    // what is there.
    EXPECT_EQ(t.lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.iflag & (ICRNL | IXON | IXOFF | BRKINT), 0u);
    EXPECT_EQ(t.oflag & OPOST, 0u);
    EXPECT_EQ(t.cflag & (CRTSCTS), 0u);
    EXPECT_EQ(t.cflag & (CREAD | CLOCAL), CREAD | CLOCAL);
    EXPECT_EQ(t.cc[VMIN], 0);
    EXPECT_EQ(t.cc[VTIME], 0);
    EXPECT_EQ((t.iflag & INPCK) != 0, c.parity != 0) << "parity is checked only when sent";
  }
  LineSettings zero;
  zero.baud = 0;
  TermiosFields t;
  EXPECT_FALSE(termiosFor(zero, cooked(), t));
}

TEST(SerialLine, MalformedTextIsRefused) {
  LineSettings line;
  line.baud = 4711;
  for (const char* text : {"", "baud=1200 data=8 parity=N", "baud=12x0 data=8 parity=N stop=1",
                           "baud=1200 data=8 parity=NO stop=1", "baud=1200 data=8 parity=N stop=3"}) {
    EXPECT_FALSE(parseLineSettings(text, line)) << text;
  }
  EXPECT_EQ(line.baud, 4711) << "untouched";
}

}  // namespace
}  // namespace orvane::platform
