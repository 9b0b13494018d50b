#include "link/link_thread.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>

#include "base/shell.h"
#include "link/clock.h"
#include "link/debug_log.h"
#include "link/frame.h"
#include "link/link_wait.h"

namespace korvex {

namespace {

constexpr int kFiveBaudBitMs = 200;
constexpr int kFastInitLowMs = 25;
constexpr int kFastInitCycleMs = 50;
constexpr int kPauseBeforeWakeUpMs = 300;
constexpr int kAfterFastInitMs = 60;
constexpr int kBeforeComplementMs = 30;
constexpr int kComplementEchoMs = 200;  // the cable echoes at once; bounded for a dead line
constexpr int kAddressComplementMs = 100;
constexpr int kAfterFiveBaudMs = 100;
constexpr int kReturnToNormalPauseMs = 55;
// A K-line answer has no gaps this long, and an ECU takes no request sooner after its answer
// (P3min): the goodbye after a drained answer would be ignored.
constexpr int kDrainQuietMs = 55;
constexpr int kDrainLimitMs = 300;  // a chattering line does not hold up the goodbye
// Each goodbye frame: its answer's timeout and a little for the echo. A line that chatters or
// no longer echoes would otherwise keep the thread past the shell's wait for its end.
constexpr int kGoodbyeExchangeMs = 1200;
// Long waits sleep until this close to their deadline and spin the rest, so the edges keep
// the clock's precision without burning a core for seconds.
constexpr int64_t kSpinMarginMs = 3;

constexpr uint8_t kSync = 0x55;
constexpr uint8_t kStartCommunication = 0x81;
constexpr uint8_t kStopCommunication = 0x82;
constexpr uint8_t kReturnToNormal = 0x20;
constexpr uint8_t kTesterPresent = 0x3E;
constexpr uint8_t kTimingSource = 0x01;
constexpr std::array<uint8_t, 7> kAccessTimingParameters{0x83, 0x03, 0x00, 0xFF, 0x00, 0xFF, 0x00};
constexpr std::array<uint8_t, 2> kStartDiagnosticSession{0x10, 0x81};

bool WaitUntil(const LinkGlobals& g, int64_t deadline) {
  for (int64_t now = NowMs(); now < deadline; now = NowMs()) {
    if (Stopping(g)) return false;
    if (deadline - now > kSpinMarginMs) SleepMs(1);
  }
  return true;
}

// The first value of a new clock tick, so that a busy-waited pulse starts on an edge.
int64_t AlignToTick() {
  const int64_t previous = NowMs();
  int64_t now = previous;
  while (now == previous) now = NowMs();
  return now;
}

// Sends one service and reads its answer; the outcome only matters to the wake-up.
int Exchange(LinkSession& s, std::span<const uint8_t> service, uint8_t source, const StopFlag* stop,
             int64_t giveUpAtMs = 0) {
  DiscardInput(s.port);
  if (SendFrame(s.port, 2, service.data(), static_cast<int>(service.size()), source,
                s.profile.frameStyle, stop, giveUpAtMs) != 1) {
    return ResultSendFailed;
  }
  std::array<uint8_t, sizeof(LinkMailbox{}.response)> answer{};
  return ReceiveFrame(s.port, answer, service[0], source, kAnswerTimeoutMs, stop, giveUpAtMs);
}

int Exchange(LinkSession& s, uint8_t service, const StopFlag* stop, int64_t giveUpAtMs = 0) {
  return Exchange(s, std::span<const uint8_t>(&service, 1), TesterAddress, stop, giveUpAtMs);
}

// Without the raised priority a busy machine stretches the busy-waited pulse; the log says by
// how much, and why.
void LogWakeUp(const char* what, int64_t lowMs) {
  if (!DebugLogIsOpen()) return;
  std::string line = what;
  if (lowMs >= 0) line += " low " + std::to_string(lowMs) + " ms";
  line += ThisThreadPriorityRaised() ? ", priority raised" : ", priority normal";
  WriteDebugLine(line);
}

bool FastInit(LinkSession& s) {
  LinkGlobals& g = s.globals;
  const int64_t start = AlignToTick();
  if (s.profile.connectTime == ConnectTimeMoment::FiveBaudStart) g.connectTime = start;
  s.port.SetBreak(true);
  while (NowMs() < start + kFastInitLowMs) {
  }
  s.port.SetBreak(false);
  const int64_t released = NowMs();
  // The idle time after the pulse is kept even when the pulse itself came out too long.
  const int64_t idleUntil =
      std::max(start + kFastInitCycleMs, released + kFastInitCycleMs - kFastInitLowMs);
  while (NowMs() < idleUntil) {
  }
  DiscardInput(s.port);
  const bool woken = Exchange(s, kStartCommunication, &g.stopRequested) == 2;
  LogWakeUp("FastInit", released - start);
  SleepMs(kAfterFastInitMs);
  return woken;
}

// Holds each level of the address byte; returns false (line released) when stopped.
bool SendFiveBaudAddress(LinkSession& s, int64_t& start) {
  LinkGlobals& g = s.globals;
  const bool busy = s.profile.fiveBaudTiming == FiveBaudTiming::BusyWait;
  start = busy ? AlignToTick() : NowMs();
  if (s.profile.connectTime == ConnectTimeMoment::FiveBaudStart) g.connectTime = start;
  int64_t edge = start;
  for (const BreakStep& step : FiveBaudPattern(s.profile.fiveBaudAddress)) {
    s.port.SetBreak(step.on);
    edge += step.ms;
    if (!(busy ? WaitUntil(g, edge) : SleepUnlessStopped(g, step.ms))) {
      s.port.SetBreak(false);
      return false;
    }
  }
  return true;
}

int ReadWaitingUntilSync(SerialPort& port) {
  int last = -1;
  uint8_t b = 0;
  for (int i = 0; i < 4096 && last != kSync && port.BytesWaiting() > 0; ++i) {
    if (port.Read(&b, 1) == 1) last = b;
  }
  return last;
}

bool AwaitSync(LinkSession& s, int64_t start) {
  const LinkProfile& p = s.profile;
  switch (p.syncRule) {
    case SyncRule::WaitingOnly:
      return ReadWaitingUntilSync(s.port) == kSync;
    case SyncRule::WaitingThenRead:
      // The sync byte may already be waiting, or follow within the read's timeout.
      return ReadWaitingUntilSync(s.port) == kSync ||
             ReadByteWithTimeout(s.port, p.syncTimeoutMs, &s.globals.stopRequested) == kSync;
    case SyncRule::ReadUntilLogged:
      for (;;) {
        const int64_t left = start + p.syncTimeoutMs - NowMs();
        if (left <= 0) return false;
        const int b = ReadByteWithTimeout(s.port, static_cast<int>(left), &s.globals.stopRequested);
        if (b < 0) return false;
        char hex[12];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(b & 0xFF));
        WriteDebugLine(std::string("SlowInit RxD: ") + hex);
        if (b == kSync) return true;
      }
  }
  return false;
}

bool FiveBaudInit(LinkSession& s) {
  LinkGlobals& g = s.globals;
  const StopFlag* stop = &g.stopRequested;
  int64_t start = 0;
  LogWakeUp("SlowInit", -1);
  if (!SendFiveBaudAddress(s, start) || !AwaitSync(s, start)) return false;
  const int key1 = ReadByteWithTimeout(s.port, s.profile.keyByteTimeoutMs, stop);
  if (key1 < 0) return false;
  const int key2 = ReadByteWithTimeout(s.port, s.profile.keyByteTimeoutMs, stop);
  if (key2 < 0 || !SleepUnlessStopped(g, kBeforeComplementMs)) return false;
  const uint8_t complement = static_cast<uint8_t>(~key2);
  if (s.port.Write(&complement, 1) != 1) return false;
  if (ReadByteWithTimeout(s.port, kComplementEchoMs, stop) < 0) return false;
  const bool woken = ReadByteWithTimeout(s.port, kAddressComplementMs, stop) >= 0;
  SleepMs(kAfterFiveBaudMs);
  return woken;
}

void TimingAndSession(LinkSession& s) {
  const StopFlag* stop = &s.globals.stopRequested;
  Exchange(s, kAccessTimingParameters, kTimingSource, stop);
  Exchange(s, kStartDiagnosticSession, TesterAddress, stop);
}

// An exchange cut short by the stop may still have answer bytes on the way; left in the input
// they would pass for the echo of the goodbye.
void DrainInput(SerialPort& port) {
  const int64_t deadline = NowMs() + kDrainLimitMs;
  int64_t quietSince = NowMs();
  while (NowMs() < deadline && NowMs() - quietSince < kDrainQuietMs) {
    if (port.BytesWaiting() > 0) {
      DiscardInput(port);
      quietSince = NowMs();
    } else {
      SleepMs(1);
    }
  }
}

// After a stop the ECU is still told goodbye; its answers are read only to clear the line.
void StopSequence(LinkSession& s) {
  DrainInput(s.port);
  if (s.profile.stopWithReturnToNormal) {
    Exchange(s, kReturnToNormal, nullptr, NowMs() + kGoodbyeExchangeMs);
    SleepMs(kReturnToNormalPauseMs);
  }
  Exchange(s, kStopCommunication, nullptr, NowMs() + kGoodbyeExchangeMs);
}

// An OS error on the port (device gone, I/O error) ends the link as a Disconnect does; the
// clients see the lost port before they see the stop.
bool PortStillThere(LinkSession& s) {
  if (s.port.BytesWaiting() >= 0) return true;
  s.globals.portLost = 1;
  s.globals.stopRequested = 1;
  return false;
}

// requestLength as seen without waiting for the lock; a lock held by a client means a request
// is being posted.
int32_t PeekRequestLength(LinkGlobals& g) {
  std::unique_lock<std::mutex> lock(g.mailboxLock, std::try_to_lock);
  return lock.owns_lock() ? g.mailbox.requestLength : 1;
}

void RunSession(LinkSession& s, const LinkConfig& config) {
  LinkGlobals& g = s.globals;
  const LinkProfile& p = s.profile;
  DiscardInput(s.port);
  if (Stopping(g)) return;  // disconnected before the user was even asked
  if (config.promptIgnition) config.promptIgnition();
  if (p.connectTime == ConnectTimeMoment::BeforePause) g.connectTime = NowMs();
  if (!SleepUnlessStopped(g, kPauseBeforeWakeUpMs)) return;
  if (p.connectTime == ConnectTimeMoment::AfterPause) g.connectTime = NowMs();

  const bool slow = p.wakeUp == WakeUpChoice::FiveBaudAlways || config.slowInit == 1;
  if (!(slow ? FiveBaudInit(s) : FastInit(s))) return;

  if (!Stopping(g)) {
    if (p.timingAndSession) TimingAndSession(s);
    g.linkState = 1;
    s.lastActivity = NowMs();
    while (!Stopping(g)) {
      ServeMailbox(s);
      SleepMs(kMailboxPollMs);
      KeepAlive(s);
      if (!PortStillThere(s)) break;
    }
  }
  if (!g.portLost) StopSequence(s);
}

}  // namespace

