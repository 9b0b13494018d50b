// The virtual engine: an idle that warms up, so the diagram shows moving lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "sim/engine.h"

namespace korvex::sim {
namespace {

using Clock = Engine::Clock;

// Every call evolves a fresh initial state once, so samples share nothing and can be taken in any
// order.
EngineState At(double seconds) {
  EngineState s = InitialEngineState();
  EvolveIdle(s, seconds);
  return s;
}

TEST(Engine, WarmsUpFromTwentyToNinetyDegreesInAFewMinutes) {
  EXPECT_NEAR(At(0).engineTempC, 20, 0.5);
  EXPECT_LT(At(50).engineTempC, 60);
  EXPECT_GT(At(90).engineTempC, 60);  // warm enough for the CO trim after a minute and a half
  EXPECT_GT(At(300).engineTempC, 88);
  EXPECT_LE(At(1000).engineTempC, 90);
  // Neighbours 7 s apart may be equal, so a levelled-off temperature passes; the last pair is 294
  // s and 301 s.
  for (double t = 0; t < 300; t += 7) EXPECT_LE(At(t).engineTempC, At(t + 7).engineTempC);
}

TEST(Engine, IdleSpeedWandersAroundElevenFifty) {
  // Both start outside the expected range, so the first sample replaces them.
  double lo = 1e9, hi = 0;
  for (double t = 200; t < 260; t += 0.2) {
    double rpm = At(t).rpm;
    lo = std::min(lo, rpm);
    hi = std::max(hi, rpm);
  }
  EXPECT_GT(lo, 1050);
  EXPECT_LT(hi, 1250);
  EXPECT_GT(hi - lo, 40);             // it moves
  EXPECT_GT(At(0).rpm, At(400).rpm);  // fast idle while cold
}

TEST(Engine, LambdaSwitchesOnceTheLoopIsClosed) {
  EngineState cold = At(10);
  EXPECT_FALSE(cold.closedLoop);
  EXPECT_EQ(cold.lambdaCorrPct[0], 0);

  int rich = 0, lean = 0;
  // About 60 samples, 50 ms apart; more than 10 at each extreme rules out a probe voltage that
  // stays on one side.
  for (double t = 200; t < 203; t += 0.05) {
    EngineState s = At(t);
    ASSERT_TRUE(s.closedLoop);
    if (s.lambdaMv[0] > 700) ++rich;
    if (s.lambdaMv[0] < 200) ++lean;
    EXPECT_LE(std::abs(s.lambdaCorrPct[0]), 3);
  }
  EXPECT_GT(rich, 10);
  EXPECT_GT(lean, 10);
}

TEST(Engine, BatteryNearThirteenEight) {
  for (double t = 0; t < 120; t += 1.3) EXPECT_NEAR(At(t).batteryV, 13.8, 0.15);
  EngineState off = InitialEngineState();
  // Cleared before evolving, since EvolveIdle has to see the flag to give zero rpm and a voltage
  // below the running 13.8 V.
  off.engineRunning = false;
  EvolveIdle(off, 100);
  EXPECT_EQ(off.rpm, 0);
  EXPECT_LT(off.batteryV, 13);
}

TEST(Engine, FollowsTheClockUnlessFrozen) {
  Engine engine;
  // Later readings pass times offset from this one, so minutes of warm-up need no waiting.
  Clock::time_point t0 = Clock::now();
  EXPECT_NEAR(engine.Read(t0).engineTempC, 20, 0.5);
  EXPECT_GT(engine.Read(t0 + std::chrono::seconds(120)).engineTempC, 70);

  // Frozen first, so the 33 set next must survive a reading 400 s on exactly.
  engine.Freeze(true);
  engine.Change([](EngineState& s) { s.engineTempC = 33; });
  EXPECT_EQ(engine.Read(t0 + std::chrono::seconds(400)).engineTempC, 33);
}

TEST(Engine, StartsWithFaultsAndStoredData) {
  EngineState s = InitialEngineState();
  // Stops the test here on a mismatch, because the indexing below needs both entries.
  ASSERT_EQ(s.faults.size(), 2u);
  EXPECT_TRUE(s.faults[0].current);
  EXPECT_FALSE(s.faults[1].current);
  EXPECT_EQ(s.storedData.size(), 4u);
}

}  // namespace
}  // namespace korvex::sim
