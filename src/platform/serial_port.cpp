/*
 * Opens a Linux serial device through termios2 ioctls and runs a watcher thread that turns epoll
 * readiness into notices for the owner. parseLineSettings turns the text form into LineSettings,
 * termiosFor maps those onto termios fields without touching a device, and open applies them,
 * claims the device and starts watch. close wakes the watcher through the eventfd, joins it and
 * gives the device back. mutex_ keeps the pending data notice and the port's epoll interest in
 * step between the watcher and dataNoticeTaken.
 */
#include "platform/serial_port.h"

// The kernel's termios2 (for rates without a Bnnn code) comes from the asm headers, which
// clash with glibc's <termios.h>; this file uses only the former and ioctl.
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

namespace orvane::platform {
namespace {

// A rate in this table is set by its Bnnn code; any other rate goes through BOTHER.
struct RateCode {
  int rate;
  std::uint32_t code;
};
constexpr RateCode kRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

// errno is read here, so this is called straight after the failing call, before anything else can
// change errno.
std::string errorText(const char* what, const std::string& device) {
  return std::string(what) + " " + device + ": " + std::strerror(errno);
}

// The descriptor is set to -1 so that closing it again does nothing.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The steady clock keeps tick timing apart from changes to the wall clock.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One "key=value" word of the line-settings text.
bool wordValue(std::string_view text, std::string_view key, std::string_view& value) {
  // Words are split at single spaces; a key matches only when followed by '=', so key "baud" skips
  // "baudrate=9600". Example: in "baud=1200 data=8", key "data" gives value "8".
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    if (word.size() > key.size() && word.substr(0, key.size()) == key && word[key.size()] == '=') {
      value = word.substr(key.size() + 1);
      return true;
    }
    at = end + 1;
  }
  return false;
}

// The whole text must be consumed: "12x", "" and an out-of-range number all fail.
bool wholeNumber(std::string_view text, int& out) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

bool parseLineSettings(std::string_view text, LineSettings& out) {
  std::string_view baud, data, parity, stop;
  LineSettings line;
  // Each step runs only when all earlier ones succeeded, so a missing word stops before any number
  // is parsed.
  if (!wordValue(text, "baud", baud) || !wordValue(text, "data", data) || !wordValue(text, "parity", parity) ||
      !wordValue(text, "stop", stop) || !wholeNumber(baud, line.baud) || !wholeNumber(data, line.dataBits) ||
      parity.size() != 1) {
    return false;
  }
  line.parity = parity[0];
  // Maps the stop text onto the stopBits codes: "1" to 0, "1.5" to 1, "2" to 2; anything else is
  // refused.
  if (stop == "1") {
    line.stopBits = 0;
  } else if (stop == "1.5") {
    line.stopBits = 1;
  } else if (stop == "2") {
    line.stopBits = 2;
  } else {
    return false;
  }
  // `out` is written only here, after every part has parsed.
  out = line;
  return true;
}

bool termiosFor(const LineSettings& line, const TermiosFields& current, TermiosFields& out) {
  // A baud rate of zero or below is refused before `out` is touched.
  if (line.baud <= 0) return false;
  TermiosFields t = current;
  // Raw mode, as cfmakeraw sets it, and no flow control of either kind.
  t.iflag &= ~static_cast<std::uint32_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                         IXANY | INPCK | IGNPAR);
  t.oflag &= ~static_cast<std::uint32_t>(OPOST);
  t.lflag &= ~static_cast<std::uint32_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // CBAUD is cleared so that the rate code added below replaces the device's old one.
  t.cflag &= ~static_cast<std::uint32_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD);
  t.cflag |= CREAD | CLOCAL;
  switch (line.dataBits) {
    case 5: t.cflag |= CS5; break;
    case 6: t.cflag |= CS6; break;
    case 7: t.cflag |= CS7; break;
    // Any data-bit count other than 5, 6 or 7 gives 8.
    default: t.cflag |= CS8; break;
  }
  switch (line.parity) {
    case 'O': t.cflag |= PARENB | PARODD; break;
    case 'E': t.cflag |= PARENB; break;
    case 'M': t.cflag |= PARENB | PARODD | CMSPAR; break;  // stick parity, always 1
    // 'N' and any other letter leave parity off.
    default: break;
  }
  // A byte that fails its parity check is dropped rather than passed on as a digit.
  if (t.cflag & PARENB) t.iflag |= INPCK | IGNPAR;
  // Linux has no 1.5 stop bits; two stop bits read every frame a 1.5 sender writes.
  if (line.stopBits != 0) t.cflag |= CSTOPB;
  // With VMIN and VTIME both 0, a read returns at once with whatever bytes are there.
  t.cc[VMIN] = 0;
  t.cc[VTIME] = 0;
  std::uint32_t code = BOTHER;
  // Example: 1200 finds B1200; 14400 is not listed, so the code stays BOTHER and the number itself
  // goes into ispeed and ospeed.
  for (const RateCode& rate : kRates) {
    if (rate.rate == line.baud) code = rate.code;
  }
  t.cflag |= code;
  t.ispeed = static_cast<std::uint32_t>(line.baud);
  t.ospeed = static_cast<std::uint32_t>(line.baud);
  out = t;
  return true;
}

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() { SerialPort::close(); }

