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
// The whole goodbye, however many frames it has: a line that chatters, no longer echoes or no
// longer answers would otherwise keep the thread past the front end's wait for its end (the
// Disconnect's 2 s). StopCommunication keeps the last part of it for its echo and answer.
constexpr int kGoodbyeMs = 1500;
constexpr int kGoodbyeStopShareMs = 500;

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
             int64_t giveUpAtMs = 0, FrameEcho* echo = nullptr) {
  DiscardInput(s.port);
  if (SendFrame(s.port, 2, service.data(), static_cast<int>(service.size()), source, s.Style(),
                stop, giveUpAtMs, echo) != 1) {
    return ResultSendFailed;
  }
  std::array<uint8_t, kResponseSize> answer{};
  return ReceiveFrame(s.port, answer, service[0], source, s.Times().p2AnswerMs, stop, giveUpAtMs);
}

int Exchange(KwpSession& s, uint8_t service, const StopFlag* stop, int64_t giveUpAtMs = 0,
             FrameEcho* echo = nullptr) {
  return Exchange(s, std::span<const uint8_t>(&service, 1), TesterAddress, stop, giveUpAtMs, echo);
}

// Without the raised priority a busy machine may stretch the pulse; the log says by how much,
// and why.
void LogWakeUp(const std::string& what, int64_t lowMs) {
  if (!DebugLogIsOpen()) return;
  std::string line = what;
  if (lowMs >= 0) line += " low " + std::to_string(lowMs) + " ms";
  line += ThisThreadPriorityRaised() ? ", priority raised" : ", priority normal";
  WriteDebugLine(line);
}

// How a wake-up ended. A cable whose own bytes do not come back as sent has no line behind it
// (no power on its line driver, a broken wire): the user must look at the cable, not the ECU.
struct WakeUp {
  bool woken = false;
  bool echoMissing = false;
};

// A driver that fakes the break holds the line low for about 190 to 235 ms, whatever it was
// asked; a thread at normal priority on a busy machine stretches the 25 ms by tens of ms.
constexpr int kFakedBreakMs = 150;
// The low of a faked break, held by the UART: 0x00 at this rate is a start bit and eight zero
// bits, 25 ms, and its stop bit.
constexpr int kZeroByteLowBaud = 360;
// An ECU may take a low it did not understand for the start bit of a 5-baud address and listen
// for the rest of that byte: a new wake-up comes after it, and after the idle time W5.
constexpr int kFiveBaudByteBits = 10;

// What is waiting after the pulse (the wake-up drops it there): the break read back as 0x00.
bool TakeBreakEcho(SerialPort& port) {
  bool zero = false;
  uint8_t b = 0;
  for (int i = 0; i < 4096 && port.BytesWaiting() > 0; ++i) {
    if (port.Read(&b, 1) != 1) break;
    zero = zero || b == 0x00;
  }
  return zero;
}

// StartCommunication after the pulse: woken only by exactly two key bytes.
WakeUp StartCommunication(KwpSession& s) {
  FrameEcho echo;
  WakeUp w;
  w.woken = Exchange(s, kStartCommunication, s.Stop(), 0, &echo) == 2;
  w.echoMissing = !echo.same;
  return w;
}

enum class BreakLow { Held, TooLong, NotReadBack };

// The break's low as the echo shows it: a UART reads a held break as 0x00 as soon as the line
// has been low for a byte, and a faked one only when its 0x00 has been sent, or never.
BreakLow JudgeBreak(int64_t lowMs, bool readBack) {
  if (lowMs >= kFakedBreakMs) return BreakLow::TooLong;
  return readBack ? BreakLow::Held : BreakLow::NotReadBack;
}

// The low by the break, held by this thread; false when stopped.
bool PulseByBreak(KwpSession& s, int64_t start, int64_t& released) {
  const LinkTiming& t = s.Times();
  s.port.SetBreak(true);
  const bool held = s.link.HoldUntil(start + t.fastInitLowMs);
  s.port.SetBreak(false);
  if (!held) return false;
  released = NowMs();
  // The idle time after the pulse is kept even when the pulse itself came out too long.
  const int64_t idleUntil =
      std::max(start + t.fastInitCycleMs, released + t.fastInitCycleMs - t.fastInitLowMs);
  return s.link.HoldUntil(idleUntil);
}

// The low by 0x00 at 360 baud, for an adapter whose break is of no use; false when stopped or
// the rate cannot be set.
bool PulseByZeroByte(KwpSession& s, int64_t start) {
  if (!s.port.SetBaudRate(kZeroByteLowBaud)) return false;
  const uint8_t zero = 0x00;
  const bool written = s.port.Write(&zero, 1) == 1;
  const bool held = written && s.link.HoldUntil(start + s.Times().fastInitCycleMs);
  // The byte is long out by then: a rate changed under it would cut it short.
  return s.port.SetBaudRate(kLinkBaud) && held;
}

std::string BreakLowText(BreakLow low, int64_t lowMs) {
  if (low == BreakLow::TooLong) {
    return "FastInit: the break held the line " + std::to_string(lowMs) + " ms";
  }
  return "FastInit: the break was not read back";
}

