#pragma once
// The connection to the ECU: one at a time. It owns the serial port, the link thread that alone
// touches it, and the hand-over of requests between the client threads and the link thread.
//
// Who waits on what:
// - A client (the identification, the measurement cycle, the report, the views' workers, and
//   the window's main thread in the actuator and CO trim procedures) posts one request under
//   mailboxLock and waits on the request's Completion until the link thread has answered it,
//   the link has ended or a stop was requested. The answer comes back by value: no client reads
//   memory the link thread writes.
// - The link thread waits on requestPosted for a request, for the moment a keep-alive is due,
//   or for the stop. It takes a request at the moments the Parts' polling of the mailbox would
//   have: the first poll moment, a poll period after the end of the last exchange and every
//   period after that, at which the request was there. Nothing polls; it sleeps until then.
// - While the link thread waits on the port (echo, answer, wake-up bytes), a stop interrupts
//   the port, so the wait ends at once.
// - Whoever must know that the link came up or ended waits for StateSettled() or Ended();
//   Disconnect and quit wait for Ended() with a time-out, the window's main thread with its
//   event loop running (base/completion.h).

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/completion.h"
#include "base/worker_thread.h"
#include "link/serial_port.h"

namespace korvex {

// Result codes of an exchange (a count >= 0 is a complete positive answer).
enum : int32_t {
  ResultNoLink = -1,
  ResultNegativeResponse = -2,
  ResultChecksumError = -3,
  ResultFrameTooLong = -4,  // announced more data bytes than `response` holds; none stored past it
  ResultSendFailed = -5,
  ResultBusy = -6,  // another client's request is still pending; it was left untouched
  ResultTimeout = -99,
};

// The legacy link's collect request: a byte the ECU sent by itself, if one waits.
inline constexpr int32_t kRequestCollect = -3;

inline constexpr int kRequestCapacity = 16;
inline constexpr int kResponseSize = 128;

// One request for the link thread: KWP2000 service bytes with their header mode, or for the
// legacy link one byte to send (length 1) or a collect.
struct LinkRequest {
  int length = 0;
  int headerMode = -1;  // 0 length only, 2 addressed, -1 default (addressed)
  bool collect = false;
  std::array<uint8_t, kRequestCapacity> bytes{};
};

// What the link thread answered.
struct LinkAnswer {
  int result = ResultNoLink;  // data bytes in `response` (KWP2000) or the reply byte (legacy)
  std::array<uint8_t, kResponseSize> response{};
  // How many bytes of `response` a decoder may read: 0 for a failure.
  int Readable() const {
    return result <= 0 ? 0 : (result > kResponseSize ? kResponseSize : result);
  }
};

// What a link thread needs of the front end while it runs; empty hooks do nothing. They are
// called on the link thread.
struct LinkHooks {
  // Asks the user to switch the ignition on; returns once the user has confirmed.
  std::function<void()> promptIgnition;
  // The legacy sync wake-up: the prompt window opens while the link waits for the ECU, status
  // field 1 counts the seconds down, and the window closes (0: the ECU answered, 1: the link
  // ended without it).
  std::function<void()> showSyncPrompt;
  std::function<void(int seconds)> showCountdown;
  std::function<void(int data)> closeSyncPrompt;
};

// What a link procedure reports when it ends.
enum class LinkOutcome {
  PortNotOpened,  // nothing was sent, nobody was asked anything
  NoWakeUp,       // the ECU did not answer the wake-up
  NoEcho,         // no wake-up, and the cable's own bytes did not come back as sent
  Ended,          // stopped (Disconnect, quit), after the link was up or during the wake-up
  PortLost,       // the port failed: the cable was pulled or the device went away
};

// When the link thread takes a request and when it keeps the link alive: at poll moments
// `pollMs` apart, the first `pollMs` after the end of the last exchange.
struct ServeSchedule {
  int pollMs = 55;
  int minPauseMs = 0;  // pollMs 0: a request goes out this long after the last answer at the least
  int keepAliveIdleMs = 0;  // > 0: a keep-alive at the first poll moment past this idle time
  // A request waiting at the moment a keep-alive is due goes first, instead of the keep-alive.
  bool requestBeforeKeepAlive = true;
};

// What the link thread is to do next.
struct LinkWork {
  enum Kind { kServe, kKeepAlive, kStop, kPortFailed } kind = kStop;
  LinkRequest request;
};

class LinkConnection {
 public:
  using Clock = std::chrono::steady_clock;

  LinkConnection();
  ~LinkConnection();
  LinkConnection(const LinkConnection&) = delete;
  LinkConnection& operator=(const LinkConnection&) = delete;

  // ---- The front end (app/) --------------------------------------------------------------

  // Connect's step before the threads start: linkState -1, no stop pending, no port lost. A
  // stop from then on ends the connection, however early it comes.
  void MarkConnecting();
  // Makes the port for `portName` and runs `body` with it on the link thread ("korvex-link") at
  // the highest priority the OS grants; `ended` runs on that thread after linkState went to 0.
  // False (linkState 0) when a link thread still runs or none could be started.
  using Body = std::function<LinkOutcome(SerialPort& port)>;
  bool Start(const std::string& portName, Body body, std::function<void(LinkOutcome)> ended = {});
  // Disconnect's first step: the link thread ends, and every client stops waiting.
  void RequestStop();
  // Mailbox reset after the link thread has ended (or was given up on).
  void ResetMailbox();
  // Waits (the window's main thread with its event loop) until the link thread has ended; true
  // when it has, or never ran.
  bool WaitForEnd(int timeoutMs);
  bool Running() const { return thread_.Running(); }
  bool OnLinkThread() const { return thread_.OnThisThread(); }
  // Joins an ended link thread; detaches one that still runs. True when none was left behind.
  bool Release() { return thread_.Release(); }
  // The outcome of the last link thread that ended, and its port's error text.
  LinkOutcome LastOutcome() const;
  std::string PortError() const;
  // Why the port of the last connection did not open, as far as the system told.
  PortFailure LastPortFailure() const;
  // Whether the link thread could raise its priority.
  bool PriorityRaised() const { return priorityRaised_.load(); }
  // The link thread, for tools that measure it (processor time, wake-ups).
  std::thread::native_handle_type NativeHandle() { return thread_.NativeHandle(); }

