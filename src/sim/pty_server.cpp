#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "link/posix_termios2.h"
#include "link/simulated_port.h"

namespace korvex::sim {

namespace {

constexpr int kBaudTolerancePercent = 3;

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

PtyServer::PtyServer(std::shared_ptr<VirtualEcu> ecu, PeerOptions options)
    : ecu_(std::move(ecu)), peer_(MakePeer(ecu_, options)) {
  peer_->Attach(*this);
}

PtyServer::~PtyServer() {
  CloseFd(inotify_);
  CloseFd(slave_);
  CloseFd(master_);
}

bool PtyServer::Start(std::string& error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  char name[128];
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    error = std::string("no pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  slavePath_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slave_ < 0 || !SetRawMode(slave_, peer_->BaudRate(), error)) {
    if (error.empty()) error = std::strerror(errno);
    return false;
  }
  // Only now, so that our own opening is not taken for the tester's.
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0 || inotify_add_watch(inotify_, name, IN_OPEN | IN_CLOSE) < 0) {
    error = std::string("cannot watch the pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool PtyServer::SameBaud() const {
  int tester = BaudRateOf(master_);
  int ecu = peer_->BaudRate();
  return std::abs(tester - ecu) * 100 <= kBaudTolerancePercent * ecu;
}

void PtyServer::Send(const uint8_t* data, int n) {
  Clock::time_point now = Clock::now();
  for (int i = 0; i < n; ++i) {
    lineFree_ = std::max(lineFree_, now) + SimulatedPort::ByteTime(peer_->BaudRate());
    toTester_.push_back({data[i], lineFree_});
  }
}

void PtyServer::WriteDue(Clock::time_point now) {
  bool same = SameBaud();
  while (!toTester_.empty() && toTester_.front().due <= now) {
    uint8_t b = toTester_.front().byte;
    if (!same) b = SimulatedPort::Garble(b);
    if (write(master_, &b, 1) != 1) break;
    toTester_.pop_front();
  }
}

void PtyServer::ReadTester(Clock::time_point now) {
  uint8_t buffer[256];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return;
  bool same = SameBaud();
  // The K-line cable hands every byte back to its sender.
  if (write(master_, buffer, static_cast<size_t>(n)) != n) ecu_->Log("echo lost");
  for (ssize_t i = 0; i < n; ++i) {
    peer_->OnByte(same ? buffer[i] : SimulatedPort::Garble(buffer[i]), now);
  }
}

void PtyServer::ReadOpenEvents(Clock::time_point now) {
  alignas(inotify_event) char buffer[4096];
  ssize_t n = read(inotify_, buffer, sizeof buffer);
  for (ssize_t at = 0; at < n;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    if (event->mask & IN_OPEN) {
      ecu_->Log("tester opened the port");
      toTester_.clear();
      peer_->OnPortOpen(now);
    }
    if (event->mask & IN_CLOSE) {
      ecu_->Log("tester closed the port");
      peer_->OnPortClose(now);
    }
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
}

void PtyServer::Run(const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {master_, POLLIN, 0}};
    int ready = poll(fds, 2, 1);
    Clock::time_point now = Clock::now();
    if (ready > 0 && (fds[0].revents & POLLIN)) ReadOpenEvents(now);
    if (ready > 0 && (fds[1].revents & POLLIN)) ReadTester(now);
    peer_->OnTick(now);
    WriteDue(now);
  }
}

}  // namespace korvex::sim
