/*
 * Plays a serial port in real time, with a KLinePeer at the far end of the line. Writes put bytes
 * on testerLine_ and PeerSend puts the peer's on peerLine_, each stamped with the moment its last
 * bit is through. One wire thread sleeps until the next stamp, then Step moves due bytes into rx_
 * and tells the peer about bytes, breaks, opening and closing in time order. lock_ guards the
 * state that callers and the wire thread share, and it is released around the peer's handlers so
 * that they can call PeerSend.
 */
#include "link/simulated_port.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "base/clock.h"
#include "base/worker_thread.h"

namespace korvex {

namespace {
constexpr int kBitsPerByte = 10;  // start, eight data bits, stop
}  // namespace

// Time for one byte on the line: at 10400 baud, 10 bits take about 0.96 ms. A rate of zero or less
// counts as 1 baud, which avoids a division by zero.
SimulatedPort::Clock::duration SimulatedPort::ByteTime(int baud) {
  const int rate = baud > 0 ? baud : 1;
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(kBitsPerByte * 1'000'000'000LL / rate));
}

SimulatedPort::SimulatedPort(std::shared_ptr<KLinePeer> peer)
    : SimulatedPort(std::move(peer), Options{}) {}

SimulatedPort::SimulatedPort(std::shared_ptr<KLinePeer> peer, Options options)
    : peer_(std::move(peer)), options_(options) {
  // Attach comes before the thread starts, because the wire thread calls the peer from its first
  // Step on.
  peer_->Attach(wire_);
  wireThread_ = std::thread([this] { WireLoop(); });
}

SimulatedPort::~SimulatedPort() {
  Close();
  {
    std::lock_guard<std::mutex> guard(lock_);
    quit_ = true;
    wireChanged_.notify_one();
  }
  wireThread_.join();
  // After the join no other thread runs Step, so this one can deliver the events that Close queued
  // and the loop may have left behind.
  Step(Clock::now());  // the peer still learns that the port was closed
}

bool SimulatedPort::Open(const std::string& /*name*/, int baud, int /*inQueue*/, int /*outQueue*/) {
  std::lock_guard<std::mutex> guard(lock_);
  if (unplugged_) {
    error_ = "no such device";
    return false;
  }
  if (!options_.openError.empty()) {
    error_ = options_.openError;
    return false;
  }
  // Opening an open port shows the peer a close first, then the new open.
  if (open_) PushEvent(PeerEvent::kClose, Clock::now());
  open_ = true;
  baud_ = baud;
  rx_.clear();
  PushEvent(PeerEvent::kOpen, Clock::now());
  WakeWire(Clock::time_point::min());
  return true;
}

bool SimulatedPort::IsOpen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return open_;
}

bool SimulatedPort::SetBaudRate(int baud) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!Usable()) return false;
  baud_ = baud;
  WakeWire(Clock::time_point::min());  // the break reads as 0x00 after a byte time at this rate
  return true;
}

int SimulatedPort::BytesWaiting() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!Usable()) return -1;
  return static_cast<int>(rx_.size());
}

int SimulatedPort::Read(uint8_t* data, int n) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!Usable()) return -1;
  const int count = std::min(n, static_cast<int>(rx_.size()));
  for (int i = 0; i < count; ++i) {
    data[i] = rx_.front();
    rx_.pop_front();
  }
  return count;
}

int SimulatedPort::Write(const uint8_t* data, int n) {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> guard(lock_);
  if (!Usable()) {
    error_ = unplugged_ ? "input/output error" : "port not open";
    return -1;
  }
  // Returns without waiting for the line: five bytes at 10400 baud are accepted at once, but the
  // last is due about 4.8 ms later.
  QueueTesterBytes(data, n, baud_, now);
  return n;
}

// Call with lock_ held. Bytes go out back to back: the first starts now or when the line falls
// free, whichever is later, so due times never decrease along testerLine_. Returns the end of the
// last byte.
SimulatedPort::Clock::time_point SimulatedPort::QueueTesterBytes(const uint8_t* data, int n,
                                                                 int baud, Clock::time_point now) {
  Clock::time_point due = std::max(now, testerLineFree_);
  for (int i = 0; i < n; ++i) {
    due += ByteTime(baud);
    testerLine_.push_back({data[i], baud, due});
  }
  testerLineFree_ = due;
  // The front counts, not the new byte: if older bytes are queued, the wire thread already wakes
  // for them.
  if (!testerLine_.empty()) WakeWire(testerLine_.front().due);
  return due;
}

