// The KWP2000 link thread serving requests against a scripted port: the frames of the requests
// with their headers, which answer is taken, the keep-alive rules and times of the profiles,
// and the 5-baud patterns.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "../base/forwarding_port.h"
#include "../base/wait_until.h"
#include "base/clock.h"
#include "drivers/models/model_table.h"
#include "link/link_thread.h"
#include "scripted_port.h"

namespace korvex {
namespace {

using test::ScriptedPort;
using test::WithChecksum;
using Bytes = std::vector<uint8_t>;

const Bytes kTesterPresent{0x81, 0x10, 0xF1, 0x3E, 0xC0};
constexpr int kEndsWithinMs = 10000;

// How often `frame` went out in `written`.
int Count(const Bytes& written, const Bytes& frame) {
  int n = 0;
  for (auto at = written.begin();
       (at = std::search(at, written.end(), frame.begin(), frame.end())) != written.end(); ++at) {
    ++n;
  }
  return n;
}

// The real link thread on a scripted port whose ECU answers every frame at once: the wake-up
// with its two key bytes, every other request with a one-byte positive answer (7) unless the
// test scripted the answers to its service.
class LinkLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLink();
    port_->onWrite = [this](const Bytes& frame) { Respond(frame); };
    SetSimulatorPortFactory(
        [port = port_] { return std::make_unique<testing::ForwardingPort>(port); });
  }
  void TearDown() override {
    TheLink().RequestStop();
    TheLink().WaitForEnd(kEndsWithinMs);
    SetSimulatorPortFactory(nullptr);
    ResetLink();
  }

  // Connects with the fast initialisation; what the wake-up wrote is forgotten.
  void Start(const LinkProfile& profile) {
    profile_ = profile;
    TheLink().MarkConnecting();
    ASSERT_TRUE(TheLink().Start(kSimulatorPortName, [this](SerialPort& port) {
      return RunKwpLink(TheLink(), port, profile_, {kSimulatorPortName, 0, {}});
    }));
    ASSERT_EQ(TheLink().AwaitLinkState(NowMs() + kEndsWithinMs), 1);
    port_->ForgetWritten();
  }
  void Start(const char* model) {
    const LinkProfile* profile = FindLinkProfile(model);
    ASSERT_NE(profile, nullptr) << model;
    Start(*profile);
  }

  // The answers to `service` from now on, `delayMs` after the request: none when empty.
  void AnswerTo(uint8_t service, std::vector<Bytes> answers, int delayMs = 0) {
    std::lock_guard<std::mutex> guard(lock_);
    answers_[service] = {std::move(answers), delayMs};
  }

  static LinkAnswer Ask(const Bytes& request, int headerMode = -1) {
    return Transceive(request.data(), static_cast<int>(request.size()), headerMode);
  }

  std::shared_ptr<ScriptedPort> port_ = std::make_shared<ScriptedPort>();

 private:
  void Respond(const Bytes& frame) {
    if (frame.size() < 3) return;
    const uint8_t service = frame[0] >= 0x80 ? frame[3] : frame[1];
    if (service == 0x81) {
      port_->ArriveNow(WithChecksum({0x83, 0xF1, 0x10, 0xC1, 0xEF, 0x8F}));
      return;
    }
    Scripted scripted{{WithChecksum({0x82, 0xF1, 0x10, uint8_t(service + 0x40), 7})}, 0};
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (const auto it = answers_.find(service); it != answers_.end()) scripted = it->second;
    }
    for (const Bytes& answer : scripted.answers) port_->ArriveIn(answer, scripted.delayMs);
  }

  struct Scripted {
    std::vector<Bytes> answers;
    int delayMs;
  };

  LinkProfile profile_{};
  std::mutex lock_;
  std::map<uint8_t, Scripted> answers_;
};

struct ServeCase {
  const char* name;
  Bytes request;
  int headerMode;
  Bytes written;
  int result;
};

