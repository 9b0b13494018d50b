#include "link/link_connection.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <climits>
#include <utility>

#include "base/clock.h"
#include "base/shell.h"

namespace korvex {

namespace {

// The last milliseconds before an edge are spun rather than slept: a sleep may end late.
constexpr int64_t kSpinMarginMs = 2;

std::chrono::steady_clock::time_point TimePoint(int64_t ms) {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms));
}

}  // namespace

struct LinkConnection::Pending {
  LinkRequest request;
  LinkConnection::Clock::time_point postedAt{};
  std::shared_ptr<Completion> done = std::make_shared<Completion>();
  std::optional<LinkAnswer> answer;
};

LinkConnection::LinkConnection() : stateSettled_(std::make_shared<Completion>()) {
  stateSettled_->Set();
}

LinkConnection::~LinkConnection() {
  RequestStop();
  // A link thread that never ends is left behind rather than waited for forever.
  thread_.WaitForEnd(2000);
  thread_.Release();
}

void LinkConnection::MarkConnecting() {
  std::lock_guard<std::mutex> lock(mailboxLock);
  portLost_ = 0;
  stopRequested_ = 0;
  wentUp_ = false;
  fastLink_ = false;
  linkState_ = -1;
  stateSettled_ = std::make_shared<Completion>();
  lastExchangeEnd_ = Clock::now();
}

bool LinkConnection::Start(const std::string& portName, Body body,
                           std::function<void(LinkOutcome)> ended) {
  if (thread_.Running()) return false;
  thread_.Release();
  std::shared_ptr<SerialPort> port = CreateSerialPort(portName);
  {
    std::lock_guard<std::mutex> lock(mailboxLock);
    port_ = port.get();
  }
  const bool started =
      thread_.Start([this, port, body = std::move(body), ended = std::move(ended)] {
        priorityRaised_ = RaiseThisThreadPriority();
        const LinkOutcome outcome = body ? body(*port) : LinkOutcome::PortNotOpened;
        {
          std::lock_guard<std::mutex> lock(mailboxLock);
          lastOutcome_ = outcome;
          portError_ = port->LastError();
          portFailure_ = port->LastFailure();
          port_ = nullptr;
        }
        SetLinkState(0);
        if (ended) ended(outcome);
      });
  if (!started) {
    {
      std::lock_guard<std::mutex> lock(mailboxLock);
      port_ = nullptr;
    }
    SetLinkState(0);
  }
  return started;
}

void LinkConnection::RequestStop() {
  std::shared_ptr<Completion> waiting;
  {
    std::lock_guard<std::mutex> lock(mailboxLock);
    // The flag first: a wait the interrupt ends must find it set. Only the first stop
    // interrupts the port: a later one (Disconnect after quit) would cut the goodbye short,
    // which waits in the port again.
    const bool first = stopRequested_.exchange(1) == 0;
    if (port_ && first) port_->Interrupt();
    if (pending_) waiting = pending_->done;
  }
  requestPosted.notify_all();
  stopped_.notify_all();
  if (waiting) waiting->Set();
}

void LinkConnection::ResetMailbox() {
  std::shared_ptr<Completion> waiting;
  {
    std::lock_guard<std::mutex> lock(mailboxLock);
    if (pending_) waiting = pending_->done;
    pending_.reset();
    serving_ = false;
  }
  if (waiting) waiting->Set();
}

bool LinkConnection::WaitForEnd(int timeoutMs) {
  return thread_.WaitForEnd(timeoutMs);
}

LinkOutcome LinkConnection::LastOutcome() const {
  std::lock_guard<std::mutex> lock(mailboxLock);
  return lastOutcome_;
}

std::string LinkConnection::PortError() const {
  std::lock_guard<std::mutex> lock(mailboxLock);
  return portError_;
}

PortFailure LinkConnection::LastPortFailure() const {
  std::lock_guard<std::mutex> lock(mailboxLock);
  return portFailure_;
}