int SimulatedPort::OutputPending() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!Usable()) return -1;
  const Clock::time_point now = Clock::now();
  // Counts by due time, not queue length, since the wire thread may be late in removing bytes that
  // have already gone out.
  return static_cast<int>(std::count_if(testerLine_.begin(), testerLine_.end(),
                                        [now](const TimedByte& b) { return b.due > now; }));
}

bool SimulatedPort::SetBreak(bool on) {
  // Stamped before the lock: the wire thread may hold it a while, the line changes now.
  const Clock::time_point now = Clock::now();
  std::unique_lock<std::mutex> guard(lock_);
  if (!Usable()) return false;
  if (options_.breakIgnored) return true;
  // Imitates a break with a slow 0x00, whose start bit and eight zero bits hold the line low. At
  // 360 baud that is 25 ms low in a byte of 27.8 ms.
  if (options_.fakeBreakBaud > 0) {
    if (on) {
      const uint8_t zero = 0x00;
      fakeBreakEnd_ = QueueTesterBytes(&zero, 1, options_.fakeBreakBaud, now);
    } else {
      const Clock::time_point end = fakeBreakEnd_;
      // Sleeping with the lock held would stop the wire thread and every other call until the byte
      // has ended.
      guard.unlock();
      std::this_thread::sleep_until(end);
    }
    return true;
  }
  // Repeating the current state must not restart the break: breakSince_ times the 0x00 that Step
  // delivers.
  if (on != breakOn_) {
    breakOn_ = on;
    breakSince_ = now;
    breakByteSent_ = false;
    PushEvent(on ? PeerEvent::kBreakOn : PeerEvent::kBreakOff, now);
    WakeWire(Clock::time_point::min());
  }
  return true;
}

int SimulatedPort::WaitForInput(int count, int gapMs, int64_t deadlineMs) {
  using std::chrono::milliseconds;
  const Clock::time_point deadline =
      deadlineMs > 0 ? Clock::time_point(milliseconds(deadlineMs)) : Clock::time_point::max();
  std::unique_lock<std::mutex> guard(lock_);
  Clock::time_point gapStart = Clock::now();
  size_t seen = rx_.size();
  // Receive notifies only once this many bytes are there, so a wait for a long frame is not woken
  // at every byte.
  waitingFor_ = count;
  while (Usable() && static_cast<int>(rx_.size()) < count && !interrupted_) {
    if (rx_.size() > seen) {
      seen = rx_.size();
      // The gap runs from the last byte's due time. With a 20 ms gap and bytes at 5 and 10 ms, the
      // wait wakes at 20, finds them and sleeps on until 30.
      gapStart = std::max(gapStart, lastRx_);
    }
    Clock::time_point until = deadline;
    if (gapMs > 0) until = std::min(until, gapStart + milliseconds(gapMs));
    if (Clock::now() >= until) break;
    // Some C++ libraries reach the far future through the system clock, and overflow.
    if (until == Clock::time_point::max()) {
      inputChanged_.wait(guard);
    } else {
      inputChanged_.wait_until(guard, until);
    }
  }
  waitingFor_ = 0;
  return Usable() ? static_cast<int>(rx_.size()) : -1;
}

int SimulatedPort::WaitForOutputSent(int64_t deadlineMs) {
  using std::chrono::milliseconds;
  std::unique_lock<std::mutex> guard(lock_);
  if (!Usable()) return -1;
  // The end of the line is read once: bytes written during the wait don't extend it, but they do
  // count in the result.
  Clock::time_point until = testerLineFree_;
  if (deadlineMs > 0) until = std::min(until, Clock::time_point(milliseconds(deadlineMs)));
  // The wire thread takes the bytes off the line at their due times; nothing to be told.
  inputChanged_.wait_until(guard, until, [this] { return interrupted_ || !Usable(); });
  if (!Usable()) return -1;
  const Clock::time_point now = Clock::now();
  return static_cast<int>(std::count_if(testerLine_.begin(), testerLine_.end(),
                                        [now](const TimedByte& b) { return b.due > now; }));
}

