#pragma once
// The fault matrix: one row per fault for each link family, with what the user must meet.
// The front end's connection to the virtual ECU (fault_matrix_test.cpp) and korvex-cli against
// korvex-ecusim (tests/cli) run the same rows.

#include <ostream>
#include <string>
#include <vector>

#include "drivers/models/model_table.h"
#include "link/serial_port.h"
#include "sim/virtual_ecu.h"

namespace korvex::test {

struct LinkFamily {
  const char* name;
  const char* key;   // the [Modells] entry
  const char* code;  // its model code
  int slowInit;      // the SlowInit setting
  bool kwp;
};

inline void PrintTo(const LinkFamily& family, std::ostream* os) {
  *os << family.name;
}

inline constexpr LinkFamily kKwpFast{"KwpFast", "MIUG3", "MIUG3", 0, true};
// The models that always wake by 5 baud: SlowInit is only ever saved, never read.
inline constexpr LinkFamily kKwpFiveBaud{"KwpFiveBaud", "7SM", "7SM", 0, true};
inline constexpr LinkFamily kLegacyAwake{"LegacyAwake", "P8 PF10", "P8", 0, false};
inline constexpr LinkFamily kLegacySync{"LegacySync", "16M PF09", "16M", 0, false};
inline constexpr LinkFamily kLegacyDirect{"LegacyDirect", "15P PF3C", "15P", 0, false};

enum class Fault {
  SilentFromStart,
  SilentAfterRequests,  // online, then one more answer and no other
  Slow,                 // every answer just inside the tester's wait for it
  Garbage,              // junk bytes before every answer
  WrongChecksum,
  Refused10,  // the measurements refused with this response code
  Refused11,
  Refused12,
  Refused22,
  PendingRepeated,  // the measurements answered after three "response pending" (0x78)
  ThreeKeyBytes,
  NoAddressComplement,
  CablePulled,  // online, then the cable is pulled while a request is on its way
  PortBusy,
};

// What the user meets.
struct FaultOutcome {
  bool online;                    // the identification brought the connection online
  bool valuesRead;                // its first measurement cycle showed values (online rows)
  bool stopsTest;                 // the actuator test starts, and the tester's own stop ends it
  std::vector<std::string> told;  // the lines of what Disconnect tells (language keys)
  int cliStatus;                  // korvex-cli's exit status for a read, as the README says
};

struct FaultRow {
  LinkFamily family;
  Fault fault;
  FaultOutcome outcome;
  std::string Name() const;
};

inline const char* FaultName(Fault f) {
  switch (f) {
    case Fault::SilentFromStart:
      return "SilentFromStart";
    case Fault::SilentAfterRequests:
      return "SilentAfterRequests";
    case Fault::Slow:
      return "Slow";
    case Fault::Garbage:
      return "Garbage";
    case Fault::WrongChecksum:
      return "WrongChecksum";
    case Fault::Refused10:
      return "Refused10";
    case Fault::Refused11:
      return "Refused11";
    case Fault::Refused12:
      return "Refused12";
    case Fault::Refused22:
      return "Refused22";
    case Fault::PendingRepeated:
      return "PendingRepeated";
    case Fault::ThreeKeyBytes:
      return "ThreeKeyBytes";
    case Fault::NoAddressComplement:
      return "NoAddressComplement";
    case Fault::CablePulled:
      return "CablePulled";
    case Fault::PortBusy:
      return "PortBusy";
  }
  return "?";
}

inline std::string FaultRow::Name() const {
  return std::string(family.name) + "_" + FaultName(fault);
}

inline void PrintTo(const FaultRow& row, std::ostream* os) {
  *os << row.Name();
}

// The response code of a Refused fault.
inline int RefusalCode(Fault f) {
  switch (f) {
    case Fault::Refused10:
      return 0x10;
    case Fault::Refused11:
      return 0x11;
    case Fault::Refused12:
      return 0x12;
    case Fault::Refused22:
      return 0x22;
    default:
      return -1;
  }
}

inline constexpr int kReadDataByLocalIdentifier = 0x21;
inline constexpr int kPendingRepeats = 3;
// How far inside the tester's wait a slow answer starts.
inline constexpr int kSlowMarginMs = 150;

// How long the tester waits for an answer: KWP2000 P2 as waited for, the legacy reply wait.
inline int TesterWaitMs(const LinkFamily& family) {
  if (family.kwp) return FindLinkProfile(family.code)->timing.p2AnswerMs;
  return FindLegacyLinkProfile(family.code)->timing.replyTimeoutMs;
}

// The knobs that make the ECU misbehave from the connection on.
inline sim::EcuKnobs KnobsFor(const FaultRow& row) {
  sim::EcuKnobs k;
  switch (row.fault) {
    case Fault::SilentFromStart:
      k.silent = true;
      break;
    case Fault::Slow:
      k.answerDelayMs = TesterWaitMs(row.family) - kSlowMarginMs;
      break;
    case Fault::Garbage:
      k.garbageBytes = row.family.kwp ? 2 : 1;
      break;
    case Fault::WrongChecksum:
      k.wrongChecksum = true;
      break;
    case Fault::Refused10:
    case Fault::Refused11:
    case Fault::Refused12:
    case Fault::Refused22:
      k.negativeService = kReadDataByLocalIdentifier;
      k.negativeCode = static_cast<uint8_t>(RefusalCode(row.fault));
      break;
    case Fault::PendingRepeated:
      k.pendingService = kReadDataByLocalIdentifier;
      k.pendingRepeats = kPendingRepeats;
      break;
    case Fault::ThreeKeyBytes:
      k.threeKeyBytes = true;
      break;
    case Fault::NoAddressComplement:
      k.noAddressComplement = true;
      break;
    default:
      break;
  }
  return k;
}

// What Disconnect tells.
inline const std::vector<std::string> kIgnitionOff{"View_56"};
inline const std::vector<std::string> kPortLost{"Thread_4", "View_56"};
// The port's name follows the first line.
inline const std::vector<std::string> kPortBusy{"Thread_8", "Thread_9", "View_56"};

// Online, values, the tester stops its test, what is told, the CLI's exit status: 0 done,
// 1 no wake-up or identification (or the port), 3 online but unanswered: a refusal or a wrong
// checksum is no reading either.
inline constexpr bool kOnline = true;
inline constexpr bool kOffline = false;
inline constexpr bool kValues = true;
inline constexpr bool kNoValues = false;
inline constexpr bool kStops = true;
inline constexpr bool kCannotStop = false;

inline const std::vector<FaultRow>& FaultMatrix() {
  static const std::vector<FaultRow> rows = {
      // KWP2000, fast initialisation.
      {kKwpFast, Fault::SilentFromStart, {kOffline, kNoValues, kCannotStop, kIgnitionOff, 1}},
      {kKwpFast, Fault::SilentAfterRequests, {kOnline, kValues, kCannotStop, kIgnitionOff, 3}},
      {kKwpFast, Fault::Slow, {kOnline, kValues, kStops, kIgnitionOff, 0}},
      {kKwpFast, Fault::Garbage, {kOnline, kValues, kStops, kIgnitionOff, 0}},
      // The answer to StartCommunication fails too.
      {kKwpFast, Fault::WrongChecksum, {kOffline, kNoValues, kCannotStop, kIgnitionOff, 1}},
      {kKwpFast, Fault::Refused10, {kOnline, kNoValues, kStops, kIgnitionOff, 3}},
      {kKwpFast, Fault::Refused11, {kOnline, kNoValues, kStops, kIgnitionOff, 3}},
      {kKwpFast, Fault::Refused12, {kOnline, kNoValues, kStops, kIgnitionOff, 3}},
      {kKwpFast, Fault::Refused22, {kOnline, kNoValues, kStops, kIgnitionOff, 3}},
      // The first "pending" is taken as the answer, a negative one, and nothing waits for the
      // rest: the next request reaches an ECU still busy with the last one and is not taken.
      // The test's start or stop may be lost so; the output ends with the session.
      {kKwpFast, Fault::PendingRepeated, {kOnline, kNoValues, kCannotStop, kIgnitionOff, 0}},
      // StartCommunication must bring exactly two key bytes.
      {kKwpFast, Fault::ThreeKeyBytes, {kOffline, kNoValues, kCannotStop, kIgnitionOff, 1}},
      {kKwpFast, Fault::CablePulled, {kOnline, kValues, kCannotStop, kPortLost, 1}},
      {kKwpFast, Fault::PortBusy, {kOffline, kNoValues, kCannotStop, kPortBusy, 1}},

      // KWP2000, 5-baud initialisation.
      {kKwpFiveBaud, Fault::SilentFromStart, {kOffline, kNoValues, kCannotStop, kIgnitionOff, 1}},
      {kKwpFiveBaud, Fault::SilentAfterRequests, {kOnline, kValues, kCannotStop, kIgnitionOff, 3}},
      {kKwpFiveBaud, Fault::Slow, {kOnline, kValues, kStops, kIgnitionOff, 0}},
      {kKwpFiveBaud, Fault::Garbage, {kOnline, kValues, kStops, kIgnitionOff, 0}},
      // The key bytes carry no checksum, and a failed identification does not stop this
      // model's connection: online without values (the outputs still follow their requests).
      {kKwpFiveBaud, Fault::WrongChecksum, {kOnline, kNoValues, kStops, kIgnitionOff, 3}},
      {kKwpFiveBaud, Fault::Refused10, {kOnline, kNoValues, kStops, kIgnitionOff, 3}},
      {kKwpFiveBaud, Fault::Refused11, {kOnline, kNoValues, kStops, kIgnitionOff, 3}},
      {kKwpFiveBaud, Fault::Refused12, {kOnline, kNoValues, kStops, kIgnitionOff, 3}},
      {kKwpFiveBaud, Fault::Refused22, {kOnline, kNoValues, kStops, kIgnitionOff, 3}},
      {kKwpFiveBaud, Fault::PendingRepeated, {kOnline, kNoValues, kCannotStop, kIgnitionOff, 0}},
      // The third key byte is read as the complement's echo and the echo as the ECU's own
      // complement: the wake-up goes through, and the ECU is awake.
      {kKwpFiveBaud, Fault::ThreeKeyBytes, {kOnline, kValues, kStops, kIgnitionOff, 0}},
      {kKwpFiveBaud,
       Fault::NoAddressComplement,
       {kOffline, kNoValues, kCannotStop, kIgnitionOff, 1}},
      {kKwpFiveBaud, Fault::CablePulled, {kOnline, kValues, kCannotStop, kPortLost, 1}},
      {kKwpFiveBaud, Fault::PortBusy, {kOffline, kNoValues, kCannotStop, kPortBusy, 1}},

      // Legacy, answering from the start (P8): the identification finds the silence.
      {kLegacyAwake, Fault::SilentFromStart, {kOffline, kNoValues, kCannotStop, kIgnitionOff, 1}},
      {kLegacyAwake, Fault::SilentAfterRequests, {kOnline, kValues, kCannotStop, kIgnitionOff, 3}},
      {kLegacyAwake, Fault::Slow, {kOnline, kValues, kStops, kIgnitionOff, 0}},
      // More bytes than one reply are no reply: the identification is not read.
      {kLegacyAwake, Fault::Garbage, {kOffline, kNoValues, kCannotStop, kIgnitionOff, 1}},
      {kLegacyAwake, Fault::CablePulled, {kOnline, kValues, kCannotStop, kPortLost, 1}},
      {kLegacyAwake, Fault::PortBusy, {kOffline, kNoValues, kCannotStop, kPortBusy, 1}},

      // Legacy, woken on the ECU's sync byte (16M): the sync wait runs out.
      {kLegacySync, Fault::SilentFromStart, {kOffline, kNoValues, kCannotStop, kIgnitionOff, 1}},
      {kLegacySync, Fault::SilentAfterRequests, {kOnline, kValues, kCannotStop, kIgnitionOff, 3}},
      {kLegacySync, Fault::Slow, {kOnline, kValues, kStops, kIgnitionOff, 0}},
      {kLegacySync, Fault::Garbage, {kOffline, kNoValues, kCannotStop, kIgnitionOff, 1}},
      {kLegacySync, Fault::CablePulled, {kOnline, kValues, kCannotStop, kPortLost, 1}},
      {kLegacySync, Fault::PortBusy, {kOffline, kNoValues, kCannotStop, kPortBusy, 1}},

      // Legacy, woken by the wake-up code at once (15P).
      {kLegacyDirect, Fault::SilentFromStart, {kOffline, kNoValues, kCannotStop, kIgnitionOff, 1}},
      {kLegacyDirect, Fault::SilentAfterRequests, {kOnline, kValues, kCannotStop, kIgnitionOff, 3}},
      {kLegacyDirect, Fault::Slow, {kOnline, kValues, kStops, kIgnitionOff, 0}},
      {kLegacyDirect, Fault::Garbage, {kOffline, kNoValues, kCannotStop, kIgnitionOff, 1}},
      {kLegacyDirect, Fault::CablePulled, {kOnline, kValues, kCannotStop, kPortLost, 1}},
      {kLegacyDirect, Fault::PortBusy, {kOffline, kNoValues, kCannotStop, kPortBusy, 1}},
  };
  return rows;
}

}  // namespace korvex::test
