#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "link/posix_termios2.h"
#include "sim/break_report.h"

namespace korvex::sim {

namespace {

constexpr int kBaudTolerancePercent = 3;
// A stop flag set from another thread wakes nobody: it is looked at this often while idle.
constexpr auto kStopCheck = std::chrono::milliseconds(100);
// A tester that does not read fills the terminal; its bytes are offered again this often.
constexpr auto kBlockedWriteRetry = std::chrono::milliseconds(1);

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A tester whose rate never reaches the terminal may still read it: wine's GetCommState fails
// on a rate that is not one of the standard Bxxx codes (10400 is none), so it gets B38400.
bool SetStandardSpeed(int fd, std::string& error) {
  termios t{};
  if (tcgetattr(fd, &t) != 0 || cfsetispeed(&t, B38400) != 0 || cfsetospeed(&t, B38400) != 0 ||
      tcsetattr(fd, TCSANOW, &t) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

// The time left until `due`, as ppoll takes it.
timespec Until(std::chrono::steady_clock::time_point due) {
  const auto left =
      std::max(due - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// The tolerance is relative to the receiver. At 7812 baud the limit is 23436, so a sender at 8046
// (23400) is understood and one at 8047 (23500) is not. The floor of 1 keeps an unknown rate of 0
// from matching a real one.
bool Understands(int senderBaud, int receiverBaud) {
  return std::abs(senderBaud - receiverBaud) * 100 <=
         kBaudTolerancePercent * std::max(receiverBaud, 1);
}

}  // namespace

// The ECU must not be null, as MakePeer would then return no peer to attach. Server and peer each
// hold a share of it.
PtyServer::PtyServer(std::shared_ptr<VirtualEcu> ecu, PeerOptions options)
    : ecu_(std::move(ecu)), peer_(MakePeer(ecu_, options)) {
  peer_->Attach(*this);
}

PtyServer::~PtyServer() {
  CloseFd(breaks_);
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
  if (slave_ < 0 || !SetRawMode(slave_, peer_->BaudRate(), error) ||
      (ignoreTesterSpeed_ && !SetStandardSpeed(slave_, error))) {
    if (error.empty()) error = std::strerror(errno);
    return false;
  }
  testerBaud_ = TesterBaud();
  // Only now, so that our own opening is not taken for the tester's.
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0 || inotify_add_watch(inotify_, name, IN_OPEN | IN_CLOSE) < 0) {
    error = std::string("cannot watch the pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  return ListenForBreaks(error);
}

bool PtyServer::ListenForBreaks(std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t length =
      BreakSocketName(slavePath_.c_str(), address.sun_path + 1, sizeof address.sun_path - 1);
  breaks_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Each byte within this size is part of an abstract name, so the size must end with the name;
  // trailing zeros would make it a different address.
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  if (length == 0 || breaks_ < 0 ||
      bind(breaks_, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
    error = std::string("cannot listen for break reports: ") + std::strerror(errno);
    return false;
  }
  return true;
}

int PtyServer::TesterBaud() const {
  return ignoreTesterSpeed_ ? peer_->BaudRate() : BaudRateOf(master_);
}

void PtyServer::ToTester(Timed byte) {
  // Echoes and answers are stamped from separate clocks, so a new byte may belong before queued
  // ones. Bytes with equal times keep the order they came in.
  auto at = std::upper_bound(toTester_.begin(), toTester_.end(), byte.due,
                             [](Clock::time_point t, const Timed& b) { return t < b.due; });
  toTester_.insert(at, byte);
}

void PtyServer::Send(const uint8_t* data, int n) {
  Clock::time_point now = Clock::now();
  const int baud = peer_->BaudRate();
  for (int i = 0; i < n; ++i) {
    // Bytes follow one another without overlap: three sent on an idle line are due after one, two
    // and three byte times, and a further call continues from there.
    lineFree_ = std::max(lineFree_, now) + WireByteTime(baud);
    ToTester({data[i], baud, lineFree_});
  }
}

bool PtyServer::WriteDue(Clock::time_point now) {
  while (!toTester_.empty() && toTester_.front().due <= now) {
    const Timed& t = toTester_.front();
    uint8_t b = Understands(t.baud, testerBaud_) ? t.byte : GarbledByte(t.byte);
    if (write(master_, &b, 1) != 1) return false;
    toTester_.erase(toTester_.begin());
  }
  return true;
}

PtyServer::Clock::time_point PtyServer::NextDue(Clock::time_point now, bool writeBlocked) const {
  Clock::time_point due = std::min(peer_->NextTick(now), now + kStopCheck);
  if (!fromTester_.empty()) due = std::min(due, fromTester_.front().due);
  if (!toTester_.empty()) {
    due = std::min(due, writeBlocked ? now + kBlockedWriteRetry : toTester_.front().due);
  }
  return due;
}

// Each byte takes its time on the line at the rate the tester sends at now, after the bytes
// before it; a receiver has it in the middle of its stop bit, the ECU once that bit has ended.
void PtyServer::ReadTester(Clock::time_point now) {
  // What does not fit in the buffer waits for the next round of Run. A failed read gives -1 and
  // the loop below does nothing.
  uint8_t buffer[256];
  ssize_t n = read(master_, buffer, sizeof buffer);
  for (ssize_t i = 0; i < n; ++i) {
    const auto byteTime = WireByteTime(testerBaud_);
    if (i == 0) peer_->OnByteStarted(std::max(testerLineFree_, now));
    testerLineFree_ = std::max(testerLineFree_, now) + byteTime;
    fromTester_.push_back({buffer[i], testerBaud_, testerLineFree_});
    ToTester({buffer[i], testerBaud_, testerLineFree_ - byteTime / 20});  // the cable's echo
  }
}

void PtyServer::DeliverDue(Clock::time_point now) {
  size_t done = 0;
  for (; done < fromTester_.size() && fromTester_[done].due <= now; ++done) {
    const Timed& t = fromTester_[done];
    // The peer's rate is asked again for each byte, because a byte can change it: after the last
    // byte of a wake code, the next one is judged at the working rate.
    if (Understands(t.baud, peer_->BaudRate())) {
      // The peer gets the time on the line, not the time of this call, so its gap checks do not
      // depend on how late the loop runs.
      peer_->OnByte(t.byte, t.due);
    } else {
      peer_->OnForeignByte(t.byte, t.baud, t.due);
    }
  }
  fromTester_.erase(fromTester_.begin(), fromTester_.begin() + static_cast<ptrdiff_t>(done));
}

// Only the first opening and the last closing are the tester's: another program that opens
// the port while the tester holds it (and is turned away by its lock) leaves the session be.
void PtyServer::ReadOpenEvents(Clock::time_point now) {
  // Events are read in place through a cast, hence the alignment. They vary in length, so each
  // step adds the event's own len.
  alignas(inotify_event) char buffer[4096];
  ssize_t n = read(inotify_, buffer, sizeof buffer);
  for (ssize_t at = 0; at < n;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    if (event->mask & IN_OPEN) {
      if (openers_++ == 0) {
        ecu_->Log("tester opened the port");
        // Emptied before OnPortOpen, so that bytes of the last session are gone while anything the
        // peer sends on opening is kept.
        toTester_.clear();
        fromTester_.clear();
        peer_->OnPortOpen(now);
      } else {
        ecu_->Log("another program opened the port (the tester keeps it)");
      }
    }
    if ((event->mask & IN_CLOSE) && openers_ > 0) {
      if (--openers_ == 0) {
        ecu_->Log("tester closed the port");
        peer_->OnPortClose(now);
      } else {
        ecu_->Log("the other program closed the port");
      }
    }
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
}

void PtyServer::ReadBreakReports() {
  BreakReport report{};
  // The socket does not block, so an empty queue ends the loop. So does a report of a shorter
  // size; those behind it wait for the next round.
  while (recv(breaks_, &report, sizeof report, 0) == static_cast<ssize_t>(sizeof report)) {
    if (std::memcmp(report.magic, kBreakReportMagic, sizeof report.magic) != 0) continue;
    // The steady clock is CLOCK_MONOTONIC, the clock of the report.
    const Clock::time_point at{std::chrono::nanoseconds(report.monotonicNs)};
    ecu_->Log(report.on ? "tester break on" : "tester break off");
    peer_->OnBreak(report.on != 0, at);
  }
}

// Sleeps until the tester does something or the next byte or peer tick is due.
void PtyServer::Run(const std::atomic<bool>& stop) {
  Clock::time_point due = Clock::now();
  while (!stop) {
    pollfd fds[3] = {{inotify_, POLLIN, 0}, {master_, POLLIN, 0}, {breaks_, POLLIN, 0}};
    const timespec timeout = Until(due);
    int ready = ppoll(fds, 3, &timeout, nullptr);
    Clock::time_point now = Clock::now();
    testerBaud_ = TesterBaud();
    if (ready > 0 && (fds[0].revents & POLLIN)) ReadOpenEvents(now);
    if (ready > 0 && (fds[2].revents & POLLIN)) ReadBreakReports();
    if (ready > 0 && (fds[1].revents & POLLIN)) ReadTester(now);
    DeliverDue(now);
    peer_->OnTick(now);
    const bool written = WriteDue(now);
    due = NextDue(now, !written);
  }
}

}  // namespace korvex::sim