WakeUp FastInit(KwpSession& s) {
  const LinkTiming& t = s.Times();
  const int64_t start = AlignToTick();
  if (s.profile.connectTime == ConnectTimeMoment::FiveBaudStart) s.link.SetConnectTime(start);
  int64_t released = start;
  if (!PulseByBreak(s, start, released)) return {};
  const BreakLow low = JudgeBreak(released - start, TakeBreakEcho(s.port));
  WakeUp w;
  if (low != BreakLow::TooLong) {
    // A break that was not read back may still have been on the line (a driver that does not
    // report it): the ECU is asked as usual first.
    w = StartCommunication(s);
    LogWakeUp("FastInit", released - start);
    if (w.woken || w.echoMissing || low == BreakLow::Held || s.link.StopRequested()) {
      s.link.SleepFor(t.afterFastInitMs);
      return w;
    }
  }
  WriteDebugLine(BreakLowText(low, released - start) + ", so the low goes as 0x00 at " +
                 std::to_string(kZeroByteLowBaud) + " baud");
  const int64_t quietUntil =
      std::max(start + int64_t{kFiveBaudByteBits} * t.fiveBaudBitMs, NowMs()) + t.w5IdleMs;
  if (!s.link.SleepUntil(quietUntil)) return {};
  const int64_t again = AlignToTick();
  if (!PulseByZeroByte(s, again)) return {};
  DiscardInput(s.port);
  w = StartCommunication(s);
  LogWakeUp("FastInit by 0x00 at " + std::to_string(kZeroByteLowBaud) + " baud,", t.fastInitLowMs);
  s.link.SleepFor(t.afterFastInitMs);
  return w;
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

// The last byte read while looking for the sync, -1 when none was waiting.
int ReadWaitingUntilSync(SerialPort& port) {
  int last = -1;
  uint8_t b = 0;
  for (int i = 0; i < 4096 && last != kSync && port.BytesWaiting() > 0; ++i) {
    if (port.Read(&b, 1) == 1) last = b;
  }
  return last;
}

// What the wait for the sync byte found: the sync, other bytes (the breaks of the address read
// back, noise), or nothing at all.
enum class SyncSeen { Sync, OtherBytes, Nothing };

SyncSeen Seen(int last, bool before) {
  if (last == kSync) return SyncSeen::Sync;
  return last >= 0 || before ? SyncSeen::OtherBytes : SyncSeen::Nothing;
}

SyncSeen AwaitSync(KwpSession& s, int64_t start) {
  const LinkProfile& p = s.profile;
  switch (p.syncRule) {
    case SyncRule::WaitingOnly:
      return Seen(ReadWaitingUntilSync(s.port), false);
    case SyncRule::WaitingThenRead: {
      // The sync byte may already be waiting, or follow within the read's timeout.
      const int waiting = ReadWaitingUntilSync(s.port);
      if (waiting == kSync) return SyncSeen::Sync;
      return Seen(ReadByteWithTimeout(s.port, p.timing.w1SyncMs, s.Stop()), waiting >= 0);
    }
    case SyncRule::ReadUntilLogged: {
      bool any = false;
      for (;;) {
        const int64_t left = start + p.timing.w1SyncMs - NowMs();
        if (left <= 0) return Seen(-1, any);
        const int b = ReadByteWithTimeout(s.port, static_cast<int>(left), s.Stop());
        if (b < 0) return Seen(-1, any);
        WriteDebugLine("SlowInit RxD: " + HexDigits(static_cast<uint32_t>(b & 0xFF), 1));
        if (b == kSync) return SyncSeen::Sync;
        any = true;
      }
    }
  }
  return SyncSeen::Nothing;
}

WakeUp FiveBaudInit(KwpSession& s) {
  const LinkTiming& t = s.Times();
  int64_t start = 0;
  LogWakeUp("SlowInit", -1);
  if (!SendFiveBaudAddress(s, start)) return {};
  // A working cable reads the address's breaks back as 0x00 bytes.
  const SyncSeen sync = AwaitSync(s, start);
  if (sync != SyncSeen::Sync) return {false, sync == SyncSeen::Nothing};
  const int key1 = ReadByteWithTimeout(s.port, t.w2w3KeyByteMs, s.Stop());
  if (key1 < 0) return {};
  const int key2 = ReadByteWithTimeout(s.port, t.w2w3KeyByteMs, s.Stop());
  if (key2 < 0 || !s.link.SleepFor(t.w4ComplementMs)) return {};
  const uint8_t complement = static_cast<uint8_t>(~key2);
  if (s.port.Write(&complement, 1) != 1) return {};
  const int echo = ReadByteWithTimeout(s.port, t.complementEchoMs, s.Stop());
  if (echo < 0) return {false, true};
  const bool woken = ReadByteWithTimeout(s.port, t.addressComplementMs, s.Stop()) >= 0;
  s.link.SleepFor(t.afterFiveBaudMs);
  // Not examined for the wake-up: a stray byte before the echo is read as the echo.
  return {woken, !woken && echo != complement};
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
  const int64_t end = NowMs() + kGoodbyeMs;
  if (s.profile.stopWithReturnToNormal) {
    Exchange(s, kReturnToNormal, nullptr, end - kGoodbyeStopShareMs);
    SleepMs(s.Times().returnToNormalPauseMs);
  }
  Exchange(s, kStopCommunication, nullptr, end);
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
  const WakeUp wakeUp = slow ? FiveBaudInit(s) : FastInit(s);
  if (!wakeUp.woken) {
    if (link.StopRequested()) return LinkOutcome::Ended;
    return wakeUp.echoMissing ? LinkOutcome::NoEcho : LinkOutcome::NoWakeUp;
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
