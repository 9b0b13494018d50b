// The serial port on Linux and other POSIX systems.

#include <fcntl.h>
#include <glob.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "link/clock.h"
#include "link/debug_log.h"
#include "link/posix_termios2.h"
#include "link/serial_port.h"

namespace korvex {

namespace {

// How long a write may wait for room in the driver's queue.
constexpr int kWriteRoomMs = 200;

// These three mean "try again" on a non-blocking descriptor; any other errno counts as a failed
// device.
bool IsLost(int err) {
  return err != EAGAIN && err != EWOULDBLOCK && err != EINTR;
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

// Owns the descriptor from a successful Open until Close. After a loss the descriptor stays open
// but lost_ blocks further I/O; Close releases it, and only a new Open clears lost_.
class PosixSerialPort final : public SerialPort {
 public:
  ~PosixSerialPort() override { Close(); }

  bool Open(const std::string& name, int baud, int /*inQueue*/, int /*outQueue*/) override {
    Close();
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the tty from
    // becoming the controlling terminal.
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(errno == EBUSY ? "port is busy" : std::strerror(errno));
    // TIOCEXCL keeps other openers out (root excepted); the lock also tells one Korvex from
    // another even as root.
    if (ioctl(fd, TIOCEXCL) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // errno belongs to whichever of the two calls failed, as the second is skipped after a
      // failure of the first. It is read before close, which may overwrite it.
      const bool busy = errno == EWOULDBLOCK || errno == EBUSY;
      const std::string why = busy ? "port is busy" : std::strerror(errno);
      ::close(fd);
      return Fail(why);
    }
    std::string error;
    if (!SetRawMode(fd, baud, error)) {
      ::close(fd);
      return Fail(error);
    }
    // Set only after the steps that can fail, so a failed Open leaves the object closed.
    fd_ = fd;
    lost_ = false;
    breakOn_ = false;
    FlushQueues(fd_);
    if (!RequestLowLatency(fd_, name)) {
      WriteDebugLine("Port: low latency not available on " + name);
    }
    const int actual = BaudRateOf(fd_);
    // A different speed is only logged; Open still succeeds.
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
    // A refused speed sets the error text but does not mark the port lost.
    if (!SetBaudRateOf(fd_, baud, error)) return Fail(error);
    return true;
  }

  int BytesWaiting() override {
    if (!Usable()) return -1;
    int waiting = 0;
    if (ioctl(fd_, FIONREAD, &waiting) != 0) return Lost();
    return waiting;
  }

  int Read(uint8_t* data, int n) override {
    if (!Usable()) return -1;
    if (n <= 0) return 0;
    const ssize_t got = ::read(fd_, data, static_cast<size_t>(n));
    if (got < 0) return IsLost(errno) ? Lost() : 0;
    return static_cast<int>(got);
  }

  int Write(const uint8_t* data, int n) override {
    if (!Usable()) return -1;
    int written = 0;
    // One deadline covers the whole buffer. It is checked only when a write makes no progress, and
    // once it has passed the caller gets a count below n.
    const int64_t deadline = NowMs() + kWriteRoomMs;
    while (written < n) {
      const ssize_t w = ::write(fd_, data + written, static_cast<size_t>(n - written));
      if (w > 0) {
        written += static_cast<int>(w);
        continue;
      }
      if (w < 0 && IsLost(errno)) return Lost();
      if (NowMs() >= deadline) break;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 5);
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
    // The exclusive flag belongs to the tty, not to this descriptor, so it is cleared while the
    // descriptor is still open.
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }

  std::string LastError() const override { return error_; }

 private:
  bool Usable() const { return fd_ >= 0 && !lost_; }

  bool Fail(const std::string& why) {
    error_ = why;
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
  std::string error_;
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