LinkAnswer LinkConnection::Exchange(const LinkRequest& request) {
  LinkAnswer answer;
  std::shared_ptr<Pending> mine;
  {
    std::lock_guard<std::mutex> lock(mailboxLock);
    if (linkState_ != 1 || stopRequested_) return answer;
    if (pending_) {
      assert(!"a second request while one is pending");
      answer.result = ResultBusy;
      return answer;
    }
    mine = std::make_shared<Pending>();
    mine->request = request;
    mine->postedAt = Clock::now();
    pending_ = mine;
    if (idleWaiting_ && port_) port_->Interrupt();
  }
  requestPosted.notify_all();
  Await(*mine->done);
  std::lock_guard<std::mutex> lock(mailboxLock);
  if (mine->answer) answer = *mine->answer;
  // Given up on (a stop, the link gone): whatever the link thread still sends back is nobody's.
  if (pending_ == mine) {
    pending_.reset();
    serving_ = false;
  }
  return answer;
}

int LinkConnection::AwaitLinkState(int64_t deadlineMs) {
  std::shared_ptr<Completion> settled;
  {
    std::lock_guard<std::mutex> lock(mailboxLock);
    settled = stateSettled_;
  }
  Await(*settled, deadlineMs);
  return linkState_.load();
}

LinkWork LinkConnection::NextWork(const ServeSchedule& s) {
  using std::chrono::milliseconds;
  std::unique_lock<std::mutex> lock(mailboxLock);
  for (;;) {
    if (stopRequested_) return {};
    // On the fine clock: a poll period is never a millisecond short.
    const Clock::time_point base = lastExchangeEnd_;
    const Clock::duration period = milliseconds(s.pollMs);
    // The first poll moment at or after `t`, a whole period after the last exchange at least;
    // without polling, the moment `t` itself once the minimum pause has passed.
    const auto pollMomentFrom = [&](Clock::time_point t) {
      if (s.pollMs <= 0) return std::max(t, base + milliseconds(s.minPauseMs));
      const int64_t periods =
          std::max<int64_t>(1, (t - base + period - Clock::duration(1)) / period);
      return base + periods * period;
    };
    Clock::time_point keepAliveAt = Clock::time_point::max();
    if (s.keepAliveIdleMs > 0) {
      keepAliveAt = s.pollMs > 0 ? base + (s.keepAliveIdleMs / s.pollMs + 1) * period
                                 : base + milliseconds(s.keepAliveIdleMs + 1);
    }
    const bool waiting = pending_ && !serving_;
    const Clock::time_point requestAt =
        waiting ? pollMomentFrom(pending_->postedAt) : Clock::time_point::max();
    const Clock::time_point due = std::min(requestAt, keepAliveAt);
    const Clock::time_point now = Clock::now();
    if (now >= due) {
      const bool keepAliveDue = now >= keepAliveAt;
      if (waiting && now >= requestAt && (!keepAliveDue || s.requestBeforeKeepAlive)) {
        serving_ = true;
        return {LinkWork::kServe, pending_->request};
      }
      return {LinkWork::kKeepAlive, {}};
    }
    SerialPort* port = port_;
    // Nothing is served before a whole period (or the minimum pause) has passed: a request
    // posted meanwhile need not wake the thread.
    const Clock::time_point firstPoll = base + (s.pollMs > 0 ? period : milliseconds(s.minPauseMs));
    const bool pause = now < firstPoll;
    // A port that is not open (a test's link thread without one) cannot be waited in.
    if (!port || !port->IsOpen()) {
      if (due == Clock::time_point::max()) {
        requestPosted.wait(lock);
      } else {
        requestPosted.wait_until(lock, due);
      }
      continue;
    }
    // Idle, the thread sleeps in the port: a pulled cable ends the wait at once, and so do a
    // request posted (Exchange interrupts the port then) and the stop. The port's clock counts
    // whole milliseconds: the last fraction before the moment is slept on the fine clock.
    const Clock::time_point until = pause ? firstPoll : due;
    if (until != Clock::time_point::max() && until - now < milliseconds(1)) {
      stopped_.wait_until(lock, until, [this] { return stopRequested_ != 0; });
      continue;
    }
    int64_t deadlineMs = 0;
    if (until != Clock::time_point::max()) {
      deadlineMs = std::chrono::floor<milliseconds>(until.time_since_epoch()).count();
    }
    idleWaiting_ = !pause;
    lock.unlock();
    const int waited = port->WaitForInput(INT_MAX, 0, deadlineMs);
    lock.lock();
    idleWaiting_ = false;
    if (waited < 0) return {LinkWork::kPortFailed, {}};
    lock.unlock();
    port->ClearInterrupt();
    lock.lock();
  }
}