int SerialPort::open(const std::string& device, const LineSettings& line, NoticeSink sink, bool ticks,
                     std::string* error) {
  // A previous connection is closed first, which also joins its watcher.
  close();
  std::string why;
  // O_NONBLOCK keeps the open from waiting on the line and makes later reads return at once.
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) why = errorText("cannot open", device);
  // Each claim below runs only while `why` is still empty, so the first failure is the one
  // reported.
  if (fd >= 0 && ::ioctl(fd, TIOCEXCL) != 0) why = errorText("not a serial device:", device);
  // The flock is non-blocking, so a port held by another process fails at once.
  if (why.empty() && ::flock(fd, LOCK_EX | LOCK_NB) != 0) why = errorText("port in use:", device);
  if (why.empty()) {
    struct termios2 kernel {};
    TermiosFields current, wanted;
    // The current settings are read first so that fields termiosFor leaves alone keep the device's
    // values.
    if (::ioctl(fd, TCGETS2, &kernel) != 0) {
      why = errorText("cannot read the line settings of", device);
    } else {
      current.iflag = kernel.c_iflag;
      current.oflag = kernel.c_oflag;
      current.cflag = kernel.c_cflag;
      current.lflag = kernel.c_lflag;
      std::memcpy(current.cc.data(), kernel.c_cc, current.cc.size());
      current.ispeed = kernel.c_ispeed;
      current.ospeed = kernel.c_ospeed;
      if (!termiosFor(line, current, wanted)) {
        // termiosFor does not set errno, so EINVAL is set here for errorText's message.
        errno = EINVAL;
        why = errorText("bad line settings for", device);
      } else {
        kernel.c_iflag = wanted.iflag;
        kernel.c_oflag = wanted.oflag;
        kernel.c_cflag = wanted.cflag;
        kernel.c_lflag = wanted.lflag;
        std::memcpy(kernel.c_cc, wanted.cc.data(), wanted.cc.size());
        kernel.c_ispeed = wanted.ispeed;
        kernel.c_ospeed = wanted.ospeed;
        if (::ioctl(fd, TCSETS2, &kernel) != 0) why = errorText("cannot set the line settings of", device);
      }
    }
  }
  // Bytes left in the driver from before this open are thrown away.
  if (why.empty()) ::ioctl(fd, TCFLSH, TCIOFLUSH);
  int epollFd = -1;
  int wakeFd = -1;
  if (why.empty()) {
    epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event portEvent{};
    portEvent.events = EPOLLIN;
    portEvent.data.fd = fd;
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.fd = wakeFd;
    // Both descriptors go into one epoll set; watch tells them apart by data.fd.
    if (epollFd < 0 || wakeFd < 0 || ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &portEvent) != 0 ||
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &wakeEvent) != 0) {
      why = errorText("cannot watch", device);
    }
  }
  // On any failure everything made so far is undone and no member is changed, so the object stays
  // closed.
  if (!why.empty()) {
    if (fd >= 0) ::ioctl(fd, TIOCNXCL);
    closeFd(fd);
    closeFd(epollFd);
    closeFd(wakeFd);
    if (error) *error = why;
    return 0;
  }
  fd_ = fd;
  epollFd_ = epollFd;
  wakeFd_ = wakeFd;
  sink_ = std::move(sink);
  ticks_ = ticks;
  noticePending_ = false;
  lost_ = false;
  // The thread gets the descriptors by value and uses no member descriptor while waiting.
  watcher_ = std::thread([this, epollFd, wakeFd] { watch(epollFd, wakeFd); });
  return 1;
}

