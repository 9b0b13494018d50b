#pragma once
// An in-process K-line: the tester's side is a SerialPort, the far end a KLinePeer (a virtual
// ECU). A wire thread inside the port ("korvex-sim") gives bytes their time on the line and
// ticks the peer; it sleeps until a byte, a tester call or the peer's next wanted tick is due.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/kline_peer.h"
#include "link/serial_port.h"

namespace korvex {

class SimulatedPort final : public SerialPort {
 public:
  using Clock = KLinePeer::Clock;

  struct Options {
    // A break held for a byte time reaches the tester's receiver as one 0x00, as a UART reads
    // a line held low.
    bool breakReadsAsZero = true;
    // Rates closer than this (in per cent) still understand each other.
    int baudTolerancePercent = 3;
    // What the tester reads back of its own bytes: a KKL cable on a K-line with power echoes
    // each; on a line without power nothing comes back and nothing reaches the ECU; a faulty
    // cable garbles them; a cable that swallows its echo still lets the ECU hear them.
    enum class Echo { Clean, None, Garbled, Swallowed } echo = Echo::Clean;

    // The troubles of cheap cables. A driver that cannot hold a break fakes one by sending
    // 0x00 at this rate (> 0), as some CH340 drivers do at their lowest, about 47 baud: the
    // line is low for the start bit and eight zero bits whatever the tester asked, and the
    // release waits until that byte is out.
    int fakeBreakBaud = 0;
    // The driver takes the break calls and does nothing.
    bool breakIgnored = false;
    // Not empty: Open fails with this error; kPortBusyError and kPortNoPermissionError also give
    // their failure kind.
    std::string openError;
  };

  explicit SimulatedPort(std::shared_ptr<KLinePeer> peer);
  SimulatedPort(std::shared_ptr<KLinePeer> peer, Options options);
  ~SimulatedPort() override;
  SimulatedPort(const SimulatedPort&) = delete;
  SimulatedPort& operator=(const SimulatedPort&) = delete;

  bool Open(const std::string& name, int baud, int inQueue, int outQueue) override;
  bool IsOpen() const override;
  bool SetBaudRate(int baud) override;
  int BytesWaiting() override;
  int Read(uint8_t* data, int n) override;
  int Write(const uint8_t* data, int n) override;
  int OutputPending() override;
  bool SetBreak(bool on) override;
  int WaitForInput(int count, int gapMs, int64_t deadlineMs) override;
  int WaitForOutputSent(int64_t deadlineMs) override;
  void Interrupt() override;
  void ClearInterrupt() override;
  void Close() override;
  std::string LastError() const override;
  PortFailure LastFailure() const override;

  // The cable is pulled: every call fails from now on, as a vanished USB device does.
  void Unplug();

  // How a byte reads when sender and receiver disagree on the baud rate.
  static uint8_t Garble(uint8_t b) { return GarbledByte(b); }
  static Clock::duration ByteTime(int baud);

 private:
  struct TimedByte {
    uint8_t value;
    int baud;
    Clock::time_point due;
  };
  struct PeerEvent {
    enum Kind { kByte, kBreakOn, kBreakOff, kOpen, kClose } kind;
    uint8_t value;
    int baud;
    Clock::time_point when;
  };
  class Wire final : public KLineWire {
   public:
    explicit Wire(SimulatedPort& port) : port_(port) {}
    void Send(const uint8_t* data, int n) override { port_.PeerSend(data, n); }

   private:
    SimulatedPort& port_;
  };

  void PeerSend(const uint8_t* data, int n);
  void WireLoop();
  // Hands the peer what is due at `now`; the peer's next wanted tick.
  Clock::time_point Step(Clock::time_point now);
  // Under lock_: when the wire thread must next run, given the peer's wanted tick.
  Clock::time_point NextDue(Clock::time_point peerTick) const;
  // Under lock_: something is due at `due`; wakes the wire thread if it sleeps past that.
  void WakeWire(Clock::time_point due);
  bool BreakByteWaits() const;
  bool Understands(int senderBaud, int receiverBaud) const;
  bool Usable() const { return open_ && !unplugged_; }
  // Under lock_: bytes on the tester's line at `baud`, each after the one before.
  Clock::time_point QueueTesterBytes(const uint8_t* data, int n, int baud, Clock::time_point now);
  void PushEvent(PeerEvent::Kind kind, Clock::time_point when);
  // Under lock_: a byte for the tester's receiver; wakes a waiter whose count it completes.
  void Receive(uint8_t b, Clock::time_point when);

  std::shared_ptr<KLinePeer> peer_;
  Options options_;
  Wire wire_{*this};

  mutable std::mutex lock_;
  bool open_ = false;
  bool unplugged_ = false;
  int baud_ = 10400;
  bool breakOn_ = false;
  bool breakByteSent_ = false;
  Clock::time_point breakSince_{};
  Clock::time_point fakeBreakEnd_{};  // when the 0x00 of a faked break is off the line
  std::deque<uint8_t> rx_;
  Clock::time_point lastRx_{};  // when the newest byte of rx_ arrived
  std::condition_variable inputChanged_;
  int waitingFor_ = 0;  // the count of a WaitForInput in progress; 0: none
  bool interrupted_ = false;
  std::deque<TimedByte> testerLine_;
  Clock::time_point testerLineFree_{};
  std::deque<TimedByte> peerLine_;
  Clock::time_point peerLineFree_{};
  std::vector<PeerEvent> events_;
  std::string error_;

  std::condition_variable wireChanged_;
  // The wire thread sleeps until then; min() while it runs (it looks at everything before it
  // sleeps again).
  Clock::time_point wireSleepsUntil_ = Clock::time_point::min();
  bool quit_ = false;  // under lock_
  std::thread wireThread_;
};

}  // namespace korvex
