/*
 * Computes the engine's live values as a function of elapsed time and guards the shared state with
 * one mutex. Engine::Read measures the time since its first call, lets EvolveIdle rewrite the
 * state for that moment and returns a copy. Change edits the same state in place, so edits to live
 * values last only until the next unfrozen Read, while faults and learned values persist.
 */
#include "sim/engine.h"

#include <algorithm>
#include <cmath>

namespace korvex::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kColdC = 20;
constexpr double kWarmC = 90;
constexpr double kWarmUpTau = 70;      // s: 60 °C after about a minute, 89 °C after five
constexpr double kLambdaPeriod = 1.4;  // s, one rich-lean cycle of the closed loop
constexpr double kClosedLoopFromC = 45;

// A repeatable jitter in [-1, 1] that changes five times a second.
double Jitter(double t, uint32_t salt) {
  // Time is cut into steps of 0.2 s and the step number is hashed with the salt, so the same
  // moment and salt give the same value. The remainder 0..2000 maps to -1..1.
  auto x = static_cast<uint32_t>(std::floor(t * 5)) * 2654435761u ^ salt * 40503u;
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  x ^= x >> 15;
  return static_cast<double>(x % 2001) / 1000.0 - 1.0;
}

// Rich half of the cycle near 780 mV, lean half near 120 mV, with short flanks.
double LambdaSwitching(double phase) {
  // The pieces meet at 780 mV (p = 0.1), 764 mV (0.5) and 120 mV (0.6).
  double p = phase - std::floor(phase);
  if (p < 0.1) return 120 + 6600 * p;
  if (p < 0.5) return 780 - 40 * (p - 0.1);
  if (p < 0.6) return 764 - 6440 * (p - 0.5);
  return 120 + 30 * (p - 0.6);
}

// The integrator ramps against the sensor: up while lean, down while rich.
double LambdaIntegrator(double phase) {
  double p = phase - std::floor(phase);
  return p < 0.5 ? 2.4 - 9.6 * p : -2.4 + 9.6 * (p - 0.5);
}

}  // namespace

void EvolveIdle(EngineState& s, double t) {
  s.engineTempC = kWarmC - (kWarmC - kColdC) * std::exp(-t / kWarmUpTau);
  s.airTempC = 22 + 6 * (1 - std::exp(-t / 200));
  // 1 at 20 °C, 0 at 90 °C; it scales the cold-start additions below, such as 100 rpm of idle
  // target.
  double cold = std::clamp((kWarmC - s.engineTempC) / (kWarmC - kColdC), 0.0, 1.0);
  s.batteryV = 13.8 + 0.08 * std::sin(2 * kPi * t / 11) + 0.02 * Jitter(t, 7);
  s.speedKmh = 0;
  s.gripPercent = 0;
  if (!s.engineRunning) {
    s.rpm = 0;
    s.intakeMbar = s.ambientMbar;
    s.closedLoop = false;
    s.lambdaMv = {450, 450};
    s.lambdaCorrPct = {0, 0};
    s.injectionMs = 0;
    s.advanceDeg = 0;
    // Subtracted from the value just computed above, so repeated calls do not add up: about 12.6 V
    // with the engine off.
    s.batteryV -= 1.2;
    return;
  }
  s.idleTargetRpm = 1150 + 100 * cold;
  s.rpm = s.idleTargetRpm + 30 * std::sin(2 * kPi * t / 7.3) +
          15 * std::sin(2 * kPi * t / 2.9 + 1) + 10 * Jitter(t, 1);
  s.intakeMbar = 380 + 0.08 * (s.rpm - 1150) + 5 * Jitter(t, 2);
  s.throttleDeg = 2.2 + 0.4 * cold;
  s.throttleMv = 560 + 40 * s.throttleDeg;
  s.advanceDeg = 9 + 4 * cold + 0.6 * std::sin(2 * kPi * t / 3.1);
  s.injectionMs = 2.4 + 1.4 * cold + 0.05 * Jitter(t, 3);
  s.stepperSteps = static_cast<int>(std::lround(40 + 30 * cold));
  // Reached after about 31 s, as 70 * ln(70 / 45) = 30.9.
  s.closedLoop = s.engineTempC >= kClosedLoopFromC;
  for (int bank = 0; bank < 2; ++bank) {
    double phase = t / kLambdaPeriod + 0.35 * bank;
    if (s.closedLoop) {
      s.lambdaMv[bank] = LambdaSwitching(phase);
      s.lambdaCorrPct[bank] = LambdaIntegrator(phase);
    } else {
      // The probe is still heating up: its voltage creeps towards the middle.
      s.lambdaMv[bank] = 450 - 330 * std::exp(-t / 15);
      s.lambdaCorrPct[bank] = 0;
    }
  }
  s.fanOn = s.engineTempC > 88;
}

EngineState InitialEngineState() {
  EngineState s;
  EvolveIdle(s, 0);
  s.faults = {{FaultSource::AirTempSensor, Symptom::High, true},
              {FaultSource::ThrottleSensor, Symptom::Invalid, false}};
  for (int block = 0; block < 4; ++block) {
    std::vector<uint8_t> data(48);
    for (size_t i = 0; i < data.size(); ++i) {
      // The cast keeps the low 8 bits; block 0 starts with 0x11, block 1 with 0x41.
      data[i] = static_cast<uint8_t>(block * 48 + i * 7 + 0x11);
    }
    s.storedData.push_back(std::move(data));
  }
  return s;
}

EngineState Engine::Read(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!started_) {
    started_ = true;
    start_ = now;
  }
  // The clock runs on while frozen, so thawing jumps to the values of the full elapsed time.
  if (!frozen_) {
    EvolveIdle(state_, std::chrono::duration<double>(now - start_).count());
  }
  return state_;
}

// The callback runs with the mutex held and must not call back into this Engine, which would lock
// it twice.
void Engine::Change(const std::function<void(EngineState&)>& change) {
  std::lock_guard lock(mutex_);
  change(state_);
}

void Engine::Freeze(bool frozen) {
  std::lock_guard lock(mutex_);
  frozen_ = frozen;
}

}  // namespace korvex::sim
