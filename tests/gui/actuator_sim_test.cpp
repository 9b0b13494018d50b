// The actuator view in the main window against the virtual ECU, for the kinds the models use
// besides the MIU's on/off tests: the legacy models' polled jobs (kind 2), the self-learning
// routines whose result is checked (kind 5), the switches that end the connection (kind 1), the
// one-shot commands (kind 0) and the TPS reset on a worker (kind 4).

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <atomic>
#include <chrono>

#include "sim_window.h"
#include "views/actuator_view.h"

namespace korvex {
namespace {

using testing::Received;
using Bytes = std::vector<Received>;
using Texts = std::vector<std::string>;

// Turns each string into an entry of its own, since the legacy models' traffic is compared byte by
// byte, with the second member set to true.
Bytes Legacy(std::initializer_list<const char*> bytes) {
  Bytes out;
  for (const char* b : bytes) out.push_back({b, true});
  return out;
}

// A [Modells] key as a test name.
std::string TestName(std::string key) {
  // Test names in googletest may hold only letters, digits and underscores, so "15M PF3C" becomes
  // "15M_PF3C".
  std::replace(key.begin(), key.end(), ' ', '_');
  return key;
}

// Shared steps for every kind: bind a model, connect, open the actuator view, then start a test by
// its listed name. The derived fixtures add the model parameter and what is particular to one
// kind.
class ActuatorsOnTheEcu : public testing::SimWindowTest {
 protected:
  void ConnectAndOpen(const std::string& key) {
    Bind(key);
    // A failed ASSERT inside a helper returns from that helper only, so the failure has to be
    // asked for here; otherwise the test would go on to connect without a bound model.
    if (HasFatalFailure()) return;
    Connect();
    if (HasFatalFailure()) return;
    Open(CmdActuators);
    ASSERT_EQ(CurrentView().load(), ViewActuators);
  }
  ActuatorView& View() { return *window->Actuators(); }
  Texts Lines() {
    Texts lines;
    QListWidget* list = View().TestList();
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    return lines;
  }
  // Selects the test `name` and clicks Start.
  void Start(const std::string& name) {
    const Texts lines = Lines();
    // Tests are indented by four blanks below their heading, so a heading such as "Engine off" can
    // never be taken for a test.
    const auto line = std::find(lines.begin(), lines.end(), "    " + name);
    ASSERT_NE(line, lines.end()) << name;
    View().TestList()->setCurrentRow(static_cast<int>(line - lines.begin()));
    // Clicking a disabled button does nothing in Qt, so a disabled Start has to fail here and not
    // later as missing traffic.
    ASSERT_TRUE(View().StartButton()->isEnabled()) << name;
    // Drops the traffic and messages of connecting and of earlier tests before the click, so
    // whatever is counted afterwards was caused by this start.
    ForgetReceived();
    messages.clear();
    View().StartButton()->click();
  }
  bool Idle() { return View().ButtonState() == kButtonIdle; }
  void ExpectReady() {
    EXPECT_EQ(View().ButtonState(), kButtonIdle);
    EXPECT_TRUE(View().TestList()->isEnabled());
    EXPECT_TRUE(View().StartButton()->isEnabled());
    EXPECT_EQ(View().StartButton()->text(), "Start");
  }
  void SetKnobs(const std::function<void(sim::EcuKnobs&)>& change) {
    // Each call begins with default knobs and replaces the whole set. A knob from an earlier call
    // that `change` does not set again goes back to its default.
    sim::EcuKnobs knobs;
    change(knobs);
    ecu->SetKnobs(knobs);
  }
};

// --- Kind 2: the legacy jobs, started by a command and ended by the ECU or by stop ---------

struct LegacyModelCase {
  const char* key;
  Texts tests;  // below the "Engine off" heading, in order
};

// googletest finds this overload by argument type and prints the key in place of the raw bytes of
// the struct.
void PrintTo(const LegacyModelCase& c, std::ostream* out) {
  *out << c.key;
}

// Every test starts connected to the parameter's model with the actuator view open, so the bodies
// only set the knobs and press the buttons.
class PolledJobs : public ActuatorsOnTheEcu, public ::testing::WithParamInterface<LegacyModelCase> {
 protected:
  void SetUp() override {
    ActuatorsOnTheEcu::SetUp();
    ConnectAndOpen(GetParam().key);
  }
  bool PumpOn() { return Engine().outputOn[kFuelPumpCode]; }
  // Counts the view's collects of the ECU's own report.
  void CountCollects() {
    DriverTable& table = TheDriverTable();
    // The init capture copies the bound function before the slot is overwritten, so the wrapper
    // passes every call on to the driver and not to itself. Call this after the model is bound,
    // since a bind fills the slot anew, and before Start.
    table.SendCommand = [this, send = table.SendCommand](int n) {
      if (n == -3) ++collects;
      return send(n);
    };
  }
  static constexpr uint8_t kFuelPumpCode = 0x80;
  std::atomic<int> collects{0};
};

TEST_P(PolledJobs, EveryTestIsListedUnderEngineOff) {
  Texts expected = {"Engine off"};
  for (const std::string& test : GetParam().tests) expected.push_back("    " + test);
  EXPECT_EQ(Lines(), expected);
  // Row 0 is the heading, so the first test, in row 1, is the one preselected.
  EXPECT_EQ(View().TestList()->currentRow(), 1);
}

TEST_P(PolledJobs, TheEcusOwnEndIsToldAndStopsTheTestOnce) {
  // Both outcomes run in the same open view, so the second pass also shows that a finished job
  // leaves the controls fit for another start.
  const struct {
    bool fails;
    const char* message;
  } outcomes[] = {{false, "Actors: Ok"}, {true, "Actors: Error"}};
  for (const auto& outcome : outcomes) {
    SetKnobs([&](sim::EcuKnobs& k) {
      k.legacyJobMs = 400;
      k.legacyJobFails = outcome.fails;
    });
    Start("Fuelpump");
    // The job lasts 400 ms, so right after the click it still runs: the button reads Stop and the
    // list is locked.
    EXPECT_EQ(View().ButtonState(), kButtonPolledRuns);
    EXPECT_EQ(View().StartButton()->text(), "Stop");
    EXPECT_FALSE(View().TestList()->isEnabled());
    EXPECT_TRUE(PumpOn());
    ASSERT_TRUE(WaitFor([&] { return Idle(); }, 10000)) << outcome.message;
    EXPECT_EQ(CountMessages(outcome.message), 1);
    // Start cleared the messages, so this count belongs to one outcome and rules out a second
    // notice from a late poll.
    EXPECT_EQ(messages.size(), 1u);
    // The command behind its prefix, then one stop byte.
    EXPECT_EQ(TakeReceived(), Legacy({"AA", "80", "FF"})) << outcome.message;
    EXPECT_FALSE(PumpOn());
    ExpectReady();
  }
}

TEST_P(PolledJobs, StopWhileTheJobRunsSendsTheStopByteTwice) {
  // Ten minutes, far longer than the test, so nothing but the Stop click can end the job.
  SetKnobs([](sim::EcuKnobs& k) { k.legacyJobMs = 600000; });
  CountCollects();
  Start("Fuelpump");
  ASSERT_EQ(View().ButtonState(), kButtonPolledRuns);
  // Three collects without a result show that an empty report neither ends the job nor raises a
  // message.
  ASSERT_TRUE(WaitFor([&] { return collects.load() >= 3; }));
  EXPECT_TRUE(PumpOn()) << "still running while nothing came";
  View().StartButton()->click();
  // AA and 80 start the job and the click adds two FF, where a job that the ECU ended itself gets
  // one.
  EXPECT_EQ(TakeReceived(), Legacy({"AA", "80", "FF", "FF"}));
  EXPECT_FALSE(PumpOn());
  EXPECT_TRUE(messages.empty());
  ExpectReady();
  // The count is taken after the stop and the pending events are then run, so a poll still waiting
  // in the queue would raise it.
  const int after = collects.load();
  QApplication::processEvents();
  EXPECT_EQ(collects.load(), after) << "no polling after the stop";
}

TEST_P(PolledJobs, LeavingDisconnectingOrQuittingStopsTheJobWhileTheLinkIsThere) {
  SetKnobs([](sim::EcuKnobs& k) { k.legacyJobMs = 600000; });
  // Quit has to come last, because the other two ways reopen the view for the next round and
  // nothing can be reopened after quitting.
  const struct {
    const char* way;
    Command command;
  } ways[] = {{"leave", CmdMeasurements}, {"disconnect", CmdConnect}, {"quit", CmdQuit}};
  for (const auto& way : ways) {
    Start("Fuelpump");
    ASSERT_EQ(View().ButtonState(), kButtonPolledRuns) << way.way;
    ASSERT_TRUE(PumpOn());
    window->Item(way.command)->trigger();
    // Left for the measurements, the next view's reads follow.
    Bytes received = TakeReceived();
    // Four bytes cover AA, 80, FF, FF. Only the surplus is cut, so a missing stop byte still
    // leaves a list that is too short or holds a wrong byte.
    if (received.size() > 4) received.resize(4);
    EXPECT_EQ(received, Legacy({"AA", "80", "FF", "FF"})) << way.way;
    EXPECT_FALSE(PumpOn()) << "the fuel pump was left running at " << way.way;
    EXPECT_EQ(View().ButtonState(), kButtonIdle);
    // Disconnecting takes the link away, so it has to be built again before the actuator view can
    // be opened for the next way.
    if (way.command == CmdConnect) {
      ASSERT_FALSE(window->Online());
      ecu->SetLine({});
      Connect();
    }
    if (way.command != CmdQuit) Open(CmdActuators);
  }
  EXPECT_TRUE(window->QuitRequested());
}

INSTANTIATE_TEST_SUITE_P(
    Legacy, PolledJobs,
    ::testing::Values(LegacyModelCase{"15M PF3C",
                                      {"Fuelpump", "Ignition L", "Ignition R", "Injection L",
                                       "Injection R", "Rev counter"}},
                      LegacyModelCase{"15P PF1C",
                                      {"Fuelpump", "Ignition L", "Injection L", "Rev counter",
                                       "TPS Reset", "Reset autolearning parameters", "Unknown 88",
                                       "Unknown 8E", "Unknown 98", "Unknown 99"}},
                      LegacyModelCase{
                          "15RC PF3C",
                          {"Fuelpump", "Ignition L", "Ignition R", "Injection L", "Injection R",
                           "Rev counter", "Reset autolearning parameters"}}),
    [](const auto& p) { return TestName(p.param.key); });

// --- Kind 5: the self-learning routines, their result checked every 500 ms ------------------

class CheckedRoutines : public ActuatorsOnTheEcu,
                        public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ActuatorsOnTheEcu::SetUp();
    ConnectAndOpen(GetParam());
  }
  // Keeps the routine's start requests (31) and result requests (33) and drops other traffic,
  // which would make the exact lists depend on timing. The blank in the prefix makes it match the
  // whole first byte.
  Bytes RoutineRequests() {
    Bytes routine;
    for (const Received& r : TakeReceived()) {
      if (r.bytes.rfind("31 ", 0) == 0 || r.bytes.rfind("33 ", 0) == 0) routine.push_back(r);
    }
    return routine;
  }
};

