// The scale from the command line: scale settings (show, or set KEY=VALUE ... with the rules of
// the settings dialog) and scale watch (readings as they come: grams, a tab, kilograms).
#include <atomic>
#include <csignal>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/output.h"
#include "scale/scale_reader.h"
#include "scale/scale_settings.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

// The success text goes to the error stream after a save. The failure text below is printed when
// saveScaleSettings returns anything but 1. Both stay off stdout, which carries only the settings
// rows.
constexpr char kSavedText[] = "设置已经保存。";
constexpr char kNotSavedText[] = "文件打开错误，设置未能保存。";
constexpr char kNoReadingText[] = "no reading";

// to_chars writes the digits into a 24-byte buffer, which is room enough for a 64-bit long long
// and its sign. The string runs from the buffer start to the returned end pointer, so no
// terminating zero is needed. For example, -1500 gives "-1500".
std::string decimal(long long value) {
  char text[24];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// True only when all of the text parses as a base-10 integer within [low, high]. For example,
// "12x" fails the end-pointer test, "" fails on ec, and "-1" with low 0 fails the range. On a
// range failure, out still holds the parsed number.
bool wholeNumber(std::string_view text, long long low, long long high, long long& out) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size() && out >= low && out <= high;
}

// Grams as kilograms with three decimals, without the locale: 15000 -> "15.000".
std::string kilograms(int grams) {
  // Example: 15000 gives fraction "0", padded to "000", so the result is "15.000". 1234 gives
  // "1.234" and 5 gives "0.005". Watch calls this only after it has skipped negative readings.
  std::string fraction = decimal(grams % 1000);
  return decimal(grams / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction;
}

// Writes one tab-separated row per setting, in a fixed order. The type row adds its name as a
// third field, and the "opens" row shows the path devicePath derives from these settings.
void show(std::ostream& out, const scale::ScaleSettings& s) {
  // Indexed by the stored stop code: 0, 1 and 2 print as 1, 1.5 and 2, and any higher code prints
  // "2".
  static constexpr const char* kStop[] = {"1", "1.5", "2"};
  // Indexed by the stored parity code, in the same N, O, E, M order that setValue parses. Codes
  // above 3 print as N.
  static constexpr char kParity[] = "NOEM";
  writeRow(out, {"enabled", decimal(s.enabled)});
  writeRow(out, {"type", decimal(s.scaleType), util::utf16ToUtf8(scale::scaleTypeName(s.scaleType))});
  writeRow(out, {"data", decimal(s.dataBits)});
  writeRow(out, {"length", decimal(s.dataLength)});
  writeRow(out, {"stop", s.stopBits <= 2 ? kStop[s.stopBits] : "2"});
  writeRow(out, {"start", scale::startCharText(s.startChar)});
  writeRow(out, {"mode", decimal(s.transferMode)});
  writeRow(out, {"parity", std::string(1, s.parity <= 3 ? kParity[s.parity] : 'N')});
  writeRow(out, {"port", scale::portName(s.portIndex)});
  writeRow(out, {"baud", decimal(s.baud)});
  writeRow(out, {"device", s.device});
  writeRow(out, {"opens", s.devicePath()});
}

// The value of one setting; false when it is no value of that key.
bool setValue(scale::ScaleSettings& s, std::string_view key, std::string_view value) {
  // Each branch tests the key and its value together. A known key with a bad value matches no
  // later branch, since the keys differ, and so ends at false. For example, "data=9" fails the
  // 5..8 range.
  long long n = 0;
  if (key == "enabled" && wholeNumber(value, 0, 1, n)) {
    s.enabled = static_cast<std::int32_t>(n);
  } else if (key == "type" && wholeNumber(value, 0, scale::kScaleTypeCount - 1, n)) {
    scale::chooseScaleType(s, static_cast<int>(n));
  } else if (key == "data" && wholeNumber(value, 5, 8, n)) {
    s.dataBits = static_cast<std::uint8_t>(n);
  } else if (key == "length" && wholeNumber(value, 0, 255, n)) {
    s.dataLength = static_cast<std::uint8_t>(n);
  } else if (key == "stop" && (value == "1" || value == "1.5" || value == "2")) {
    // Maps the text onto the same 0, 1 and 2 codes that show reads back through kStop.
    s.stopBits = value == "1" ? 0 : value == "1.5" ? 1 : 2;
  } else if (key == "start") {
    // As the dialog takes it: one character, or 0xNN; anything else keeps the old value.
    s.startChar = scale::parseStartChar(util::utf8ToUtf16(value), s.startChar);
  } else if (key == "mode" && wholeNumber(value, 0, 1, n)) {
    s.transferMode = static_cast<std::uint8_t>(n);
  } else if (key == "parity" && value.size() == 1 && std::string_view("NOEMnoem").find(value[0]) != std::string_view::npos) {
    // Clearing bit 0x20 turns an ASCII lowercase letter into uppercase. The letter's position in
    // "NOEM" is then the stored code, so "e" becomes 'E' and is stored as 2.
    s.parity = static_cast<std::uint8_t>(std::string_view("NOEM").find(static_cast<char>(value[0] & ~0x20)));
  } else if (key == "port" && value.size() > 3 && (value.substr(0, 3) == "COM" || value.substr(0, 3) == "com") &&
             wholeNumber(value.substr(3), 1, 1024, n)) {
    // Accepts COM1 to COM1024 with an all-upper or all-lower prefix, stored zero-based: "COM3" is
    // stored as 2. A bare "COM" fails the size test, and "Com3" is rejected.
    s.portIndex = static_cast<std::int32_t>(n - 1);
  } else if (key == "baud" && wholeNumber(value, 1, 4000000, n)) {
    s.baud = static_cast<std::int32_t>(n);
  } else if (key == "device" && value.size() <= scale::kMaxDevicePath) {
    // Any text up to kMaxDevicePath bytes is taken as it stands, including an empty one.
    s.device = std::string(value);
  } else {
    // Reached for an unknown key, or for a known key whose value breaks its rule. The "start" key
    // never gets here, because a bad start character silently keeps the old one.
    return false;
  }
  return true;
}

// Takes a positional ACTION followed by any number of KEY=VALUE pairs. The settings are always
// loaded from the home first.
struct ScaleSettingsCommand final : Command {
  std::string action = "show";
  std::vector<std::string> pairs;
  void declare(CLI::App& c) override {
    // CLI11 rejects any action other than show or set before run is called.
    c.add_option("ACTION", action, "show (default) or set")->check(CLI::IsMember({"show", "set"}));
    c.add_option("KEY=VALUE", pairs,
                 "with set: enabled 0|1, type 0..16, data 5..8, length 0..255, stop 1|1.5|2, start C|0xNN,\n"
                 "mode 0|1, parity N|O|E|M, port COMn, baud N, device PATH (empty: /dev/ttyS<n-1>)");
  }
  int run(Context& context) override {
    const std::string home = context.home();
    scale::ScaleSettings s = scale::loadScaleSettings(home);
    if (action == "show") {
      // "show" with pairs is refused as a wrong command line and prints nothing.
      if (!pairs.empty()) {
        context.err << "show takes no KEY=VALUE\n";
        return kWrongLine;
      }
      show(context.out, s);
      return kSuccess;
    }
    if (pairs.empty()) {
      context.err << "set needs at least one KEY=VALUE\n";
      return kWrongLine;
    }
    // The type goes first: choosing it presets the line, which the other keys may then change.
    std::vector<std::pair<std::string, std::string>> values;
    for (const std::string& pair : pairs) {
      // Splits at the first '=', so a value may itself contain '=': "device=a=b" sets device to
      // "a=b". "=x" gives an empty key, which setValue refuses.
      const std::size_t eq = pair.find('=');
      if (eq == std::string::npos) {
        context.err << "not KEY=VALUE: " << pair << '\n';
        return kWrongLine;
      }
      auto value = std::make_pair(pair.substr(0, eq), pair.substr(eq + 1));
      if (value.first == "type") {
        // Each type pair is moved to the front. With type=1 type=2, the order becomes [2, 1], so
        // the earlier pair on the line is applied last and wins.
        values.insert(values.begin(), value);
      } else {
        values.push_back(value);
      }
    }
    // This is all or nothing: the first bad setting returns before the save, so the file keeps its
    // old contents.
    for (const auto& [key, value] : values) {
      if (!setValue(s, key, value)) {
        context.err << "bad setting: " << key << '=' << value << '\n';
        return kWrongLine;
      }
    }
    if (scale::saveScaleSettings(home, s) != 1) {
      context.err << kNotSavedText << '\n';
      return kFailure;
    }
    // The saved settings are shown as they were written, followed by the success text on the error
    // stream.
    show(context.out, s);
    context.err << kSavedText << '\n';
    return kSuccess;
  }
};

// This flag is shared between the SIGINT handler and the watch loop. The loop reads it on each
// pass.
std::atomic<bool> interrupted{false};
// Only sets the flag. The loop notices it when its current wait of at most 100 ms ends, or when
// the next notice arrives.
extern "C" void onInterrupt(int) { interrupted = true; }

// The notices of the port, handed from the watcher thread to the command's loop.
class NoticeQueue {
 public:
  // The returned sink captures this queue. Each notice is appended under the mutex, and one
  // waiting take is woken.
  scale::ScaleReader::NoticeSink sink() {
    return [this](platform::SerialPort::Notice n) {
      std::lock_guard lock(mutex_);
      queue_.push_back(n);
      changed_.notify_one();
    };
  }
  // The predicate form covers both spurious wakeups and notices queued before the wait began. It
  // returns false only when until passes with the queue still empty. Notices come out in arrival
  // order.
  bool take(platform::SerialPort::Notice& n, std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, until, [this] { return !queue_.empty(); })) return false;
    n = queue_.front();
    queue_.pop_front();
    return true;
  }

 private:
  // Guards queue_, which both the watcher thread and the command's loop touch.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<platform::SerialPort::Notice> queue_;
};

