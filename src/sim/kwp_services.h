#pragma once
// The KWP2000 services of the virtual ECU: one engine for every model, driven by the model's
// tables. It sees requests without their frame and says what to answer.

#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "sim/engine.h"

namespace korvex::sim {

class VirtualEcu;
struct KwpModel;

// Negative response codes.
enum : uint8_t {
  kServiceNotSupported = 0x11,
  kInvalidFormat = 0x12,
  kBusyRepeatRequest = 0x21,
  kConditionsNotCorrect = 0x22,
  kRequestOutOfRange = 0x31,
  kResponsePending = 0x78,
};

inline constexpr uint8_t kKeyByte1 = 0xEF;
inline constexpr uint8_t kKeyByte2 = 0x8F;
inline constexpr uint8_t kKeyByte3 = 0x05;  // only with the threeKeyBytes knob

struct KwpAnswer {
  bool answer = true;
  std::vector<uint8_t> payload;  // service id + 0x40 (or 0x7F), then its data
  bool endSession = false;       // StopCommunication: back to sleep once answered
};

class KwpServices {
 public:
  explicit KwpServices(VirtualEcu& ecu);

  KwpAnswer Handle(std::span<const uint8_t> request, Engine::Clock::time_point now);

  // The shortest pause the tester must leave between the end of an answer and its next
  // request (P3min), as AccessTimingParameters agreed it; back to the default on ResetTiming.
  std::chrono::microseconds p3Min() const { return std::chrono::microseconds(p3MinHalfMs_ * 500); }
  void ResetTiming();

 private:
  using Request = std::span<const uint8_t>;
  using Handler = KwpAnswer (KwpServices::*)(Request, const EngineState&);
  struct Service {
    uint8_t id;
    Handler handler;
  };
  static const Service kServices[];

  KwpAnswer StartCommunication(Request r, const EngineState& s);
  KwpAnswer StopCommunication(Request r, const EngineState& s);
  KwpAnswer AccessTimingParameters(Request r, const EngineState& s);
  KwpAnswer StartDiagnosticSession(Request r, const EngineState& s);
  KwpAnswer TesterPresent(Request r, const EngineState& s);
  KwpAnswer ReadEcuIdentification(Request r, const EngineState& s);
  KwpAnswer ReadDataByLocalId(Request r, const EngineState& s);
  KwpAnswer ReadTroubleCodes(Request r, const EngineState& s);
  KwpAnswer ClearDiagnosticInformation(Request r, const EngineState& s);
  KwpAnswer InputOutputControl(Request r, const EngineState& s);
  KwpAnswer StartRoutine(Request r, const EngineState& s);
  KwpAnswer RoutineResults(Request r, const EngineState& s);

  std::vector<uint8_t> Identification(uint8_t echo, const EngineState& s) const;

  VirtualEcu& ecu_;
  const KwpModel& model_;
  std::map<uint8_t, int> pollsDone_;  // polled routines running, with their result requests
  int p3MinHalfMs_;                   // in the unit of the standard, 0.5 ms
};

// The two bytes of the trouble code and the status byte a KWP2000 ECU reports for a fault.
struct TroubleCode {
  uint16_t code;
  uint8_t status;
};
TroubleCode EncodeFault(const Fault& fault);

}  // namespace korvex::sim