TEST_P(CheckedRoutines, ASuccessEndsTheConnectionAndThenTheProgram) {
  // With 3 the first two result requests are refused and the third is answered, hence one 31 22
  // followed by three 33 22 below.
  SetKnobs([](sim::EcuKnobs& k) { k.routinePolls = 3; });  // two refusals, then the result
  // The spy has to exist before the start, as it records only the signals sent after it was made.
  QSignalSpy quit(window.get(), &MainWindow::quitRequested);
  Start("Handle self-learning");
  EXPECT_EQ(View().ButtonState(), kButtonCheckedRuns);
  // Unlike a polled job, this kind cannot be stopped by hand: the button stays disabled until the
  // routine has ended.
  EXPECT_FALSE(View().StartButton()->isEnabled());
  EXPECT_FALSE(View().TestList()->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return quit.count() > 0; }, 20000));
  EXPECT_EQ(RoutineRequests(), (Bytes{{"31 22"}, {"33 22"}, {"33 22"}, {"33 22"}}));
  const int finish = IndexOf("Finish");
  // Checked first, since a missing message must not let the positions computed from it match by
  // chance.
  ASSERT_GE(finish, 0);
  EXPECT_EQ(IndexOf("Ignition off"), finish + 1);
  EXPECT_EQ(IndexOf("Exit Korvex"), finish + 2);
  EXPECT_EQ(quit.count(), 1);
  EXPECT_TRUE(window->QuitRequested());
  EXPECT_FALSE(window->Online());
  EXPECT_FALSE(TheConnectionThreads().AnyRunning());
}

