#pragma once
// What distinguishes one legacy ECU model from another: its wake-up, the byte each address
// answers and how it is encoded from the engine state, its fault registers, its commands and
// its identification characters. One protocol engine (LegacyPeer) serves them all.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/quantity.h"

namespace korvex::sim {

enum class WakeMode : uint8_t {
  None,    // answers at 7812 baud from the start
  OnSync,  // sends 0x55 and five bytes at 1200 baud, then takes the wake code
  Direct,  // takes the wake code at 1200 baud
};

enum class Encoding : uint8_t {
  Linear,      // byte = Value × a + b
  PeriodHigh,  // a two-byte period a ÷ Value (engine speed): high byte, then low byte
  PeriodLow,
  WordHigh,  // a two-byte Value × a + b: high byte, then low byte
  WordLow,
  NtcTable,        // the byte of the temperature sensor table nearest to Value
  TwoSegment,      // Value in degrees on the throttle sensor's two-slope scale
  FaultRegister,   // arg: FaultKind × 2 + 1 for the stored register
  FaultDetail,     // the qualifier bits of the register of arg
  Identification,  // arg: position in the identification text
};

enum class FaultKind : uint8_t { Input, Output, Function };

struct AddressRow {
  uint8_t address;
  Encoding encoding;
  Quantity q = Quantity::Zero;
  double a = 1;
  double b = 0;
  int arg = 0;
};

constexpr AddressRow Constant(uint8_t address, int value) {
  return {address, Encoding::Linear, Quantity::Zero, 1, static_cast<double>(value)};
}

constexpr int Register(FaultKind kind, bool stored) {
  return static_cast<int>(kind) * 2 + (stored ? 1 : 0);
}

struct FaultBit {
  FaultSource source;
  FaultKind kind;
  int bit;
};

// How the detail register qualifies the fault bits of one register kind.
struct DetailRule {
  std::array<uint8_t, 8> mask{};  // the detail bit that qualifies fault bit i (0: none)
  uint8_t setMeansHigh = 0;       // fault bits whose detail bit set means "too high"; for the
                                  // others set means "too low" (shorted to ground)
};

enum class JobKind : uint8_t {
  Output,       // an actuator test that runs for a while
  ClearFaults,  // ends with the fault memory cleared
  ResetAdaptation,
  ResetThrottle,
  CoTrimMode,  // following bytes are trim values + 128 until the stop byte
};

struct CommandRow {
  uint8_t code;
  JobKind kind;
};

struct LegacyModel {
  std::string code;
  WakeMode wake = WakeMode::None;
  bool commandPrefix = false;
  bool digitsAsValues = false;  // identification digits sent as 0..9, not as characters
  std::vector<AddressRow> addresses;
  std::vector<CommandRow> commands;
  std::vector<FaultBit> faultBits;
  DetailRule inputDetail;
  DetailRule outputDetail;
};

inline constexpr uint8_t kLegacyPrefix = 0xAA;
inline constexpr uint8_t kLegacyStop = 0xFF;
inline constexpr uint8_t kJobDone = 0xFF;
inline constexpr uint8_t kJobFailed = 0xEE;
inline constexpr uint8_t kLegacySync = 0x55;
inline constexpr std::array<uint8_t, 3> kWakeCode = {0x0F, 0xAA, 0xCC};

// The model of a legacy model code ("P7", "16M", ...) and variant, or nullptr. The variant
// matters where the ECU's software does (the throttle scaling of PF1C).
const LegacyModel* FindLegacyModel(std::string_view code, std::string_view variant = {});

// The row of an address, or nullptr.
const AddressRow* FindAddress(const LegacyModel& model, uint8_t address);

// The byte an address answers.
uint8_t EncodeAddress(const LegacyModel& model, const AddressRow& row, const EngineState& s);

}  // namespace korvex::sim
