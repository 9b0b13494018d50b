#include "link/link_thread.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>

#include "base/clock.h"
#include "base/hex.h"
#include "link/debug_log.h"
#include "link/frame.h"

namespace korvex {

namespace {

constexpr int kDrainLimitMs = 300;  // a chattering line does not hold up the goodbye
// Each goodbye frame: its answer's timeout and a little for the echo. A line that chatters or
// no longer echoes would otherwise keep the thread past the front end's wait for its end.
constexpr int kGoodbyeExchangeMs = 1200;

constexpr uint8_t kSync = 0x55;
constexpr uint8_t kStartCommunication = 0x81;
constexpr uint8_t kStopCommunication = 0x82;
constexpr uint8_t kReturnToNormal = 0x20;
constexpr uint8_t kTesterPresent = 0x3E;
constexpr uint8_t kTimingSource = 0x01;
constexpr std::array<uint8_t, 7> kAccessTimingParameters{0x83, 0x03, 0x00, 0xFF, 0x00, 0xFF, 0x00};
constexpr std::array<uint8_t, 2> kStartDiagnosticSession{0x10, 0x81};

// The state of one KWP2000 connection on its link thread.
struct KwpSession {
  LinkConnection& link;
  SerialPort& port;
  const LinkProfile& profile;

  const LinkTiming& Times() const { return profile.timing; }
  FrameStyle Style() const { return {profile.txLog, profile.timing.p4InterByteMs}; }
  const StopFlag* Stop() const { return &link.StopFlag(); }
};

// The first value of a new clock tick, so that a timed pulse starts on an edge.
int64_t AlignToTick() {
  const int64_t previous = NowMs();
  int64_t now = previous;
  while (now == previous) now = NowMs();
  return now;
}

// Sends one service and reads its answer; the outcome only matters to the wake-up.
int Exchange(KwpSession& s, std::span<const uint8_t> service, uint8_t source, const StopFlag* stop,
             int64_t giveUpAtMs = 0) {
  DiscardInput(s.port);
  if (SendFrame(s.port, 2, service.data(), static_cast<int>(service.size()), source, s.Style(),
                stop, giveUpAtMs) != 1) {
    return ResultSendFailed;
  }
  std::array<uint8_t, kResponseSize> answer{};
  return ReceiveFrame(s.port, answer, service[0], source, s.Times().p2AnswerMs, stop, giveUpAtMs);
}

int Exchange(KwpSession& s, uint8_t service, const StopFlag* stop, int64_t giveUpAtMs = 0) {
  return Exchange(s, std::span<const uint8_t>(&service, 1), TesterAddress, stop, giveUpAtMs);
}

// Without the raised priority a busy machine may stretch the pulse; the log says by how much,
// and why.
void LogWakeUp(const char* what, int64_t lowMs) {
  if (!DebugLogIsOpen()) return;
  std::string line = what;
  if (lowMs >= 0) line += " low " + std::to_string(lowMs) + " ms";
  line += ThisThreadPriorityRaised() ? ", priority raised" : ", priority normal";
  WriteDebugLine(line);
}

bool FastInit(KwpSession& s) {
  const LinkTiming& t = s.Times();
  const int64_t start = AlignToTick();
  if (s.profile.connectTime == ConnectTimeMoment::FiveBaudStart) s.link.SetConnectTime(start);
  s.port.SetBreak(true);
  const bool held = s.link.HoldUntil(start + t.fastInitLowMs);
  s.port.SetBreak(false);
  if (!held) return false;
  const int64_t released = NowMs();
  // The idle time after the pulse is kept even when the pulse itself came out too long.
  const int64_t idleUntil =
      std::max(start + t.fastInitCycleMs, released + t.fastInitCycleMs - t.fastInitLowMs);
  if (!s.link.HoldUntil(idleUntil)) return false;
  DiscardInput(s.port);
  const bool woken = Exchange(s, kStartCommunication, s.Stop()) == 2;
  LogWakeUp("FastInit", released - start);
  s.link.SleepFor(t.afterFastInitMs);
  return woken;
}

// Holds each level of the address byte; returns false (line released) when stopped.
bool SendFiveBaudAddress(KwpSession& s, int64_t& start) {
  const bool busy = s.profile.fiveBaudTiming == FiveBaudTiming::BusyWait;
  start = busy ? AlignToTick() : NowMs();
  if (s.profile.connectTime == ConnectTimeMoment::FiveBaudStart) s.link.SetConnectTime(start);
  int64_t edge = start;
  for (const BreakStep& step :
       FiveBaudPattern(s.profile.fiveBaudAddress, s.Times().fiveBaudBitMs)) {
    s.port.SetBreak(step.on);
    // Busy: edges at fixed offsets from the start; sleeps: each level for its own length.
    edge = (busy ? edge : NowMs()) + step.ms;
    if (!(busy ? s.link.HoldUntil(edge) : s.link.SleepUntil(edge))) {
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

bool AwaitSync(KwpSession& s, int64_t start) {
  const LinkProfile& p = s.profile;
  switch (p.syncRule) {
    case SyncRule::WaitingOnly:
      return ReadWaitingUntilSync(s.port) == kSync;
    case SyncRule::WaitingThenRead:
      // The sync byte may already be waiting, or follow within the read's timeout.
      return ReadWaitingUntilSync(s.port) == kSync ||
             ReadByteWithTimeout(s.port, p.timing.w1SyncMs, s.Stop()) == kSync;
    case SyncRule::ReadUntilLogged:
      for (;;) {
        const int64_t left = start + p.timing.w1SyncMs - NowMs();
        if (left <= 0) return false;
        const int b = ReadByteWithTimeout(s.port, static_cast<int>(left), s.Stop());
        if (b < 0) return false;
        WriteDebugLine("SlowInit RxD: " + HexDigits(static_cast<uint32_t>(b & 0xFF), 1));
        if (b == kSync) return true;
      }
  }
  return false;
}

bool FiveBaudInit(KwpSession& s) {
  const LinkTiming& t = s.Times();
  int64_t start = 0;
  LogWakeUp("SlowInit", -1);
  if (!SendFiveBaudAddress(s, start) || !AwaitSync(s, start)) return false;
  const int key1 = ReadByteWithTimeout(s.port, t.w2w3KeyByteMs, s.Stop());
  if (key1 < 0) return false;
  const int key2 = ReadByteWithTimeout(s.port, t.w2w3KeyByteMs, s.Stop());
  if (key2 < 0 || !s.link.SleepFor(t.w4ComplementMs)) return false;
  const uint8_t complement = static_cast<uint8_t>(~key2);
  if (s.port.Write(&complement, 1) != 1) return false;
  if (ReadByteWithTimeout(s.port, t.complementEchoMs, s.Stop()) < 0) return false;
  const bool woken = ReadByteWithTimeout(s.port, t.addressComplementMs, s.Stop()) >= 0;
  s.link.SleepFor(t.afterFiveBaudMs);
  return woken;
}

// True when the ECU agreed to the timing asked for.
bool TimingAndSession(KwpSession& s) {
  const bool agreed = Exchange(s, kAccessTimingParameters, kTimingSource, s.Stop()) >= 0;
  Exchange(s, kStartDiagnosticSession, TesterAddress, s.Stop());
  return agreed;
}

// Said once per connection, so that a log sent in tells how the requests were timed.
void LogServeMode(const ServeSchedule& s, bool fast) {
  if (!DebugLogIsOpen()) return;
  if (fast) {
    WriteDebugLine("Link: fast, P3min " + std::to_string(RequestedP3MinMs()) + " ms agreed, " +
                   std::to_string(s.minPauseMs) + " ms after each answer");
  } else {
    WriteDebugLine("Link: standard, " + std::to_string(s.pollMs) + " ms after each answer");
  }
}

// An exchange cut short by the stop may still have answer bytes on the way; left in the input
// they would pass for the echo of the goodbye. A K-line answer has no gap as long as P3min, and
// an ECU takes no request sooner after its answer.
void DrainInput(KwpSession& s) {
  const int64_t deadline = NowMs() + kDrainLimitMs;
  for (;;) {
    DiscardInput(s.port);
    if (NowMs() >= deadline) return;
    if (s.port.WaitForInput(1, s.Times().p3PickUpMs, deadline) <= 0) return;
  }
}

// After a stop the ECU is still told goodbye; its answers are read only to clear the line.
void StopSequence(KwpSession& s) {
  s.port.ClearInterrupt();
  DrainInput(s);
  if (s.profile.stopWithReturnToNormal) {
    Exchange(s, kReturnToNormal, nullptr, NowMs() + kGoodbyeExchangeMs);
    SleepMs(s.Times().returnToNormalPauseMs);
  }
  Exchange(s, kStopCommunication, nullptr, NowMs() + kGoodbyeExchangeMs);
}

// An OS error on the port (device gone, I/O error) ends the link as a Disconnect does; the
// clients see the lost port before they see the stop.
bool PortStillThere(KwpSession& s) {
  if (s.port.BytesWaiting() >= 0) return true;
  s.link.MarkPortLost();
  return false;
}

void Serve(KwpSession& s, const LinkRequest& request) {
  LinkAnswer answer;
  answer.result = ResultSendFailed;
  const int headerMode = request.headerMode < 0 ? 2 : request.headerMode;
  // A late answer to an earlier request would otherwise pass for this one's.
  DiscardInput(s.port);
  if (request.length >= 1 && request.length <= kRequestCapacity &&
      SendFrame(s.port, headerMode, request.bytes.data(), request.length, TesterAddress, s.Style(),
                s.Stop()) == 1) {
    answer.result = ReceiveFrame(s.port, answer.response, request.bytes[0], TesterAddress,
                                 s.Times().p2AnswerMs, s.Stop());
  }
  if (answer.result != ResultTimeout && answer.result != ResultSendFailed) s.link.CountAnswer();
  PortStillThere(s);
  s.link.Answer(answer);
}

void KeepAlive(KwpSession& s) {
  Exchange(s, kTesterPresent, s.Stop());
  s.link.ExchangeEnded();
}

LinkOutcome RunSession(KwpSession& s, const LinkConfig& config) {
  LinkConnection& link = s.link;
  const LinkProfile& p = s.profile;
  DiscardInput(s.port);
  if (link.StopRequested()) return LinkOutcome::Ended;  // disconnected before the user was asked
  if (config.hooks.promptIgnition) config.hooks.promptIgnition();
  if (p.connectTime == ConnectTimeMoment::BeforePause) link.SetConnectTime(NowMs());
  if (!link.SleepFor(p.timing.w5IdleMs)) return LinkOutcome::Ended;
  if (p.connectTime == ConnectTimeMoment::AfterPause) link.SetConnectTime(NowMs());

  const bool slow = p.wakeUp == WakeUpChoice::FiveBaudAlways || config.slowInit == 1;
  if (!(slow ? FiveBaudInit(s) : FastInit(s))) {
    return link.StopRequested() ? LinkOutcome::Ended : LinkOutcome::NoWakeUp;
  }

  if (!link.StopRequested()) {
    const bool agreed = p.timingAndSession && TimingAndSession(s);
    const bool fast = config.fastLink && agreed;
    const ServeSchedule schedule = KwpServeSchedule(p, fast);
    LogServeMode(schedule, fast);
    link.SetFastLink(fast);
    link.SetLinkState(1);
    for (;;) {
      const LinkWork work = link.NextWork(schedule);
      if (work.kind == LinkWork::kStop) break;
      if (work.kind == LinkWork::kPortFailed) {
        PortStillThere(s);
        break;
      }
      if (work.kind == LinkWork::kServe) {
        Serve(s, work.request);
      } else {
        KeepAlive(s);
      }
      if (!PortStillThere(s)) break;
    }
  }
  if (!link.PortLost()) StopSequence(s);
  return LinkOutcome::Ended;
}

}  // namespace

std::vector<BreakStep> FiveBaudPattern(uint8_t address, int bitMs) {
  std::vector<BreakStep> steps{{true, bitMs}};
  for (int bit = 0; bit < 8; ++bit) {
    const bool on = ((address >> bit) & 1) == 0;
    if (steps.back().on == on) {
      steps.back().ms += bitMs;
    } else {
      steps.push_back({on, bitMs});
    }
  }
  if (steps.back().on) {
    steps.push_back({false, bitMs});
  } else {
    steps.back().ms += bitMs;
  }
  return steps;
}

int RequestedP3MinMs() {
  return kAccessTimingParameters[4] / 2;  // in units of 0.5 ms
}

ServeSchedule KwpServeSchedule(const LinkProfile& profile, bool fast) {
  ServeSchedule schedule;
  schedule.pollMs = fast ? 0 : profile.timing.p3PickUpMs;
  schedule.minPauseMs = fast ? std::max(profile.timing.fastMinPauseMs, RequestedP3MinMs()) : 0;
  schedule.keepAliveIdleMs = profile.timing.keepAliveIdleMs;
  // Only this rule sends the keep-alive whatever the mailbox holds.
  schedule.requestBeforeKeepAlive = profile.keepAlive != KeepAliveRule::IdleOnly;
  return schedule;
}

LinkOutcome RunKwpLink(LinkConnection& link, SerialPort& port, const LinkProfile& profile,
                       const LinkConfig& config) {
  // A provisional origin for the lines the port writes while opening; each model takes its own
  // moment later.
  link.SetConnectTime(NowMs());
  if (!port.Open(config.portName, kLinkBaud, kLinkQueueSize, kLinkQueueSize)) {
    return LinkOutcome::PortNotOpened;
  }
  KwpSession session{link, port, profile};
  LinkOutcome outcome = RunSession(session, config);
  if (!PortStillThere(session)) outcome = LinkOutcome::PortLost;  // also during the wake-up
  port.Close();
  return outcome;
}

}  // namespace korvex
