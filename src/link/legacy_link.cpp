#include "link/legacy_link.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "base/clock.h"
#include "link/debug_log.h"
#include "link/frame.h"

namespace korvex {

namespace {

constexpr int kCountdownMsPerSecond = 1000;
// Bytes of a line that never falls silent must not keep the sync wait past this many times
// its nominal length; a real line leaves idle time between its bytes.
constexpr int kSyncChatterFactor = 2;
// A byte that follows a reply within this time belongs to the same answer: two byte times at
// 7812 baud and a little more.
constexpr int kExtraByteGapMs = 3;

struct LegacySession {
  LinkConnection& link;
  SerialPort& port;
  const LegacyLinkProfile& profile;
  const LegacyLinkConfig& config;

  const LegacyTiming& Times() const { return profile.timing; }
};

void LogRx(uint8_t b) {
  WriteDebugLine("Rx: " + HexByte(b));
}

int ReadOne(SerialPort& port) {
  uint8_t b = 0;
  return port.Read(&b, 1) == 1 ? b : -1;
}

// Bytes still waiting from an earlier exchange (an answer that came too late, one byte too
// many) would be taken for this exchange's echo and reply, and every later exchange would be
// off by one.
void DropStaleInput(SerialPort& port) {
  for (int i = 0; i < 4096 && port.BytesWaiting() > 0; ++i) {
    const int b = ReadOne(port);
    if (b < 0) break;
    LogRx(static_cast<uint8_t>(b));
  }
}

// Sends one byte and returns the reply after its echo, or ResultTimeout. Whatever came back
// after the echo counts as an answer: an ECU is there, though its reply may not be taken.
int ExchangeByte(LegacySession& s, uint8_t byte) {
  DropStaleInput(s.port);
  WriteDebugLine("Tx: " + HexByte(byte));
  if (s.port.Write(&byte, 1) != 1) return ResultTimeout;
  const int timeoutMs = s.Times().replyTimeoutMs;
  s.port.WaitForOutputSent(NowMs() + timeoutMs);
  if (s.link.StopRequested()) return ResultTimeout;
  // The echo, then the reply.
  const int waiting = s.port.WaitForInput(2, 0, NowMs() + timeoutMs);
  if (waiting <= 0 || s.link.StopRequested()) return ResultTimeout;
  const int echo = ReadOne(s.port);
  if (waiting < 2) return ResultTimeout;
  const int b = ReadOne(s.port);
  if (b < 0) return ResultTimeout;
  LogRx(static_cast<uint8_t>(b));
  s.link.CountAnswer();
  // The protocol has no checksum; an echo that is not the byte sent is caught at least.
  return echo == byte ? b : ResultTimeout;
}

// More bytes than one reply: junk before the answer, so the byte taken is no reply. Looked for
// within the pause that follows anyway; the next exchange drops them as stale.
bool MoreBytesFollow(LegacySession& s, int pauseMs) {
  const int gapMs = std::min(kExtraByteGapMs, pauseMs);
  return s.port.WaitForInput(1, gapMs, NowMs() + gapMs) != 0;
}

int Collect(LegacySession& s) {
  const int b = s.port.BytesWaiting() > 0 ? ReadOne(s.port) : -1;
  if (b < 0) return ResultTimeout;
  LogRx(static_cast<uint8_t>(b));
  s.link.CountAnswer();
  return b;
}

// One request; the client has its answer before the pause that follows it.
void ServeOne(LegacySession& s, const LinkRequest& request) {
  LinkAnswer answer;
  answer.result = request.collect ? Collect(s) : ExchangeByte(s, request.bytes[0]);
  const LinkConnection::Clock::time_point exchanged = LinkConnection::Clock::now();
  const LegacyTiming& t = s.Times();
  const int pauseMs = request.collect ? t.collectPauseMs : t.pauseAfterExchangeMs;
  if (!request.collect && answer.result != ResultTimeout && MoreBytesFollow(s, pauseMs)) {
    answer.result = ResultTimeout;
  }
  s.link.Answer(answer);
  s.link.SleepUntil(exchanged + std::chrono::milliseconds(pauseMs));
  s.link.ExchangeEnded();
}

void Serve(LegacySession& s) {
  LinkConnection& link = s.link;
  link.SetLinkState(1);
  ServeSchedule schedule;
  schedule.pollMs = s.Times().servePollMs;
  for (;;) {
    const LinkWork work = link.NextWork(schedule);
    if (work.kind == LinkWork::kStop) break;
    if (work.kind == LinkWork::kServe) ServeOne(s, work.request);
    // A pulled cable ends the link as a Disconnect does; clients see the loss before the stop.
    if (work.kind == LinkWork::kPortFailed || s.port.BytesWaiting() < 0) {
      link.MarkPortLost();
      break;
    }
  }
}

// Each byte logged; the wait before the next is what is left of its spacing.
bool SendWakeCode(LegacySession& s) {
  for (uint8_t b : kLegacyWakeCode) {
    const int64_t start = NowMs();
    if (s.port.Write(&b, 1) != 1) return false;
    WriteDebugLine("Tx: " + HexByte(b));
    if (!s.link.SleepUntil(start + s.Times().wakeCodeSpacingMs)) return false;
  }
  DiscardInput(s.port);  // the echoes
  return true;
}

// Status bar field 1 counts the seconds of the sync wait down, 10s first.
class Countdown {
 public:
  explicit Countdown(const LinkHooks& hooks) : hooks_(hooks) {}
  void Show(int64_t remainingMs) {
    const int seconds = static_cast<int>(remainingMs / kCountdownMsPerSecond);
    if (seconds == shown_) return;
    shown_ = seconds;
    if (hooks_.showCountdown) hooks_.showCountdown(seconds);
  }

