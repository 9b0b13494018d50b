// The actuator view against a fake driver: the list, the start/stop button and the six kinds.
// The kinds the drivers on this branch use (3 and 4) also run against the virtual ECU in the
// window tests.

#include "views/actuator_view.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "call_log.h"
#include "fake_driver.h"
#include "view_host.h"

namespace korvex {
namespace {

using testing::Call;
using testing::CallLog;
using testing::LoggedEntry;
using testing::Message;
using testing::Numbered;
using testing::ViewHost;
using Calls = std::vector<std::string>;

// Driver calls, messages and disconnects go into one log, so the tests can check their order
// across these sources and not just that they happened.
class ActuatorViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetForViewTest();
    ClearLanguageTable();
    LoadLanguageSection(IniFile::Parse(DefaultSettingsText()), "English");
    shell_.onMessage = [this](const std::string& text) { log_.Add(Message(text)); };
    // The shell is a fake, so the handler itself puts the view into its disconnected state after
    // logging.
    shell_.onDisconnect = [this] {
      log_.Add("Disconnect");
      view_->ShowDisconnected();
    };
    DriverTable& table = TheDriverTable();
    table.StopTest = [this] {
      log_.Add("StopTest");
      return 1;
    };
    // The ECU's own report of a polled test: the scripted bytes, then nothing.
    table.SendCommand = [this](int n) {
      // Any other command gets -1 and is not counted, so polls_ holds just the questions for a
      // polled test's report.
      if (n != -3) return -1;
      ++polls_;
      // Once the script is used up the answer means "no news", which keeps a polled test running
      // until something else stops it.
      if (ecuReports_.empty()) return -99;
      const int byte = ecuReports_.front();
      ecuReports_.pop_front();
      return byte;
    };
  }
  // Deleting the area deletes the view with it, and this comes first so that the view never
  // outlives the list and the driver table it works on.
  void TearDown() override {
    area_.reset();
    TheActuatorList().clear();
    TheDriverTable() = DriverTable{};
    ClearLanguageTable();
  }

  // The view shown and online, with `list` and its first test selected.
  void Open(const ActuatorList& list) {
    // The list has to be in place before FillList runs. Numbered sets the indexes, without which
    // the entries would not carry the positions the list lines refer to.
    TheActuatorList() = Numbered(list);
    // A test may call Open several times: the assignment deletes the previous area together with
    // its view, and view_ is set anew right after.
    area_ = std::make_unique<QWidget>();
    area_->resize(800, 540);
    view_ = new ActuatorView(area_.get(), 1.0f);
    QObject::connect(view_, &ActuatorView::programEndRequested, view_, [this] { ++programEnds_; });
    view_->FillList();
    view_->ApplyLanguage();
    view_->EnableControls(true);
    view_->Show();
    area_->show();
  }
  // The engine-off flag is fixed at 1, so a single entry lands in row 1 under the first heading
  // and is the one selected when the view opens.
  ActuatorEntry Entry(const std::string& name, int kind, int result = 1) {
    return LoggedEntry(log_, name, kind, 1, result);
  }
  void Click() { view_->StartButton()->click(); }
  QString ButtonText() const { return view_->StartButton()->text(); }
  // The state to which each kind must return once its test is over and the link is still up.
  void ExpectReady() {
    EXPECT_EQ(view_->ButtonState(), kButtonIdle);
    EXPECT_TRUE(view_->TestList()->isEnabled());
    EXPECT_TRUE(view_->StartButton()->isEnabled());
    EXPECT_EQ(ButtonText(), "Start");
  }

  testing::RecordingShell shell_;  // first in, last out: a worker may still tell the user
  CallLog log_;
  std::deque<int> ecuReports_;
  std::atomic<int> polls_{0};
  int programEnds_ = 0;
  std::unique_ptr<QWidget> area_;
  ActuatorView* view_ = nullptr;  // owned by the area
};

// Rows 0 and 2 are headings, rows 1 and 3 are tests. The button follows the selection both ways,
// so moving from a heading back to a test enables it again.
TEST_F(ActuatorViewTest, HeadingsAndIndentedTestsAndAHeadingHasNoStart) {
  Open({LoggedEntry(log_, "Fuelpump", kActuatorOnOff, 1),
        LoggedEntry(log_, "Stepper", kActuatorOnOff, 0)});
  QListWidget* list = view_->TestList();
  ASSERT_EQ(list->count(), 4);
  EXPECT_EQ(list->item(0)->text(), "Engine off");
  EXPECT_EQ(list->item(1)->text(), "    Fuelpump");
  EXPECT_EQ(list->item(2)->text(), "Engine on");
  EXPECT_EQ(list->item(3)->text(), "    Stepper");
  EXPECT_EQ(list->currentRow(), 1) << "the first test is selected";
  EXPECT_TRUE(view_->StartButton()->isEnabled());

  list->setCurrentRow(2);
  EXPECT_FALSE(view_->StartButton()->isEnabled());
  list->setCurrentRow(3);
  EXPECT_TRUE(view_->StartButton()->isEnabled());
  list->setCurrentRow(0);
  EXPECT_FALSE(view_->StartButton()->isEnabled());
  // Qt ignores click() on a disabled button, so the empty log confirms that no procedure is
  // reached from a heading.
  Click();
  EXPECT_TRUE(log_.Calls().empty());
}