// GoogleTest finds this by argument lookup and prints the row's name in failure messages instead
// of the struct's raw bytes.
void PrintTo(const ServeCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkServeRequest : public LinkLoop, public ::testing::WithParamInterface<ServeCase> {};

// The request goes out with its header and its answer comes back; the next request has the
// default header again, whatever the last one had.
TEST_P(LinkServeRequest, SendsItAndReturnsTheOutcome) {
  const ServeCase& c = GetParam();
  Start("MIUG3");
  const LinkAnswer answer = Ask(c.request, c.headerMode);
  EXPECT_EQ(answer.result, c.result);
  if (c.result > 0) {
    EXPECT_EQ(answer.response[0], 7);
  }
  EXPECT_EQ(port_->Written(), c.written);

  port_->ForgetWritten();
  EXPECT_EQ(Ask({0x21, 0x30}).result, 1);
  EXPECT_EQ(port_->Written(), (Bytes{0x82, 0x10, 0xF1, 0x21, 0x30, 0xD4}));
}

INSTANTIATE_TEST_SUITE_P(
    Link, LinkServeRequest,
    ::testing::Values(
        ServeCase{"DefaultIsAddressed", {0x21, 0x30}, -1, {0x82, 0x10, 0xF1, 0x21, 0x30, 0xD4}, 1},
        ServeCase{"LengthOnly", {0x21, 0x30}, 0, {0x02, 0x21, 0x30, 0x53}, 1},
        ServeCase{"Addressed", {0x21}, 2, {0x81, 0x10, 0xF1, 0x21, 0xA3}, 1},
        ServeCase{"UnknownModeFailsToSend", {0x21, 0x30}, 1, {}, ResultSendFailed}),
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
                           public ::testing::WithParamInterface<OnlyThisAnswerCase> {};

TEST_P(LinkOnlyThisAnswer, IsTaken) {
  const OnlyThisAnswerCase& c = GetParam();
  Start("MIUG3");
  AnswerTo(0x21, c.answers);
  port_->ArriveNow(c.waiting);
  const LinkAnswer answer = Ask({0x21, 0x31}, 0);
  ASSERT_EQ(answer.result, c.result);
  EXPECT_EQ(Bytes(answer.response.begin(), answer.response.begin() + c.response.size()),
            c.response);
}

// It carries the same service id, 0x61, as the wanted answer and differs only in the parameter,
// 0x30 against 0x31. A check of the service id alone would accept it, so it has to be dropped
// before the request is sent.
const Bytes kLateRpm = WithChecksum({0x84, 0xF1, 0x10, 0x61, 0x30, 0x12, 0x34});
const Bytes kPressure = WithChecksum({0x84, 0xF1, 0x10, 0x61, 0x31, 0x03, 0xE8});

INSTANTIATE_TEST_SUITE_P(
    Link, LinkOnlyThisAnswer,
    ::testing::Values(
        OnlyThisAnswerCase{
            "ALateAnswerWaitingIsDropped", kLateRpm, {kPressure}, 3, {0x31, 0x03, 0xE8}},
        OnlyThisAnswerCase{"AnotherServicesAnswerIsNone",
                           {},
                           {WithChecksum({0x83, 0xF1, 0x10, 0x62, 0x31, 0x99})},
                           ResultTimeout,
                           {}}),
    [](const auto& row) { return std::string(row.param.name); });

// An unanswered TesterPresent changes nothing: the link stays up, keeps the ECU awake with the
// next one, and requests are answered as before.
TEST_F(LinkLoop, AnUnansweredKeepAliveIsIgnored) {
  LinkProfile quick = *FindLinkProfile("MIUG3");
  quick.timing.keepAliveIdleMs = 200;
  quick.timing.p2AnswerMs = 100;
  AnswerTo(0x3E, {});
  Start(quick);
  ASSERT_TRUE(testing::WaitUntil([&] { return Count(port_->Written(), kTesterPresent) >= 2; }));
  EXPECT_EQ(TheLink().LinkState(), 1);
  EXPECT_EQ(Ask({0x21, 0x30}, 0).result, 1);
  const Bytes written = port_->Written();
  ASSERT_GE(written.size(), 4u);
  EXPECT_EQ(Bytes(written.end() - 4, written.end()), (Bytes{0x02, 0x21, 0x30, 0x53}));
}

// The front end may ask for the stop more than once (quit, then Disconnect): the goodbye that
// the first began still gets its answer.
TEST_F(LinkLoop, ASecondStopDoesNotCutTheGoodbyeShort) {
  const Bytes stopCommunication{0x81, 0x10, 0xF1, 0x82, 0x04};
  AnswerTo(0x82, {WithChecksum({0x81, 0xF1, 0x10, 0xC2})}, 30);
  Start("MIUG3");
  TheLink().RequestStop();
  ASSERT_TRUE(testing::WaitUntil([&] { return Count(port_->Written(), stopCommunication) == 1; }));
  TheLink().RequestStop();
  ASSERT_TRUE(TheLink().WaitForEnd(kEndsWithinMs));
  EXPECT_EQ(port_->Unread(), 0) << "the answer to StopCommunication was not read";
}

struct ScheduleCase {
  const char* model;
  bool requestBeforeKeepAlive;
};

// Every row takes requests 55 ms after an exchange and keeps the link alive after 3000 ms idle;
// where a request waits at that moment, the rows differ.
TEST(LinkServeSchedule, FollowsTheProfilesRule) {
  const ScheduleCase cases[] = {{"MIUG3", true}, {"MIU1", false}, {"59M", true}, {"5AM", false},
                                {"5SM", false},  {"7SM", true},   {"5DM", false}};
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE(c.model);
    const ServeSchedule schedule = KwpServeSchedule(*FindLinkProfile(c.model));
    EXPECT_EQ(schedule.pollMs, 55);
    EXPECT_EQ(schedule.keepAliveIdleMs, 3000);
    EXPECT_EQ(schedule.requestBeforeKeepAlive, c.requestBeforeKeepAlive);
  }
}

struct TimingCase {
  const char* model;
  int syncMs;
  int keyByteMs;
};

// The tester's times of each row; the rows differ only in the sync and key-byte waits.
TEST(LinkProfiles, TimingOfEachRow) {
  const TimingCase cases[] = {{"MIUG3", 0, 30},  {"MIU1", 0, 30},  {"59M", 300, 30},
                              {"5AM", 300, 30},  {"5SM", 300, 30}, {"7SM", 3000, 100},
                              {"5DM", 3000, 100}};
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.model);
    const LinkTiming& t = FindLinkProfile(c.model)->timing;
    EXPECT_EQ(t.w1SyncMs, c.syncMs);
    EXPECT_EQ(t.w2w3KeyByteMs, c.keyByteMs);
    EXPECT_EQ(t.w5IdleMs, 300);
    EXPECT_EQ(t.fastInitLowMs, 25);
    EXPECT_EQ(t.fastInitCycleMs, 50);
    EXPECT_EQ(t.afterFastInitMs, 60);
    EXPECT_EQ(t.fiveBaudBitMs, 200);
    EXPECT_EQ(t.w4ComplementMs, 30);
    EXPECT_EQ(t.addressComplementMs, 100);
    EXPECT_EQ(t.afterFiveBaudMs, 100);
    EXPECT_EQ(t.p2AnswerMs, 1000);
    EXPECT_EQ(t.p3PickUpMs, 55);
    EXPECT_EQ(t.p4InterByteMs, 0);
    EXPECT_EQ(t.keepAliveIdleMs, 3000);
    EXPECT_EQ(t.returnToNormalPauseMs, 55);
  }
}

struct PatternCase {
  uint8_t address;
  std::vector<std::pair<bool, int>> steps;
};

// A step is break on (line low) or off, with its length; equal neighbouring bits merge into one
// step. 0x33 sends a low start bit, then 1 1 0 0 1 1 0 0, then a high stop bit: 200 low, 400 high,
// 400 low, 400 high, 400 low, 200 high. Ten bits of 200 ms make 2000 ms for every address.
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
  EXPECT_EQ(std::count_if(ModelRows().begin(), ModelRows().end(),
                          [](const ModelRow& row) { return row.kwp != nullptr; }),
            7);
}

}  // namespace
}  // namespace korvex
