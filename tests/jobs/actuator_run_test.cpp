// The actuator view's procedures without widgets: the list lines, the polled test's outcome
// bytes and the retry count of a checked routine.

#include "jobs/actuator_run.h"

#include <gtest/gtest.h>

#include "../views/call_log.h"
#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/language.h"

namespace korvex {
namespace {

using testing::CallLog;
using testing::LoggedEntry;
using testing::Numbered;

// Checks the logic behind the actuator view without any window. Logged entries are numbered into a
// list, ActuatorLines turns that list into headings and indented names, and the number carried by
// each line leads back to its entry through FindActuatorEntry. The other tests take the polled
// byte, the retry countdown and the worker thread one at a time. The list tests expect English
// headings, so the fixture fills the shared language table before each test and empties it
// afterwards.
class ActuatorLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearLanguageTable();
    LoadLanguageSection(IniFile::Parse(DefaultSettingsText()), "English");
  }
  void TearDown() override { ClearLanguageTable(); }
  CallLog log_;
};

// Reduces the lines to pairs, so that whole lists can be compared and printed in one expectation.
std::vector<std::pair<std::string, int>> Shown(const std::vector<ActuatorLine>& lines) {
  std::vector<std::pair<std::string, int>> shown;
  for (const ActuatorLine& line : lines) shown.emplace_back(line.text, line.itemData);
  return shown;
}

TEST_F(ActuatorLinesTest, EngineOffTestsFirstThenEngineOnEachUnderItsHeading) {
  const ActuatorList list = Numbered({LoggedEntry(log_, "Fuelpump", kActuatorOnOff, 1),
                                      LoggedEntry(log_, "Stepper", kActuatorOnOff, 0),
                                      LoggedEntry(log_, "Reset", kActuatorWorker, 1)});
  // The numbers are positions in the original list, not on screen: Reset is the second test shown
  // but keeps index 2, and Stepper, whose last argument is 0, moves under the second heading with
  // index 1.
  const std::vector<std::pair<std::string, int>> expected = {
      {"Engine off", kHeadingLine}, {"    Fuelpump", 0}, {"    Reset", 2},
      {"Engine on", kHeadingLine},  {"    Stepper", 1},
  };
  EXPECT_EQ(Shown(ActuatorLines(list)), expected);
}

TEST_F(ActuatorLinesTest, NoEngineOnHeadingWithoutEngineOnTests) {
  const ActuatorList list = Numbered({LoggedEntry(log_, "Fuelpump", kActuatorOnOff, 1)});
  const std::vector<std::pair<std::string, int>> expected = {{"Engine off", kHeadingLine},
                                                             {"    Fuelpump", 0}};
  EXPECT_EQ(Shown(ActuatorLines(list)), expected);
  // Even an empty list yields the first heading.
  EXPECT_EQ(Shown(ActuatorLines({})),
            (std::vector<std::pair<std::string, int>>{{"Engine off", kHeadingLine}}));
}

TEST_F(ActuatorLinesTest, AHeadingOrAnUnknownIndexHasNoEntry) {
  const ActuatorList list = Numbered(
      {LoggedEntry(log_, "A", kActuatorOnce, 1), LoggedEntry(log_, "B", kActuatorOnce, 1)});
  ASSERT_NE(FindActuatorEntry(list, 1), nullptr);
  EXPECT_EQ(FindActuatorEntry(list, 1)->name, "B");
  EXPECT_EQ(FindActuatorEntry(list, kHeadingLine), nullptr);
  // Two entries have the indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(FindActuatorEntry(list, 2), nullptr);
}

TEST(PolledOutcome, TheByteTheEcuSentByItself) {
  // 237 and 254 sit right beside the special values 238 and 255, which shows that those are
  // matched exactly and not as ranges.
  const struct {
    int result;
    PolledOutcome outcome;
  } cases[] = {
      {-99, PolledOutcome::NoNews}, {-1, PolledOutcome::NoNews}, {255, PolledOutcome::EndedWell},
      {238, PolledOutcome::Failed}, {0, PolledOutcome::Ended},   {237, PolledOutcome::Ended},
      {254, PolledOutcome::Ended},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyPolledByte(c.result), c.outcome) << c.result;
}

TEST(RetryCounter, CountsDownToTheLastCheck) {
  ActuatorTask task;
  // Starting from 3, two checks leave more to come and the third reports the last.
  task.retryCounter = 3;
  EXPECT_FALSE(CountDownRetries(task));
  EXPECT_FALSE(CountDownRetries(task));
  EXPECT_TRUE(CountDownRetries(task));
}

TEST(RetryCounter, ACounterTheRoutineNeverSetEndsAtTheFirstCheck) {
  // A routine whose start failed leaves the counter alone; checking must not go on forever.
  ActuatorTask task;
  EXPECT_TRUE(CountDownRetries(task));
}

TEST(ActuatorWorker, RunsTheProcedureOnItsOwnThreadWithAnEmptiedTask) {
  ActuatorTask task;
  // Leftovers of an earlier run, which Start has to wipe before the procedure sees the task.
  task.message = "left over";
  task.retryCounter = 7;
  std::thread::id ranOn;
  std::string messageSeen = "unset";
  ActuatorEntry entry;
  entry.kind = kActuatorWorker;
  entry.procedure = [&](int, ActuatorTask& t) {
    ranOn = std::this_thread::get_id();
    messageSeen = t.message;
    t.message = "Reset: Ok";
    return 0;
  };
  ActuatorWorker worker;
  ASSERT_TRUE(worker.Start(entry, task));
  // The procedure writes to this test's locals from another thread, so they may be read only after
  // the wait has succeeded.
  ASSERT_TRUE(worker.WaitForEnd(5000));
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(messageSeen, "");
  EXPECT_EQ(task.message, "Reset: Ok");
  // The procedure never touches the counter, so 0 proves that the old 7 was cleared along with the
  // message.
  EXPECT_EQ(task.retryCounter, 0);
}

}  // namespace
}  // namespace korvex
