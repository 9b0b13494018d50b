// The window keeps answering while it waits for a silent ECU: a CO trim step whose answer never
// comes, and a Disconnect whose goodbye the ECU does not answer. A timer on the main thread
// stands for everything the event loop does meanwhile (painting, the diagram, other timers).

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "sim_window.h"
#include "views/co_trim_view.h"

namespace korvex {
namespace {

class WaitingWindow : public testing::SimWindowTest {
 protected:
  // Counts the ticks of a 50 ms timer while `step` runs on the main thread.
  int TicksDuring(const std::function<void()>& step) {
    int ticks = 0;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    step();
    timer.stop();
    return ticks;
  }
  void Silence() {
    sim::EcuKnobs knobs = ecu->knobs();
    knobs.silent = true;
    ecu->SetKnobs(knobs);
  }
};

TEST_F(WaitingWindow, ACoTrimStepThatGetsNoAnswerKeepsTheEventLoopRunning) {
  Bind("59M PF3C");
  Connect();
  SetEngine([](sim::EngineState& s) {
    s.engineTempC = 80;
    s.coTrim = 3;
  });
  Open(CmdCoTrim);
  CoTrimView& view = *window->CoTrim();
  ASSERT_EQ(CurrentView().load(), ViewCoTrim);
  view.StartButton()->click();
  ASSERT_TRUE(view.PlusButton()->isEnabled());
  Silence();
  // The step's exchange waits for the whole answer time-out (a second) before it gives up.
  const int ticks = TicksDuring([&] { view.PlusButton()->click(); });
  EXPECT_GE(ticks, 5) << "the timer must keep firing while the step waits";
  EXPECT_EQ(view.ValueText()->text(), "4") << "the step itself is done";
}

TEST_F(WaitingWindow, ADisconnectWaitingForTheLinkKeepsTheEventLoopRunning) {
  Bind("59M PF3C");
  Connect();
  Silence();
  // The goodbye to a silent ECU: each of its two frames waits for its answer time-out.
  const int ticks = TicksDuring([&] { window->Item(CmdConnect)->trigger(); });
  EXPECT_GE(ticks, 5) << "the timer must keep firing while Disconnect waits for the link";
  EXPECT_FALSE(window->Online());
  EXPECT_FALSE(TheConnectionThreads().LinkRunning()) << "Disconnect still waited for the link";
  EXPECT_EQ(CountMessages("Ignition off"), 1);
}

}  // namespace
}  // namespace korvex
