// The CO trim view against a fake driver: the entry check, the limits, and the two ways a
// model takes the trim (the value itself, or command bytes inside an adjustment mode).

#include "views/co_trim_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <memory>

#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "call_log.h"
#include "fake_driver.h"

namespace korvex {
namespace {

using testing::Call;
using testing::CallLog;
using testing::Message;
using Calls = std::vector<std::string>;

// These texts are compared character by character with what the view takes from the English
// section, so they keep its exact spelling, the degree sign included.
constexpr const char* kColdEngine = "Engine temperature to low (<60°C)";
constexpr const char* kEngineOff = "The engine has to be off!";
constexpr const char* kStartEngine = "Gentleman, please start your engine!";

// The plain members steer the fake ECU: the table's functions read them at each call, so a test
// may change an answer before or after the view is entered.
class CoTrimViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetForViewTest();
    ClearLanguageTable();
    LoadLanguageSection(IniFile::Parse(DefaultSettingsText()), "English");
    shell_.onMessage = [this](const std::string& text) { log_.Add(Message(text)); };
    shell_.onDisconnect = [this] { log_.Add("Disconnect"); };
    DriverTable& table = TheDriverTable();
    // Text and result are set separately, because "no answer" (result 0) and "an answer too cold
    // or not a number" lead to different behaviour of the view.
    table.ReadEngineTemp = [this](MeasurementRecord& record) {
      log_.Add("ReadEngineTemp");
      record.valueText = temperature_;
      return temperatureRead_;
    };
    table.ReadCoTrim = [this](MeasurementRecord& record) {
      log_.Add("ReadCoTrim");
      record.raw = trim_;
      return 1;
    };
    table.CoTrimControl = [this](int v) {
      log_.Add(Call("CoTrimControl", v));
      return coTrimControlResult_;
    };
    // Answers 0 each time, and the command group still starts its mode and steps on: the view does
    // not take this result for a refusal.
    table.SendCommand = [this](int v) {
      log_.Add(Call("SendCommand", v));
      return 0;
    };
    table.StopTest = [this] {
      log_.Add("StopTest");
      return stopResult_;
    };
  }
  // The view goes with its area before the driver table is emptied.
  void TearDown() override {
    area_.reset();
    TheDriverTable() = DriverTable{};
    ClearLanguageTable();
  }

  // The view entered for `modelIndex` with the ECU holding `trim`; the entry's own calls and
  // messages go to entryCalls_, not the log. False when the entry check refused.
  bool Enter(int modelIndex, int trim) {
    // Model and trim have to be set before Show, which makes the entry check and reads the trim
    // from the ECU.
    TheCurrentModel().modelIndex = modelIndex;
    trim_ = trim;
    area_ = std::make_unique<QWidget>();
    area_->resize(800, 540);
    view_ = new CoTrimView(area_.get(), 1.0f);
    QObject::connect(view_, &CoTrimView::programEndRequested, view_, [this] { ++programEnds_; });
    view_->ApplyLanguage();
    area_->show();
    // Show returns whether the view was entered. Its calls are moved aside afterwards, so that the
    // log of a test starts with the first button press.
    const bool entered = view_->Show();
    entryCalls_ = log_.Calls();
    log_.Clear();
    return entered;
  }
  void Press(QPushButton* button) { button->click(); }
  QString Shown() const { return view_->ValueText()->text(); }

  testing::RecordingShell shell_;
  CallLog log_;
  Calls entryCalls_;
  std::string temperature_ = "80";
  int temperatureRead_ = 1;
  int trim_ = 0;
  int coTrimControlResult_ = 1;
  int stopResult_ = 1;
  int programEnds_ = 0;
  std::unique_ptr<QWidget> area_;
  CoTrimView* view_ = nullptr;  // owned by the area
};

