/*
 * Runs the connection's threads without a real ECU: small functions play the link thread, set the
 * link state and sleep until a stop is requested. The connection behind TheLink() and the driver
 * registry outlive a single test, so the fixture resets them. A thread test starts the link,
 * requests the stop and then waits for the link to end, in that order. The menu tests need no
 * thread: they compute the states from a table of inputs and compare them.
 */
#include "app/connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../base/wait_until.h"
#include "base/clock.h"
#include "base/completion.h"
#include "base/paths.h"
#include "base/settings.h"
#include "base/shell.h"
#include "drivers/registry.h"
#include "link/link_connection.h"

namespace korvex {
namespace {

class ConnectionTest : public ::testing::Test {
 protected:
  // State left by an earlier test would decide whether a start is accepted here, so both are reset
  // first.
  void SetUp() override {
    ResetLink();
    ResetRegistry();
  }
  // The stop has to come first: LinkUntilStopped leaves its loop only then, and the wait would
  // otherwise use up its 2000 ms. The link is reset last, after the threads that use it.
  void TearDown() override {
    TheLink().RequestStop();
    threads.WaitForAll(2000);
    threads.Release();
    ResetLink();
  }
  ConnectionThreads threads;
};

// A link thread that runs until it is told to stop.
LinkOutcome LinkUntilStopped(SerialPort&) {
  LinkConnection& link = TheLink();
  link.SetLinkState(1);
  // SleepFor gives false once the stop is requested, so the loop ends with it; 1000 is only the
  // length of one round.
  while (link.SleepFor(1000)) {
  }
  return LinkOutcome::Ended;
}

TEST_F(ConnectionTest, StartsLinkAndIdentifyAndWaitsForTheLinkToEnd) {
  // Atomic because the identify thread writes it while the test thread reads it.
  std::atomic<bool> identified{false};
  // Marked before the start, so that the identify thread finds a connection under way and gets the
  // 1 that LinkUntilStopped sets.
  TheLink().MarkConnecting();
  ASSERT_TRUE(threads.Start("", LinkUntilStopped, {},
                            [&] { identified = TheLink().AwaitLinkState() == 1; }));
  EXPECT_TRUE(threads.LinkRunning());
  EXPECT_FALSE(threads.OnLinkThread());
  // This wait is meant to run out, since nobody has requested the stop yet; hence the short 30 ms.
  EXPECT_FALSE(threads.WaitForLink(30)) << "the link must still run";
  RequestStop();
  EXPECT_TRUE(threads.WaitForAll(2000));
  EXPECT_TRUE(identified);
  EXPECT_TRUE(threads.Release());
}

TEST_F(ConnectionTest, RefusesASecondConnectionWhileTheLastLinkStillRuns) {
  ASSERT_TRUE(threads.Start("", LinkUntilStopped, {}, {}));
  // Refused because the first link has had no stop yet. Once the wait below has seen it end, the
  // same object takes a new one.
  EXPECT_FALSE(threads.Start("", LinkUntilStopped, {}, {}));
  RequestStop();
  ASSERT_TRUE(threads.WaitForLink(2000));
  TheLink().MarkConnecting();
  EXPECT_TRUE(threads.Start("", LinkUntilStopped, {}, {}));
}

TEST_F(ConnectionTest, TheWaitGoesThroughTheForegroundWaiterOfTheWaitingThread) {
  ASSERT_TRUE(threads.Start("", LinkUntilStopped, {}, {}));
  int calls = 0;
  // The waiter itself requests the stop. If WaitForLink went round it, the link would keep running
  // and the wait would fail after 2000 ms.
  SetForegroundWaiter(std::this_thread::get_id(), [&](Completion& done, int64_t deadline) {
    ++calls;
    RequestStop();
    return done.WaitUntil(deadline);
  });
  EXPECT_TRUE(threads.WaitForLink(2000));
  // An empty function takes the waiter off again; the lambda refers to the local `calls` and must
  // not be called after this test.
  SetForegroundWaiter(std::this_thread::get_id(), {});
  EXPECT_EQ(calls, 1);
}

TEST_F(ConnectionTest, AThreadThatNeverEndsIsLeftBehindNotWaitedFor) {
  // Shared and captured by value, because the thread can outlive this function, for example when
  // an ASSERT returns early.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<Completion>();
  // This link does not look at the stop request; only `release` lets it end.
  ASSERT_TRUE(threads.Start("",
                            [release, ended](SerialPort&) {
                              while (!*release) SleepMs(1);
                              ended->Set();
                              return LinkOutcome::Ended;
                            },
                            {}, {}));
  const int64_t start = NowMs();
  EXPECT_FALSE(threads.WaitForLink(50));
  // Far above the 50 ms asked for, so a slow machine passes, yet low enough to show that the wait
  // gave up.
  EXPECT_LT(NowMs() - start, 1000);
  // False says that a thread had to be left behind. After that the object no longer counts it as
  // running.
  EXPECT_FALSE(threads.Release());
  EXPECT_FALSE(threads.LinkRunning());
  *release = true;
  // Let the thread left behind end before the next test uses the connection.
  ASSERT_TRUE(ended->WaitUntil(NowMs() + 5000));
  // `ended` is set before the thread function returns, so the link state may drop to 0 a little
  // later.
  testing::WaitUntil([] { return TheLink().LinkState() == 0; });
}

TEST_F(ConnectionTest, StartConnectionWithoutALinkThreadStaysOffline) {
  Settings settings;
  ProgramPaths paths;
  // An empty DriverTable has no LinkThread. The state must then stay 0 and not hang at -1, the
  // value of a connection being made.
  EXPECT_FALSE(StartConnection(settings, paths, DriverTable{}, threads));
  EXPECT_EQ(TheLink().LinkState(), 0);
  EXPECT_FALSE(threads.AnyRunning());
}

TEST_F(ConnectionTest, StartConnectionSetsConnecting) {
  Settings settings;
  ProgramPaths paths;
  DriverTable table;
  // 99 is no link state used here, so the check at the end also fails if the link thread never
  // ran.
  std::atomic<int> seen{99};
  table.LinkThread = [&](SerialPort& port, const LinkHooks&) {
    // Read before LinkUntilStopped sets the state to 1, so it shows what StartConnection left
    // there.
    seen = TheLink().LinkState();
    return LinkUntilStopped(port);
  };
  ASSERT_TRUE(StartConnection(settings, paths, table, threads));
  RequestStop();
  ASSERT_TRUE(threads.WaitForLink(2000));
  EXPECT_EQ(seen, -1);
}

TEST_F(ConnectionTest, DisconnectEndsTheWaitOfAClientWhoseRequestIsNeverAnswered) {
  // The link takes the request and then only waits for the stop.
  TheLink().MarkConnecting();
  ASSERT_TRUE(threads.Start("",
                            [](SerialPort&) {
                              LinkConnection& link = TheLink();
                              link.SetLinkState(1);
                              ServeSchedule schedule;
                              schedule.pollMs = 0;
                              link.NextWork(schedule);
                              while (link.SleepFor(1000)) {
                              }
                              return LinkOutcome::Ended;
                            },
                            {}, {}));
  // The client starts only when the link is up; otherwise it could get its error without the stop
  // having any part in it.
  ASSERT_EQ(TheLink().AwaitLinkState(NowMs() + 2000), 1);
  std::atomic<int> result{1};
  std::thread client([&] {
    const uint8_t request[] = {0x21, 0x01};
    result = Transceive(request, 2).result;
  });
  RequestStop();
  // Returning from here is part of the test: a client still waiting for its answer would block the
  // join.
  client.join();
  EXPECT_EQ(result, ResultNoLink);
  ASSERT_TRUE(threads.WaitForLink(2000));
  ResetMailboxAfterLink();
}

TEST_F(ConnectionTest, QuitStopsEverythingAndNobodyWaitsForTheUser) {
  // No thread is started; the quit only has to leave its marks on the link and on the prompt.
  RequestQuit();
  EXPECT_TRUE(TheLink().StopRequested());
  EXPECT_EQ(ThePrompt().quitRequested, 1);
}

TEST(DebugLogDisplayName, IsTheFolderBaseNameAndPlaceholder) {
  Settings settings;
  settings.loggingDirectory = "/var/log/k/";
  ProgramPaths paths;
  paths.baseName = "korvex";
  EXPECT_EQ(DebugLogDisplayName(settings, paths), "/var/log/k/korvex_xxx.log");
}

// One row: the inputs of ComputeMenuStates first, then the expected states. `views` stands for
// four commands and `tools` for three, which must agree within a row.
struct MenuCase {
  const char* name;
  const char* code;
  int modelIndex;
  bool coTrim;
  const char* port;
  bool disconnected;
  bool connect, views, coTrimItem, tools;
};

class MenuStatesTest : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuStatesTest, FollowTheRules) {
  const MenuCase& c = GetParam();
  CurrentModel model;
  model.modelCode = c.code;
  model.modelIndex = c.modelIndex;
  DriverTable table;
  // Only the presence of the function differs between the rows.
  if (c.coTrim) table.CoTrimControl = [](int) { return 1; };
  const MenuStates s = ComputeMenuStates(c.disconnected, model, table, c.port);
  EXPECT_EQ(s.enabled[CmdConnect], c.connect);
  for (Command v : {CmdFaults, CmdDiagram, CmdActuators, CmdReport}) {
    EXPECT_EQ(s.enabled[v], c.views) << v;
  }
  EXPECT_EQ(s.enabled[CmdCoTrim], c.coTrimItem);
  for (Command t : {CmdEcuRead, CmdEcuWrite, CmdEeprom}) EXPECT_EQ(s.enabled[t], c.tools) << t;
  // These commands have no rule at all, which is why `rules` is checked and not `enabled`.
  for (Command free : {CmdSettings, CmdQuit, CmdMeasurements, CmdAbout}) {
    EXPECT_FALSE(s.rules[free]) << free;
  }
}

// Each row differs from a neighbour in little. 15M offline has connect and tools but no views;
// online the views and the co-trim item come on and the tools go off. 59M without a port has
// nothing, not even connect.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuStatesTest,
    ::testing::Values(
        MenuCase{"P7Offline", "P7", kModelP7, false, "/dev/ttyUSB0", true, true, false, false,
                 false},
        MenuCase{"P8Offline", "P8", kModelP8, false, "COM3", true, true, false, false, false},
        MenuCase{"M16Offline", "16M", kModel16M, false, "COM3", true, true, false, false, false},
        MenuCase{"M15Offline", "15M", kModel15M, true, "COM3", true, true, false, false, true},
        MenuCase{"M15Online", "15M", kModel15M, true, "COM3", false, true, true, true, false},
        MenuCase{"Miug3Online", "MIUG3", kModelMIUG3, false, "COM3", false, true, true, false,
                 false},
        MenuCase{"Miug3Offline", "MIUG3", kModelMIUG3, false, "COM3", true, true, false, false,
                 true},
        MenuCase{"NoPort", "59M", kModel59M, true, "", true, false, false, false, false},
        MenuCase{"NoModel", "", kModelUnknown, false, "COM3", true, false, false, false, false}),
    [](const ::testing::TestParamInfo<MenuCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace korvex
