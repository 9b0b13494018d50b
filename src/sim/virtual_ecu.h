#pragma once
// One virtual ECU: a model, the engine it controls and the knobs a test turns to make it
// misbehave. It outlives the connections to it (its engine keeps warming up, a cleared fault
// memory stays cleared); a peer (KwpPeer, LegacyPeer) puts it on a K-line.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/hex.h"
#include "link/kline_peer.h"
#include "sim/engine.h"

namespace korvex::sim {

struct KwpModel;
struct LegacyModel;
class Replay;

inline constexpr int kAnyService = 0x100;

// When a KWP2000 ECU sends the sync byte 0x55 after a 5-baud address.
enum class SyncMoment : uint8_t {
  ModelDefault,  // InStopBit for the models whose tester needs it, else AfterStopBit
  AfterStopBit,  // syncDelayMs after the end of the address byte's stop bit
  InStopBit,     // 120 ms into the stop bit, so that all is waiting when it ends
};

// Settings that make the ECU misbehave, or behave at another pace.
struct EcuKnobs {
  int answerDelayMs = -1;        // until an answer starts; -1: the protocol's own (P2 25 ms, 3 ms)
  bool silent = false;           // answers nothing, not even the wake-up
  int silentAfterRequests = -1;  // answers this many requests after the wake-up, then none
  int garbageBytes = 0;          // bytes of junk sent before every answer
  bool wrongChecksum = false;    // KWP2000 answers carry a checksum off by one
  int negativeService = -1;      // this KWP2000 service id (or kAnyService) is refused...
  uint8_t negativeCode = 0x22;   // ...with this response code
  bool threeKeyBytes = false;    // the wake-up answers three key bytes instead of two
  bool noAddressComplement = false;  // the 5-baud wake-up ends without the address complement
  int pendingService = -1;           // this KWP2000 service id (or kAnyService) is answered...
  int pendingRepeats = 0;            // ...after this many "response pending" (7F sid 78), P2 apart
  SyncMoment syncMoment = SyncMoment::ModelDefault;
  int syncDelayMs = 180;          // W1 for AfterStopBit; the middle of the 60..300 ms allowed
  bool checkP3Min = true;         // a request sooner than P3min after an answer is ignored
  int identificationLength = -1;  // data bytes of the identification answer (KWP2000) or
                                  // identification addresses answered (legacy); -1: all
  int routinePolls = 3;           // result requests until a polled self-learning has finished
  int legacyJobMs = 1500;         // a legacy job's run time before its outcome byte
  bool legacyJobFails = false;    // the outcome byte is 0xEE instead of 0xFF
  // The identification starts with terminal control sequences (ESC ] 0 ; title BEL, DEL), as
  // a hostile or broken ECU might send them.
  bool controlCharsInIdentification = false;
};

// How the ECU sees the line it is on.
struct PeerOptions {
  // False on a pseudo-terminal: breaks cannot be seen, so a StartCommunication frame after
  // the port opened is taken as the fast initialisation...
  bool breaksVisible = true;
  // ...and, with this set, for a tester whose 5-baud address cannot be seen at all (neither
  // sent at 5 baud nor with its breaks reported), the address is taken as sent right after
  // the port opened. Anything seen of a real address cancels the guess.
  bool fiveBaudOnOpen = false;
};

class VirtualEcu {
 public:
  using Trace = std::function<void(const std::string&)>;

  VirtualEcu(std::string modelCode, std::string variantCode, const KwpModel* kwp,
             const LegacyModel* legacy);

  const std::string& modelCode() const { return modelCode_; }
  const std::string& variantCode() const { return variantCode_; }
  const KwpModel* kwp() const { return kwp_; }
  const LegacyModel* legacy() const { return legacy_; }
  Engine& engine() { return engine_; }

  EcuKnobs knobs() const;
  // New knobs; the count for silentAfterRequests starts again.
  void SetKnobs(const EcuKnobs& knobs);
  // Counts one request about to be answered; false when the knobs keep the ECU silent.
  bool MayAnswer();
  // Starts the count for silentAfterRequests at a wake-up.
  void OnWakeUp();

  // A legacy ECU woken at 1200 baud stays awake while its tester reopens the port at the
  // working speed; the peer of the new opening finds this here.
  struct LineMemory {
    bool awake = false;
    KLinePeer::Clock::time_point since{};
  };
  LineMemory line() const;
  void SetLine(LineMemory line);

  // One line per request and answer (hex), for the command-line tool and debugging.
  void SetTrace(Trace trace);
  void Log(const std::string& line) const;

  // Requests answered from a debug log instead of by the model's own services; the wake-ups
  // stay the model's. nullptr: its own again.
  void SetReplay(std::shared_ptr<Replay> replay);
  std::shared_ptr<Replay> replay() const;

 private:
  std::string modelCode_;
  std::string variantCode_;
  const KwpModel* kwp_;
  const LegacyModel* legacy_;
  Engine engine_;
  mutable std::mutex mutex_;
  EcuKnobs knobs_;
  int answered_ = 0;
  LineMemory line_;
  Trace trace_;
  std::shared_ptr<Replay> replay_;
};

// The virtual ECU of a model code ("5AM", "P8", ...) and variant ("PF3C", may be empty), or
// nullptr for an unknown model.
std::shared_ptr<VirtualEcu> MakeVirtualEcu(std::string_view modelCode,
                                           std::string_view variantCode = {});

// The far end of the K-line for the ECU: a KwpPeer or a LegacyPeer.
std::unique_ptr<KLinePeer> MakePeer(std::shared_ptr<VirtualEcu> ecu, PeerOptions options = {});

}  // namespace korvex::sim
