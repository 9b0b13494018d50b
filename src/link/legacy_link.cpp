#include "link/legacy_link.h"

#include <memory>
#include <vector>

#include "base/language.h"
#include "base/shell.h"
#include "link/clock.h"
#include "link/debug_log.h"
#include "link/frame.h"
#include "link/link_wait.h"

namespace korvex {

namespace {

constexpr int kCountdownPollsPerSecond = 100;
// Bytes of a line that never falls silent must not keep the sync wait past this many times
// its nominal length; a real line leaves idle polls between its bytes.
constexpr int kSyncChatterFactor = 2;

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

// Waits until the byte written has left, within the reply's allowance.
void AwaitOutputSent(LegacySession& s) {
  for (int poll = 0; poll < s.profile.replyTimeoutPolls && !Stopping(s.globals); ++poll) {
    if (s.port.OutputPending() <= 0) return;
    SleepMs(1);
  }
}

void ResetMailboxForServing(LinkGlobals& g) {
  std::lock_guard<std::mutex> lock(g.mailboxLock);
  g.mailbox.result = ResultTimeout;
  g.mailbox.requestLength = kRequestIdle;
}

void Serve(LegacySession& s) {
  LinkGlobals& g = s.globals;
  ResetMailboxForServing(g);
  g.linkState = 1;
  while (!Stopping(g)) {
    ServeLegacyMailbox(s);
    SleepMs(kLegacyServePollMs);
    // A pulled cable ends the link as a Disconnect does; clients see the loss before the stop.
    if (s.port.BytesWaiting() < 0) {
      g.portLost = 1;
      g.stopRequested = 1;
    }
  }
}

// Each byte logged; the wait before the next is what is left of its 105 ms.
bool SendWakeCode(LegacySession& s) {
  for (uint8_t b : kLegacyWakeCode) {
    const int64_t start = NowMs();
    if (s.port.Write(&b, 1) != 1) return false;
    WriteDebugLine("Tx: " + HexByte(b));
    if (!SleepUnlessStopped(s.globals, kWakeCodeSpacingMs - (NowMs() - start))) return false;
  }
  DiscardInput(s.port);  // the echoes
  return true;
}

// Status bar field 1 counts the seconds of the sync wait down, 10s first.
class Countdown {
 public:
  void Show(int remainingPolls) {
    const int seconds = remainingPolls / kCountdownPollsPerSecond;
    if (seconds == shown_) return;
    shown_ = seconds;
    TheShell().SetStatusField(1, std::to_string(seconds) + "s");
  }

