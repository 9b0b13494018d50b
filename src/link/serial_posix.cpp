// The serial port on Linux and other POSIX systems.

#include <fcntl.h>
#include <glob.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "link/debug_log.h"
#include "link/posix_termios2.h"
#include "link/serial_port.h"

namespace korvex {

namespace {

// How long a write may wait for room in the driver's queue.
constexpr int kWriteRoomMs = 200;
// A byte at 8N1 takes ten bit times; what a wait expects of the bytes still to come.
constexpr int64_t kBitsPerByte = 10;

// Why open() failed: a busy port and a missing permission in the words the front ends act on
// (the one needs another program closed, the other the dialout group).
std::string OpenError(int err) {
  if (err == EBUSY) return kPortBusyError;
  if (err == EACCES || err == EPERM) return kPortNoPermissionError;
  return std::strerror(err);
}

// These three mean "try again" on a non-blocking descriptor; any other errno counts as a failed
// device.
bool IsLost(int err) {
  return err != EAGAIN && err != EWOULDBLOCK && err != EINTR;
}

// What an error of opening `name` means to the user. A file that is no character device is no
// serial port, whatever kept it from opening.
PortFailure FailureOf(int err, const std::string& name) {
  // Whatever the name is, a refusal is told as one: it is what the user can mend.
  if (err == EACCES || err == EPERM) return PortFailure::NoPermission;
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0 && !S_ISCHR(st.st_mode)) return PortFailure::NotSerial;
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return PortFailure::NoSuchPort;
    case EBUSY:
    case EWOULDBLOCK:
      return PortFailure::Busy;
    case ENOTTY:
    case EINVAL:
      return PortFailure::NotSerial;
    default:
      return PortFailure::Other;
  }
}

// The FTDI driver holds received bytes up to its latency timer (16 ms by default): ask for 1 ms
// through sysfs, else for low latency through the serial ioctl.
bool RequestLowLatency(int fd, const std::string& name) {
  bool done = false;
  char resolved[PATH_MAX];
  // The sysfs directory carries the tty's own name, so links are resolved first: a by-id link to
  // /dev/ttyUSB0 leads to /sys/bus/usb-serial/devices/ttyUSB0/latency_timer.
  if (realpath(name.c_str(), resolved) != nullptr) {
    const char* base = std::strrchr(resolved, '/');
    const std::string timer = std::string("/sys/bus/usb-serial/devices/") +
                              (base != nullptr ? base + 1 : resolved) + "/latency_timer";
    if (std::FILE* f = std::fopen(timer.c_str(), "w")) {
      done = std::fputs("1", f) >= 0;
      // fputs may only fill the buffer; a refusal by the driver can show up as late as fclose, so
      // both results count.
      done = (std::fclose(f) == 0) && done;
    }
  }
  // Runs even after the sysfs write succeeded. Success of either one is enough, and a failure here
  // leaves an earlier success standing.
  serial_struct info{};
  if (ioctl(fd, TIOCGSERIAL, &info) == 0) {
    info.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &info) == 0) done = true;
  }
  return done;
}

// The bytes a wait has taken from the kernel are held here until they are read, so that poll()
// can wait for the next ones. A pipe wakes a waiting poll() when the connection stops.
class PosixSerialPort final : public SerialPort {
 public:
  PosixSerialPort() {
    int fds[2];
    if (::pipe(fds) == 0) {
      for (int fd : fds) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      for (int fd : fds) fcntl(fd, F_SETFD, FD_CLOEXEC);
      wakeRead_ = fds[0];
      wakeWrite_ = fds[1];
    }
  }
  ~PosixSerialPort() override {
    Close();
    if (wakeRead_ >= 0) ::close(wakeRead_);
    if (wakeWrite_ >= 0) ::close(wakeWrite_);
  }