TEST_F(ActuatorViewTest, DisabledWhileDisconnected) {
  Open({Entry("Fuelpump", kActuatorOnOff)});
  view_->ShowDisconnected();
  EXPECT_FALSE(view_->TestList()->isEnabled());
  EXPECT_FALSE(view_->StartButton()->isEnabled());
  view_->EnableControls(true);
  ExpectReady();
}

// The procedure's result decides: 1 is success and stays silent, 0 adds the error message. Either
// way the procedure has finished when the click returns, and the controls are ready at once.
TEST_F(ActuatorViewTest, KindZeroRunsOnceAndTellsOnlyAFailure) {
  for (const int result : {1, 0}) {
    log_.Clear();
    Open({Entry("Service reset", kActuatorOnce, result)});
    Click();
    Calls expected = {Call("Service reset", 1)};
    if (result == 0) expected.push_back(Message("Error"));
    EXPECT_EQ(log_.Calls(), expected) << result;
    ExpectReady();
  }
}

TEST_F(ActuatorViewTest, KindOneEndsTheConnectionThreeSecondsAfterASuccess) {
  Open({Entry("Quick shifter", kActuatorOnceThenEnd)});
  // Taken before the click, so that the measured time covers the whole delay.
  const auto start = std::chrono::steady_clock::now();
  Click();
  // Checked directly after the click: the procedure has run, but the disconnect must still be
  // pending.
  EXPECT_EQ(log_.Calls(), Calls{Call("Quick shifter", 1)});
  EXPECT_FALSE(view_->TestList()->isEnabled()) << "nothing else starts meanwhile";
  EXPECT_FALSE(view_->StartButton()->isEnabled());
  ASSERT_TRUE(ViewHost::RunUntil([&] { return shell_.DisconnectCalls() > 0; }));
  // The bound is 100 ms below three seconds, which leaves room for a timer that fires slightly
  // early. There is no upper bound, since a busy machine may be late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
  EXPECT_EQ(log_.Calls(), (Calls{Call("Quick shifter", 1), "Disconnect"}));
}

// A result of 0 skips the delayed disconnect altogether: the user gets the message and can start
// the next test immediately.
TEST_F(ActuatorViewTest, KindOneFailureIsToldAndKeepsTheConnection) {
  Open({Entry("Quick shifter", kActuatorOnceThenEnd, 0)});
  Click();
  EXPECT_EQ(log_.Calls(), (Calls{Call("Quick shifter", 1), Message("Error")}));
  ExpectReady();
}

// Here the start button doubles as the stop button, so it has to stay enabled while the list is
// locked against choosing another test.
TEST_F(ActuatorViewTest, KindTwoPollsUntilStopThenStopTestTwice) {
  Open({Entry("Injector", kActuatorPolled)});
  Click();
  EXPECT_EQ(view_->ButtonState(), kButtonPolledRuns);
  EXPECT_EQ(ButtonText(), "Stop");
  EXPECT_FALSE(view_->TestList()->isEnabled());
  EXPECT_TRUE(view_->StartButton()->isEnabled());
  // Three polls without news show that the polling repeats and that silence from the ECU does not
  // end the test.
  ASSERT_TRUE(ViewHost::RunUntil([&] { return polls_.load() >= 3; }));

  Click();
  // A stop by the user sends StopTest twice. When the ECU ends the test by itself it is sent once,
  // as the next test shows.
  EXPECT_EQ(log_.Calls(), (Calls{Call("Injector", 1), "StopTest", "StopTest"}));
  ExpectReady();
}