// 59 is still refused and 60 is the first value let in. A text without a number, "----", is
// treated like a cold engine and gets the same message. After a refusal the trim is not even read,
// as the entry calls show.
TEST_F(CoTrimViewTest, EntryNeedsAnEngineWarmerThan59Degrees) {
  const struct {
    const char* temperature;
    bool opens;
  } cases[] = {{"59", false}, {"60", true}, {"-5", false}, {"----", false}};
  for (const auto& c : cases) {
    temperature_ = c.temperature;
    EXPECT_EQ(Enter(kModel59M, -7), c.opens) << c.temperature;
    if (c.opens) {
      EXPECT_EQ(entryCalls_, (Calls{"ReadEngineTemp", "ReadCoTrim", Message(kEngineOff)}));
      EXPECT_EQ(Shown(), "-7");
      EXPECT_TRUE(view_->StartButton()->isVisible());
      EXPECT_EQ(view_->StartButton()->text(), "Start");
      EXPECT_FALSE(view_->MinusButton()->isEnabled()) << "disabled until Start";
      EXPECT_FALSE(view_->PlusButton()->isEnabled());
    } else {
      EXPECT_EQ(entryCalls_, (Calls{"ReadEngineTemp", Message(kColdEngine)})) << c.temperature;
      EXPECT_FALSE(view_->StartButton()->isVisible());
    }
  }
}

// Without an answer there is no temperature to judge, so the view refuses silently; the message
// about a cold engine would be a false statement here.
TEST_F(CoTrimViewTest, NoTemperatureAnswerRefusesWithoutMessage) {
  temperatureRead_ = 0;
  EXPECT_FALSE(Enter(kModel15RC, 0));
  EXPECT_FALSE(view_->StartButton()->isVisible());
  EXPECT_EQ(entryCalls_, Calls{"ReadEngineTemp"});
  EXPECT_TRUE(shell_.AllMessages().empty());
}

// The trim is a signed byte, -128 to 127. A step beyond either end must neither change the shown
// value nor reach the ECU, where it would wrap to the opposite extreme. Both ways of writing are
// covered.
TEST_F(CoTrimViewTest, TheLimitsSendNothing) {
  const struct {
    int model;
    int trim;
    bool plus;
  } cases[] = {{kModel59M, -128, false},
               {kModel59M, 127, true},
               {kModel15RC, -128, false},
               {kModel15RC, 127, true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Enter(c.model, c.trim));
    Press(view_->StartButton());
    // Start has logged its own message and, for the command group, its calls; they are dropped so
    // that an empty log speaks for the step alone.
    log_.Clear();
    Press(c.plus ? view_->PlusButton() : view_->MinusButton());
    EXPECT_TRUE(log_.Calls().empty()) << c.model << " " << c.trim;
    EXPECT_EQ(view_->Value(), c.trim);
    EXPECT_EQ(Shown(), QString::number(c.trim));
  }
}

// These models get the trim as an unsigned byte: -1 goes out as 255. Finish sends the same byte
// plus 256, here 511, which tells the driver to store it. Start itself sends nothing, it just
// unlocks the two step buttons.
TEST_F(CoTrimViewTest, DirectWriteModelsTakeTheValueAndStoreItWith256) {
  for (const int model : {kModel59M, kModel5AM, kModel5SM}) {
    ASSERT_TRUE(Enter(model, 0));
    Press(view_->StartButton());
    EXPECT_EQ(log_.Calls(), Calls{Message(kStartEngine)}) << "nothing goes to the ECU";
    EXPECT_EQ(view_->StartButton()->text(), "Finish");
    EXPECT_TRUE(view_->MinusButton()->isEnabled());

    Press(view_->MinusButton());
    EXPECT_EQ(Shown(), "-1");
    Press(view_->StartButton());
    EXPECT_EQ(log_.Calls(), (Calls{Message(kStartEngine), Call("CoTrimControl", 255),
                                   Call("CoTrimControl", 511)}))
        << model;
    EXPECT_EQ(view_->StartButton()->text(), "Start");
    EXPECT_TRUE(view_->MinusButton()->isEnabled()) << "the buttons stay enabled";
    EXPECT_TRUE(view_->PlusButton()->isEnabled());
    EXPECT_EQ(programEnds_, 0);
  }
}

