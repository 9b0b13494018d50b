// The CO trim view in the main window against the virtual ECU: the warm-engine check, the
// direct-write models (59M, 5AM, 5SM) and the command models (15M, 15P, 15RC), each value as
// the ECU received it.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <cstdio>

#include "sim_window.h"
#include "views/co_trim_view.h"

namespace korvex {
namespace {

using testing::Received;
using Bytes = std::vector<Received>;

struct CoTrimModel {
  const char* key;
  bool commands;   // 15 series: an adjustment mode, the value as the byte v + 128
  bool addressed;  // KWP2000: the trim frame carries the address bytes
};

void PrintTo(const CoTrimModel& model, std::ostream* out) {
  *out << model.key;
}

// The mask keeps the low byte, which gives negative values their two's complement: -1 becomes "FF"
// and -128 becomes "80". Without it a negative int would print eight digits, too many for this
// buffer of two digits and the terminator.
std::string Hex(int byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte & 0xFF);
  return text;
}

// The tests of this class run for both groups of models. Sent and TrimTraffic hide how the groups
// differ on the wire, so the test bodies can speak of trim values.
class CoTrimOnTheEcu : public testing::SimWindowTest,
                       public ::testing::WithParamInterface<CoTrimModel> {
 protected:
  void SetUp() override {
    SimWindowTest::SetUp();
    Bind(GetParam().key);
    if (HasFatalFailure()) return;
    Connect();
  }
  CoTrimView& View() { return *window->CoTrim(); }
  QString ValueText() { return View().ValueText()->text(); }

  // The engine at `celsius` with the trim `trim`, then the view chosen.
  void Enter(double celsius, int trim) {
    // The engine has to be set before the view is opened, because temperature and trim are taken
    // on entry.
    SetEngine([&](sim::EngineState& s) {
      s.engineTempC = celsius;
      s.coTrim = trim;
    });
    messages.clear();
    Open(CmdCoTrim);
  }
  // Entered warm with `trim`, then Start.
  void Adjust(int trim) {
    Enter(80, trim);
    // Below the temperature limit the view is left again, so without this check the Start click
    // could reach a view that is not shown.
    ASSERT_EQ(CurrentView().load(), ViewCoTrim);
    ASSERT_EQ(ValueText(), QString::number(trim));
    ForgetReceived();
    View().StartButton()->click();
    ASSERT_EQ(View().StartButton()->text(), "Finish");
  }
  // What the ECU receives for one trim value.
  Received Sent(int value) const {
    // Command models shift the value into a byte: -128 is "00", 0 is "80" and 127 is "FF". The
    // others send two's complement, so there 0 is "00" and -1 is "FF".
    if (GetParam().commands) return {Hex(value + 128)};
    return {"30 15 07 " + Hex(value), GetParam().addressed};
  }
  // What the ECU received, without the KWP2000 keep-alive.
  Bytes TrimTraffic() {
    Bytes traffic;
    for (const Received& r : TakeReceived()) {
      // Command models have no frames to tell apart, so every byte counts; for the others only
      // requests starting with 30 concern the trim.
      if (GetParam().commands || r.bytes.rfind("30 ", 0) == 0) traffic.push_back(r);
    }
    return traffic;
  }
};

TEST_P(CoTrimOnTheEcu, TheEngineMustBeWarmerThan59Degrees) {
  // 59 and 60 are the two sides of the limit: the first is turned away and the second gets in.
  Enter(59, 0);
  EXPECT_EQ(CountMessages("Engine temperature to low (<60°C)"), 1);
  // The return to the measurements is not immediate, so it is waited for before the menu and
  // button are checked.
  ASSERT_TRUE(WaitFor([] { return CurrentView().load() == ViewMeasurements; }));
  EXPECT_FALSE(View().StartButton()->isVisible());
  EXPECT_FALSE(window->Item(CmdCoTrim)->isChecked());

  Enter(60, -5);
  EXPECT_EQ(CurrentView().load(), ViewCoTrim);
  EXPECT_EQ(CountMessages("Engine temperature to low (<60°C)"), 0);
  EXPECT_EQ(CountMessages("The engine has to be off!"), 1);
  EXPECT_TRUE(View().StartButton()->isVisible());
  EXPECT_EQ(ValueText(), "-5");
  // The value is shown on entry, but it can be changed only after Start.
  EXPECT_FALSE(View().MinusButton()->isEnabled());
  EXPECT_FALSE(View().PlusButton()->isEnabled());
  EXPECT_EQ(Engine().coTrim, -5);
  for (const Received& r : TakeReceived()) {
    EXPECT_TRUE(r.bytes != "AA" && r.bytes.rfind("30 ", 0) != 0) << "entering sent " << r;
  }
}

TEST_P(CoTrimOnTheEcu, AtTheLimitsNothingIsSent) {
  const struct {
    int trim;
    int outward;  // the step that would leave the range
  } limits[] = {{-128, -1}, {127, +1}};
  for (const auto& limit : limits) {
    Adjust(limit.trim);
    // Takes and drops what Start sent, so the next reading holds the steps alone.
    TrimTraffic();
    QPushButton* outward = limit.outward < 0 ? View().MinusButton() : View().PlusButton();
    QPushButton* inward = limit.outward < 0 ? View().PlusButton() : View().MinusButton();
    // A step past the end would wrap in one byte: -129 is sent as 7F by the direct models and as
    // FF by the command models, and both stand for +127, the opposite limit.
    outward->click();
    EXPECT_EQ(ValueText(), QString::number(limit.trim));
    EXPECT_TRUE(TrimTraffic().empty()) << limit.trim;
    inward->click();
    // Minus outward is the inward step: -128 gives -127 and 127 gives 126.
    const int next = limit.trim - limit.outward;
    EXPECT_EQ(ValueText(), QString::number(next));
    EXPECT_EQ(TrimTraffic(), Bytes{Sent(next)}) << limit.trim;
    EXPECT_EQ(Engine().coTrim, next);
    if (GetParam().commands) {
      // Their finish ends the program, and a view left keeps the ECU in its mode: the next
      // limit on a new connection.
      window->Item(CmdConnect)->trigger();
      ecu->SetLine({});
      Connect();
    } else {
      // This click is Finish. Leaving for the measurements afterwards lets the next pass enter the
      // view afresh with the other limit.
      View().StartButton()->click();
      Open(CmdMeasurements);
    }
  }
}

class DirectWrite : public CoTrimOnTheEcu {};

TEST_P(DirectWrite, StartSendsNothingAndFinishStoresTheValue) {
  Enter(80, 0);
  ASSERT_EQ(CurrentView().load(), ViewCoTrim);
  ForgetReceived();
  View().StartButton()->click();
  EXPECT_EQ(CountMessages("Gentleman, please start your engine!"), 1);
  EXPECT_TRUE(TrimTraffic().empty());
  EXPECT_TRUE(View().MinusButton()->isEnabled());
  EXPECT_TRUE(View().PlusButton()->isEnabled());
  EXPECT_EQ(View().StartButton()->text(), "Finish");

  View().MinusButton()->click();
  EXPECT_EQ(ValueText(), "-1");
  EXPECT_EQ(TrimTraffic(), (Bytes{{"30 15 07 FF", GetParam().addressed}}));  // 255
  EXPECT_EQ(Engine().coTrim, -1);

  // 511 and 255 share the low byte FF, so the value byte is the same for both and only the third
  // byte tells a step (07) from the final store (05).
  View().StartButton()->click();
  EXPECT_EQ(TrimTraffic(), (Bytes{{"30 15 05 FF", GetParam().addressed}}));  // 511
  EXPECT_EQ(Engine().coTrim, -1);
  EXPECT_EQ(View().StartButton()->text(), "Start");
  EXPECT_TRUE(View().MinusButton()->isEnabled());
  EXPECT_TRUE(View().PlusButton()->isEnabled());
  EXPECT_TRUE(window->Online());
  EXPECT_FALSE(window->QuitRequested());
}

class CommandGroup : public CoTrimOnTheEcu {};

TEST_P(CommandGroup, TheValueGoesInAsACommandByteAndFinishEndsTheProgram) {
  QSignalSpy quit(window.get(), &MainWindow::quitRequested);
  Enter(80, 3);
  ASSERT_EQ(CurrentView().load(), ViewCoTrim);
  ForgetReceived();
  View().StartButton()->click();
  // The status byte, then the adjustment mode behind the command prefix.
  EXPECT_EQ(TrimTraffic(), (Bytes{{"13"}, {"AA"}, {"8D"}}));
  EXPECT_EQ(CountMessages("Gentleman, please start your engine!"), 1);
  EXPECT_EQ(CountMessages("Active diagnostics could not be started!"), 0);

  View().PlusButton()->click();
  EXPECT_EQ(ValueText(), "4");
  EXPECT_EQ(TrimTraffic(), (Bytes{{"84"}}));  // 132
  EXPECT_EQ(Engine().coTrim, 4);

  View().StartButton()->click();
  // As a trim value FF would mean 127. The trim is still 4 afterwards, so the two bytes end the
  // adjustment mode and do not set a value.
  EXPECT_EQ(TrimTraffic(), (Bytes{{"FF"}, {"FF"}}));
  EXPECT_EQ(Engine().coTrim, 4);
  EXPECT_EQ(quit.count(), 1);
  EXPECT_TRUE(window->QuitRequested());
  EXPECT_FALSE(window->Online());
  EXPECT_FALSE(TheConnectionThreads().AnyRunning());
  const int killSwitch = IndexOf("Switch off the engine by kill switch");
  // Needed before the sums below: if the text were missing and its index negative, index 0 could
  // pass for the one that follows.
  ASSERT_GE(killSwitch, 0);
  EXPECT_EQ(IndexOf("Ignition off"), killSwitch + 1);
  EXPECT_EQ(IndexOf("Exit Korvex"), killSwitch + 2);
}

const CoTrimModel kDirectWrite[] = {
    {"59M PF3C", false, false}, {"5AM PF3C", false, true}, {"5SM", false, true}};
const CoTrimModel kCommands[] = {
    {"15M PF3C", true, true}, {"15P PF1C", true, true}, {"15RC PF3C", true, true}};

std::string TestName(const ::testing::TestParamInfo<CoTrimModel>& p) {
  std::string name = p.param.key;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

// Tests belong to the fixture they are written for, so the shared ones need a run for each group,
// while the two derived fixtures below add only the tests of their own group.
INSTANTIATE_TEST_SUITE_P(DirectWrite, CoTrimOnTheEcu, ::testing::ValuesIn(kDirectWrite), TestName);
INSTANTIATE_TEST_SUITE_P(Commands, CoTrimOnTheEcu, ::testing::ValuesIn(kCommands), TestName);
INSTANTIATE_TEST_SUITE_P(Kwp, DirectWrite, ::testing::ValuesIn(kDirectWrite), TestName);
INSTANTIATE_TEST_SUITE_P(Legacy, CommandGroup, ::testing::ValuesIn(kCommands), TestName);

}  // namespace
}  // namespace korvex
