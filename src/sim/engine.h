#pragma once
// The engine the virtual ECU controls: what its sensors read, what its switches say, what it
// has learned and stored. Every model encodes its answers from this one state.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace korvex::sim {

// What a fault is about, independent of how a model numbers it.
enum class FaultSource : uint8_t {
  ThrottleSensor,
  MapSensor,
  AirTempSensor,
  EngineTempSensor,
  LambdaSensor,
  LambdaHeater,
  BatteryVoltage,
  InjectorLeft,
  InjectorRight,
  CoilLeft,
  CoilRight,
  FuelPumpRelay,
  MainRelay,
  RpmSensor,
  Eeprom,
  Ram,
  Rom,
  Cpu,
  AutoCalibration,
};

enum class Symptom : uint8_t { None, High, Low, NoSignal, Invalid };

struct Fault {
  FaultSource source;
  Symptom symptom = Symptom::None;
  bool current = true;  // present now; false: only remembered
};

struct EngineState {
  // Live values: rewritten from the running time unless the engine is frozen.
  double rpm = 0;
  double idleTargetRpm = 1150;
  double intakeMbar = 1013;
  double ambientMbar = 1013;
  double airTempC = 20;
  double engineTempC = 20;
  double throttleDeg = 2.2;
  double throttleMv = 600;  // throttle position sensor output
  double gripPercent = 0;   // twist grip
  double advanceDeg = 10;
  double injectionMs = 3.0;
  double batteryV = 13.8;
  std::array<double, 2> lambdaMv{450, 450};
  std::array<double, 2> lambdaCorrPct{0, 0};  // the short-term integrator
  bool closedLoop = false;
  int stepperSteps = 60;
  double speedKmh = 0;

  // Switches.
  bool engineRunning = true;
  int gear = 0;  // 0 neutral
  bool sideStandOut = false;
  bool clutchPulled = false;
  bool killSwitchActive = false;  // true: engine stopped by the kill switch
  bool tippedOver = false;
  bool fanOn = false;

  // Learned and adjusted values; they survive until reset.
  std::array<double, 2> fuelAdaptPct{1.5, -0.8};
  int idleAdapt = 6;
  int coTrim = 0;  // -128..127
  int throttleTrim = -3;
  int serviceResets = 0;
  bool throttleLearned = true;

  // Counters.
  int keyOnCount = 1873;
  uint32_t operatingMinutes = 41230;
  uint32_t trackTotalM = 12345678;
  uint32_t trackPartialM = 123456;
  int trackResets = 4;

  // Rider aids of the newer models.
  int tractionControl = 3;
  uint8_t aprcMode[3] = {0xAA, 0xFF, 0xAA};
  bool quickShift = true;
  int wheelCircumferenceMm = 1985;
  double finalGearRatio = 2.5625;
  std::string hwVersion = "1.0";

  // Outputs under test (InputOutputControl or a legacy job): bit per output identifier.
  std::array<bool, 256> outputOn{};

  // Identification: text fields in the order the model's layout places them, and the four
  // version bytes that follow them where the layout has them.
  std::vector<std::string> identFields;
  std::array<uint8_t, 4> swVersion{0x0A, 0x1B, 0x02, 0x03};

  std::vector<Fault> faults;
  std::vector<std::vector<uint8_t>> storedData;  // blocks as the ECU hands them out
};

// The state of an idling engine warming up, t seconds after the ignition was switched on.
void EvolveIdle(EngineState& s, double t);

// The state a fresh virtual ECU starts with: cold engine, two faults, four stored-data blocks.
EngineState InitialEngineState();

// One engine, shared by the peer that encodes it and the test that looks at it or changes it.
class Engine {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Engine(EngineState initial = InitialEngineState()) : state_(std::move(initial)) {}

  // The state at `now`: the live values follow the time since the first call, unless frozen.
  EngineState Read(Clock::time_point now);
  // Changes the state under the engine's lock (services, tests).
  void Change(const std::function<void(EngineState&)>& change);
  // Frozen, the live values keep what was last computed or set.
  void Freeze(bool frozen);

 private:
  std::mutex mutex_;
  EngineState state_;
  bool frozen_ = false;
  bool started_ = false;
  Clock::time_point start_{};
};

}  // namespace korvex::sim