// A -1 or empty option means "not given" and keeps the saved value. A count of 0 and seconds of 0
// both mean no limit.
struct ScaleWatch final : Command {
  std::string port;
  int type = -1;
  std::string start;
  int length = -1;
  int mode = -1;
  int baud = -1;
  std::string parity;
  int data = -1;
  std::string stop;
  int count = 0;
  double seconds = 10;

  void declare(CLI::App& c) override {
    c.add_option("--port", port, "the device (default: the settings' port)");
    // CLI11 enforces these ranges, so a given value can never be the -1 "not given" marker.
    c.add_option("--type", type, "scale type 0..16")->check(CLI::Range(0, scale::kScaleTypeCount - 1));
    c.add_option("--start", start, "start character: C or 0xNN");
    c.add_option("--length", length, "frame length in bytes")->check(CLI::Range(0, 255));
    c.add_option("--mode", mode, "0 continuous, 1 one reading per open")->check(CLI::IsMember({0, 1}));
    c.add_option("--baud", baud, "baud rate")->check(CLI::Range(1, 4000000));
    c.add_option("--parity", parity, "N, O, E or M")->check(CLI::IsMember({"N", "O", "E", "M"}));
    c.add_option("--data", data, "data bits")->check(CLI::Range(5, 8));
    c.add_option("--stop", stop, "stop bits")->check(CLI::IsMember({"1", "1.5", "2"}));
    c.add_option("--count", count, "stop after N readings (default: no limit)")->check(CLI::NonNegativeNumber);
    c.add_option("--seconds", seconds, "stop after S seconds (default 10; 0: no limit)")->check(CLI::NonNegativeNumber);
  }