  // ---- The clients -------------------------------------------------------------------------

  // One exchange: posts `request` and waits for the answer. ResultNoLink at once when the link
  // is not up, and when it ends or a stop comes before the answer; ResultBusy when another
  // client's request is pending. One client at a time.
  LinkAnswer Exchange(const LinkRequest& request);
  // Waits until linkState has left -1, or until `deadlineMs` (NowMs clock, <= 0: no limit);
  // returns it then.
  int AwaitLinkState(int64_t deadlineMs = 0);

  // ---- The link thread ---------------------------------------------------------------------

  // The next thing to do: a request to serve, a keep-alive, or the stop.
  LinkWork NextWork(const ServeSchedule& schedule);
  // The answer to the request taken last; its end starts the next poll period.
  void Answer(const LinkAnswer& answer);
  // A keep-alive exchange has ended: the next poll period starts.
  void ExchangeEnded();
  // Sleeps until `deadlineMs` unless a stop comes first; false when stopped.
  bool SleepUntil(int64_t deadlineMs);
  bool SleepUntil(Clock::time_point until);
  bool SleepFor(int ms);
  // Holds an edge of the transmit line until `deadlineMs`: sleeps most of the time and spins
  // only its end, so the edge keeps the clock's precision on a busy machine. False when stopped.
  bool HoldUntil(int64_t deadlineMs);
  void SetLinkState(int state);
  void SetConnectTime(int64_t ms) { connectTime_.store(ms); }
  // The link serves requests as they come (the fast link the ECU agreed to).
  void SetFastLink(bool fast) { fastLink_.store(fast); }
  void CountAnswer() { answers_.fetch_add(1); }
  // The port failed: clients learn it before they see the stop.
  void MarkPortLost();

  // ---- Anyone ------------------------------------------------------------------------------

  int LinkState() const { return linkState_.load(); }
  bool StopRequested() const { return stopRequested_.load() != 0; }
  bool PortLost() const { return portLost_.load() != 0; }
  // The link of this connection was up at some point (the ECU woke).
  bool WentUp() const { return wentUp_.load(); }
  // The fast link is in force on this connection.
  bool FastLink() const { return fastLink_.load(); }
  // Requests the ECU answered with a frame or byte of any kind.
  int64_t Answers() const { return answers_.load(); }
  int64_t ConnectTime() const { return connectTime_.load(); }
  // The stop flag, for the waits of the frame layer.
  const std::atomic<int32_t>& StopFlag() const { return stopRequested_; }

  // Back to the state of a fresh start (tests; the shell at start-up). No link thread runs.
  void Reset();

 private:
  struct Pending;
  void SettleState(int state);

  WorkerThread thread_{"korvex-link"};
  std::atomic<int32_t> linkState_{0};  // -1 connecting, 0 no link, 1 link up
  std::atomic<int32_t> stopRequested_{0};
  std::atomic<int32_t> portLost_{0};
  std::atomic<int64_t> answers_{0};
  std::atomic<int64_t> connectTime_{0};
  std::atomic<bool> priorityRaised_{false};
  std::atomic<bool> wentUp_{false};
  std::atomic<bool> fastLink_{false};

  mutable std::mutex mailboxLock;
  std::condition_variable requestPosted;  // the link thread waits on it for work
  std::condition_variable stopped_;       // ...and for the stop, in its sleeps
  std::shared_ptr<Pending> pending_;      // the one request posted and not yet answered
  bool serving_ = false;                  // the link thread has taken it
  bool idleWaiting_ = false;              // the link thread sleeps in the port for work
  Clock::time_point lastExchangeEnd_{};
  std::shared_ptr<Completion> stateSettled_;  // linkState has left -1
  SerialPort* port_ = nullptr;                // while the link thread runs
  std::unique_ptr<SerialPort> ownedPort_;
  LinkOutcome lastOutcome_ = LinkOutcome::Ended;
  std::string portError_;
  PortFailure portFailure_ = PortFailure::None;
};

// The one connection of the program.
LinkConnection& TheLink();
// Back to the state of a fresh start, no confirmation left over (tests; the shell at start-up).
void ResetLink();

// The KWP2000 exchange of the drivers: `n` service bytes with `headerMode` (-1 default).
// ResultSendFailed for a length outside 1..16.
LinkAnswer Transceive(const uint8_t* request, int n, int headerMode = -1);
// The legacy exchange: `request` is a byte 0..255 to send or kRequestCollect. Returns the reply
// byte, ResultTimeout (no reply, or nothing to collect), or ResultNoLink when the link is not up
// or a stop came before the answer.
int LegacyTransceive(int request);

// Asks the OS for the highest priority it grants the calling thread (SCHED_FIFO where
// permitted, THREAD_PRIORITY_TIME_CRITICAL on Windows). False when it stays at normal priority.
bool RaiseThisThreadPriority();
// Whether the calling thread runs at the raised priority (for the debug log).
bool ThisThreadPriorityRaised();

}  // namespace korvex