std::vector<BreakStep> FiveBaudPattern(uint8_t address) {
  std::vector<BreakStep> steps{{true, kFiveBaudBitMs}};
  for (int bit = 0; bit < 8; ++bit) {
    const bool on = ((address >> bit) & 1) == 0;
    if (steps.back().on == on) {
      steps.back().ms += kFiveBaudBitMs;
    } else {
      steps.push_back({on, kFiveBaudBitMs});
    }
  }
  if (steps.back().on) {
    steps.push_back({false, kFiveBaudBitMs});
  } else {
    steps.back().ms += kFiveBaudBitMs;
  }
  return steps;
}

void ServeMailbox(LinkSession& s) {
  LinkGlobals& g = s.globals;
  std::unique_lock<std::mutex> lock(g.mailboxLock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  LinkMailbox& mb = g.mailbox;
  if (mb.requestLength <= 0) return;
  if (mb.headerMode < 0) mb.headerMode = 2;
  int result = ResultSendFailed;
  // A late answer to an earlier request would otherwise pass for this one's.
  DiscardInput(s.port);
  if (mb.requestLength <= static_cast<int32_t>(sizeof mb.request) &&
      SendFrame(s.port, mb.headerMode, mb.request, mb.requestLength, TesterAddress,
                s.profile.frameStyle, &g.stopRequested) == 1) {
    result = ReceiveFrame(s.port, mb.response, mb.request[0], TesterAddress, kAnswerTimeoutMs,
                          &g.stopRequested);
  }
  if (result != ResultTimeout && result != ResultSendFailed) ++g.answers;
  PortStillThere(s);
  mb.result = result;
  mb.headerMode = -1;
  mb.requestLength = 0;
  s.lastActivity = NowMs();
}

void KeepAlive(LinkSession& s) {
  LinkGlobals& g = s.globals;
  if (NowMs() - s.lastActivity <= kKeepAliveIdleMs) return;
  switch (s.profile.keepAlive) {
    case KeepAliveRule::IdleAndMailboxIdle:
      if (PeekRequestLength(g) > 0) return;
      break;
    case KeepAliveRule::IdleOnly:
      break;
    case KeepAliveRule::IdleThenMailboxUnderLock: {
      std::lock_guard<std::mutex> lock(g.mailboxLock);
      if (g.mailbox.requestLength > 0) return;
      Exchange(s, kTesterPresent, &g.stopRequested);
      s.lastActivity = NowMs();
      return;
    }
  }
  std::lock_guard<std::mutex> lock(g.mailboxLock);
  Exchange(s, kTesterPresent, &g.stopRequested);
  s.lastActivity = NowMs();
}

void RunLinkThread(const LinkProfile& profile, const LinkConfig& config) {
  LinkGlobals& g = TheLink();
  // A provisional origin for the lines the port writes while opening; each model takes its
  // own moment below.
  g.connectTime = NowMs();
  std::unique_ptr<SerialPort> port = CreateSerialPort(config.portName);
  if (port && port->Open(config.portName, kLinkBaud, kLinkQueueSize, kLinkQueueSize)) {
    LinkSession session{*port, profile, g};
    RunSession(session, config);
    PortStillThere(session);  // also when it failed during the wake-up
    port->Close();
  }
  g.linkState = 0;
  // Nothing else would end the connection: the window or terminal learns it from Disconnect.
  if (g.portLost) TheShell().Disconnect(false, true);
}

}  // namespace korvex
