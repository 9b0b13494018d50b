#pragma once
// The named values a model table can put into an answer, read from the engine state in the
// ECU's own terms (rpm, °C, mbar, mV, switch states). A table row scales and offsets them into
// the model's raw numbers.

#include <cstdint>

#include "sim/engine.h"

namespace korvex::sim {

enum class Quantity : uint8_t {
  Zero,  // a constant: the row's offset alone
  Rpm,
  IdleTargetRpm,
  IntakeMbar,
  AmbientMbar,
  AirTempC,
  EngineTempC,
  ThrottleDeg,
  ThrottleMv,
  ThrottleMv2,  // the second track of a twin sensor, mirrored
  GripPercent,
  GripMv,
  AdvanceDeg,
  AdvanceLeftDeg,
  AdvanceRightDeg,
  InjectionMs,
  InjectionLeftMs,
  InjectionRightMs,
  BatteryV,
  Lambda1Mv,
  Lambda2Mv,
  LambdaCorr1Pct,
  LambdaCorr2Pct,
  FuelAdapt1Pct,
  FuelAdapt2Pct,
  IdleAdapt,
  CoTrim,
  ThrottleTrim,
  StepperSteps,
  StepperThrottleDeg,  // throttle opening the idle stepper stands for
  SpeedKmh,
  Gear,
  KeyOnCount,
  OperatingMinutes,
  // Switches and status bits.
  EngineRunning,  // 1 / 0
  EngineMode,     // 0 undetermined, 1 start, 2 stable, 5 idle
  LoopStatus1,    // bit 1: closed loop
  LoopStatus2,
  MixtureStatus1,  // bit 2: probe active, bit 1: rich
  MixtureStatus2,
  EngineStatusBits,
  ThrottleSwitch,  // 1 closed, 2 fully open, 4 between
  SideStandOut,
  ClutchPulled,
  ClutchReleased,
  GearEngaged,
  KillSwitchActive,
  StartPossible,
  Upright,
  TippedOver,
  FanBits,
  TempStatusBits,
  IdleControlBits,
  HandlebarBits,
  LegacyStatusBits,  // 0x02 engine on, 0x04 signal ok, 0x08 throttle end stop, 0x10 closed loop
  // Rider aids and counters of the newer models.
  TractionControl,
  QuickShift,
  WheelCircumferenceMm,
  FinalGearRatio,
  TrackTotalM,
  TrackPartialM,
  TrackResets,
};

double Value(Quantity q, const EngineState& s);

}  // namespace korvex::sim
