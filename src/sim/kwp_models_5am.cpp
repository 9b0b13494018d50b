// The 5AM family: 5AM, and 59M and 5SM as its differences.

#include "sim/kwp_model.h"

namespace korvex::sim {

namespace {

using Q = Quantity;
using W = Width;

// A row gives identifier, width, quantity, then scale and offset, with 1 and 0 when left out: raw
// = value * scale + offset. Battery 12.5 V goes out as 125 and an intake air temperature of 20 as
// 60. The offset of 128 lets an unsigned byte carry a signed percentage, so a fuel adaptation of
// -5 becomes -50 + 128 = 78. 0x33 and 0x67 read the same engine temperature with different
// offsets, 120 and 115 at 80 degrees, so neither row can stand in for the other. 0x4F has no row.
const std::vector<LidRow> k5AmLids = {
    {0x30, W::U16, Q::Rpm},
    {0x31, W::U16, Q::IntakeMbar},
    {0x32, W::U16, Q::AirTempC, 1, 40},
    {0x33, W::U16, Q::EngineTempC, 1, 40},
    {0x34, W::U16, Q::ThrottleDeg, 10},
    {0x35, W::U16, Q::AdvanceDeg, 10},
    {0x36, W::U16, Q::AdvanceRightDeg, 10},
    {0x37, W::U16, Q::InjectionMs, 100},
    {0x38, W::U16, Q::InjectionRightMs, 100},
    {0x39, W::U16, Q::InjectionLeftMs, 100},
    {0x3A, W::U16, Q::IdleTargetRpm},
    Fixed(0x3B, W::U8, 17),
    {0x3C, W::U16, Q::BatteryV, 10},
    {0x3D, W::S8, Q::CoTrim},
    Fixed(0x3E, W::U8, 128),
    Fixed(0x3F, W::U16, 1200),
    Fixed(0x40, W::U16, 850),
    Fixed(0x41, W::U16, 3),
    Fixed(0x42, W::U16, 0),
    Fixed(0x43, W::U16, 512),
    Fixed(0x44, W::U16, 498),
    {0x45, W::S16, Q::Lambda1Mv},
    {0x46, W::S16, Q::Lambda2Mv},
    {0x47, W::S16, Q::LambdaCorr1Pct, 10},
    {0x48, W::S16, Q::LambdaCorr2Pct, 10},
    {0x49, W::U8, Q::LoopStatus1},
    {0x4A, W::U8, Q::LoopStatus2},
    {0x4B, W::U8, Q::MixtureStatus1},
    {0x4C, W::U8, Q::MixtureStatus2},
    Fixed(0x4D, W::U8, 0),
    Fixed(0x4E, W::U8, 1),
    Fixed(0x50, W::U8, 64),
    Fixed(0x51, W::U8, 64),
    Fixed(0x52, W::U16, 240),
    {0x53, W::U16, Q::SpeedKmh},
    Fixed(0x54, W::U16, 1000),
    Fixed(0x55, W::U16, 1000),
    Fixed(0x56, W::U16, 2),
    {0x57, W::U8, Q::EngineStatusBits},
    {0x58, W::U16, Q::EngineMode},
    Fixed(0x59, W::U8, 0),
    {0x5A, W::U8, Q::FuelAdapt1Pct, 10, 128},
    {0x5B, W::U8, Q::FuelAdapt2Pct, 10, 128},
    {0x5C, W::U8, Q::HandlebarBits},
    Fixed(0x5D, W::U16, 320),
    Fixed(0x5E, W::U16, 310),
    Fixed(0x5F, W::U8, 7),
    {0x60, W::U16, Q::AmbientMbar},
    {0x61, W::U16, Q::Gear},
    {0x62, W::U8, Q::IdleControlBits},
    Fixed(0x63, W::U8, 0),
    Fixed(0x64, W::U16, 60),
    Fixed(0x65, W::U8, 0),
    Fixed(0x66, W::U8, 0),
    {0x67, W::U16, Q::EngineTempC, 1, 35},
    {0x68, W::U16, Q::AirTempC, 1, 42},
    Fixed(0x69, W::U16, 65),
    {0x6A, W::U16, Q::StepperThrottleDeg, 10},
    {0x6B, W::U8, Q::StepperSteps},
    Fixed(0x6C, W::U8, 12),
    {0x6D, W::U8, Q::IdleAdapt, 1, 128},
    Fixed(0x6E, W::U8, 0),
    Fixed(0x6F, W::U8, 0),
    Fixed(0x70, W::U8, 3),
    {0x71, W::U24, Q::OperatingMinutes},
    {0x72, W::U16, Q::KeyOnCount},
    Fixed(0x73, W::U24, 4096),
    Fixed(0x74, W::U8, 0),
    Fixed(0x75, W::U8, 1),
};

// Each of these identifiers is already in the 5AM table, so this list alters rows and adds none.
// The wider fields go with values a byte could not hold, such as 4660 and 300. A tester that
// assumes the 5AM widths would misread these answers.
const LidRow k59MChanges[] = {
    Fixed(0x3B, W::U16, 4660),           Fixed(0x3E, W::U16, 300),
    {0x6B, W::U16, Q::StepperSteps},     Fixed(0x6C, W::U16, 12),
    {0x6D, W::U8, Q::IdleAdapt, 1, 128}, {0x71, W::U32, Q::OperatingMinutes},
    Fixed(0x73, W::U32, 4096),
};

// W::Absent marks an identifier of the base table that the 5SM does not offer, here 0x68 and 0x73.
// 0x76 to 0x7F lie beyond the end of the base table and are additions.
const LidRow k5SmChanges[] = {
    Fixed(0x5F, W::U16, 258), Fixed(0x64, W::U8, 16), Fixed(0x67, W::U8, 100),
    {0x68, W::Absent},        Fixed(0x69, W::U8, 90), {0x73, W::Absent},
    Fixed(0x76, W::U8, 0),    Fixed(0x77, W::U8, 0),  Fixed(0x78, W::U8, 1),
    Fixed(0x79, W::U8, 0),    Fixed(0x7A, W::U8, 0),  Fixed(0x7B, W::U8, 0),
    Fixed(0x7C, W::U8, 2),    Fixed(0x7D, W::U8, 0),  Fixed(0x7E, W::U8, 0),
    Fixed(0x7F, W::U8, 0),
};

// Response bytes 1..16 of the status block; byte 16 is the tip-over switch.
std::vector<LidRow> StatusBlock(Quantity byte16) {
  // The first column is a position here, not a local identifier. ReadDataByLocalId appends the
  // rows in list order after the echoed identifier, so row n lands at index n only while the rows
  // stay in order and one byte wide. Byte 5 is 4 with the engine running and 0 otherwise.
  return {
      Fixed(1, W::U8, 0),
      Fixed(2, W::U8, 0),
      Fixed(3, W::U8, 0),
      Fixed(4, W::U8, 0x80),
      {5, W::U8, Q::EngineRunning, 4},
      Fixed(6, W::U8, 0x12),
      Fixed(7, W::U8, 0x00),
      Fixed(8, W::U8, 0x3C),
      {9, W::U8, Q::SideStandOut},
      {10, W::U8, Q::ClutchReleased},
      {11, W::U8, Q::ThrottleSwitch},
      Fixed(12, W::U8, 0x01),
      {13, W::U8, Q::GearEngaged},
      {14, W::U8, Q::KillSwitchActive},
      {15, W::U8, Q::StartPossible},
      {16, W::U8, byte16},
  };
}

// Fills in what the three models share; the callers then replace only what differs. The table is
// copied into the model, so later changes to m.lids leave k5AmLids as it is for the other models.
KwpModel FamilyBase(std::string code, std::vector<uint8_t> outputs) {
  KwpModel m;
  m.code = std::move(code);
  m.fiveBaudAddress = 0x33;
  m.lids = k5AmLids;
  m.statusBlock = StatusBlock(Q::Upright);
  // Field bounds are inclusive indices into the identification data, where index 0 is the echoed
  // option: {1, 11} holds 11 characters. The last number is where the software version starts,
  // which leaves indices 58 to 61 of the 62 bytes for it.
  m.ident = {false, 62, {{1, 11}, {12, 22}, {24, 34}, {37, 42}, {48, 57}}, 58};
  m.outputs = std::move(outputs);
  m.routines = {{0x21, RoutineKind::Instant}};
  return m;
}

}  // namespace

KwpModel Model5AM() {
  // InputOutputControl refuses an output that is not in this list with request out of range. 0x15,
  // 0x20 and 0x7E have their own handling there, the others are switched on and off.
  return FamilyBase("5AM", {0x05, 0x02, 0x03, 0x08, 0x09, 0x0A, 0x0B, 0x7E, 0x20, 0x04, 0x15});
}

KwpModel Model59M() {
  KwpModel m = FamilyBase("59M", {0x05, 0x02, 0x03, 0x08, 0x09, 0x7E, 0x20, 0x15});
  // The changes go on top of the complete family table, so a row edited in k5AmLids also changes
  // here unless k59MChanges names it.
  m.lids = WithChanges(m.lids, k59MChanges);
  return m;
}

KwpModel Model5SM() {
  KwpModel m = FamilyBase("5SM", {0x05, 0x02, 0x03, 0x08, 0x09, 0x7E, 0x20, 0x04, 0x15});
  m.lids = WithChanges(m.lids, k5SmChanges);
  // Replaces the block FamilyBase built, because byte 16 has the opposite sense on this model: it
  // reports tipped over instead of upright.
  m.statusBlock = StatusBlock(Q::TippedOver);
  return m;
}

}  // namespace korvex::sim
