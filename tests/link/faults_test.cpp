// A silent, slow, garbling or chattering ECU, a wake-up that goes wrong, a port that cannot be
// opened or disappears: each ends in the named result code or in linkState 0, never in a hang.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../base/temp_folder.h"
#include "../base/wait_until.h"
#include "app/connection.h"
#include "base/clock.h"
#include "drivers/models/model_table.h"
#include "link/debug_log.h"
#include "link/frame.h"
#include "link/simulated_port.h"
#include "link_harness.h"
#include "scripted_port.h"

namespace korvex {
namespace {

using test::Bytes;
using test::EcuReply;
using test::EcuScript;
using test::LinkHarness;
using test::WithChecksum;

const Bytes kStartCommunication{0x81, 0x10, 0xF1, 0x81, 0x03};

struct WakeCase {
  const char* name;
  const char* model;
  int slowInit;
  EcuScript ecu;
  int linkState;  // after the wake-up
};

void PrintTo(const WakeCase& c, std::ostream* os) {
  *os << c.name;
}

EcuScript Keys(std::vector<uint8_t> keys) {
  EcuScript s;
  s.keyBytes = std::move(keys);
  return s;
}
EcuScript Silent() {
  EcuScript s;
  s.silent = true;
  return s;
}
EcuScript LateSync() {
  EcuScript s;
  s.syncAfterStopBitMs = 260;  // after the tester's stop bit has ended
  return s;
}

class LinkWakeUp : public ::testing::TestWithParam<WakeCase> {};

TEST_P(LinkWakeUp, EndsAsTheProfileSays) {
  const WakeCase& c = GetParam();
  LinkHarness link(c.ecu);
  link.Start(c.model, c.slowInit);
  ASSERT_EQ(link.AwaitLinkState(), c.linkState);
  if (c.linkState == 0) {
    // A failed wake-up ends the thread by itself and never says goodbye.
    ASSERT_TRUE(link.AwaitEnd());
    EXPECT_EQ(link.EndedWith(), LinkOutcome::NoWakeUp);
    const std::vector<Bytes> frames = link.Frames();
    EXPECT_TRUE(frames.empty() || frames == std::vector<Bytes>{kStartCommunication});
    EXPECT_EQ(link.Ecu().PortCloses(), 1);
  } else {
    link.Disconnect();
    EXPECT_EQ(link.Frames().back(), (Bytes{0x81, 0x10, 0xF1, 0x82, 0x04}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Link, LinkWakeUp,
    ::testing::Values(WakeCase{"ThreeKeyBytes", "MIUG3", 0, Keys({0xEF, 0x8F, 0x01}), 0},
                      WakeCase{"OneKeyByte", "5AM", 0, Keys({0xEF}), 0},
                      WakeCase{"SilentOnFastInit", "MIU1", 0, Silent(), 0},
                      WakeCase{"SilentOnFiveBaud", "7SM", 0, Silent(), 0},
                      WakeCase{"MissingSecondKeyByte", "MIUG3", 1, Keys({0x08}), 0},
                      // The sync byte only after the stop bit: MIUG3 takes only what is waiting
                      // then, 59M waits a little longer for it.
                      WakeCase{"LateSyncMissedByMIUG3", "MIUG3", 1, LateSync(), 0},
                      WakeCase{"LateSyncTakenBy59M", "59M", 1, LateSync(), 1}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LinkWakeUp, PortThatCannotBeOpenedEndsAtOnceWithoutPrompt) {
  for (const char* port : {"/dev/korvex-no-such-port", "Simulator"}) {
    LinkHarness link;
    if (std::string(port) == "Simulator") SetSimulatorPortFactory(nullptr);
    link.Start("MIUG3", 0, port);
    ASSERT_EQ(link.AwaitLinkState(2000), 0) << port;
    ASSERT_TRUE(link.AwaitEnd());
    EXPECT_EQ(TheLink().LastOutcome(), LinkOutcome::PortNotOpened);
    EXPECT_FALSE(TheLink().PortError().empty());
    EXPECT_TRUE(link.Shell().Messages().empty());
  }
}

// The break is released late (a busy machine, a slow cable driver), so the pulse comes out too
// long: the ECU still gets its 25 ms of idle line before StartCommunication.
TEST(LinkWakeUp, ATooLongPulseStillGetsItsIdleTime) {
  ResetLink();
  std::mutex lock;
  int64_t releasedMs = -1;
  int64_t firstWriteMs = -1;
  SetSimulatorPortFactory([&] {
    auto port = std::make_unique<test::ScriptedPort>();
    port->onBreak = [&](bool on) {
      if (on) return;
      SleepMs(15);
      std::lock_guard guard(lock);
      releasedMs = NowMs();
    };
    port->onWrite = [&, p = port.get()](const Bytes& bytes) {
      {
        std::lock_guard guard(lock);
        if (firstWriteMs < 0) firstWriteMs = NowMs();
      }
      if (bytes == kStartCommunication)
        p->ArriveNow(WithChecksum({0x83, 0xF1, 0x10, 0xC1, 0xEF, 0x8F}));
    };
    return port;
  });
  LinkConnection& link = TheLink();
  link.MarkConnecting();
  link.Start(kSimulatorPortName, [&link](SerialPort& port) {
    return RunKwpLink(link, port, *FindLinkProfile("MIUG3"), {kSimulatorPortName, 0, {}});
  });
  EXPECT_EQ(link.AwaitLinkState(NowMs() + 10000), 1);
  link.RequestStop();
  EXPECT_TRUE(link.WaitForEnd(10000));
  link.Release();
  SetSimulatorPortFactory(nullptr);
  std::lock_guard guard(lock);
  ASSERT_GE(releasedMs, 0);
  EXPECT_GE(firstWriteMs - releasedMs, 24);
}

// A Disconnect that comes before the link thread has run its first line still ends it: the
// ECU is not woken and the user is not asked to switch the ignition on.
TEST(LinkWakeUp, DisconnectBeforeTheThreadRunsIsKept) {
  LinkHarness link;
  LinkConnection& connection = TheLink();
  connection.MarkConnecting();
  connection.RequestStop();
  connection.Start(kSimulatorPortName, [&connection](SerialPort& port) {
    return RunKwpLink(connection, port, *FindLinkProfile("MIUG3"),
                      test::PromptingConfig(kSimulatorPortName, 0));
  });
  // Longer than the pause and the wake-up: a lost stop would have woken the ECU by then.
  EXPECT_TRUE(connection.WaitForEnd(3000)) << "the stop was lost and the link came up";
  EXPECT_EQ(connection.LastOutcome(), LinkOutcome::Ended);
  EXPECT_FALSE(connection.WentUp());
  EXPECT_EQ(connection.LinkState(), 0);
  EXPECT_TRUE(link.Shell().Messages().empty());
  EXPECT_TRUE(link.Frames().empty());
  EXPECT_TRUE(link.Ecu().Breaks().empty());
}

struct StopCase {
  const char* name;
  const char* model;
  size_t afterEdges;    // the stop once the ECU has seen this many edges (0: after the prompt)
  int afterLastEdgeMs;  // and this long after the last of them, inside the phase meant
  // A minute for the pause or the sync wait (0: the profile's), so that a busy machine cannot
  // place the stop past its end.
  int pauseMs;
  int syncWaitMs;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkStopDuringWakeUp : public ::testing::TestWithParam<StopCase> {};

TEST_P(LinkStopDuringWakeUp, EndsTheThreadQuickly) {
  const StopCase& c = GetParam();
  LinkProfile profile = *FindLinkProfile(c.model);
  if (c.pauseMs > 0) profile.timing.w5IdleMs = c.pauseMs;
  if (c.syncWaitMs > 0) profile.timing.w1SyncMs = c.syncWaitMs;
  LinkHarness link(Silent());
  link.Start(profile, 0);
  ASSERT_TRUE(testing::WaitUntil([&] { return !link.Shell().Messages().empty(); }));
  ASSERT_TRUE(testing::WaitUntil([&] { return link.Ecu().Breaks().size() >= c.afterEdges; }));
  if (c.afterEdges > 0) {
    std::this_thread::sleep_until(link.Ecu().Breaks()[c.afterEdges - 1].when +
                                  std::chrono::milliseconds(c.afterLastEdgeMs));
  }
  const int64_t stopAt = NowMs();
  TheLink().RequestStop();
  ASSERT_TRUE(link.AwaitEnd());
  // A stop that was not seen would wait out the phase: a second or more here.
  EXPECT_LT(NowMs() - stopAt, 500);
  EXPECT_EQ(TheLink().LinkState(), 0);
  EXPECT_EQ(TheLink().LastOutcome(), LinkOutcome::Ended);
  EXPECT_TRUE(link.Frames().empty());
  const auto edges = link.Ecu().Breaks();
  if (!edges.empty()) {
    EXPECT_FALSE(edges.back().on) << "line left low";
  }
}

INSTANTIATE_TEST_SUITE_P(Link, LinkStopDuringWakeUp,
                         // The address byte 0x01 has its 1400 ms low after its third edge,
                         // and its stop bit ends 200 ms after the fourth; the wait for the
                         // sync byte follows.
                         ::testing::Values(StopCase{"InThePause", "MIUG3", 0, 0, 60000, 0},
                                           StopCase{"InTheAddressByte", "7SM", 3, 0, 0, 0},
                                           StopCase{"WaitingForSync", "5DM", 4, 300, 0, 60000}),
                         [](const auto& row) { return std::string(row.param.name); });

// Each fault hits one request; the next request must be answered again.
struct ExchangeCase {
  const char* name;
  EcuReply reply;
  int result;
  Bytes response;  // first bytes of the answer (also for negative answers)
};

void PrintTo(const ExchangeCase& c, std::ostream* os) {
  *os << c.name;
}

Bytes Overlong() {
  Bytes frame{0x80, 0xF1, 0x10, 201, 0x61};
  for (int i = 0; i < 200; ++i) frame.push_back(static_cast<uint8_t>(i));
  return WithChecksum(frame);
}

EcuReply Raw(Bytes bytes) {
  return EcuReply{std::move(bytes), true, 2};
}

class LinkExchangeFault : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(LinkExchangeFault, GivesItsCodeAndTheLinkCarriesOn) {
  const ExchangeCase& c = GetParam();
  EcuScript script;
  script.responder = [&c](const Bytes& service) -> std::optional<EcuReply> {
    if (service.size() == 2 && service[0] == 0x21 && service[1] == 0x66) return c.reply;
    return std::nullopt;
  };
  LinkHarness link(script);
  link.Start("MIUG3", 0);
  ASSERT_EQ(link.AwaitLinkState(), 1);

  const test::Exchange faulty = link.Request({0x21, 0x66}, 0);
  EXPECT_EQ(faulty.result, c.result);
  EXPECT_EQ(
      Bytes(faulty.answer.response.begin(), faulty.answer.response.begin() + c.response.size()),
      c.response);

  const test::Exchange next = link.Request({0x21, 0x30}, 0);
  EXPECT_EQ(next.result, 1);
  EXPECT_EQ(next.response, Bytes{0x30});
  link.Disconnect();
  EXPECT_EQ(TheLink().LinkState(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Link, LinkExchangeFault,
    ::testing::Values(
        ExchangeCase{"Silent", EcuReply{{}, false, 2}, ResultTimeout, {}},
        ExchangeCase{"Slow", EcuReply{{0x61, 0x66, 0x01}, false, 700}, 2, {0x66, 0x01}},
        ExchangeCase{"Garbage", Raw({0x55, 0x55, 0x55, 0x55}), ResultTimeout, {}},
        ExchangeCase{
            "OtherTarget", Raw(WithChecksum({0x82, 0xF2, 0x10, 0x61, 0x66})), ResultTimeout, {}},
        ExchangeCase{
            "OtherSource", Raw(WithChecksum({0x82, 0xF1, 0x11, 0x61, 0x66})), ResultTimeout, {}},
        ExchangeCase{"WrongChecksum",
                     Raw({0x82, 0xF1, 0x10, 0x61, 0x66, 0x00}),
                     ResultChecksumError,
                     {0x66}},
        ExchangeCase{"Overlong", Raw(Overlong()), ResultFrameTooLong, {0, 1, 2}},
        ExchangeCase{"ResponsePending",
                     EcuReply{{0x7F, 0x21, 0x78}, false, 2},
                     ResultNegativeResponse,
                     {0x21, 0x78}},
        ExchangeCase{"Rejected",
                     EcuReply{{0x7F, 0x21, 0x31}, false, 2},
                     ResultNegativeResponse,
                     {0x21, 0x31}}),
    [](const auto& row) { return std::string(row.param.name); });

// Bytes that never form a frame keep coming for longer than the exchange may last: the
// timeout alone, which every byte restarts, would wait as long as they come.
TEST(LinkChatter, EndlessChatterEndsTheExchangeAndTheLinkRecovers) {
  constexpr int kChatterBytes = 6500;  // 0x55 is a format byte whose target never matches
  EcuScript script;
  script.responder = [](const Bytes& service) -> std::optional<EcuReply> {
    if (service[0] == 0x21 && service[1] == 0x77) {
      return EcuReply{Bytes(kChatterBytes, 0x55), true, 2};
    }
    return std::nullopt;
  };
  LinkHarness link(script);
  link.Start("MIUG3", 0);
  ASSERT_EQ(link.AwaitLinkState(), 1);
  const test::Exchange chattered = link.Request({0x21, 0x77}, 0);
  EXPECT_EQ(chattered.result, ResultTimeout);
  EXPECT_LT(chattered.returnedMs - chattered.calledMs, 1000 * kChatterLimit + 500);
  // Until the last of the chatter has reached the tester (over 6 s after the request).
  const auto chatterEnd = link.Ecu().Frames().back().when + std::chrono::milliseconds(2) +
                          kChatterBytes * SimulatedPort::ByteTime(10400);
  std::this_thread::sleep_until(chatterEnd);
  // What is left of it may spoil one more exchange, not more.
  int result = link.Request({0x21, 0x30}, 0).result;
  if (result != 1) result = link.Request({0x21, 0x30}, 0).result;
  EXPECT_EQ(result, 1);
  link.Disconnect();
}

// The shell waits kLinkStopTimeoutMs for the link thread after a Disconnect and leaves it
// running after that (a new Connect is refused, Quit detaches it): the goodbye to a line that
// chatters must end well within that wait.
class LinkGoodbyeChatter : public ::testing::TestWithParam<const char*> {};

TEST_P(LinkGoodbyeChatter, DisconnectEndsWithinTheShellsWait) {
  EcuScript script;
  script.responder = [](const Bytes& service) -> std::optional<EcuReply> {
    // 0x55 never forms a frame for us; 12000 of them last over 11 s.
    if (service[0] == 0x20 || service[0] == 0x82) return EcuReply{Bytes(12000, 0x55), true, 2};
    return std::nullopt;
  };
  LinkHarness link(script);
  link.Start(GetParam(), 0);
  ASSERT_EQ(link.AwaitLinkState(), 1);
  const int64_t stopAt = NowMs();
  link.Disconnect();
  EXPECT_LT(NowMs() - stopAt, kLinkStopTimeoutMs);
  EXPECT_EQ(TheLink().LinkState(), 0);
  ASSERT_FALSE(link.Frames().empty());
  EXPECT_EQ(link.Frames().back(), (Bytes{0x81, 0x10, 0xF1, 0x82, 0x04}));
}

// One goodbye frame, and two with a pause between them.
INSTANTIATE_TEST_SUITE_P(Link, LinkGoodbyeChatter, ::testing::Values("MIUG3", "59M"));

// A Disconnect while the ECU is still answering: the rest of that answer must not be taken for
// the echo of StopCommunication, which the log then shows as sent.
TEST(LinkStopDuringAnswer, GoodbyeIsLoggedAsSent) {
  const testing::TempFolder dir;
  const std::string log = OpenDebugLog(dir.Folder(), "korvex", "MIUG3");
  ASSERT_FALSE(log.empty());
  EcuScript script;
  script.responder = [](const Bytes& service) -> std::optional<EcuReply> {
    // About 40 ms on the line.
    if (service[0] == 0x21) {
      Bytes answer{0x61, 0x30};
      for (uint8_t i = 1; i <= 36; ++i) answer.push_back(i);
      return EcuReply{answer, false, 150};
    }
    return std::nullopt;
  };
  LinkHarness link(script);
  link.Start("MIUG3", 0);
  ASSERT_EQ(link.AwaitLinkState(), 1);
  const int sendsBefore = link.Ecu().Sends();
  std::thread client([&] { link.Request({0x21, 0x30}, 0); });
  EXPECT_TRUE(testing::WaitUntil([&] { return link.Ecu().Sends() > sendsBefore; }));
  link.Disconnect();  // while the answer is on the line
  client.join();
  CloseDebugLog();

  ASSERT_FALSE(link.Frames().empty());
  EXPECT_EQ(link.Frames().back(), (Bytes{0x81, 0x10, 0xF1, 0x82, 0x04}));
  std::ifstream in(log, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string lastTx;
  for (size_t at = text.find("Tx: 0x"); at != std::string::npos; at = text.find("Tx: 0x", at + 1))
    lastTx += text.substr(at + 6, 2) + " ";
  ASSERT_GE(lastTx.size(), 15u);
  EXPECT_EQ(lastTx.substr(lastTx.size() - 15), "81 10 F1 82 04 ");
}

// A pulled cable ends the link as a Disconnect does: the request on its way fails at once,
// later ones find no link, and the front end is told once that the port was lost (it runs the
// Disconnect then).
TEST(LinkCablePulled, ThePortLostEndsTheLinkAndTellsTheFrontEnd) {
  LinkHarness link;
  link.Start("MIUG3", 0);
  ASSERT_EQ(link.AwaitLinkState(), 1);
  ASSERT_NE(link.Port(), nullptr);
  link.Port()->Unplug();
  const test::Exchange first = link.Request({0x21, 0x30}, 0);
  // Sent into the dead port, or found the link already ended.
  EXPECT_THAT(first.result, ::testing::AnyOf(ResultSendFailed, ResultNoLink));
  EXPECT_LT(first.returnedMs - first.calledMs, 500);
  EXPECT_TRUE(TheLink().PortLost());
  ASSERT_TRUE(link.AwaitEnd(5000));
  EXPECT_EQ(link.EndedCalls(), 1);
  EXPECT_EQ(link.EndedWith(), LinkOutcome::PortLost);
  EXPECT_EQ(TheLink().LinkState(), 0);
  const test::Exchange later = link.Request({0x21, 0x30}, 0);
  EXPECT_EQ(later.result, ResultNoLink);
  link.Disconnect();
  EXPECT_EQ(link.EndedCalls(), 1);
  EXPECT_EQ(link.Shell().DisconnectCalls(), 0) << "the link asks the window for nothing";
}

TEST(LinkCablePulled, AnIdleLinkNoticesTooAndSendsNothingMore) {
  LinkHarness link;
  link.Start("MIUG3", 0);
  ASSERT_EQ(link.AwaitLinkState(), 1);
  const size_t framesBefore = link.Frames().size();
  link.Port()->Unplug();
  ASSERT_TRUE(link.AwaitEnd(5000));
  EXPECT_EQ(TheLink().LinkState(), 0);
  EXPECT_TRUE(TheLink().PortLost());
  EXPECT_EQ(link.EndedWith(), LinkOutcome::PortLost);
  link.Disconnect();
  EXPECT_EQ(link.Frames().size(), framesBefore) << "no goodbye into a dead port";
}

// A Disconnect with the port in good health is no lost port.
TEST(LinkCablePulled, AnOrdinaryDisconnectIsNoLostPort) {
  LinkHarness link;
  link.Start("MIUG3", 0);
  ASSERT_EQ(link.AwaitLinkState(), 1);
  link.Disconnect();
  EXPECT_FALSE(TheLink().PortLost());
  EXPECT_EQ(link.EndedWith(), LinkOutcome::Ended);
  EXPECT_EQ(link.EndedCalls(), 1);
}

}  // namespace
}  // namespace korvex
