/*
 * Runs a measurement cycle over the global row records, first directly and then on its background
 * thread, and checks what it reads, shows and skips. A fake driver in the global driver table
 * answers and counts the reads, which tells a skipped slot from a failed one. Link, current view,
 * driver table and records are shared state, so the fixture resets them around its tests. On the
 * threaded path the order is start, completion reported to the shell, then a take that succeeds
 * once.
 */
#include "jobs/measurement_cycle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../views/fake_driver.h"

namespace korvex {
namespace {

using testing::FakeDriver;
using testing::kFailingId;

class MeasurementCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetForViewTest();
    driver_.Install();
  }
  void TearDown() override {
    // The thread has to end first: a running cycle still reads through the table emptied next and
    // through driver_.
    WaitForMeasurementThread();
    TheDriverTable() = DriverTable{};
    ResetLink();
  }
  // Returns without a word after 10 seconds too, so the caller must check its condition again.
  static void WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  FakeDriver driver_;
};

TEST_F(MeasurementCycleTest, ReadsTheChosenSlotsAndTheStatus) {
  testing::ChooseIds({1, 0, 3, kFailingId, 0, 0, 0, 8});
  RowRecords& records = TheRowRecords();
  records[1].valueText = "stale";
  EXPECT_TRUE(RunMeasurementCycle(records));
  EXPECT_EQ(records[0].valueText, "1000");
  EXPECT_EQ(records[1].valueText, "");  // empty slot: not read, nothing shown
  EXPECT_EQ(records[2].valueText, "3000");
  EXPECT_EQ(records[3].valueText, "----");  // failed read
  EXPECT_EQ(records[7].valueText, "8000");
  EXPECT_EQ(records[kStatusRecord].valueText, "Idle\nClosed loop 0");
  // Ids 1, 3, kFailingId and 8 make four: a failed read counts, while empty slots and the status
  // do not.
  EXPECT_EQ(driver_.TotalReads(), 4);

  EXPECT_TRUE(RunMeasurementCycle(records));
  EXPECT_EQ(records[0].valueText, "1001");
  EXPECT_EQ(records[kStatusRecord].valueText, "Idle\nClosed loop 1");
}

TEST_F(MeasurementCycleTest, AModelWithoutStatusLeavesRecordEight) {
  driver_.Install(false);
  testing::ChooseIds({1, 0, 0, 0, 0, 0, 0, 0});
  TheRowRecords()[kStatusRecord].valueText = "untouched";
  EXPECT_TRUE(RunMeasurementCycle(TheRowRecords()));
  EXPECT_EQ(TheRowRecords()[kStatusRecord].valueText, "untouched");
}

TEST_F(MeasurementCycleTest, StopsAfterTheReadInProgress) {
  struct Case {
    const char* name;
    std::function<void()> stop;
  };
  const Case cases[] = {
      {"stopRequested", [] { TheLink().RequestStop(); }},
      {"another view", [] { CurrentView() = ViewFaults; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetForViewTest();
    FakeDriver driver;
    driver.Install();
    testing::ChooseIds({1, 2, 3, 4, 5, 6, 7, 8});
    // The stop arrives inside the read of id 3. That read still completes, but neither id 4 nor
    // the status is begun.
    driver.duringRead = [&](const MeasurementRecord& record) {
      if (record.id == 3) c.stop();
    };
    EXPECT_FALSE(RunMeasurementCycle(TheRowRecords()));
    EXPECT_EQ(driver.ReadsOf(3), 1);
    EXPECT_EQ(driver.ReadsOf(4), 0);
    EXPECT_EQ(driver.statusReads.load(), 0);
    // Emptied while this pass's driver still exists; it is destroyed at the closing brace.
    TheDriverTable() = DriverTable{};
  }
}

TEST_F(MeasurementCycleTest, OneThreadPerCycleTakenOnce) {
  testing::RecordingShell shell;
  testing::ChooseIds({1, 2, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(StartMeasurementThread());
  EXPECT_TRUE(MeasurementCyclePending());
  EXPECT_FALSE(StartMeasurementThread());  // never two cycles at once
  WaitUntil([&] { return shell.MeasurementsDoneCalls() == 1; });
  ASSERT_EQ(shell.MeasurementsDoneCalls(), 1);
  EXPECT_TRUE(TakeFinishedMeasurementCycle());
  EXPECT_FALSE(TakeFinishedMeasurementCycle());  // a second completion of the same cycle
  EXPECT_FALSE(MeasurementCyclePending());
  EXPECT_EQ(TheRowRecords()[1].valueText, "2000");
}

TEST_F(MeasurementCycleTest, AWaitedCycleIsDiscarded) {
  testing::RecordingShell shell;
  testing::ChooseIds({1, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(StartMeasurementThread());
  // The cycle may see this change or be finished already; the wait drops its result either way, so
  // timing does not matter.
  CurrentView() = ViewFaults;
  WaitForMeasurementThread();
  EXPECT_FALSE(MeasurementCyclePending());
  EXPECT_FALSE(MeasurementThreadRunning());
  EXPECT_FALSE(TakeFinishedMeasurementCycle());  // its completion arrives stale
}

TEST_F(MeasurementCycleTest, NoCycleWithoutALink) {
  struct Case {
    const char* name;
    int linkState;
    int stopRequested;
  };
  // In the last row the link is neither offline nor connecting, so only the stop request can
  // refuse the start.
  const Case cases[] = {{"offline", 0, 0}, {"connecting", -1, 0}, {"stopping", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TheLink().MarkConnecting();
    TheLink().SetLinkState(c.linkState);
    if (c.stopRequested) TheLink().RequestStop();
    EXPECT_FALSE(StartMeasurementThread());
    EXPECT_FALSE(MeasurementCyclePending());
  }
}

TEST(RawText, LowSixteenBitsInHexThenDecimal) {
  struct Case {
    int32_t raw;
    const char* expected;
  };
  // The hex part is masked, the decimal is not: 0x12345 gives 0x2345 beside 74565, and -1 and
  // 65535 differ only in the decimal.
  const Case cases[] = {
      {300, "0x12C (300)"},        {0, "0x0 (0)"}, {-1, "0xFFFF (-1)"}, {65535, "0xFFFF (65535)"},
      {0x12345, "0x2345 (74565)"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatRawText(c.raw), c.expected) << c.raw;
}

}  // namespace
}  // namespace korvex