void LinkConnection::Answer(const LinkAnswer& answer) {
  std::shared_ptr<Completion> done;
  {
    std::lock_guard<std::mutex> lock(mailboxLock);
    if (pending_ && serving_) {
      pending_->answer = answer;
      done = pending_->done;
      pending_.reset();
    }
    serving_ = false;
    lastExchangeEnd_ = Clock::now();
  }
  if (done) done->Set();
}

void LinkConnection::ExchangeEnded() {
  std::lock_guard<std::mutex> lock(mailboxLock);
  lastExchangeEnd_ = Clock::now();
}

bool LinkConnection::SleepUntil(int64_t deadlineMs) {
  std::unique_lock<std::mutex> lock(mailboxLock);
  stopped_.wait_until(lock, TimePoint(deadlineMs), [this] { return stopRequested_ != 0; });
  return stopRequested_ == 0;
}

bool LinkConnection::SleepUntil(Clock::time_point until) {
  std::unique_lock<std::mutex> lock(mailboxLock);
  stopped_.wait_until(lock, until, [this] { return stopRequested_ != 0; });
  return stopRequested_ == 0;
}

bool LinkConnection::SleepFor(int ms) {
  // On the fine clock: a pause is never a millisecond short.
  return SleepUntil(Clock::now() + std::chrono::milliseconds(ms));
}

bool LinkConnection::HoldUntil(int64_t deadlineMs) {
  if (deadlineMs - NowMs() > kSpinMarginMs && !SleepUntil(deadlineMs - kSpinMarginMs)) {
    return false;
  }
  while (NowMs() < deadlineMs) {
    if (stopRequested_) return false;
  }
  return stopRequested_ == 0;
}

void LinkConnection::SetLinkState(int state) {
  std::shared_ptr<Completion> settled;
  std::shared_ptr<Completion> waiting;
  {
    std::lock_guard<std::mutex> lock(mailboxLock);
    // Connecting again: whoever waits for the link waits for this state to settle.
    if (state == -1 && linkState_ != -1) stateSettled_ = std::make_shared<Completion>();
    linkState_ = state;
    if (state != -1) settled = stateSettled_;
    if (state == 1) {
      lastExchangeEnd_ = Clock::now();
      wentUp_ = true;
    }
    // A link that has ended can no longer answer.
    if (state == 0 && pending_) waiting = pending_->done;
  }
  if (settled) settled->Set();
  if (waiting) waiting->Set();
}

void LinkConnection::MarkPortLost() {
  portLost_ = 1;
  RequestStop();
}

void LinkConnection::Reset() {
  RequestStop();
  thread_.WaitForEnd(2000);
  thread_.Release();
  std::lock_guard<std::mutex> lock(mailboxLock);
  pending_.reset();
  serving_ = false;
  linkState_ = 0;
  stopRequested_ = 0;
  portLost_ = 0;
  wentUp_ = false;
  fastLink_ = false;
  answers_ = 0;
  connectTime_ = 0;
  lastExchangeEnd_ = {};
  lastOutcome_ = LinkOutcome::Ended;
  portError_.clear();
  portFailure_ = PortFailure::None;
  stateSettled_ = std::make_shared<Completion>();
  stateSettled_->Set();
}

LinkConnection& TheLink() {
  static LinkConnection link;
  return link;
}

void ResetLink() {
  TheLink().Reset();
  ResetPrompt();
}

LinkAnswer Transceive(const uint8_t* request, int n, int headerMode) {
  LinkConnection& link = TheLink();
  LinkAnswer answer;
  if (n == kRequestCollect || link.LinkState() != 1) return answer;
  // A length the link thread could not send would leave the client waiting until Disconnect.
  if (n < 1 || n > kRequestCapacity || request == nullptr) {
    answer.result = ResultSendFailed;
    return answer;
  }
  LinkRequest r;
  r.length = n;
  r.headerMode = headerMode;
  std::copy_n(request, n, r.bytes.begin());
  return link.Exchange(r);
}

int LegacyTransceive(int request) {
  LinkConnection& link = TheLink();
  if (link.LinkState() != 1) return ResultNoLink;
  LinkRequest r;
  if (request == kRequestCollect) {
    r.collect = true;
  } else if (request >= 0 && request <= 0xFF) {
    r.length = 1;
    r.bytes[0] = static_cast<uint8_t>(request);
  } else {
    return ResultSendFailed;
  }
  return link.Exchange(r).result;
}

}  // namespace korvex