void SimulatedPort::Interrupt() {
  std::lock_guard<std::mutex> guard(lock_);
  // Stays set until ClearInterrupt, so a wait that starts after this call also returns at once.
  interrupted_ = true;
  inputChanged_.notify_all();
}

void SimulatedPort::ClearInterrupt() {
  std::lock_guard<std::mutex> guard(lock_);
  interrupted_ = false;
}

void SimulatedPort::Receive(uint8_t b, Clock::time_point when) {
  rx_.push_back(b);
  lastRx_ = when;
  if (waitingFor_ > 0 && static_cast<int>(rx_.size()) >= waitingFor_) inputChanged_.notify_all();
}

void SimulatedPort::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  // Notifying first is fine: waiters need lock_ to look at the state, and by then the changes
  // below are made.
  inputChanged_.notify_all();
  if (!open_) return;
  const Clock::time_point now = Clock::now();
  // The peer sees the break end before the port closes. Both carry the same time, and the stable
  // sort in Step keeps this order.
  if (breakOn_) {
    breakOn_ = false;
    PushEvent(PeerEvent::kBreakOff, now);
  }
  PushEvent(PeerEvent::kClose, now);
  open_ = false;
  rx_.clear();
  WakeWire(Clock::time_point::min());
}

std::string SimulatedPort::LastError() const {
  std::lock_guard<std::mutex> guard(lock_);
  return error_;
}

// Derived from the error text, so a new message with its own failure kind needs a case here.
PortFailure SimulatedPort::LastFailure() const {
  std::lock_guard<std::mutex> guard(lock_);
  if (error_.empty()) return PortFailure::None;
  if (error_ == kPortBusyError) return PortFailure::Busy;
  if (error_ == kPortNoPermissionError) return PortFailure::NoPermission;
  return unplugged_ ? PortFailure::NoSuchPort : PortFailure::Other;
}

void SimulatedPort::Unplug() {
  std::lock_guard<std::mutex> guard(lock_);
  unplugged_ = true;
  inputChanged_.notify_all();
  error_ = "input/output error";
  WakeWire(Clock::time_point::min());
}

void SimulatedPort::PushEvent(PeerEvent::Kind kind, Clock::time_point when) {
  events_.push_back({kind, 0, 0, when});
}

// The tolerance is a percentage of the receiver's rate. At 5 percent, a receiver at 10000 baud
// takes 10400 (40000 <= 50000) but not 10600 (60000).
bool SimulatedPort::Understands(int senderBaud, int receiverBaud) const {
  return std::abs(senderBaud - receiverBaud) * 100 <=
         options_.baudTolerancePercent * std::max(receiverBaud, 1);
}

// Runs on the wire thread, inside a peer call.
void SimulatedPort::PeerSend(const uint8_t* data, int n) {
  const int baud = peer_->BaudRate();
  std::lock_guard<std::mutex> guard(lock_);
  Clock::time_point due = std::max(Clock::now(), peerLineFree_);
  for (int i = 0; i < n; ++i) {
    due += ByteTime(baud);
    peerLine_.push_back({data[i], baud, due});
  }
  // No wake-up is needed: WireLoop calls NextDue after the Step in which the peer sent this.
  peerLineFree_ = due;
}

void SimulatedPort::WakeWire(Clock::time_point due) {
  // While the wire thread is awake wireSleepsUntil_ is the minimum, so nothing is notified; the
  // loop looks at the queues again before it sleeps.
  if (due < wireSleepsUntil_) wireChanged_.notify_one();
}

bool SimulatedPort::BreakByteWaits() const {
  const bool echoes =
      options_.echo != Options::Echo::None && options_.echo != Options::Echo::Swallowed;
  return breakOn_ && !breakByteSent_ && options_.breakReadsAsZero && echoes && Usable();
}