  int run(Context& context) override {
    scale::ScaleSettings s = scale::loadScaleSettings(context.home());
    // The type first (with its presets), then what the line says.
    if (type >= 0) scale::chooseScaleType(s, type);
    // --port replaces the device path and leaves the saved port index alone.
    if (!port.empty()) s.device = port;
    // A start value that cannot be parsed silently keeps the saved one.
    if (!start.empty()) s.startChar = scale::parseStartChar(util::utf8ToUtf16(start), s.startChar);
    if (length >= 0) s.dataLength = static_cast<std::uint8_t>(length);
    if (mode >= 0) s.transferMode = static_cast<std::uint8_t>(mode);
    if (baud > 0) s.baud = baud;
    // The return value is ignored because CLI11 already limits --parity to N, O, E or M, which
    // setValue always accepts. The same holds for --stop below.
    if (!parity.empty()) setValue(s, "parity", parity);
    if (data > 0) s.dataBits = static_cast<std::uint8_t>(data);
    if (!stop.empty()) setValue(s, "stop", stop);
    s.enabled = 1;  // watching is asking for the scale, whatever the window's switch says

    // The queue outlives the reader: the reader's watcher thread posts into it until the
    // reader is destroyed (closed and joined).
    NoticeQueue notices;
    scale::ScaleReader reader;
    reader.applySettings(s);
    std::string error;
    // On failure, the reader fills error, which is printed with the message.
    if (reader.open(notices.sink(), &error) != 1) {
      context.err << "cannot open the scale: " << error << '\n';
      return kFailure;
    }
    // Reset first, because the flag is process-wide and may still be set from an earlier run.
    interrupted = false;
    // The struct is value-initialised, so the mask is empty and the flags are zero. The previous
    // action is kept so it can be restored after the loop.
    struct sigaction action {}, previous{};
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, &previous);