// Each script gives two polls without news and then the final byte. 255 and 238 lead to a message,
// 17 ends the test silently. The message comes before the single StopTest, and the view returns to
// idle without a click.
TEST_F(ActuatorViewTest, KindTwoOwnEndStopsOnceAndTellsTheOutcome) {
  const struct {
    int byte;
    const char* message;  // nullptr: nothing told
  } cases[] = {{255, "Actors: Ok"}, {238, "Actors: Error"}, {17, nullptr}};
  for (const auto& c : cases) {
    log_.Clear();
    ecuReports_ = {-99, -99, c.byte};
    Open({Entry("Injector", kActuatorPolled)});
    Click();
    ASSERT_TRUE(ViewHost::RunUntil([&] { return view_->ButtonState() == kButtonIdle; }));
    Calls expected = {Call("Injector", 1)};
    if (c.message) expected.push_back(Message(c.message));
    expected.push_back("StopTest");
    EXPECT_EQ(log_.Calls(), expected) << c.byte;
    // An empty script proves that the view read on past the two "no news" answers up to the final
    // byte.
    EXPECT_TRUE(ecuReports_.empty());
    ExpectReady();
  }
}

// A start result of 0 must not lead into polling: no question goes to the ECU, and no StopTest
// either, since nothing is running.
TEST_F(ActuatorViewTest, KindTwoThatDoesNotStartIsToldAndNotPolled) {
  Open({Entry("Injector", kActuatorPolled, 0)});
  Click();
  EXPECT_EQ(log_.Calls(), (Calls{Call("Injector", 1), Message("Error")}));
  EXPECT_EQ(polls_.load(), 0);
  ExpectReady();
}

// Start and stop use the same procedure, with argument 1 for on and 0 for off. The entry returns 0
// here, which for the kinds before would be a failure, yet the view still goes into its running
// state and offers Stop.
TEST_F(ActuatorViewTest, KindThreeSwitchesOnAndTheStopClickOff) {
  Open({Entry("Fuelpump", kActuatorOnOff, 0)});  // the start's result is not looked at
  Click();
  EXPECT_EQ(view_->ButtonState(), kButtonOnOffRuns);
  EXPECT_EQ(ButtonText(), "Stop");
  EXPECT_FALSE(view_->TestList()->isEnabled());
  EXPECT_TRUE(view_->StartButton()->isEnabled());
  Click();
  EXPECT_EQ(log_.Calls(), (Calls{Call("Fuelpump", 1), Call("Fuelpump", 0)}));
  ExpectReady();
}

// Hiding the view and calling EndRunningTest must send the same calls as a click on Stop: argument
// 0 for the on/off kind, StopTest twice for the polled kind. Otherwise an output would stay
// switched on with no button left to stop it.
TEST_F(ActuatorViewTest, LeavingOrLosingTheLinkEndsARunningTestFirst) {
  const struct {
    const char* way;
    int kind;
    Calls expected;
  } cases[] = {
      {"hide", kActuatorOnOff, {Call("Output", 1), Call("Output", 0)}},
      {"hide", kActuatorPolled, {Call("Output", 1), "StopTest", "StopTest"}},
      {"end", kActuatorOnOff, {Call("Output", 1), Call("Output", 0)}},
      {"end", kActuatorPolled, {Call("Output", 1), "StopTest", "StopTest"}},
  };
  for (const auto& c : cases) {
    log_.Clear();
    Open({Entry("Output", c.kind)});
    Click();
    if (std::string(c.way) == "hide") {
      view_->Hide();
    } else {
      view_->EndRunningTest();
    }
    EXPECT_EQ(log_.Calls(), c.expected) << c.way << " " << c.kind;
    EXPECT_EQ(view_->ButtonState(), kButtonIdle);
    // With the state back at idle a further call adds nothing to the log, so callers may end a
    // test without asking whether one is running.
    view_->EndRunningTest();
    EXPECT_EQ(log_.Calls(), c.expected) << "ended once";
  }
}

TEST_F(ActuatorViewTest, KindFourRunsOnAWorkerAndGivesTheControlsBackWithoutASecondStart) {
  // The flag and the counter are used by the worker and the test thread at the same time, hence
  // atomic. ranOn is a plain variable and is read only after the view has gone back to idle.
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  std::thread::id ranOn;
  ActuatorEntry entry = Entry("Throttle", kActuatorWorker);
  entry.procedure = [&](int, ActuatorTask& task) {
    ++runs;
    ranOn = std::this_thread::get_id();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    task.message = "Throttle: Ok";
    return 0;
  };
  Open({entry});
  // The click returns while the procedure is still waiting for release; if it ran on this thread,
  // the test would hang here.
  Click();
  EXPECT_EQ(view_->ButtonState(), kButtonWorkerRuns);
  EXPECT_FALSE(view_->TestList()->isEnabled());
  EXPECT_FALSE(view_->StartButton()->isEnabled());
  // Lets the event loop run, so that a view which gave its controls back too early would be caught
  // by the next check.
  ViewHost::Settle();
  EXPECT_EQ(view_->ButtonState(), kButtonWorkerRuns) << "still running";

  release = true;
  ASSERT_TRUE(ViewHost::RunUntil([&] { return view_->ButtonState() == kButtonIdle; }));
  // Gives a wrongly triggered second start the time to show up before the runs are counted.
  ViewHost::Settle();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(log_.Calls(), Calls{Message("Throttle: Ok")});
  ExpectReady();
}