SimulatedPort::Clock::time_point SimulatedPort::NextDue(Clock::time_point peerTick) const {
  // Events are due at once, whatever their stamp, so the thread must not sleep while one is
  // queued.
  if (!events_.empty()) return Clock::time_point::min();
  Clock::time_point due = peerTick;
  if (!testerLine_.empty()) due = std::min(due, testerLine_.front().due);
  if (!peerLine_.empty()) due = std::min(due, peerLine_.front().due);
  if (BreakByteWaits()) due = std::min(due, breakSince_ + ByteTime(baud_));
  return due;
}

// Sleeps until the next byte, event or peer tick is due. A tester call that brings something
// sooner wakes it; one that changes nothing before that moment lets it sleep on.
void SimulatedPort::WireLoop() {
  NameThisThread("korvex-sim");
  std::unique_lock<std::mutex> guard(lock_);
  while (!quit_) {
    guard.unlock();
    const Clock::time_point peerTick = Step(Clock::now());
    guard.lock();
    // quit_ may have been set during Step, when nobody was waiting for the notification; sleeping
    // now could hang the destructor's join.
    if (quit_) break;
    wireSleepsUntil_ = NextDue(peerTick);
    if (wireSleepsUntil_ == Clock::time_point::max()) {
      wireChanged_.wait(guard);
    } else if (wireSleepsUntil_ > Clock::now()) {
      wireChanged_.wait_until(guard, wireSleepsUntil_);
    }
    wireSleepsUntil_ = Clock::time_point::min();
  }
}

// Collects what is due under the lock, then calls the peer without it. Waking early is harmless,
// as bytes not yet due stay queued.
SimulatedPort::Clock::time_point SimulatedPort::Step(Clock::time_point now) {
  std::vector<PeerEvent> due;
  {
    std::lock_guard<std::mutex> guard(lock_);
    using Echo = Options::Echo;
    while (!testerLine_.empty() && testerLine_.front().due <= now) {
      const TimedByte b = testerLine_.front();
      testerLine_.pop_front();
      // Without any echo the byte is dropped for the peer too; Swallowed hides only the echo, and
      // the peer still hears the byte.
      if (options_.echo == Echo::None) continue;
      // The K-line echoes every byte sent.
      if (Usable() && options_.echo != Echo::Swallowed)
        Receive(options_.echo == Echo::Garbled ? Garble(b.value) : b.value, b.due);
      due.push_back({PeerEvent::kByte, b.value, b.baud, b.due});
    }
    due.insert(due.end(), events_.begin(), events_.end());
    events_.clear();
    while (!peerLine_.empty() && peerLine_.front().due <= now) {
      const TimedByte b = peerLine_.front();
      peerLine_.pop_front();
      if (Usable()) Receive(Understands(b.baud, baud_) ? b.value : Garble(b.value), b.due);
    }
    if (BreakByteWaits() && now - breakSince_ >= ByteTime(baud_)) {
      Receive(0x00, now);
      breakByteSent_ = true;
    }
  }
  // Bytes and events were gathered separately, so a break at 4 ms must move ahead of a byte due at
  // 5 ms. On equal times the byte stays first.
  std::stable_sort(due.begin(), due.end(),
                   [](const PeerEvent& a, const PeerEvent& b) { return a.when < b.when; });
  for (const PeerEvent& e : due) {
    switch (e.kind) {
      case PeerEvent::kByte:
        // The peer's rate is asked for at each byte, so a change made in one handler already
        // applies to the next byte of the batch.
        if (Understands(e.baud, peer_->BaudRate())) {
          peer_->OnByte(e.value, e.when);
        } else {
          peer_->OnForeignByte(e.value, e.baud, e.when);
        }
        break;
      case PeerEvent::kBreakOn:
      case PeerEvent::kBreakOff:
        peer_->OnBreak(e.kind == PeerEvent::kBreakOn, e.when);
        break;
      case PeerEvent::kOpen:
        peer_->OnPortOpen(e.when);
        break;
      case PeerEvent::kClose:
        peer_->OnPortClose(e.when);
        break;
    }
  }
  // The tick comes after the batch on every step, so it can come sooner than the peer's last
  // NextTick asked for.
  peer_->OnTick(now);
  return peer_->NextTick(now);
}

}  // namespace korvex