void SerialPort::close() {
  // A closed port has nothing to stop.
  if (fd_ < 0) return;
  const std::uint64_t one = 1;
  // The eventfd counter cannot overflow with one write per close; the watcher sees it at once.
  [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
  // The watcher is joined before any descriptor is closed, so it never waits on a closed one; a
  // watcher that already ended after Lost joins at once.
  if (watcher_.joinable()) watcher_.join();
  ::ioctl(fd_, TCFLSH, TCIOFLUSH);
  // The exclusive flag belongs to the device, not to this descriptor: give it back so that the
  // next open (ours or another program's) is not refused.
  ::ioctl(fd_, TIOCNXCL);
  closeFd(fd_);
  closeFd(epollFd_);
  closeFd(wakeFd_);
  // The sink is cleared only after the join, so no notice arrives once close has returned.
  sink_ = nullptr;
  noticePending_ = false;
}

bool SerialPort::isOpen() const { return fd_ >= 0; }

int SerialPort::bytesQueued() {
  int queued = 0;
  // A failed FIONREAD or a negative count reports 0.
  if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &queued) != 0 || queued < 0) return 0;
  return queued;
}

long SerialPort::read(std::uint8_t* buffer, std::size_t max) {
  if (fd_ < 0) return -1;
  if (max == 0) return 0;
  const ssize_t got = ::read(fd_, buffer, max);
  if (got >= 0) return static_cast<long>(got);
  // EAGAIN or EINTR means nothing to read now and gives 0; any other error gives -1.
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

long SerialPort::write(const std::uint8_t* bytes, std::size_t count) {
  if (fd_ < 0) return -1;
  const ssize_t put = ::write(fd_, bytes, count);
  // A partial write returns the smaller count; the rest is not retried.
  return put >= 0 ? static_cast<long>(put) : -1;
}

void SerialPort::purgeReceive() {
  if (fd_ >= 0) ::ioctl(fd_, TCFLSH, TCIFLUSH);
}

void SerialPort::purgeTransmit() {
  if (fd_ >= 0) ::ioctl(fd_, TCFLSH, TCOFLUSH);
}

void SerialPort::dataNoticeTaken() {
  std::lock_guard lock(mutex_);
  // Nothing to do when closed or when no notice is pending.
  if (fd_ < 0 || !noticePending_) return;
  noticePending_ = false;
  // Read interest is restored; epoll reports readiness while bytes are unread, so bytes still
  // waiting bring a new notice at once.
  setReadInterest(true);
}

void SerialPort::setReadInterest(bool wanted) {
  // Without EPOLLIN the port still reports EPOLLHUP and EPOLLERR, so a device lost while a
  // notice is pending is seen all the same.
  epoll_event event{};
  event.events = wanted ? EPOLLIN : 0u;
  event.data.fd = fd_;
  ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd_, &event);
}

void SerialPort::watch(int epollFd, int wakeFd) {
  // The first tick comes kTickMs after the watcher starts.
  std::int64_t nextTick = nowMs() + kTickMs;
  for (;;) {
    int timeout = -1;
    // With ticks the wait lasts until the next tick, never below 0; without them it has no limit.
    if (ticks_) timeout = static_cast<int>(std::max<std::int64_t>(0, nextTick - nowMs()));
    // The set holds two descriptors, so one wait returns at most two events.
    epoll_event events[2];
    const int n = ::epoll_wait(epollFd, events, 2, timeout);
    // An interrupted wait simply loops; any other failure is treated as a lost device.
    if (n < 0 && errno != EINTR) {
      lost_ = true;
      if (sink_) sink_(Notice::Lost);
      return;
    }
    bool data = false;
    for (int i = 0; i < n; ++i) {
      // The wake event ends the watcher at once, even when data came in the same wait.
      if (events[i].data.fd == wakeFd) return;
      if (events[i].events & (EPOLLHUP | EPOLLERR)) {
        lost_ = true;
        if (sink_) sink_(Notice::Lost);
        return;
      }
      if (events[i].events & EPOLLIN) data = true;
    }
    // A notice is posted only when none is pending; read interest is dropped under the same lock,
    // so unread bytes do not keep waking the watcher.
    if (data) {
      bool post = false;
      {
        std::lock_guard lock(mutex_);
        if (!noticePending_) {
          noticePending_ = true;
          setReadInterest(false);
          post = true;
        }
      }
      // The sink is called after the lock is released.
      if (post && sink_) sink_(Notice::DataReceived);
    }
    if (ticks_ && nowMs() >= nextTick) {
      // A late tick (a stalled machine) is not made up for with a burst of them.
      nextTick += kTickMs;
      // Example: with nextTick 1000 and the clock at 1350, nextTick becomes 1100, still past, so
      // it is reset to 1450: one tick now, not three.
      if (nextTick <= nowMs()) nextTick = nowMs() + kTickMs;
      if (sink_) sink_(Notice::Tick);
    }
  }
}

}  // namespace orvane::platform