  bool Open(const std::string& name, int baud, int /*inQueue*/, int /*outQueue*/) override {
    Close();
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      return FailOpen(OpenError(err), FailureOf(err, name));
    }
    // TIOCEXCL keeps other openers out (root excepted); the lock also tells one Korvex from
    // another even as root.
    if (ioctl(fd, TIOCEXCL) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      const bool busy = err == EWOULDBLOCK || err == EBUSY;
      const std::string why = busy ? kPortBusyError : std::strerror(err);
      ::close(fd);
      return FailOpen(why, FailureOf(err, name));
    }
    std::string error;
    if (!SetRawMode(fd, baud, error)) {
      const int err = errno;
      ::close(fd);
      return FailOpen(error, FailureOf(err, name));
    }
    failure_ = PortFailure::None;
    fd_ = fd;
    lost_ = false;
    breakOn_ = false;
    baud_ = baud;
    held_.clear();
    FlushQueues(fd_);
    if (!RequestLowLatency(fd_, name)) {
      WriteDebugLine("Port: low latency not available on " + name);
    }
    const int actual = BaudRateOf(fd_);
    if (actual != baud) {
      WriteDebugLine("Port: " + std::to_string(baud) + " baud asked, " + std::to_string(actual) +
                     " set");
    }
    return true;
  }

  bool IsOpen() const override { return fd_ >= 0; }

  bool SetBaudRate(int baud) override {
    if (!Usable()) return false;
    std::string error;
    if (!SetBaudRateOf(fd_, baud, error)) return Fail(error);
    baud_ = baud;
    return true;
  }

  int BytesWaiting() override {
    if (!Usable()) return -1;
    int waiting = 0;
    if (ioctl(fd_, FIONREAD, &waiting) != 0) return Lost();
    return static_cast<int>(held_.size()) + waiting;
  }

  int Read(uint8_t* data, int n) override {
    if (!Usable()) return -1;
    if (n <= 0) return 0;
    const int fromHeld = std::min(n, static_cast<int>(held_.size()));
    std::copy_n(held_.begin(), fromHeld, data);
    held_.erase(held_.begin(), held_.begin() + fromHeld);
    if (fromHeld == n) return n;
    const ssize_t got = ::read(fd_, data + fromHeld, static_cast<size_t>(n - fromHeld));
    if (got < 0) return IsLost(errno) ? (fromHeld > 0 ? fromHeld : Lost()) : fromHeld;
    return fromHeld + static_cast<int>(got);
  }

  int WaitForInput(int count, int gapMs, int64_t deadlineMs) override {
    if (!Usable() || !TakeFromKernel()) return -1;
    int64_t lastArrival = NowMs();
    while (static_cast<int>(held_.size()) < count && !interrupted_.load()) {
      const int64_t until = WaitEnd(lastArrival, gapMs, deadlineMs);
      const int64_t now = NowMs();
      if (now >= until) break;
      const size_t before = held_.size();
      if (!PollInput(until - now) || !TakeFromKernel()) return -1;
      if (held_.size() > before) {
        lastArrival = NowMs();
        AwaitRestOnTheWire(count, until);
        if (!TakeFromKernel()) return -1;
      }
    }
    return static_cast<int>(held_.size());
  }

  int WaitForOutputSent(int64_t deadlineMs) override {
    for (;;) {
      const int pending = OutputPending();
      if (pending <= 0 || interrupted_.load()) return pending;
      const int64_t now = NowMs();
      if (deadlineMs > 0 && now >= deadlineMs) return pending;
      // The driver offers no wait for an empty queue: sleep for the wire time of what is left.
      int64_t ms = std::max<int64_t>(1, WireTimeMs(pending));
      if (deadlineMs > 0) ms = std::min(ms, deadlineMs - now);
      SleepMs(ms);
    }
  }

  void Interrupt() override {
    interrupted_.store(true);
    if (wakeWrite_ >= 0) {
      const char b = 1;
      [[maybe_unused]] const ssize_t w = ::write(wakeWrite_, &b, 1);
    }
  }

  void ClearInterrupt() override {
    interrupted_.store(false);
    char b[16];
    while (wakeRead_ >= 0 && ::read(wakeRead_, b, sizeof b) > 0) {
    }
  }

  int Write(const uint8_t* data, int n) override {
    if (!Usable()) return -1;
    int written = 0;
    const int64_t deadline = NowMs() + kWriteRoomMs;
    while (written < n) {
      const ssize_t w = ::write(fd_, data + written, static_cast<size_t>(n - written));
      if (w > 0) {
        written += static_cast<int>(w);
        continue;
      }
      if (w < 0 && IsLost(errno)) return Lost();
      const int64_t left = deadline - NowMs();
      if (left <= 0) break;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left));
    }
    return written;
  }

  int OutputPending() override {
    if (!Usable()) return -1;
    int pending = 0;
    if (ioctl(fd_, TIOCOUTQ, &pending) != 0) return Lost();
    return pending;
  }

  bool SetBreak(bool on) override {
    if (!Usable()) return false;
    if (ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) != 0) {
      Lost();
      return false;
    }
    // Changed only after the ioctl succeeded, because Close relies on it to know whether the line
    // must be released.
    breakOn_ = on;
    return true;
  }

  void Close() override {
    if (fd_ < 0) return;
    if (breakOn_) ioctl(fd_, TIOCCBRK);
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    held_.clear();
  }

  std::string LastError() const override { return error_; }
  PortFailure LastFailure() const override { return failure_; }

 private:
  bool Usable() const { return fd_ >= 0 && !lost_; }

  int64_t WireTimeMs(int bytes) const {
    return baud_ > 0 ? (bytes * kBitsPerByte * 1000 + baud_ - 1) / baud_ : 1;
  }

  static int64_t WaitEnd(int64_t lastArrival, int gapMs, int64_t deadlineMs) {
    int64_t until = deadlineMs > 0 ? deadlineMs : INT64_MAX;
    if (gapMs > 0) until = std::min(until, lastArrival + gapMs);
    return until;
  }

  // Moves what the kernel holds into held_; false when the port has failed.
  bool TakeFromKernel() {
    int waiting = 0;
    if (ioctl(fd_, FIONREAD, &waiting) != 0) return MarkLost();
    while (waiting > 0) {
      uint8_t chunk[256];
      const ssize_t got = ::read(fd_, chunk, std::min<size_t>(sizeof chunk, waiting));
      if (got < 0) return !IsLost(errno) || MarkLost();
      if (got == 0) break;
      held_.insert(held_.end(), chunk, chunk + got);
      waiting -= static_cast<int>(got);
    }
    return true;
  }

  // Sleeps in poll() until input comes, the wake pipe is written or `ms` have passed. False
  // when the device reports an error or hang-up (a pulled cable, the far end of a pty gone).
  bool PollInput(int64_t ms) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int timeout = static_cast<int>(std::min<int64_t>(ms, INT_MAX));
    const int ready = ::poll(fds, wakeRead_ >= 0 ? 2 : 1, timeout);
    if (ready < 0) return errno == EINTR || MarkLost();
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) && !(fds[0].revents & POLLIN)) {
      errno = EIO;
      return MarkLost();
    }
    return true;
  }

  // A USB adapter hands bytes over in packets, a few at a time: the rest of what the caller
  // waits for is already on the wire, so one sleep for its wire time saves a wake-up per packet.
  void AwaitRestOnTheWire(int count, int64_t until) {
    const int missing = count - static_cast<int>(held_.size());
    if (missing <= 0 || interrupted_.load()) return;
    const int64_t ms = std::min(WireTimeMs(missing), until - NowMs());
    if (ms > 0) SleepMs(ms);
  }

  bool Fail(const std::string& why) {
    error_ = why;
    return false;
  }

  bool FailOpen(const std::string& why, PortFailure failure) {
    failure_ = failure;
    return Fail(why);
  }

  bool MarkLost() {
    Lost();
    return false;
  }

  // The device has gone (cable pulled): every later call fails at once instead of asking the
  // kernel again.
  int Lost() {
    // errno is saved before logging, which could change it. The log line appears only for the
    // first loss.
    error_ = std::strerror(errno);
    if (!lost_) WriteDebugLine("Port: lost (" + error_ + ")");
    lost_ = true;
    return -1;
  }

  int fd_ = -1;
  bool lost_ = false;
  bool breakOn_ = false;
  int baud_ = 0;
  std::vector<uint8_t> held_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::atomic<bool> interrupted_{false};
  std::string error_;
  PortFailure failure_ = PortFailure::None;
};

