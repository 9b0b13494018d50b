#pragma once
// The wire side of a KWP2000 virtual ECU: follows the wake-up on the line, collects request
// frames, checks them, hands the requests to the service engine and sends the answers in
// time. Called from the simulated port's wire thread only.

#include <deque>
#include <memory>
#include <vector>

#include "link/kline_peer.h"
#include "sim/kwp_frame.h"
#include "sim/kwp_services.h"
#include "sim/virtual_ecu.h"
#include "sim/wakeup_detector.h"

namespace korvex::sim {

// Times of the ECU side of the link, in ms.
struct KwpPeerTiming {
  int w2 = 10;              // sync byte to key byte 1
  int w3 = 5;               // key byte 1 to key byte 2
  int w4 = 30;              // complement of key byte 2 to the complement of the address
  int syncInStopBit = 120;  // SyncMoment::InStopBit: from the start of the stop bit
  int complementTimeout = 1000;
  int startCommunicationMinGap = 20;  // release of the fast pulse to the first request byte
  int startCommunicationWindow = 1000;
  int p3Max = 5000;  // from the end of an answer: a session without a request this long ends
  int p4Max = 20;    // the longest pause between two bytes of one request
  int defaultP2 = 25;
  int levelBaud = 1000;  // bytes this slow are seen as line levels, as the wake-up patterns
};

class KwpPeer : public KLinePeer {
 public:
  static constexpr int kBaudRate = 10400;

  explicit KwpPeer(std::shared_ptr<VirtualEcu> ecu, PeerOptions options = {},
                   KwpPeerTiming timing = {});

  void Attach(KLineWire& wire) override { wire_ = &wire; }
  void OnPortOpen(Clock::time_point when) override;
  void OnPortClose(Clock::time_point when) override;
  void OnBreak(bool on, Clock::time_point when) override;
  void OnByte(uint8_t byte, Clock::time_point when) override;
  void OnForeignByte(uint8_t byte, int baud, Clock::time_point end) override;
  void OnByteStarted(Clock::time_point) override { fiveBaudAnswerArmed_ = false; }
  void OnTick(Clock::time_point now) override;
  Clock::time_point NextTick(Clock::time_point now) const override;
  int BaudRate() const override { return kBaudRate; }

  // A session is open (the wake-up succeeded and no StopCommunication or time-out ended it).
  bool awake() const { return state_ == State::Awake; }

 private:
  enum class State { Asleep, AwaitStartCommunication, AwaitComplement, Awake };

  void Schedule(Clock::time_point due, std::vector<uint8_t> bytes);
  void SendDue(Clock::time_point now);
  Clock::time_point SyncAt(Clock::time_point stopBitStart) const;
  void AnswerFiveBaud(Clock::time_point syncAt);
  void DropPartialFrame(const char* why);
  void OnFrame(Clock::time_point when);
  bool SoonerThanP3Min() const;
  void WakeUp(Clock::time_point when);
  void Answer(const KwpRequest& request, Clock::time_point when, bool counted, uint8_t calledAs);
  void AnswerFromReplay(Replay& replay, const KwpRequest& request, Clock::time_point when);
  void Sleep();
  int P2() const;
  // A wake-up was begun and times out at deadline_.
  bool WakeUpPending() const;
  // An open session ends P3max after the last answer unless a request comes.
  bool SessionTimerRuns() const;

  std::shared_ptr<VirtualEcu> ecu_;
  PeerOptions options_;
  KwpPeerTiming timing_;
  KLineWire* wire_ = nullptr;
  WakeUpDetector detector_;
  FrameCollector collector_;
  KwpServices services_;
  State state_ = State::Asleep;
  bool lineLow_ = false;
  Clock::time_point deadline_{};  // of the state awaiting something
  Clock::time_point fastRelease_{};
  Clock::time_point lastByte_{};       // end of the last request byte
  Clock::time_point frameStart_{};     // start of the first byte of the frame being collected
  Clock::time_point lastAnswerEnd_{};  // end of the last byte the ECU sent or will send
  Clock::time_point fiveBaudAnswerAt_{};
  bool fiveBaudAnswerArmed_ = false;
  uint8_t keyComplement_ = 0;
  uint8_t address_ = 0;
  uint8_t wokenAs_ = kEcuAddress;  // the address a 5-baud initialisation woke the ECU by

  struct Pending {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
  };
  std::deque<Pending> pending_;
};

}  // namespace korvex::sim
