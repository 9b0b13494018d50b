// Loaded into a tester with LD_PRELOAD (see korvex-ecusim --help): a pseudo-terminal carries no
// breaks, so the tester's break calls on a terminal that korvex-ecusim serves are reported to
// it with their times. Every call still goes on to the C library; calls on other files, and
// calls when no korvex-ecusim listens, behave exactly as without this library.
//
// The C library's headers are left out on purpose: they declare ioctl and tcsendbreak with
// attributes a definition here would have to repeat exactly.

#include <asm/ioctls.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "sim/break_report.h"

namespace {

using korvex::sim::BreakReport;

constexpr int64_t kDefaultBreakNs = 250'000'000;  // what Linux holds for a break of length 0

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void SleepNs(int64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::atomic<int> reportSocket{-1};

int ReportSocket() {
  std::atomic<int>& fd = reportSocket;
  int current = fd.load();
  if (current >= 0) return current;
  const int fresh = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fresh < 0) return -1;
  if (!fd.compare_exchange_strong(current, fresh)) {
    close(fresh);
    return current;
  }
  return fresh;
}

// True when a korvex-ecusim serving this terminal took the report.
bool Report(int ttyFd, bool on, int64_t atNs) {
  char path[256];
  if (ttyname_r(ttyFd, path, sizeof path) != 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t length =
      korvex::sim::BreakSocketName(path, address.sun_path + 1, sizeof address.sun_path - 1);
  const int sock = length > 0 ? ReportSocket() : -1;
  if (sock < 0) return false;
  BreakReport report{};
  std::memcpy(report.magic, korvex::sim::kBreakReportMagic, sizeof report.magic);
  report.on = on ? 1 : 0;
  report.monotonicNs = atNs;
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  return sendto(sock, &report, sizeof report, MSG_NOSIGNAL,
                reinterpret_cast<const sockaddr*>(&address), size) == sizeof report;
}

// A break of a given length: on a pseudo-terminal the call returns at once, so it is held
// here for its time, as a serial port would.
void TimedBreak(int fd, int64_t ns) {
  const int64_t start = NowNs();
  if (!Report(fd, true, start)) return;
  SleepNs(ns);
  Report(fd, false, NowNs());
}

// The C library's function of that name, looked up once.
template <typename F>
F Next(std::atomic<void*>& cache, const char* name) {
  void* f = cache.load(std::memory_order_acquire);
  if (!f) {
    f = dlsym(RTLD_NEXT, name);
    cache.store(f, std::memory_order_release);
  }
  return reinterpret_cast<F>(f);
}

std::atomic<void*> nextIoctl{nullptr};
std::atomic<void*> nextSendBreak{nullptr};

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  using Ioctl = int (*)(int, unsigned long, ...);
  const Ioctl next = Next<Ioctl>(nextIoctl, "ioctl");
  const int savedErrno = errno;
  const auto value = reinterpret_cast<uintptr_t>(arg);
  switch (request) {
    case TIOCSBRK:
    case TIOCCBRK:
      Report(fd, request == TIOCSBRK, NowNs());
      break;
    case TCSBRK:  // a non-zero argument only drains the output
      if (value == 0) TimedBreak(fd, kDefaultBreakNs);
      break;
    case TCSBRKP:  // in tenths of a second
      TimedBreak(fd, value == 0 ? kDefaultBreakNs : static_cast<int64_t>(value) * 100'000'000);
      break;
    default:
      break;
  }
  errno = savedErrno;
  return next ? next(fd, request, arg) : (errno = ENOSYS, -1);
}

// The C library's own tcsendbreak reaches the kernel without passing through ioctl above.
extern "C" int tcsendbreak(int fd, int duration) {
  using SendBreak = int (*)(int, int);
  const SendBreak next = Next<SendBreak>(nextSendBreak, "tcsendbreak");
  const int savedErrno = errno;
  // Linux rounds a length in ms up to tenths of a second.
  TimedBreak(fd, duration <= 0 ? kDefaultBreakNs
                               : static_cast<int64_t>((duration + 99) / 100) * 100'000'000);
  errno = savedErrno;
  return next ? next(fd, duration) : (errno = ENOSYS, -1);
}