TEST_P(CheckedRoutines, ARoutineThatNeverFinishesEndsAfterItsTwentyChecks) {
  // Far more polls than the view makes, so every check is refused. Twenty checks 500 ms apart take
  // about ten seconds, well within the 40 seconds allowed.
  SetKnobs([](sim::EcuKnobs& k) { k.routinePolls = 1000; });
  Start("Throttle self-learning");
  ASSERT_TRUE(WaitFor([&] { return Idle(); }, 40000));
  std::string words;
  // Each refused check adds the word to one growing text, so the user gets a single message with
  // "Error" twenty times, not twenty messages.
  for (int i = 0; i < 20; ++i) words += "Error";
  EXPECT_EQ(CountMessages(QString::fromStdString("Throttle self-learning: " + words)), 1);
  Bytes expected = {{"31 23"}};
  // One start and twenty result requests, 21 in all; a further check after giving up would make
  // the list too long.
  expected.insert(expected.end(), 20, Received{"33 23"});
  EXPECT_EQ(RoutineRequests(), expected);
  EXPECT_TRUE(window->Online());
  EXPECT_FALSE(window->QuitRequested());
  ExpectReady();
}

INSTANTIATE_TEST_SUITE_P(Kwp, CheckedRoutines, ::testing::Values("5DM", "7SM"));