// The shared task still holds a text from an earlier run. It has to be emptied before the
// procedure starts, or this old text would be told as the result of a routine that left none.
TEST_F(ActuatorViewTest, KindFourWithoutMessageTellsNothing) {
  ActuatorEntry entry = Entry("Quiet", kActuatorWorker);
  entry.procedure = [](int, ActuatorTask&) { return 0; };
  Open({entry});
  TheActuatorTask().message = "from an earlier run";
  Click();
  ASSERT_TRUE(ViewHost::RunUntil([&] { return view_->ButtonState() == kButtonIdle; }));
  EXPECT_TRUE(log_.Calls().empty());
}

// Adds a scripted routine and its result check to the view's fixture. checks_ counts over the
// whole test, so an okAtCheck of 2 makes the second check succeed.
class KindFiveTest : public ActuatorViewTest {
 protected:
  // A self-learning routine: the procedure leaves its name and `retries` in the task, each
  // check appends a word; `okAtCheck` is the check that succeeds (0: none).
  void OpenRoutine(int retries, int okAtCheck) {
    ActuatorEntry entry = Entry("Handle", kActuatorWorkerChecked);
    entry.procedure = [this, retries](int, ActuatorTask& task) {
      log_.Add("Routine");
      task.message = "Handle: ";
      // An arbitrary mark that has to travel from the procedure through the task into the check.
      // Call logs it in decimal, so the expected entry is "CheckTestResult(34)".
      task.parameter = 0x22;
      task.retryCounter = retries;
      return 0;
    };
    TheDriverTable().CheckTestResult = [this, okAtCheck](ActuatorTask& task) {
      ++checks_;
      log_.Add(Call("CheckTestResult", task.parameter));
      const bool ok = checks_ == okAtCheck;
      // The check appends to the text the routine left and does not replace it, so the final
      // message tells the outcome of each check. The blank after "Error" separates the words.
      task.message += ok ? "Ok" : "Error ";
      return ok ? 1 : 0;
    };
    Open({entry});
  }
  int checks_ = 0;
};

// Three retries mean three checks: the countdown reports the end at the third. Only then is the
// collected text told, once, and both connection and program stay up.
TEST_F(KindFiveTest, ChecksUntilTheRetriesRunOutAndTellsTheTasksMessage) {
  OpenRoutine(3, 0);
  Click();
  EXPECT_EQ(view_->ButtonState(), kButtonCheckedRuns);
  EXPECT_FALSE(view_->StartButton()->isEnabled());
  ASSERT_TRUE(ViewHost::RunUntil([&] { return view_->ButtonState() == kButtonIdle; }));
  const std::string check = Call("CheckTestResult", 0x22);
  EXPECT_EQ(log_.Calls(),
            (Calls{"Routine", check, check, check, Message("Handle: Error Error Error ")}));
  EXPECT_EQ(programEnds_, 0);
  EXPECT_EQ(shell_.DisconnectCalls(), 0);
  ExpectReady();
}

// A counter left at 0 counts as run out at the first check, so the view gets back to idle and does
// not check without end.
TEST_F(KindFiveTest, ARoutineThatDidNotStartIsCheckedOnceNotForever) {
  OpenRoutine(0, 0);
  Click();
  ASSERT_TRUE(ViewHost::RunUntil([&] { return view_->ButtonState() == kButtonIdle; }));
  EXPECT_EQ(checks_, 1);
  EXPECT_EQ(log_.Calls().back(), Message("Handle: Error "));
}

// The second of up to 20 checks succeeds. The collected task text is not told in this case; the
// order is the finish message, the disconnect, the exit message and then the request to end the
// program.
TEST_F(KindFiveTest, SuccessEndsTheConnectionAndThenTheProgramAfterItsMessages) {
  OpenRoutine(20, 2);
  Click();
  ASSERT_TRUE(ViewHost::RunUntil([&] { return programEnds_ > 0; }));
  const std::string check = Call("CheckTestResult", 0x22);
  EXPECT_EQ(log_.Calls(), (Calls{"Routine", check, check, Message("Finish"), "Disconnect",
                                 Message("Exit Korvex")}));
  EXPECT_EQ(programEnds_, 1);
  // Programs end by a signal that the test merely counts, so the view lives on here and a check
  // still pending would get its chance to run.
  ViewHost::Settle();
  EXPECT_EQ(checks_, 2) << "no check after the success";
}

}  // namespace
}  // namespace korvex
