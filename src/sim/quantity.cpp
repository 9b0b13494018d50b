/*
 * Computes one number for a requested Quantity from an engine state. Many values are plain fields;
 * paired channels are derived from one field by a fixed offset or factor, and status values are
 * added up from single bits. Nothing is stored between calls, so values read from the same state
 * agree with each other.
 */
#include "sim/quantity.h"

namespace korvex::sim {

namespace {

double Bit(bool on, int value) {
  return on ? value : 0;
}

// Open loop gives 0 whatever the probe says. In closed loop 450 mV gives 4 and 451 mV gives 6. The
// bank is an index, 0 or 1.
int MixtureBits(const EngineState& s, int bank) {
  if (!s.closedLoop) return 0;
  return 4 | (s.lambdaMv[bank] > 450 ? 2 : 0);
}

}  // namespace

double Value(Quantity q, const EngineState& s) {
  using Q = Quantity;
  switch (q) {
    case Q::Zero:
      return 0;
    case Q::Rpm:
      return s.rpm;
    case Q::IdleTargetRpm:
      return s.idleTargetRpm;
    case Q::IntakeMbar:
      return s.intakeMbar;
    case Q::AmbientMbar:
      return s.ambientMbar;
    case Q::AirTempC:
      return s.airTempC;
    case Q::EngineTempC:
      return s.engineTempC;
    case Q::ThrottleDeg:
      return s.throttleDeg;
    case Q::ThrottleMv:
      return s.throttleMv;
    case Q::ThrottleMv2:
      // Both tracks add up to 5000 mV: 1200 on the first gives 3800 here.
      return 5000 - s.throttleMv;
    case Q::GripPercent:
      return s.gripPercent;
    case Q::GripMv:
      // Runs from 500 mV at 0 percent to 4500 mV at 100 percent.
      return 500 + 40 * s.gripPercent;
    case Q::AdvanceDeg:
      return s.advanceDeg;
    case Q::AdvanceLeftDeg:
      // Left and right lie half a degree to either side, so their mean stays the common advance.
      return s.advanceDeg - 0.5;
    case Q::AdvanceRightDeg:
      return s.advanceDeg + 0.5;
    case Q::InjectionMs:
      return s.injectionMs;
    case Q::InjectionLeftMs:
      // 10 ms becomes 10.2 ms on the left and 9.8 ms on the right.
      return s.injectionMs * 1.02;
    case Q::InjectionRightMs:
      return s.injectionMs * 0.98;
    case Q::BatteryV:
      return s.batteryV;
    case Q::Lambda1Mv:
      return s.lambdaMv[0];
    case Q::Lambda2Mv:
      return s.lambdaMv[1];
    case Q::LambdaCorr1Pct:
      return s.lambdaCorrPct[0];
    case Q::LambdaCorr2Pct:
      return s.lambdaCorrPct[1];
    case Q::FuelAdapt1Pct:
      return s.fuelAdaptPct[0];
    case Q::FuelAdapt2Pct:
      return s.fuelAdaptPct[1];
    case Q::IdleAdapt:
      return s.idleAdapt;
    case Q::CoTrim:
      return s.coTrim;
    case Q::ThrottleTrim:
      return s.throttleTrim;
    case Q::StepperSteps:
      return s.stepperSteps;
    case Q::StepperThrottleDeg:
      return s.stepperSteps * 0.05;
    case Q::SpeedKmh:
      return s.speedKmh;
    case Q::Gear:
      return s.gear;
    case Q::KeyOnCount:
      return s.keyOnCount;
    case Q::OperatingMinutes:
      return s.operatingMinutes;
    case Q::EngineRunning:
      return Bit(s.engineRunning, 1);
    case Q::EngineMode:
      return s.engineRunning ? 5 : 0;
    // The state has one closed-loop flag, so both banks report the same.
    case Q::LoopStatus1:
    case Q::LoopStatus2:
      return Bit(s.closedLoop, 2);
    case Q::MixtureStatus1:
      return MixtureBits(s, 0);
    case Q::MixtureStatus2:
      return MixtureBits(s, 1);
    case Q::EngineStatusBits:
      // The bits are distinct, so adding them equals combining them: running, in closed loop and
      // with the throttle at 2 degrees gives 0x15.
      return Bit(s.engineRunning, 0x04) + Bit(s.closedLoop, 0x10) + Bit(s.throttleDeg < 3, 0x01);
    case Q::ThrottleSwitch:
      if (s.throttleDeg < 3) return 1;
      // Exactly 3 and exactly 80 degrees both still count as between, giving 4.
      return s.throttleDeg > 80 ? 2 : 4;
    case Q::SideStandOut:
      return Bit(s.sideStandOut, 1);
    case Q::ClutchPulled:
      return Bit(s.clutchPulled, 1);
    case Q::ClutchReleased:
      return Bit(!s.clutchPulled, 1);
    case Q::GearEngaged:
      return Bit(s.gear != 0, 1);
    case Q::KillSwitchActive:
      return Bit(s.killSwitchActive, 1);
    case Q::StartPossible:
      // In gear the clutch must be pulled; in neutral it does not matter. Gear 2 with the clutch
      // released gives 0.
      return Bit(!s.killSwitchActive && !s.tippedOver && (s.gear == 0 || s.clutchPulled), 1);
    case Q::Upright:
      return Bit(!s.tippedOver, 1);
    case Q::TippedOver:
      return Bit(s.tippedOver, 1);
    case Q::FanBits:
      return Bit(s.fanOn, 0x01);
    case Q::TempStatusBits:
      // The bits build up: 80 °C gives 1 and 101 °C gives 3.
      return Bit(s.engineTempC > 60, 0x01) + Bit(s.engineTempC > 100, 0x02);
    case Q::IdleControlBits:
      return Bit(s.engineRunning, 0x01) + Bit(s.throttleDeg < 3, 0x02);
    case Q::HandlebarBits:
      return Bit(s.gripPercent < 1, 0x01);
    case Q::LegacyStatusBits:
      // 0x04 is set in every state. Running in closed loop with the throttle closed gives 0x1E.
      return Bit(s.engineRunning, 0x02) + 0x04 + Bit(s.throttleDeg < 3, 0x08) +
             Bit(s.closedLoop, 0x10);
    case Q::TractionControl:
      return s.tractionControl;
    case Q::QuickShift:
      return Bit(s.quickShift, 1);
    case Q::WheelCircumferenceMm:
      return s.wheelCircumferenceMm;
    case Q::FinalGearRatio:
      return s.finalGearRatio;
    case Q::TrackTotalM:
      return s.trackTotalM;
    case Q::TrackPartialM:
      return s.trackPartialM;
    case Q::TrackResets:
      return s.trackResets;
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new enumerator lacks a case.
  return 0;
}

}  // namespace korvex::sim