 private:
  const LinkHooks& hooks_;
  int shown_ = -1;
};

// The ECU's 0x55 within the idle time of the sync wait; the time bytes other than 0x55 take to
// come does not count against it.
bool AwaitSync(LegacySession& s) {
  const LegacyTiming& t = s.Times();
  const int64_t giveUpAt = NowMs() + int64_t{t.syncIdleMs} * kSyncChatterFactor;
  Countdown countdown(s.config.hooks);
  int64_t remaining = t.syncIdleMs;
  bool first = true;
  for (;;) {
    countdown.Show(remaining);
    if (remaining <= 0 || s.link.StopRequested() || NowMs() >= giveUpAt) return false;
    if (s.port.BytesWaiting() <= 0) {
      // Until the countdown's next step, one poll at the least.
      const int64_t step = std::max<int64_t>(t.syncPollMs, remaining % kCountdownMsPerSecond);
      const int64_t before = NowMs();
      const int waiting = s.port.WaitForInput(1, 0, before + std::min(step, remaining));
      if (waiting < 0) return false;
      // Idle until the byte came, if one did: only the bytes themselves do not count.
      remaining -= NowMs() - before;
      continue;
    }
    const int b = ReadOne(s.port);
    if (b < 0) continue;
    if (first) s.link.SetConnectTime(NowMs());
    first = false;
    LogRx(static_cast<uint8_t>(b));
    if (b == kLegacySync) return true;
  }
}

// The five bytes after the sync; their values do not matter.
bool AwaitBytesAfterSync(LegacySession& s) {
  for (int got = 0; got < kBytesAfterSync;) {
    const int waiting = s.port.WaitForInput(1, 0, NowMs() + s.Times().afterSyncByteMs);
    if (waiting <= 0 || s.link.StopRequested()) return false;
    const int b = ReadOne(s.port);
    if (b < 0) continue;
    LogRx(static_cast<uint8_t>(b));
    ++got;
  }
  return true;
}

bool WakeOnSync(LegacySession& s) {
  const LinkHooks& hooks = s.config.hooks;
  if (hooks.showSyncPrompt) hooks.showSyncPrompt();
  const bool answered = AwaitSync(s) && AwaitBytesAfterSync(s);
  if (!answered || !s.link.SleepFor(s.Times().beforeWakeCodeMs)) return false;
  if (hooks.closeSyncPrompt) hooks.closeSyncPrompt(0);
  return SendWakeCode(s);
}

bool WakeDirect(LegacySession& s) {
  if (s.link.StopRequested()) return false;
  if (s.config.hooks.promptIgnition) s.config.hooks.promptIgnition();
  s.link.SetConnectTime(NowMs());
  return !s.link.StopRequested() && SendWakeCode(s);
}

bool OpenAt(LegacySession& s, int baud) {
  return s.port.Open(s.config.portName, baud, kLegacyQueueSize, kLegacyQueueSize);
}

LinkOutcome RunWakeNone(LegacySession& s) {
  if (!OpenAt(s, kLegacyBaud)) return LinkOutcome::PortNotOpened;
  if (s.profile.flushOnOpen) DiscardInput(s.port);
  if (!s.link.StopRequested()) {
    if (s.config.hooks.promptIgnition) s.config.hooks.promptIgnition();
    s.link.SetConnectTime(NowMs());
    Serve(s);
  }
  s.port.Close();
  return s.link.PortLost() ? LinkOutcome::PortLost : LinkOutcome::Ended;
}

// The wake-up at 1200 baud on an opening of its own, then the working speed on a new one.
LinkOutcome RunWithWakeUp(LegacySession& s) {
  const bool onSync = s.profile.wakeUp == LegacyWakeUp::WakeOnSync;
  bool opened = OpenAt(s, kLegacyWakeBaud);
  bool woken = false;
  if (opened) {
    if (s.profile.flushOnOpen) DiscardInput(s.port);
    woken = onSync ? WakeOnSync(s) : WakeDirect(s);
    if (s.port.BytesWaiting() < 0) s.link.MarkPortLost();
    s.port.Close();
  }
  bool served = false;
  if (woken && !s.link.StopRequested()) {
    opened = OpenAt(s, kLegacyBaud);
    if (opened) {
      Serve(s);
      served = true;
      s.port.Close();
    }
  }
  // Closes the prompt if the ECU never answered; the front end then disconnects. After a wake-up
  // the prompt was closed already, and a late close would end the user's next connection.
  if (onSync && !woken && s.config.hooks.closeSyncPrompt) s.config.hooks.closeSyncPrompt(1);
  if (s.link.PortLost()) return LinkOutcome::PortLost;
  if (!opened) return LinkOutcome::PortNotOpened;
  if (!woken && !s.link.StopRequested()) return LinkOutcome::NoWakeUp;
  return served || s.link.StopRequested() ? LinkOutcome::Ended : LinkOutcome::NoWakeUp;
}

}  // namespace

LinkOutcome RunLegacyLink(LinkConnection& link, SerialPort& port, const LegacyLinkProfile& profile,
                          const LegacyLinkConfig& config) {
  // A provisional origin for the log; each wake-up takes its own moment.
  link.SetConnectTime(NowMs());
  LegacySession session{link, port, profile, config};
  return profile.wakeUp == LegacyWakeUp::WakeNone ? RunWakeNone(session) : RunWithWakeUp(session);
}

}  // namespace korvex