 private:
  int shown_ = -1;
};

// The ECU's 0x55 within kSyncIdlePolls idle polls; other bytes do not count against them.
bool AwaitSync(LegacySession& s) {
  LinkGlobals& g = s.globals;
  const int64_t giveUpAt = NowMs() + int64_t{kSyncIdlePolls} * kSyncPollMs * kSyncChatterFactor;
  Countdown countdown;
  bool first = true;
  for (int remaining = kSyncIdlePolls;;) {
    countdown.Show(remaining);
    if (remaining <= 0 || Stopping(g) || NowMs() >= giveUpAt) return false;
    const int waiting = s.port.BytesWaiting();
    if (waiting < 0) return false;
    if (waiting == 0) {
      SleepMs(kSyncPollMs);
      --remaining;
      continue;
    }
    const int b = ReadOne(s.port);
    if (b < 0) continue;
    if (first) g.connectTime = NowMs();
    first = false;
    LogRx(static_cast<uint8_t>(b));
    if (b == kLegacySync) return true;
  }
}

// The five bytes after the sync; their values do not matter.
bool AwaitBytesAfterSync(LegacySession& s) {
  for (int got = 0; got < kBytesAfterSync;) {
    int allowance = kAfterSyncIdlePolls;
    for (;;) {
      if (Stopping(s.globals) || allowance <= 0) return false;
      const int waiting = s.port.BytesWaiting();
      if (waiting < 0) return false;
      if (waiting > 0) break;
      SleepMs(1);
      --allowance;
    }
    const int b = ReadOne(s.port);
    if (b < 0) continue;
    LogRx(static_cast<uint8_t>(b));
    ++got;
  }
  return true;
}

bool WakeOnSync(LegacySession& s) {
  TheShell().ShowIgnitionPrompt();
  const bool answered = AwaitSync(s) && AwaitBytesAfterSync(s);
  if (!answered || !SleepUnlessStopped(s.globals, kBeforeWakeCodeMs)) return false;
  TheShell().CloseIgnitionPrompt(0);
  return SendWakeCode(s);
}

bool WakeDirect(LegacySession& s, const LegacyLinkConfig& config) {
  if (Stopping(s.globals)) return false;
  if (config.promptIgnition) config.promptIgnition();
  s.globals.connectTime = NowMs();
  return !Stopping(s.globals) && SendWakeCode(s);
}

void RunWakeNone(SerialPort& port, const LegacyLinkProfile& p, const LegacyLinkConfig& config) {
  LinkGlobals& g = TheLink();
  if (!port.Open(config.portName, kLegacyBaud, kLegacyQueueSize, kLegacyQueueSize)) return;
  LegacySession session{port, p, g};
  if (p.flushOnOpen) DiscardInput(port);
  if (!Stopping(g)) {
    if (config.promptIgnition) config.promptIgnition();
    g.connectTime = NowMs();
    Serve(session);
  }
  port.Close();
}

// The wake-up at 1200 baud on an opening of its own, then the working speed on a new one.
void RunWithWakeUp(SerialPort& port, const LegacyLinkProfile& p, const LegacyLinkConfig& config) {
  LinkGlobals& g = TheLink();
  LegacySession session{port, p, g};
  bool woken = false;
  if (port.Open(config.portName, kLegacyWakeBaud, kLegacyQueueSize, kLegacyQueueSize)) {
    if (p.flushOnOpen) DiscardInput(port);
    woken =
        p.wakeUp == LegacyWakeUp::WakeOnSync ? WakeOnSync(session) : WakeDirect(session, config);
    port.Close();
  }
  if (woken && !Stopping(g) &&
      port.Open(config.portName, kLegacyBaud, kLegacyQueueSize, kLegacyQueueSize)) {
    Serve(session);
    port.Close();
  }
  // Closes the prompt if the ECU never answered; the main thread then disconnects. After a wake-up
  // the prompt was closed already, and a late close would end the user's next connection.
  if (p.wakeUp == LegacyWakeUp::WakeOnSync && !woken) TheShell().CloseIgnitionPrompt(1);
}

// Main thread: a message box; any other thread: EventThreadMessage and the wait for it.
void Tell(const std::string& text) {
  Shell& shell = TheShell();
  if (shell.IsMainThread()) {
    shell.ShowMessage(text);
  } else {
    TellUserFromThread(text);
  }
}

}  // namespace

int ExchangeLegacyByte(LegacySession& s, uint8_t byte) {
  DropStaleInput(s.port);
  WriteDebugLine("Tx: " + HexByte(byte));
  if (s.port.Write(&byte, 1) != 1) return ResultTimeout;
  AwaitOutputSent(s);
  // A wrong echo is not noticed: the first byte back is dropped as the echo, the second taken.
  bool echoSeen = false;
  for (int poll = 0; poll < s.profile.replyTimeoutPolls; ++poll) {
    if (Stopping(s.globals)) break;
    const int waiting = s.port.BytesWaiting();
    if (waiting < 0) break;
    if (waiting == 0) {
      SleepMs(1);
      continue;
    }
    const int b = ReadOne(s.port);
    if (b < 0) continue;
    if (!echoSeen) {
      echoSeen = true;
      continue;
    }
    LogRx(static_cast<uint8_t>(b));
    return b;
  }
  return ResultTimeout;
}

void ServeLegacyMailbox(LegacySession& s) {
  LinkGlobals& g = s.globals;
  std::unique_lock<std::mutex> lock(g.mailboxLock, std::try_to_lock);
  if (!lock.owns_lock() || !g.clientWaiting) return;
  LinkMailbox& mb = g.mailbox;
  const int32_t request = mb.requestLength;
  if (request >= 0 && request <= 0xFF) {
    mb.requestLength = kRequestIdle;
    lock.unlock();
    const int reply = ExchangeLegacyByte(s, static_cast<uint8_t>(request));
    lock.lock();
    if (reply != ResultTimeout) ++g.answers;
    mb.result = reply;
    lock.unlock();
    SleepMs(s.profile.pauseAfterExchangeMs);
  } else if (request == kRequestCollect) {
    const int waiting = s.port.BytesWaiting();
    const int b = waiting > 0 ? ReadOne(s.port) : -1;
    if (b >= 0) {
      LogRx(static_cast<uint8_t>(b));
      ++g.answers;
    }
    mb.result = b >= 0 ? b : ResultTimeout;
    mb.requestLength = kRequestIdle;
    lock.unlock();
    SleepMs(kCollectPauseMs);
  }
}

void LegacyLinkThread(const LegacyLinkProfile& profile, const LegacyLinkConfig& config) {
  LinkGlobals& g = TheLink();
  // A provisional origin for the log; each wake-up takes its own moment.
  g.connectTime = NowMs();
  std::unique_ptr<SerialPort> port = CreateSerialPort(config.portName);
  if (port) {
    if (profile.wakeUp == LegacyWakeUp::WakeNone) {
      RunWakeNone(*port, profile, config);
    } else {
      RunWithWakeUp(*port, profile, config);
    }
  }
  g.linkState = 0;
  // Nothing else would end the connection: the window or terminal learns it from Disconnect.
  if (g.portLost) TheShell().Disconnect(false, true);
}

bool LegacyCommand(const LegacyLinkProfile& profile, int code) {
  if (profile.commandPrefix && LegacyTransceive(kLegacyPrefix) != kLegacyPrefix) return false;
  return LegacyTransceive(code) == code;
}

bool LegacyStop() {
  return LegacyTransceive(kLegacyStopByte) == kLegacyStopByte;
}

int LegacyClearFaults(const LegacyLinkProfile& profile, uint8_t clearCode) {
  bool cleared = false;
  if (LegacyCommand(profile, clearCode)) {
    int outcome = ResultTimeout;
    for (int i = 0; i < kClearOutcomeCollects; ++i) {
      outcome = LegacyTransceive(kRequestCollect);
      // Without a link no outcome can come any more.
      if (outcome == kJobDone || outcome == kJobFailed || outcome == ResultNoLink) break;
      SleepMs(kClearCollectPauseMs);
    }
    LegacyStop();
    cleared = outcome == kJobDone;
  }
  if (!cleared) {
    Tell(Text("FaultMsg_3"));
    return 0;
  }
  Tell(Text("FaultMsg_1") + "\n\n" + Text("FaultMsg_2"));
  Shell& shell = TheShell();
  shell.Disconnect(true, !shell.IsMainThread());
  return 1;
}

bool LegacyIdentify(const LegacyLinkProfile& profile, const std::string& ecuName) {
  LinkGlobals& g = TheLink();
  while (g.linkState.load() == -1) SleepMs(1);
  if (g.linkState.load() == 0) {
    // The sync wake-up's closed prompt already has the main thread disconnect.
    if (profile.wakeUp != LegacyWakeUp::WakeOnSync) TheShell().Disconnect(false, true);
    return false;
  }
  const LegacyIdentRule& rule = profile.identification;
  std::vector<int> replies;
  for (int address = rule.first; address <= rule.last; ++address) {
    const int reply = LegacyTransceive(address);
    if (reply < 0) {
      // A stop already under way is someone else's disconnect.
      if (g.linkState.load() != 0 && g.stopRequested.load() == 0) {
        TheShell().Disconnect(true, true);
      }
      return false;
    }
    replies.push_back(reply);
  }
  TheShell().SetEcuInfoText(ecuName + "\n" + LegacyIdentificationText(rule, replies));
  TheShell().GoOnline();
  return true;
}

}  // namespace korvex
