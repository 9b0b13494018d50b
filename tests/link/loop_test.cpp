// The link thread's main-loop steps against a scripted port: serving the mailbox, the
// keep-alive rules of the profiles, and the 5-baud patterns.

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "link/link_thread.h"
#include "scripted_port.h"

namespace korvex {
namespace {

using test::ScriptedPort;
using test::WithChecksum;
using Bytes = std::vector<uint8_t>;

const Bytes kTesterPresent{0x81, 0x10, 0xF1, 0x3E, 0xC0};

class LinkLoop : public testing::Test {
 protected:
  void SetUp() override {
    ResetLink();
    // The ECU answers every frame at once with a one-byte positive answer.
    port_.onWrite = [this](const Bytes& frame) {
      const uint8_t service = frame[0] >= 0x80 ? frame[3] : frame[1];
      port_.ArriveNow(WithChecksum({0x82, 0xF1, 0x10, static_cast<uint8_t>(service + 0x40), 7}));
    };
  }
  LinkSession Session(const char* model) {
    const LinkProfile* profile = FindLinkProfile(model);
    EXPECT_NE(profile, nullptr) << model;
    return LinkSession{port_, *profile, TheLink(), NowMs()};
  }
  ScriptedPort port_;
};

struct ServeCase {
  const char* name;
  int requestLength;
  int headerMode;
  bool failing;
  Bytes written;
  int result;  // what the mailbox holds afterwards
};

void PrintTo(const ServeCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkServeMailbox : public LinkLoop, public testing::WithParamInterface<ServeCase> {};

TEST_P(LinkServeMailbox, SendsAndStoresTheOutcome) {
  const ServeCase& c = GetParam();
  LinkMailbox& mb = TheLink().mailbox;
  mb.requestLength = c.requestLength;
  mb.headerMode = c.headerMode;
  mb.result = -1;
  mb.request[0] = 0x21;
  mb.request[1] = 0x30;
  port_.failing = c.failing;
  LinkSession s = Session("MIUG3");
  s.lastActivity = 0;
  ServeMailbox(s);
  EXPECT_EQ(port_.written, c.written);
  EXPECT_EQ(mb.result, c.result);
  const bool served = c.requestLength > 0;
  EXPECT_EQ(mb.requestLength, served ? 0 : c.requestLength);
  EXPECT_EQ(mb.headerMode, served ? -1 : c.headerMode);
  EXPECT_EQ(s.lastActivity != 0, served);
  if (c.result > 0) {
    EXPECT_EQ(mb.response[0], 7);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Link, LinkServeMailbox,
    testing::Values(
        ServeCase{"DefaultIsAddressed", 2, -1, false, {0x82, 0x10, 0xF1, 0x21, 0x30, 0xD4}, 1},
        ServeCase{"LengthOnly", 2, 0, false, {0x02, 0x21, 0x30, 0x53}, 1},
        ServeCase{"Addressed", 1, 2, false, {0x81, 0x10, 0xF1, 0x21, 0xA3}, 1},
        ServeCase{"UnknownModeFailsToSend", 2, 1, false, {}, ResultSendFailed},
        ServeCase{"PortGone", 2, -1, true, {}, ResultSendFailed},
        ServeCase{"TooLongForTheRequestField", 17, -1, false, {}, ResultSendFailed},
        ServeCase{"IdleAfterDisconnect", -1, -1, false, {}, -1},
        ServeCase{"IdleAtStart", -3, -1, false, {}, -1}, ServeCase{"Idle", 0, -1, false, {}, -1}),
    [](const auto& row) { return std::string(row.param.name); });

// What came late for an earlier request, and a frame about another service, are no answer.
struct OnlyThisAnswerCase {
  const char* name;
  Bytes waiting;  // on the line before the request goes out
  std::vector<Bytes> answers;
  int result;
  Bytes response;
};

void PrintTo(const OnlyThisAnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkOnlyThisAnswer : public LinkLoop,
                           public testing::WithParamInterface<OnlyThisAnswerCase> {};

TEST_P(LinkOnlyThisAnswer, IsTaken) {
  const OnlyThisAnswerCase& c = GetParam();
  LinkMailbox& mb = TheLink().mailbox;
  mb.request[0] = 0x21;
  mb.request[1] = 0x31;
  mb.requestLength = 2;
  mb.headerMode = 0;
  mb.result = -1;
  port_.ArriveNow(c.waiting);
  port_.onWrite = [&](const Bytes&) {
    for (const Bytes& answer : c.answers) port_.ArriveNow(answer);
  };
  LinkSession s = Session("MIUG3");
  ServeMailbox(s);
  ASSERT_EQ(mb.result, c.result);
  EXPECT_EQ(Bytes(mb.response, mb.response + c.response.size()), c.response);
}

const Bytes kLateRpm = WithChecksum({0x84, 0xF1, 0x10, 0x61, 0x30, 0x12, 0x34});
const Bytes kPressure = WithChecksum({0x84, 0xF1, 0x10, 0x61, 0x31, 0x03, 0xE8});

INSTANTIATE_TEST_SUITE_P(
    Link, LinkOnlyThisAnswer,
    testing::Values(
        OnlyThisAnswerCase{
            "ALateAnswerWaitingIsDropped", kLateRpm, {kPressure}, 3, {0x31, 0x03, 0xE8}},
        OnlyThisAnswerCase{"AnotherServicesAnswerIsNone",
                           {},
                           {WithChecksum({0x83, 0xF1, 0x10, 0x62, 0x31, 0x99})},
                           ResultTimeout,
                           {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(LinkLoop, ServeNeverWaitsForTheLock) {
  LinkMailbox& mb = TheLink().mailbox;
  mb.requestLength = 2;
  LinkSession s = Session("MIUG3");
  std::lock_guard<std::mutex> held(TheLink().mailboxLock);
  ServeMailbox(s);
  EXPECT_TRUE(port_.written.empty());
  EXPECT_EQ(mb.requestLength, 2);
}

struct KeepAliveCase {
  const char* model;
  int requestLength;  // what the mailbox holds when the keep-alive is due
  int idleMs;
  bool sent;
  bool restarted;  // lastActivity taken anew
};

void PrintTo(const KeepAliveCase& c, std::ostream* os) {
  *os << c.model << " request " << c.requestLength << " idle " << c.idleMs;
}

class LinkKeepAlive : public LinkLoop, public testing::WithParamInterface<KeepAliveCase> {};

TEST_P(LinkKeepAlive, FollowsTheProfilesRule) {
  const KeepAliveCase& c = GetParam();
  TheLink().mailbox.requestLength = c.requestLength;
  LinkSession s = Session(c.model);
  const int64_t last = NowMs() - c.idleMs;
  s.lastActivity = last;
  KeepAlive(s);
  EXPECT_EQ(port_.written, c.sent ? kTesterPresent : Bytes{});
  EXPECT_EQ(s.lastActivity != last, c.restarted);
  EXPECT_EQ(TheLink().mailbox.requestLength, c.requestLength);
}

INSTANTIATE_TEST_SUITE_P(
    Link, LinkKeepAlive,
    testing::Values(
        // Not yet idle long enough.
        KeepAliveCase{"MIUG3", 0, 2900, false, false}, KeepAliveCase{"MIU1", 0, 2900, false, false},
        // Idle: every rule sends.
        KeepAliveCase{"MIUG3", 0, 3100, true, true}, KeepAliveCase{"MIUG3", -3, 3100, true, true},
        KeepAliveCase{"59M", -1, 3100, true, true}, KeepAliveCase{"5DM", 0, 3100, true, true},
        // A request is pending: the rules differ.
        KeepAliveCase{"MIUG3", 2, 3100, false, false}, KeepAliveCase{"7SM", 2, 3100, false, false},
        KeepAliveCase{"59M", 2, 3100, false, false}, KeepAliveCase{"MIU1", 2, 3100, true, true},
        KeepAliveCase{"5AM", 2, 3100, true, true}, KeepAliveCase{"5SM", 2, 3100, true, true},
        KeepAliveCase{"5DM", 2, 3100, true, true}),
    [](const auto& row) { return std::string(row.param.model) + "_" + std::to_string(row.index); });

TEST_F(LinkLoop, KeepAliveFailureIsIgnored) {
  port_.failing = true;
  LinkSession s = Session("MIU1");
  s.lastActivity = NowMs() - 3100;
  KeepAlive(s);
  EXPECT_GT(s.lastActivity, NowMs() - 1000);
}

struct PatternCase {
  uint8_t address;
  std::vector<std::pair<bool, int>> steps;
};

TEST(LinkFiveBaudPattern, StartBitDataLsbFirstStopBit) {
  const PatternCase cases[] = {
      {0x01, {{true, 200}, {false, 200}, {true, 1400}, {false, 200}}},
      {0x33, {{true, 200}, {false, 400}, {true, 400}, {false, 400}, {true, 400}, {false, 200}}},
      {0x80, {{true, 1600}, {false, 400}}},
      {0xFF, {{true, 200}, {false, 1800}}},
      {0x00, {{true, 1800}, {false, 200}}},
  };
  for (const PatternCase& c : cases) {
    std::vector<std::pair<bool, int>> got;
    for (const BreakStep& step : FiveBaudPattern(c.address)) got.emplace_back(step.on, step.ms);
    EXPECT_EQ(got, c.steps) << int(c.address);
  }
}

TEST(LinkProfiles, OneRowPerKwpModel) {
  for (const char* model : {"MIUG3", "MIU1", "59M", "5AM", "5SM", "7SM", "5DM"}) {
    const LinkProfile* p = FindLinkProfile(model);
    ASSERT_NE(p, nullptr) << model;
    EXPECT_EQ(p->modelCode, model);
  }
  EXPECT_EQ(FindLinkProfile("P8"), nullptr);
  EXPECT_EQ(FindLinkProfile(""), nullptr);
  EXPECT_EQ(LinkProfiles().size(), 7u);
}

}  // namespace
}  // namespace korvex
