// The six legacy models: P7 and P8, 16M, and 15M, 15P and 15RC, as rows and their differences.

#include <map>
#include <memory>
#include <mutex>

#include "sim/legacy_model.h"

namespace korvex::sim {

namespace {

using Q = Quantity;
using E = Encoding;
using K = FaultKind;

// Air pressure bytes: mbar = (byte × 2.8758 + 91) × 4 ÷ 3.
constexpr double kPressureA = 0.75 / 2.8758;
// The formula above solved for the byte: 1013 mbar gives (1013 × 0.75 - 91) ÷ 2.8758 = 232.5, so
// byte 233.
constexpr double kPressureB = -91 / 2.8758;

// Appends without looking for duplicates. FindAddress takes the first match, so a second row for
// an address already present would never be answered.
void Add(std::vector<AddressRow>& rows, std::initializer_list<AddressRow> more) {
  rows.insert(rows.end(), more.begin(), more.end());
}

// Maps consecutive addresses to consecutive text positions: first 0x36 and count 9 cover
// 0x36..0x3E with positions 0..8.
void AddIdentification(std::vector<AddressRow>& rows, uint8_t first, int count) {
  for (int i = 0; i < count; ++i) {
    rows.push_back({static_cast<uint8_t>(first + i), E::Identification, Q::Zero, 1, 0, i});
  }
}

// Rows 0x01..0x0A, the same layout in every legacy ECU; the scalings differ.
void AddLiveRows(std::vector<AddressRow>& rows, double periodConstant, double injectionPerMs,
                 double advancePerDegree, bool ntc, double batteryPerVolt) {
  // Without the sensor table the byte is simply degrees + 55, so 20 degrees gives 75, and anything
  // below -55 clamps to 0.
  AddressRow air = ntc ? AddressRow{0x07, E::NtcTable, Q::AirTempC}
                       : AddressRow{0x07, E::Linear, Q::AirTempC, 1, 55};
  AddressRow engine = ntc ? AddressRow{0x08, E::NtcTable, Q::EngineTempC}
                          : AddressRow{0x08, E::Linear, Q::EngineTempC, 1, 55};
  // The high and low rows of a pair must share one scale, because each row computes the whole word
  // on its own and returns half of it. Advance has no offset, so negative angles clamp to 0.
  Add(rows, {
                {0x01, E::PeriodHigh, Q::Rpm, periodConstant},
                {0x02, E::PeriodLow, Q::Rpm, periodConstant},
                {0x03, E::WordHigh, Q::InjectionMs, injectionPerMs},
                {0x04, E::WordLow, Q::InjectionMs, injectionPerMs},
                {0x05, E::Linear, Q::AdvanceDeg, advancePerDegree},
                {0x06, E::Linear, Q::AmbientMbar, kPressureA, kPressureB},
                air,
                engine,
                {0x09, E::TwoSegment, Q::ThrottleDeg},
                {0x0A, E::Linear, Q::BatteryV, batteryPerVolt},
            });
}

// The fault bits of the 16M and 15 series; the output bits differ by model.
void AddSensorAndFunctionBits(std::vector<FaultBit>& bits) {
  // Each number is a bit position in the register of its kind, so the same position can recur
  // under another kind. The list is appended to, which lets a model add its output bits
  // afterwards.
  bits.insert(bits.end(), {
                              {FaultSource::ThrottleSensor, K::Input, 0},
                              {FaultSource::MapSensor, K::Input, 1},
                              {FaultSource::LambdaSensor, K::Input, 2},
                              {FaultSource::EngineTempSensor, K::Input, 3},
                              {FaultSource::AirTempSensor, K::Input, 4},
                              {FaultSource::BatteryVoltage, K::Input, 5},
                              {FaultSource::AutoCalibration, K::Function, 0},
                              {FaultSource::Ram, K::Function, 1},
                              {FaultSource::Rom, K::Function, 2},
                              {FaultSource::Eeprom, K::Function, 3},
                              {FaultSource::Cpu, K::Function, 4},
                              {FaultSource::RpmSensor, K::Function, 5},
                          });
}

void AddFaultRegisters(std::vector<AddressRow>& rows) {
  for (bool stored : {false, true}) {
    for (K kind : {K::Input, K::Output, K::Function}) {
      // Current faults land at 0x10..0x12 and stored ones at 0x14..0x16. The gap at 0x13 is taken
      // by the status row that SyncModel adds.
      auto address = static_cast<uint8_t>(0x10 + (stored ? 4 : 0) + static_cast<int>(kind));
      rows.push_back({address, E::FaultRegister, Q::Zero, 1, 0, Register(kind, stored)});
    }
  }
}

// Builds the part P7 and P8 share. Its fault rows cover current faults only, and no command clears
// the fault memory. The period constant is the scaling that differs: at 3000 rpm P7 answers 5000
// and P8 answers 10000.
LegacyModel OldestModel(const char* code, double periodConstant) {
  LegacyModel m;
  m.code = code;
  m.wake = WakeMode::None;
  AddLiveRows(m.addresses, periodConstant, 250, 4, true, 1 / 0.0628);
  Add(m.addresses, {
                       {0x0B, E::Linear, Q::CoTrim, 1, 128},
                       {0x0F, E::FaultRegister, Q::Zero, 1, 0, Register(K::Input, false)},
                       {0x10, E::FaultRegister, Q::Zero, 1, 0, Register(K::Output, false)},
                       {0x11, E::FaultDetail, Q::Zero, 1, 0, Register(K::Input, false)},
                   });
  m.commands = {{0x80, JobKind::Output}, {0x82, JobKind::Output}, {0x81, JobKind::Output}};
  // There is no row for the Function kind here, so the speed sensor and memory faults are filed
  // under Output; filed under Function they would not show at any address.
  m.faultBits = {
      {FaultSource::AirTempSensor, K::Input, 2}, {FaultSource::EngineTempSensor, K::Input, 4},
      {FaultSource::MapSensor, K::Input, 6},     {FaultSource::ThrottleSensor, K::Input, 7},
      {FaultSource::RpmSensor, K::Output, 0},    {FaultSource::Rom, K::Output, 2},
      {FaultSource::Eeprom, K::Output, 3},       {FaultSource::Ram, K::Output, 6},
  };
  // Set means: too low, or shorted to ground.
  m.inputDetail = {{0x40, 0x20, 0x02, 0, 0x04, 0, 0x80, 0x08}, 0};
  return m;
}

LegacyModel ModelP7() {
  LegacyModel m = OldestModel("P7", 15000000);
  Add(m.addresses, {Constant(0x14, 0x21)});
  AddIdentification(m.addresses, 0x36, 9);
  return m;
}

LegacyModel ModelP8() {
  // The doubled period constant also doubles the speed at which the word saturates at 0xFFFE:
  // about 458 rpm here against about 229 rpm for P7.
  LegacyModel m = OldestModel("P8", 30000000);
  m.digitsAsValues = true;
  // Unlike P7, which answers a constant at 0x14, this model answers the live status bits there.
  Add(m.addresses, {Constant(0x0C, 0x40),
                    Constant(0x12, 0x01),
                    Constant(0x13, 0x2C),
                    {0x14, E::Linear, Q::LegacyStatusBits}});
  AddIdentification(m.addresses, 0x36, 10);
  return m;
}

// Common base of the 16M and 15 series. It leaves commands, output fault bits and detail rules
// empty for the caller to fill. The injection scale is per millisecond: 2 ms gives 1000 at 500 and
// 819 at 409.6.
LegacyModel SyncModel(const char* code, WakeMode wake, double injectionPerMs) {
  LegacyModel m;
  m.code = code;
  m.wake = wake;
  m.commandPrefix = true;
  AddLiveRows(m.addresses, 15000000, injectionPerMs, 2, false, 16);
  AddFaultRegisters(m.addresses);
  // 0x0F is the CO trim here, while the P7 and P8 layout has the input fault register at that
  // address.
  Add(m.addresses, {{0x0F, E::Linear, Q::CoTrim, 1, 128}, {0x13, E::Linear, Q::LegacyStatusBits}});
  // Occupies 0x17..0x28, so rows a model adds must stay outside that range or they would be hidden
  // by these.
  AddIdentification(m.addresses, 0x17, 18);
  AddSensorAndFunctionBits(m.faultBits);
  return m;
}

LegacyModel Model16M() {
  LegacyModel m = SyncModel("16M", WakeMode::OnSync, 500);
  Add(m.addresses, {Constant(0x0B, 0x80)});
  for (bool stored : {false, true}) {
    for (K kind : {K::Input, K::Output, K::Function}) {
      // Current details land at 0x2B..0x2D and stored ones at 0x2E..0x30. The Function rows, 0x2D
      // and 0x30, answer 0, because FaultBits gives no detail for that kind.
      auto address = static_cast<uint8_t>(0x2B + (stored ? 3 : 0) + static_cast<int>(kind));
      m.addresses.push_back({address, E::FaultDetail, Q::Zero, 1, 0, Register(kind, stored)});
    }
  }
  // Codes are not interchangeable between models: 0x84 clears the faults here and 0x83 runs an
  // output test, whereas in the 15 series 0x83 clears them.
  m.commands = {{0x80, JobKind::Output},     {0x82, JobKind::Output}, {0x83, JobKind::Output},
                {0x81, JobKind::Output},     {0x87, JobKind::Output}, {0x86, JobKind::Output},
                {0x84, JobKind::ClearFaults}};
  m.faultBits.insert(m.faultBits.end(), {{FaultSource::InjectorLeft, K::Output, 0},
                                         {FaultSource::CoilLeft, K::Output, 1},
                                         {FaultSource::CoilRight, K::Output, 2},
                                         {FaultSource::InjectorRight, K::Output, 5},
                                         {FaultSource::MainRelay, K::Output, 6}});
  // Inputs: set means 0 V, except the battery, where it means too high; outputs: set means 12 V.
  m.inputDetail = {{0x01, 0x02, 0, 0x08, 0x10, 0x20, 0, 0}, 0x20};
  // With every bit of setMeansHigh on, a left coil fault with symptom High answers 0x02 in the
  // detail register. With symptom Low it answers 0 there, though its bit in the fault register is
  // set either way.
  m.outputDetail = {{0x01, 0x02, 0x04, 0, 0x10, 0x20, 0x40, 0x80}, 0xFF};
  return m;
}

// Bits 0, 1, 2 and 5 match the 16M, but bit 6 is the fuel pump relay here and the main relay moves
// to bit 7. That is why output bits are kept out of the shared sensor list.
void AddFifteenSeriesOutputs(LegacyModel& m) {
  m.faultBits.insert(m.faultBits.end(), {{FaultSource::InjectorLeft, K::Output, 0},
                                         {FaultSource::CoilLeft, K::Output, 1},
                                         {FaultSource::CoilRight, K::Output, 2},
                                         {FaultSource::InjectorRight, K::Output, 5},
                                         {FaultSource::FuelPumpRelay, K::Output, 6},
                                         {FaultSource::MainRelay, K::Output, 7}});
}

// Has no detail rows, so both detail rules keep their empty defaults.
LegacyModel Model15M() {
  LegacyModel m = SyncModel("15M", WakeMode::OnSync, 409.6);
  Add(m.addresses, {Constant(0x0B, 0x80)});
  m.commands = {{0x80, JobKind::Output},      {0x81, JobKind::Output},    {0x82, JobKind::Output},
                {0x86, JobKind::Output},      {0x87, JobKind::Output},    {0x85, JobKind::Output},
                {0x83, JobKind::ClearFaults}, {0x8D, JobKind::CoTrimMode}};
  AddFifteenSeriesOutputs(m);
  return m;
}

// 15P and 15RC. The PF1C software measures the throttle on a single slope; it and the 15P
// PF2C software also answer it at 0x3A.
LegacyModel FifteenPlus(const char* code, bool singleSlope, bool throttleAt3A) {
  LegacyModel m = SyncModel(code, WakeMode::Direct, 409.6);
  // The inverse of degrees = byte × 0.409 + 0.2368: 90 degrees gives 219, and 0 degrees comes out
  // slightly negative and clamps to 0.
  const AddressRow single = {0x09, E::Linear, Q::ThrottleDeg, 1 / 0.409, -0.2368 / 0.409};
  if (singleSlope) {
    for (AddressRow& row : m.addresses) {
      // SyncModel has already added a two-slope row for 0x09, so it is replaced in place; an
      // appended row would lose to the earlier one in FindAddress.
      if (row.address == 0x09) row = single;
    }
  }
  if (throttleAt3A) {
    // Both addresses must give the same byte, so the row at 0x3A copies whichever scale 0x09 uses
    // and changes only the address.
    AddressRow at3A = singleSlope ? single : AddressRow{0x09, E::TwoSegment, Q::ThrottleDeg};
    at3A.address = 0x3A;
    Add(m.addresses, {at3A});
  }
  // 0x0B carries a live correction here, where 15M and 16M answer a constant: +10 percent gives 10
  // × 2 + 128 = 148.
  Add(m.addresses, {
                       {0x0B, E::Linear, Q::LambdaCorr1Pct, 2, 128},
                       Constant(0x33, 96),
                       Constant(0x35, 131),
                       {0x37, E::Linear, Q::IdleAdapt, 1, 128},
                       Constant(0x38, 0),
                       {0x39, E::Linear, Q::FuelAdapt1Pct, 1, 128},
                       {0x3B, E::Linear, Q::ThrottleTrim, 1, 128},
                       Constant(0x3E, 0),
                       Constant(0x3F, 2),
                       Constant(0x40, 17),
                       Constant(0x41, 0),
                       Constant(0x42, 64),
                       Constant(0x70, 0),
                       Constant(0x71, 0),
                       Constant(0x72, 12),
                       Constant(0x73, 0),
                       Constant(0x74, 1),
                   });
  m.commands = {{0x80, JobKind::Output},        {0x81, JobKind::Output},
                {0x82, JobKind::Output},        {0x86, JobKind::Output},
                {0x87, JobKind::Output},        {0x85, JobKind::Output},
                {0x88, JobKind::Output},        {0x8E, JobKind::Output},
                {0x98, JobKind::Output},        {0x99, JobKind::Output},
                {0x89, JobKind::ResetThrottle}, {0x8A, JobKind::ResetAdaptation},
                {0x83, JobKind::ClearFaults},   {0x8D, JobKind::CoTrimMode}};
  AddFifteenSeriesOutputs(m);
  return m;
}

}  // namespace

// Builds each model on first request and returns the same object afterwards. Callers share it and
// don't own it; entries are never removed, so the pointer stays valid until the program's statics
// are destroyed.
const LegacyModel* FindLegacyModel(std::string_view code, std::string_view variant) {
  bool singleSlope = variant == "PF1C";
  bool throttleAt3A = singleSlope || (code == "15P" && variant == "PF2C");
  // The key holds what changes the rows, not the variant itself, so variants without effect share
  // one model. 15P with PF2C gives "15P/3A", 15P with PF1C gives "15P/1/3A", and 15RC with PF2C is
  // plain "15RC".
  std::string key = std::string(code) + (singleSlope ? "/1" : "") + (throttleAt3A ? "/3A" : "");
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<LegacyModel>> models;
  // Held from the lookup to the insertion, so two threads asking for the same new model can't both
  // build it or disturb the map.
  std::lock_guard guard(lock);
  auto it = models.find(key);
  if (it != models.end()) return it->second.get();
  LegacyModel m;
  if (code == "P7") {
    m = ModelP7();
  } else if (code == "P8") {
    m = ModelP8();
  } else if (code == "16M") {
    m = Model16M();
  } else if (code == "15M") {
    m = Model15M();
  } else if (code == "15P" || code == "15RC") {
    // A string_view need not end in a zero byte, hence the temporary string. It lives until the
    // call returns, by which time the model has its own copy of the code.
    m = FifteenPlus(std::string(code).c_str(), singleSlope, throttleAt3A);
  } else {
    // Leaves before the insertion, so unknown codes never fill the map.
    return nullptr;
  }
  return models.emplace(key, std::make_unique<LegacyModel>(std::move(m))).first->second.get();
}

}  // namespace korvex::sim
