// orvane-cli scale settings and scale watch.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "cli/cli.h"
#include "scale_sim.h"
#include "test_support.h"

namespace orvane::cli {
namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

// Callers pass --home themselves, since each test makes its own temporary home.
Result cli(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = run(args, out, err);
  return {status, out.str(), err.str()};
}

// A pseudo-terminal whose master writes one frame over and over, as a scale streams it.
class StreamingPty {
 public:
  // When the pseudo-terminal cannot be opened, ok() is false and no writer starts. An empty frame
  // also starts none, which gives a port that never sends a reading.
  explicit StreamingPty(std::string frame) {
    ok_ = scalesim::openPseudoTerminal(master_, slave_, path_);
    if (!ok_ || frame.empty()) return;
    // The frame is written again every 5 ms until stop_ is set. The write result is ignored
    // because nothing may be reading yet.
    writer_ = std::thread([this, frame] {
      while (!stop_) {
        [[maybe_unused]] const auto n = ::write(master_, frame.data(), frame.size());
        ::usleep(5000);
      }
    });
  }
  // stop_ is set and the writer joined before the descriptors are closed, so the thread never
  // writes to a closed master.
  ~StreamingPty() {
    stop_ = true;
    if (writer_.joinable()) writer_.join();
    if (ok_) {
      ::close(slave_);
      ::close(master_);
    }
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

 private:
  bool ok_ = false;
  int master_ = -1, slave_ = -1;
  std::string path_;
  // Atomic because the writer thread reads it while the destructor sets it.
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

TEST(CliScale, WatchPrintsGramsAndKilograms) {
  test::TempDir home;
  StreamingPty pty("=00.5100");
  ASSERT_TRUE(pty.ok());
  // Type 0 reads the frame in reverse, so "=00.5100" becomes "0015.00=" and gives 15 kg, printed
  // as 15000 grams and 15.000 kg. --count 1 stops after one reading.
  Result r = cli({"--home", home.path(), "scale", "watch", "--port", pty.path(), "--type", "0", "--count", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "15000\t15.000\n");
  // Transfer mode 1 closes the port after each reading; watch opens it again for the next.
  r = cli({"--home", home.path(), "scale", "watch", "--port", pty.path(), "--type", "1", "--mode", "1", "--count",
           "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Read in normal order, the same frame gives 00.51 kg, which is 510 grams.
  EXPECT_EQ(r.out, "510\t0.510\n510\t0.510\n") << "the same frames in normal order";
}

TEST(CliScale, WatchWithoutReadingsFails) {
  test::TempDir home;
  StreamingPty silent("");
  ASSERT_TRUE(silent.ok());
  // A port that sends nothing within 0.3 s ends with status 1 and only "no reading" on standard
  // error.
  Result r = cli({"--home", home.path(), "scale", "watch", "--port", silent.path(), "--seconds", "0.3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "no reading\n");
  r = cli({"--home", home.path(), "scale", "watch", "--port", home / "no-such-tty", "--seconds", "0.3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open the scale"), std::string::npos) << r.err;
  // Type 17 is outside the types the settings offer, so the command line is refused with 2.
  EXPECT_EQ(cli({"--home", home.path(), "scale", "watch", "--type", "17"}).status, 2);
}

TEST(CliScale, SettingsSetFollowsTheDialogRules) {
  test::TempDir home;
  Result r = cli({"--home", home.path(), "scale", "settings"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Without a settings file the defaults are shown: scale off, type 0 with its label, and
  // /dev/ttyS0 as the device.
  EXPECT_NE(r.out.find("enabled\t0\ntype\t0\t0-型(公斤颠倒序)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("opens\t/dev/ttyS0\n"), std::string::npos);

  r = cli({"--home", home.path(), "scale", "settings", "set", "length=12", "start=0x0d", "type=6", "parity=M",
           "stop=1.5", "port=COM3", "enabled=1", "device=/dev/ttyUSB1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "设置已经保存。\n");
  std::string file = test::readFile(home / "balanceset.ini");
  // The settings are written as a fixed 84-byte record, not as text. The device path is stored
  // from offset 20 and ends with a null byte.
  ASSERT_EQ(file.size(), 84u);
  EXPECT_EQ(file[0], 1);
  EXPECT_EQ(file[4], 6);
  // length=12 lies outside the range 3..8 that type 6 takes, and the stored length is 8.
  EXPECT_EQ(file[6], 8) << "type 6 takes 3..8";
  EXPECT_EQ(file[7], 1);
  EXPECT_EQ(file[8], 0x0D);
  EXPECT_EQ(file[11], 3);
  EXPECT_EQ(file[12], 2);
  EXPECT_EQ(file.substr(20, 13), std::string("/dev/ttyUSB1") + '\0');

  // A start character the dialog would not take keeps the old one; the type's presets come
  // before the other keys on the line, whatever their order.
  r = cli({"--home", home.path(), "scale", "settings", "set", "start=ab", "baud=2400", "type=9"});
  ASSERT_EQ(r.status, 0) << r.err;
  file = test::readFile(home / "balanceset.ini");
  EXPECT_EQ(file[8], 0) << "type 9 presets no start character; ab changes nothing";
  EXPECT_NE(r.out.find("baud\t2400\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("length\t14\n"), std::string::npos);

  // Each of these is an unknown key, a value out of range or a word without "=", and ends with 2.
  for (const char* bad : {"type=17", "parity=X", "stop=3", "port=LPT1", "nothing", "colour=red", "data=9"}) {
    EXPECT_EQ(cli({"--home", home.path(), "scale", "settings", "set", bad}).status, 2) << bad;
  }
  EXPECT_EQ(cli({"--home", home.path(), "scale", "settings", "set"}).status, 2);
  // When the home does not exist the file cannot be opened, so nothing is saved and the status is
  // 1.
  r = cli({"--home", home / "missing", "scale", "settings", "set", "enabled=1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "文件打开错误，设置未能保存。\n");
}

}  // namespace
}  // namespace orvane::cli
