// A tester of its own, run by the pty tests under the preload library: after 300 ms of idle
// line it sends the 5-baud address 0x01 with break calls on the terminal given as argument,
// then prints each byte that arrives within a second as "<ms after the stop bit> <hex>",
// waiting for them in poll.
// Plain C library only, so that it runs with the library preloaded in any build.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void SleepUntil(int64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
  }
}

constexpr int64_t kMs = 1'000'000;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 1;
  SleepUntil(NowNs() + 300 * kMs);
  // Address 0x01: start bit and bits 1 to 7 low, bit 0 and the stop bit high.
  const struct {
    bool low;
    int64_t untilMs;
  } levels[] = {{true, 200}, {false, 400}, {true, 1800}, {false, 2000}};
  const int64_t start = NowNs();
  for (const auto& level : levels) {
    if (ioctl(fd, level.low ? TIOCSBRK : TIOCCBRK) != 0) return 1;
    SleepUntil(start + level.untilMs * kMs);
  }
  const int64_t stopBitEnd = NowNs();
  for (int64_t now = stopBitEnd; now < stopBitEnd + 1000 * kMs; now = NowNs()) {
    pollfd input = {fd, POLLIN, 0};
    const int leftMs = static_cast<int>((stopBitEnd + 1000 * kMs - now + kMs - 1) / kMs);
    if (poll(&input, 1, leftMs) <= 0) continue;
    uint8_t b = 0;
    if (read(fd, &b, 1) == 1) {
      std::printf("%lld %02X\n", static_cast<long long>((NowNs() - stopBitEnd) / kMs), b);
    }
  }
  close(fd);
  return 0;
}
