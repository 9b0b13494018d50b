#pragma once
// The wire side of a legacy virtual ECU: the 1200-baud wake-up where the model has one, then
// at 7812 baud one reply byte per byte received: the value of an address, the repeat of a
// command, the stop byte, and on its own the outcome of a job once it has run.

#include <deque>
#include <memory>

#include "link/kline_peer.h"
#include "sim/legacy_model.h"
#include "sim/virtual_ecu.h"

namespace korvex::sim {

// Times of the ECU side, in ms.
struct LegacyPeerTiming {
  int syncAfterOpen = 1000;  // the ignition comes on this long after the port opened
  int syncRepeat = 4000;     // the sync is sent again while no wake code came
  // The tester pauses 555 ms after the sync, then paces the wake code about 105 ms a byte.
  int syncWindow = 2000;    // from the end of the sync to the first byte of the wake code
  int wakeCodeGap = 300;    // the longest pause between two bytes of the wake code
  int reopenWindow = 3000;  // a woken ECU stays awake for a reopening within this time
  int defaultReply = 3;
};

class LegacyPeer : public KLinePeer {
 public:
  static constexpr int kWorkingBaud = 7812;
  static constexpr int kWakeBaud = 1200;

  LegacyPeer(std::shared_ptr<VirtualEcu> ecu, PeerOptions options = {},
             LegacyPeerTiming timing = {});

  void Attach(KLineWire& wire) override { wire_ = &wire; }
  void OnPortOpen(Clock::time_point when) override;
  void OnPortClose(Clock::time_point when) override;
  void OnBreak(bool, Clock::time_point) override {}
  void OnByte(uint8_t byte, Clock::time_point when) override;
  void OnForeignByte(uint8_t byte, int baud, Clock::time_point end) override;
  void OnTick(Clock::time_point now) override;
  Clock::time_point NextTick(Clock::time_point now) const override;
  int BaudRate() const override { return awake_ ? kWorkingBaud : kWakeBaud; }

  bool awake() const { return awake_; }

 private:
  struct Job {
    bool active = false;
    CommandRow command{};
    Clock::time_point endsAt{};
  };

  // The sync goes out at syncDue_ (unless the ECU is silent).
  bool SyncWaits() const;
  void TakeWakeCode(uint8_t byte, Clock::time_point when);
  bool InSyncWindow(Clock::time_point when) const;
  void Exchange(uint8_t byte, Clock::time_point when);
  const CommandRow* FindCommand(uint8_t code) const;
  void StartJob(const CommandRow& command, Clock::time_point when);
  void EndJob(bool withOutcome, Clock::time_point when);
  void Reply(uint8_t byte, Clock::time_point when);
  void ReplyFromReplay(Replay& replay, uint8_t byte, Clock::time_point when);
  void Send(std::vector<uint8_t> bytes, Clock::time_point due);

  std::shared_ptr<VirtualEcu> ecu_;
  const LegacyModel& model_;
  LegacyPeerTiming timing_;
  KLineWire* wire_ = nullptr;
  bool awake_;
  bool syncArmed_ = false;
  Clock::time_point syncDue_{};
  bool syncSent_ = false;
  Clock::time_point syncEnd_{};  // when the last sync sequence has left the ECU
  size_t codeIndex_ = 0;
  Clock::time_point lastCodeByte_{};
  bool prefix_ = false;
  bool coTrimMode_ = false;
  Job job_;

  struct Pending {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
  };
  std::deque<Pending> pending_;
};

}  // namespace korvex::sim