    using Clock = std::chrono::steady_clock;
    const bool timed = seconds > 0;
    // Example: 2.5 seconds becomes a deadline 2500 ms ahead. With seconds 0, timed is false and
    // the deadline is never consulted.
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    int readings = 0;
    bool lost = false;
    // Ends on Ctrl-C, when --count readings have been printed, or when the deadline passes.
    while (!interrupted && (count == 0 || readings < count) && (!timed || Clock::now() < deadline)) {
      if (!reader.isOpen() && reader.open(notices.sink(), &error) != 1) {
        // Transfer mode 1 closed the port after a reading; the next one needs a new open.
        context.err << "cannot open the scale: " << error << '\n';
        break;
      }
      // Waits at most 100 ms, cut short at the deadline, so the loop rechecks the flag, the count
      // and the time often.
      auto until = Clock::now() + std::chrono::milliseconds(100);
      if (timed && deadline < until) until = deadline;
      platform::SerialPort::Notice notice;
      // A timeout only loops back to test the stop conditions again.
      if (!notices.take(notice, until)) continue;
      if (notice == platform::SerialPort::Notice::Lost) {
        lost = true;
        break;
      }
      // Any notice other than Lost prompts a poll. A negative result means no complete reading yet
      // and is skipped.
      const int grams = reader.poll();
      if (grams < 0) continue;
      writeRow(context.out, {decimal(grams), kilograms(grams)});
      // Flushed at once so that a reader on a pipe sees each reading as it arrives.
      context.out.flush();
      ++readings;
    }
    reader.close();
    // Restored after the port is closed, so Ctrl-C during the close still only sets the flag.
    sigaction(SIGINT, &previous, nullptr);
    if (lost) context.err << "the scale's port was lost\n";
    // Failure depends only on the count. A lost port after at least one reading prints its message
    // and still succeeds.
    if (readings == 0) {
      context.err << kNoReadingText << '\n';
      return kFailure;
    }
    return kSuccess;
  }
};

}  // namespace

// Creates the "scale" group and registers its settings and watch subcommands.
void addScaleCommands(Commands& commands) {
  CLI::App& scale = commands.group("scale", "the electronic scale: settings, readings, spoken weights, sounds");
  commands.add<ScaleSettingsCommand>(scale, "settings",
                                     "shows or sets the scale settings (balanceset.ini)\n"
                                     "'scale settings' or 'scale settings show' prints KEY, a tab and the value per\n"
                                     "line; 'scale settings set KEY=VALUE ...' applies the rules of the settings\n"
                                     "dialog (a type presets its line first; length at most 30, 3..8 for type 6;\n"
                                     "type 16 starts with 0x02; a start character other than C or 0xNN keeps the\n"
                                     "old one), saves and prints the result.");
  commands.add<ScaleWatch>(scale, "watch",
                           "prints readings of the scale as they come\n"
                           "One line per reading: grams, a tab, kilograms with three decimals. The options\n"
                           "override the saved settings for this run. Exits 1 with \"no reading\" when none\n"
                           "arrived before --seconds ran out or the port was lost.");
}

}  // namespace orvane::cli