bool Opens(const std::string& path, bool needsUart) {
  // A port another process holds exclusively fails here and so is left out of the list, unless
  // this process is privileged.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  if (needsUart) {
    // Most ttyS nodes exist without hardware behind them.
    serial_struct info{};
    ok = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  }
  ::close(fd);
  return ok;
}

void AddMatches(const char* pattern, bool mustOpen, bool needsUart, std::vector<std::string>& out) {
  glob_t found{};
  if (glob(pattern, 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      const std::string path = found.gl_pathv[i];
      if (!mustOpen || Opens(path, needsUart)) out.push_back(path);
    }
  }
  globfree(&found);
}

}  // namespace

std::unique_ptr<SerialPort> CreatePlatformSerialPort() {
  return std::make_unique<PosixSerialPort>();
}

std::vector<std::string> ListSerialPorts() {
  std::vector<std::string> ports;
  AddMatches("/dev/ttyUSB*", true, false, ports);
  AddMatches("/dev/ttyACM*", true, false, ports);
  AddMatches("/dev/ttyS*", true, true, ports);
  // Listed without a trial open. These are links to device nodes, so one adapter can appear here
  // and under its tty name.
  AddMatches("/dev/serial/by-id/*", false, false, ports);
  return ports;
}

}  // namespace korvex
