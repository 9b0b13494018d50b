// The 5DM and its successor 7SM: identifiers 0x30 to 0x8F per cylinder and per sensor,
// identification through a local identifier, self-learning routines that take a while.

#include "sim/kwp_model.h"

namespace korvex::sim {

namespace {

using Q = Quantity;
using W = Width;

// Sensor voltages are read as counts of a 10-bit converter over 5 V.
constexpr double kCountsPerMv = 1024.0 / 5000.0;

// Each row names an identifier, its width and the quantity behind it, then a factor and an offset;
// Fixed rows hold a constant. At a grip voltage of 1250 mV, which is 256 counts, 0x36 gives 256
// and 0x37 gives 1024 - 256 = 768. 0x38 and 0x39 give 258 and 766, so both pairs add up to 1024.
// An offset of 1000 keeps signed percentages positive: -5 % becomes 950.
const std::vector<LidRow> k5DmLids = {
    {0x30, W::U16, Q::Rpm},
    {0x31, W::U16, Q::AirTempC, 1, 40},
    {0x32, W::U16, Q::AirTempC, 1, 41},
    {0x33, W::U16, Q::EngineTempC, 1, 40},
    {0x34, W::U16, Q::EngineTempC, 1, 38},
    {0x35, W::U16, Q::AdvanceDeg, 10},
    {0x36, W::U16, Q::GripMv, kCountsPerMv},
    {0x37, W::U16, Q::GripMv, -kCountsPerMv, 1024},
    {0x38, W::U16, Q::GripMv, kCountsPerMv, 2},
    {0x39, W::U16, Q::GripMv, -kCountsPerMv, 1022},
    Fixed(0x3A, W::U16, 1),
    {0x3B, W::U16, Q::GripPercent, 10},
    {0x3C, W::U16, Q::ThrottleMv, kCountsPerMv},
    {0x3D, W::U16, Q::ThrottleMv2, kCountsPerMv},
    {0x3E, W::U16, Q::ThrottleMv, kCountsPerMv, 3},
    {0x3F, W::U16, Q::ThrottleMv2, kCountsPerMv, -3},
    Fixed(0x40, W::U16, 0),
    Fixed(0x41, W::U16, 5),
    Fixed(0x42, W::U16, 0),
    Fixed(0x43, W::U16, 10),
    {0x44, W::U16, Q::AmbientMbar},
    {0x45, W::S16, Q::IntakeMbar},
    Fixed(0x46, W::S16, -12),
    Fixed(0x47, W::S16, 8),
    Fixed(0x48, W::S16, 0),
    Fixed(0x49, W::U16, 300),
    {0x4A, W::U16, Q::AdvanceDeg, 10},
    {0x4B, W::U16, Q::AdvanceLeftDeg, 10},
    {0x4C, W::U16, Q::AdvanceRightDeg, 10},
    {0x4D, W::U16, Q::AdvanceLeftDeg, 10},
    {0x4E, W::U16, Q::AdvanceRightDeg, 10},
    {0x4F, W::U16, Q::InjectionLeftMs, 200},
    {0x50, W::U16, Q::InjectionRightMs, 200},
    {0x51, W::U16, Q::InjectionLeftMs, 200},
    {0x52, W::U16, Q::InjectionRightMs, 200},
    {0x53, W::U16, Q::IdleTargetRpm},
    {0x54, W::U16, Q::IdleTargetRpm},
    {0x55, W::U8, Q::BatteryV, 10},
    {0x56, W::U8, Q::BatteryV, 10, -1},
    {0x57, W::U16, Q::Lambda1Mv},
    {0x58, W::U16, Q::Lambda2Mv},
    Fixed(0x59, W::U16, 1000),
    Fixed(0x5A, W::U16, 1000),
    {0x5B, W::U16, Q::LambdaCorr1Pct, 10, 1000},
    {0x5C, W::U16, Q::LambdaCorr2Pct, 10, 1000},
    Fixed(0x5D, W::U8, 0),
    Fixed(0x5E, W::U8, 0),
    Fixed(0x5F, W::U16, 128),
    {0x60, W::U16, Q::AmbientMbar},
    Fixed(0x61, W::U16, 0),
    Fixed(0x62, W::U8, 1),
    Fixed(0x63, W::U16, 240),
    Fixed(0x64, W::U16, 60),
    Fixed(0x65, W::U8, 45),
    Fixed(0x66, W::U8, 0),
    {0x67, W::U16, Q::EngineTempC, 1, 35},
    {0x68, W::U16, Q::AirTempC, 1, 42},
    Fixed(0x69, W::U16, 65),
    Fixed(0x6A, W::U16, 65),
    {0x6B, W::U16, Q::FuelAdapt1Pct, 10, 1000},
    {0x6C, W::U16, Q::FuelAdapt2Pct, 10, 1000},
    {0x6D, W::U16, Q::IdleAdapt, 1, 100},
    {0x6E, W::U16, Q::IntakeMbar},
    {0x6F, W::U16, Q::IntakeMbar, 1, 6},
    Fixed(0x70, W::U16, 3),
    Fixed(0x71, W::U16, 0),
    Fixed(0x72, W::U8, 0),
    Fixed(0x73, W::U16, 235),
    Fixed(0x74, W::U16, 236),
    Fixed(0x75, W::U16, 0),
    Fixed(0x76, W::U16, 0),
    Fixed(0x77, W::U8, 0),
    Fixed(0x78, W::U8, 0),
    {0x79, W::U16, Q::SpeedKmh},
    Fixed(0x7A, W::U16, 0),
    Fixed(0x7B, W::U16, 0),
    {0x7C, W::U16, Q::KeyOnCount},
    Fixed(0x7D, W::U16, 0),
    {0x7E, W::U8, Q::EngineStatusBits},
    Fixed(0x7F, W::U8, 0),
    {0x80, W::U8, Q::ThrottleSwitch},
    {0x81, W::U8, Q::GearEngaged},
    {0x82, W::U16, Q::Gear},
    {0x83, W::U8, Q::FanBits},
    Fixed(0x84, W::U8, 0),
    Fixed(0x85, W::U8, 0),
    {0x86, W::U8, Q::SideStandOut},
    Fixed(0x87, W::U8, 0),
    {0x88, W::U8, Q::KillSwitchActive},
    {0x89, W::U8, Q::ClutchPulled},
    Fixed(0x8A, W::U8, 0),
    Fixed(0x8B, W::U8, 0),
    {0x8C, W::U8, Q::TempStatusBits},
    Fixed(0x8D, W::U8, 0),
    Fixed(0x8E, W::U8, 0),
    Fixed(0x8F, W::U8, 0),
};

// Rows up to 0x80 restate identifiers of the 5DM; those from 0x90 are new. 0x60 goes from a 16-bit
// ambient pressure to the single byte 1, and 0x71 from a constant to a lambda correction in finer
// steps: -5 % is 40000 - 5 × 400 = 38000. The final gear ratio times 10000 has to fit 16 bits, so
// 2.5 is sent as 25000 and the limit is 6.5535.
const LidRow k7SmChanges[] = {
    Fixed(0x5F, W::U8, 128),
    Fixed(0x60, W::U8, 1),
    Fixed(0x61, W::U8, 0),
    Fixed(0x65, W::U8, 45),
    Fixed(0x70, W::U8, 3),
    {0x71, W::U16, Q::LambdaCorr1Pct, 400, 40000},
    Fixed(0x72, W::U16, 0),
    {0x80, W::U8, Q::ThrottleSwitch},
    Fixed(0x90, W::U8, 0),
    Fixed(0x91, W::U8, 0x05),
    Fixed(0x92, W::U8, 0),
    {0x93, W::U8, Q::TractionControl},
    Fixed(0x94, W::U8, 0),
    {0x95, W::U16, Q::SpeedKmh},
    {0x96, W::U8, Q::QuickShift},
    {0x97, W::U16, Q::WheelCircumferenceMm},
    {0x98, W::U16, Q::FinalGearRatio, 10000},
    {0x9A, W::Chars3},
    Fixed(0x9B, W::U8, 0),
    Fixed(0x9C, W::U8, 0),
    Fixed(0x9D, W::U8, 1),
    Fixed(0x9E, W::U16, 0),
    {0x9F, W::U32Le, Q::TrackTotalM},
    {0xA0, W::U32Le, Q::TrackPartialM},
    {0xA1, W::U8, Q::TrackResets},
};

// 0x22 and 0x23 stand here and again among the routines of Model5DM, so a change to either code
// has to be made in both places.
const std::vector<uint8_t> k5DmOutputs = {0x05, 0x02, 0x22, 0x03, 0x23, 0x08, 0x09, 0x06, 0x7E};

}  // namespace

// Returns the model by value, so a caller can change its copy freely. The tables above are filled
// during static initialisation, so a static initialiser in another source file must not call this:
// it could run before they exist.
KwpModel Model5DM() {
  KwpModel m;
  m.code = "5DM";
  m.fiveBaudAddress = 0x01;
  m.fiveBaudOnly = true;
  m.lids = k5DmLids;
  // The pairs read as first and last position, both included: {1, 11} is followed directly by {12,
  // 22}, and the last pair ends at 61, the final position of a length of 62.
  m.ident = {true, 62, {{1, 11}, {12, 22}, {24, 33}, {36, 41}, {53, 61}}};
  m.outputs = k5DmOutputs;
  m.routines = {{0x22, RoutineKind::Polled}, {0x23, RoutineKind::Polled}};
  return m;
}

// Starts from the 5DM, so a change made there reaches the 7SM too unless it is overridden here.
KwpModel Model7SM() {
  KwpModel m = Model5DM();
  m.code = "7SM";
  m.lids = WithChanges(m.lids, k7SmChanges);
  // Length and fields grow together: the added field covers positions 62 to 67, the six that the
  // longer text brings.
  m.ident.length = 68;
  m.ident.fields.push_back({62, 67});
  m.outputs.insert(m.outputs.end(), {0x28, 0x29});
  m.routines.insert(m.routines.end(), {{0x24, RoutineKind::StoredData},
                                       {0x25, RoutineKind::Instant},
                                       {0x28, RoutineKind::Switch},
                                       {0x29, RoutineKind::Switch},
                                       {0x2E, RoutineKind::Counter}});
  m.storedData = true;
  return m;
}

}  // namespace korvex::sim