// --- Kind 1: 7SM's rider-aid switches, after which the ECU must be restarted ----------------

TEST_F(ActuatorsOnTheEcu, ASwitchThatTookEffectEndsTheConnectionThreeSecondsLater) {
  ConnectAndOpen("7SM");
  // Taken before the click, so the measured time covers the whole wait. The bound below leaves 100
  // ms of slack under three seconds.
  const auto start = std::chrono::steady_clock::now();
  Start("APRC off");
  const sim::EngineState state = Engine();
  // The state is a copy of the engine taken right after the click. Its three mode bytes must match
  // the three FF at the end of the request, which shows the switch was applied and not just sent.
  EXPECT_EQ(std::vector<uint8_t>(state.aprcMode, state.aprcMode + 3),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(TakeReceived("31 28"), (Bytes{{"31 28 03 FF FF FF"}}));
  EXPECT_TRUE(window->Online());
  EXPECT_FALSE(View().TestList()->isEnabled()) << "nothing else starts meanwhile";
  EXPECT_FALSE(View().StartButton()->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return !window->Online(); }, 20000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
  EXPECT_EQ(CountMessages("Error"), 0);
  EXPECT_EQ(CountMessages("Ignition off"), 1);
  EXPECT_FALSE(window->QuitRequested());
  // The controls stay locked after the connection has ended; a refused switch, by contrast, gives
  // them back.
  EXPECT_FALSE(View().TestList()->isEnabled());
  EXPECT_FALSE(View().StartButton()->isEnabled());
}

TEST_F(ActuatorsOnTheEcu, ARefusedSwitchIsToldAndKeepsTheConnection) {
  ConnectAndOpen("7SM");
  // The ECU still receives the request but answers it negatively, so 31 29 FF shows up below while
  // quickShift keeps its value.
  SetKnobs([](sim::EcuKnobs& k) { k.negativeService = 0x31; });
  Start("QuickShift off");
  EXPECT_EQ(TakeReceived("31 29"), (Bytes{{"31 29 FF"}}));
  EXPECT_EQ(CountMessages("Error"), 1);
  EXPECT_TRUE(Engine().quickShift);
  EXPECT_TRUE(window->Online());
  ExpectReady();
}

// --- Kind 0: one command; only a failure is told ---------------------------------------------

struct OnceCase {
  const char* key;
  const char* test;
  const char* request;
  // May be empty where a command has no counter to watch. Test it before the call, because calling
  // an empty std::function throws.
  std::function<int(const sim::EngineState&)> effect;  // changes by one per command
};

void PrintTo(const OnceCase& c, std::ostream* out) {
  *out << c.key << ": " << c.test;
}

int ServiceResets(const sim::EngineState& s) {
  return s.serviceResets;
}

class OneShotCommands : public ActuatorsOnTheEcu, public ::testing::WithParamInterface<OnceCase> {};

TEST_P(OneShotCommands, SentOnceAndOnlyAFailureIsTold) {
  const OnceCase& c = GetParam();
  ConnectAndOpen(c.key);
  const int before = c.effect ? c.effect(Engine()) : 0;
  Start(c.test);
  EXPECT_EQ(TakeReceived("30"), (Bytes{{c.request, true}}));
  if (c.effect) {
    // Compared with the count before the click, so a command sent twice fails as well as one that
    // was not applied.
    EXPECT_EQ(c.effect(Engine()), before + 1);
  }
  EXPECT_TRUE(messages.empty());
  ExpectReady();

  // The same command again, now refused. Success was silent, so the single "Error" is the whole
  // difference the user sees, and the connection and controls must survive it.
  SetKnobs([](sim::EcuKnobs& k) { k.negativeService = 0x30; });
  Start(c.test);
  EXPECT_EQ(TakeReceived("30"), (Bytes{{c.request, true}}));
  EXPECT_EQ(CountMessages("Error"), 1);
  EXPECT_TRUE(window->Online());
  ExpectReady();
}

INSTANTIATE_TEST_SUITE_P(
    Kwp, OneShotCommands,
    ::testing::Values(OnceCase{"5AM PF1C", "Service Reset (Ducati)", "30 20 07", ServiceResets},
                      OnceCase{"59M PF1C", "Service Reset (Ducati)", "30 20 07", ServiceResets},
                      OnceCase{"5SM", "Service Reset (Ducati)", "30 20 07", ServiceResets},
                      OnceCase{"7SM", "Exhaust valve adjust", "30 28 07", {}},
                      OnceCase{"7SM", "Variable intake test", "30 29 07", {}}));

// --- Kind 4: the TPS reset of the PF1C software, on a worker ---------------------------------

class TpsReset : public ActuatorsOnTheEcu, public ::testing::WithParamInterface<const char*> {};

TEST_P(TpsReset, RunsOnceAndGivesTheControlsBack) {
  ConnectAndOpen(GetParam());
  Start("TPS Reset");
  EXPECT_EQ(View().ButtonState(), kButtonWorkerRuns);
  EXPECT_FALSE(View().StartButton()->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return Idle(); }, 10000));
  // Runs what the worker may still have queued for the window, so a second message would be there
  // to be counted.
  QApplication::processEvents();
  EXPECT_EQ(CountMessages("TPS Reset: Ok"), 1);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(TakeReceived("31"), (Bytes{{"31 21"}}));
  ExpectReady();
}

INSTANTIATE_TEST_SUITE_P(Kwp, TpsReset, ::testing::Values("5AM PF1C", "59M PF1C"),
                         [](const auto& p) { return TestName(p.param); });

}  // namespace
}  // namespace korvex