// The driver answers 0 to each write, yet two steps from 5 arrive at 7. The shown value is
// therefore what was sent, not what the ECU has confirmed.
TEST_F(CoTrimViewTest, ResultsOfTheStepsAreNotLookedAt) {
  coTrimControlResult_ = 0;
  ASSERT_TRUE(Enter(kModel5AM, 5));
  Press(view_->StartButton());
  Press(view_->PlusButton());
  Press(view_->PlusButton());
  EXPECT_EQ(Shown(), "7");
  EXPECT_EQ(log_.Count(Call("CoTrimControl", 7)), 1);
}

// Adding 128 maps -128 to 127 onto the command bytes 0 to 255: the steps 4, 3 and 2 go out as 132,
// 131 and 130. The mode has to be started first, by command 19 and CoTrimControl(1), and the user
// is asked to start the engine only after that.
TEST_F(CoTrimViewTest, CommandGroupStartsTheModeAndSendsTheValuePlus128) {
  ASSERT_TRUE(Enter(kModel15RC, 3));
  Press(view_->StartButton());
  Press(view_->PlusButton());
  EXPECT_EQ(Shown(), "4");
  Press(view_->MinusButton());
  Press(view_->MinusButton());
  EXPECT_EQ(log_.Calls(),
            (Calls{Call("SendCommand", 19), Call("CoTrimControl", 1), Message(kStartEngine),
                   Call("SendCommand", 132), Call("SendCommand", 131), Call("SendCommand", 130)}));
}

// Here the result of CoTrimControl(1) does count, unlike that of the direct writes. With 0 the
// step buttons stay locked, so no trim byte can go out outside the adjustment mode, and Start may
// be pressed again.
TEST_F(CoTrimViewTest, CommandGroupRefusedModeStaysAtStart) {
  coTrimControlResult_ = 0;
  ASSERT_TRUE(Enter(kModel15M, 0));
  Press(view_->StartButton());
  EXPECT_EQ(log_.Calls(), (Calls{Call("SendCommand", 19), Call("CoTrimControl", 1),
                                 Message("Active diagnostics could not be started!")}));
  EXPECT_EQ(view_->StartButton()->text(), "Start");
  EXPECT_FALSE(view_->MinusButton()->isEnabled());
}

// StopTest goes out twice before the user is told to switch off the engine. The connection is
// closed between the two messages, and the program end is requested once.
TEST_F(CoTrimViewTest, CommandGroupFinishEndsConnectionAndProgramAfterThreeMessages) {
  ASSERT_TRUE(Enter(kModel15P, 0));
  Press(view_->StartButton());
  log_.Clear();
  Press(view_->StartButton());
  EXPECT_EQ(log_.Calls(),
            (Calls{"StopTest", "StopTest", Message("Switch off the engine by kill switch"),
                   "Disconnect", Message("Exit Korvex")}));
  EXPECT_EQ(programEnds_, 1);
}

// A 0 from the first StopTest breaks the sequence off: no second call, no message, no disconnect.
// The button still reads "Finish", so the user can try again.
TEST_F(CoTrimViewTest, CommandGroupFinishThatTheEcuRefusesDoesNothingMore) {
  stopResult_ = 0;
  ASSERT_TRUE(Enter(kModel15RC, 0));
  Press(view_->StartButton());
  log_.Clear();
  Press(view_->StartButton());
  EXPECT_EQ(log_.Calls(), Calls{"StopTest"});
  EXPECT_EQ(programEnds_, 0);
  EXPECT_EQ(view_->StartButton()->text(), "Finish");
}

// The empty table slot marks a model without this function; Show has to look at it before anything
// calls through it.
TEST_F(CoTrimViewTest, AModelWithoutCoTrimControlIsNotEntered) {
  TheDriverTable().CoTrimControl = nullptr;
  EXPECT_FALSE(Enter(kModelMIUG3, 0));
}

}  // namespace
}  // namespace korvex
