// The MIUG3 and MIU1 generation: one catalogue, MIU1 differs in a few scalings and widths.

#include "sim/kwp_model.h"

namespace korvex::sim {

namespace {

using Q = Quantity;
using W = Width;

// Injection time counts 500 per ms, so 3 ms is sent as 1500. The fuel adaptations are signed words
// without an offset: -5 percent is -50, or FF CE in two's complement. Some quantities are served
// twice, the road speed under 0x53 and 0x63 and the stepper position under 0x6B and 0x6C, so a
// change to one row usually concerns its twin. 0x4F has no row.
const std::vector<LidRow> kMiuLids = {
    {0x30, W::U16, Q::Rpm},
    {0x31, W::U16, Q::IntakeMbar},
    {0x32, W::U16, Q::AirTempC, 1, 40},
    {0x33, W::U16, Q::EngineTempC, 1, 40},
    {0x34, W::U16, Q::ThrottleDeg, 10},
    {0x35, W::U16, Q::AdvanceDeg, 10},
    {0x36, W::U16, Q::AdvanceRightDeg, 10},
    {0x37, W::U16, Q::AdvanceLeftDeg, 10},
    {0x38, W::U16, Q::InjectionRightMs, 500},
    {0x39, W::U16, Q::InjectionLeftMs, 500},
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
    Fixed(0x56, W::U8, 2),
    {0x57, W::U8, Q::EngineStatusBits},
    {0x58, W::U16, Q::EngineMode},
    Fixed(0x59, W::U8, 0),
    {0x5A, W::S16, Q::FuelAdapt1Pct, 10},
    {0x5B, W::S16, Q::FuelAdapt2Pct, 10},
    {0x5C, W::U8, Q::HandlebarBits},
    Fixed(0x5D, W::U16, 320),
    Fixed(0x5E, W::U16, 310),
    Fixed(0x5F, W::U16, 7),
    {0x60, W::U16, Q::AmbientMbar},
    {0x61, W::U16, Q::Gear},
    {0x62, W::U8, Q::IdleControlBits},
    {0x63, W::U16, Q::SpeedKmh},
    Fixed(0x64, W::U16, 60),
    Fixed(0x65, W::U8, 0),
    Fixed(0x66, W::U8, 0),
    {0x67, W::U16, Q::EngineTempC, 1, 35},
    {0x68, W::U16, Q::AirTempC, 1, 42},
    Fixed(0x69, W::U16, 65),
    {0x6A, W::U16, Q::StepperThrottleDeg, 10},
    {0x6B, W::U16, Q::StepperSteps},
    {0x6C, W::U16, Q::StepperSteps},
    Fixed(0x6D, W::U16, 1),
    Fixed(0x6E, W::U8, 0),
    Fixed(0x6F, W::U8, 0),
    Fixed(0x70, W::U8, 3),
    Fixed(0x71, W::U8, 0),
    {0x72, W::U16, Q::KeyOnCount},
    {0x73, W::U32, Q::OperatingMinutes},
    Fixed(0x74, W::U8, 0),
    Fixed(0x75, W::U8, 1),
    {0x76, W::U8, Q::SideStandOut},
    Fixed(0x77, W::U8, 0),
    {0x78, W::U8, Q::ClutchPulled},
    {0x79, W::U8, Q::KillSwitchActive},
    {0x7A, W::U8, Q::StartPossible},
    Fixed(0x7B, W::U8, 0),
    Fixed(0x7C, W::U8, 0),
    Fixed(0x7D, W::U8, 0),
    Fixed(0x7E, W::U8, 0),
};

// With the coarser scale an injection time of 3 ms is sent as 300 here, not 1500. The operating
// minutes shrink from four bytes to three, so the answer to 0x73 is a byte shorter.
const LidRow kMiu1Changes[] = {
    {0x38, W::U16, Q::InjectionRightMs, 100}, {0x39, W::U16, Q::InjectionLeftMs, 100},
    {0x5A, W::U8, Q::FuelAdapt1Pct, 10},      {0x5B, W::U8, Q::FuelAdapt2Pct, 10},
    {0x73, W::U24, Q::OperatingMinutes},
};

// Response bytes 1..16 of the status block.
const std::vector<LidRow> kMiuStatus = {
    Fixed(1, W::U8, 0),
    Fixed(2, W::U8, 0),
    Fixed(3, W::U8, 0),
    Fixed(4, W::U8, 0x80),
    {5, W::U8, Q::EngineRunning, 4, 8},
    Fixed(6, W::U8, 0),
    {7, W::U8, Q::EngineMode},
    Fixed(8, W::U8, 0x3C),
    {9, W::U8, Q::SideStandOut},
    {10, W::U8, Q::ClutchPulled},
    {11, W::U8, Q::ThrottleSwitch},
    Fixed(12, W::U8, 0x01),
    {13, W::U8, Q::GearEngaged},
    {14, W::U8, Q::KillSwitchActive},
    {15, W::U8, Q::StartPossible},
    Fixed(16, W::U8, 0x00),
};

// Of these, only 0x7E has its own handling in InputOutputControl, where it accepts nothing but a
// reset to default. The others take 0x07 for on and 0x00 for off.
const std::vector<uint8_t> kMiuOutputs = {0x79, 0x02, 0x03, 0x08, 0x09, 0x06,
                                          0x07, 0x0F, 0x11, 0x0C, 0x04, 0x7E};

// Both models take everything from here, so whatever is specific to one of them has to be set by
// its own function after this call.
KwpModel MiuBase(std::string code) {
  KwpModel m;
  m.code = std::move(code);
  m.fiveBaudAddress = 0x01;
  // Decides when the sync byte follows a 5-baud address, unless a knob overrides it. With the
  // default timing it comes 120 ms into the stop bit, 1920 ms after the start bit began. Otherwise
  // the ECU waits for the whole 200 ms bit and the configured delay.
  m.syncInStopBit = true;
  m.lids = kMiuLids;
  m.statusBlock = kMiuStatus;
  // Identification is read through service 0x1A, as the leading false says. Bounds are inclusive,
  // so {37, 42} is six characters, and the version starts at index 58.
  m.ident = {false, 62, {{1, 11}, {12, 22}, {24, 34}, {37, 42}, {48, 57}}, 58};
  m.outputs = kMiuOutputs;
  // 0x21 finishes as soon as it is started. 0x24 reports how many stored blocks there are, and
  // RoutineResults then reads them one at a time.
  m.routines = {{0x21, RoutineKind::Instant}, {0x24, RoutineKind::StoredData}};
  // Without this flag, clearing group 0xFF24 would be refused although routine 0x24 offers the
  // blocks.
  m.storedData = true;
  return m;
}

}  // namespace

KwpModel MiuG3Model() {
  return MiuBase("MIUG3");
}

KwpModel Miu1Model() {
  KwpModel m = MiuBase("MIU1");
  // Changes the copy held by this model, so MiuG3Model keeps the scalings and widths of kMiuLids.
  m.lids = WithChanges(m.lids, kMiu1Changes);
  return m;
}

}  // namespace korvex::sim
