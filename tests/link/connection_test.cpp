// The connection object between the clients and the link thread: the hand-over of one request
// at a time, what ends a client's wait, and the moments at which the link thread takes a
// request or keeps the link alive. The test plays the link thread where the moments matter.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "../base/forwarding_port.h"
#include "../base/scripted_link.h"
#include "../base/wait_until.h"
#include "base/clock.h"
#include "link/link_connection.h"
#include "scripted_port.h"

namespace korvex {
namespace {

using Bytes = std::vector<uint8_t>;

// Long enough for any wait that must end; a wait that does not end fails the test instead of
// hanging it.
constexpr int kEndsWithinMs = 10000;

// One client thread with one exchange. Should a test fail before the answer came, a stop ends
// the wait so that the thread can be joined.
class Client {
 public:
  explicit Client(std::function<LinkAnswer()> exchange)
      : answer_(std::async(std::launch::async, std::move(exchange))) {}
  explicit Client(const Bytes& request, int headerMode = -1)
      : Client([request, headerMode] {
          return Transceive(request.data(), static_cast<int>(request.size()), headerMode);
        }) {}
  ~Client() {
    if (answer_.valid() && !Ended(0)) TheLink().RequestStop();
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Ended(int withinMs = kEndsWithinMs) {
    return answer_.wait_for(std::chrono::milliseconds(withinMs)) == std::future_status::ready;
  }
  LinkAnswer Answer() { return answer_.get(); }

 private:
  std::future<LinkAnswer> answer_;
};

LinkAnswer AnswerOf(int result, const Bytes& response = {}) {
  LinkAnswer answer;
  answer.result = result;
  std::copy(response.begin(), response.end(), answer.response.begin());
  return answer;
}

Bytes Head(const LinkAnswer& answer, size_t n) {
  return Bytes(answer.response.begin(), answer.response.begin() + n);
}

Bytes RequestBytes(const LinkRequest& request) {
  return Bytes(request.bytes.begin(), request.bytes.begin() + request.length);
}

class LinkConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLink(); }
  void TearDown() override { ResetLink(); }

  // The link up, as the link thread makes it; the moment the first poll period starts is at
  // or after the returned time.
  static int64_t BringUp() {
    TheLink().MarkConnecting();
    const int64_t before = NowMs();
    TheLink().SetLinkState(1);
    return before;
  }
};

// A scripted link thread that notes every request it was given.
class RecordingLink {
 public:
  explicit RecordingLink(LinkAnswer answer = AnswerOf(1))
      : link_([this, answer](const LinkRequest& request) {
          std::lock_guard<std::mutex> guard(lock_);
          seen_.push_back(request);
          return answer;
        }) {}
  std::vector<LinkRequest> Seen() const {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<LinkRequest> seen_;
  testing::ScriptedLink link_;
};

TEST_F(LinkConnectionTest, ResetGivesTheStartState) {
  LinkConnection& link = TheLink();
  BringUp();
  link.SetConnectTime(1234);
  link.CountAnswer();
  link.MarkPortLost();
  ASSERT_TRUE(link.WentUp());
  link.Reset();
  EXPECT_EQ(link.LinkState(), 0);
  EXPECT_FALSE(link.StopRequested());
  EXPECT_FALSE(link.PortLost());
  EXPECT_FALSE(link.WentUp());
  EXPECT_EQ(link.Answers(), 0);
  EXPECT_EQ(link.ConnectTime(), 0);
  EXPECT_EQ(link.LastOutcome(), LinkOutcome::Ended);
  EXPECT_EQ(link.PortError(), "");
  EXPECT_FALSE(link.Running());
}

TEST_F(LinkConnectionTest, ConnectingClearsWhatTheLastConnectionLeft) {
  LinkConnection& link = TheLink();
  BringUp();
  link.MarkPortLost();
  link.MarkConnecting();
  EXPECT_EQ(link.LinkState(), -1);
  EXPECT_FALSE(link.StopRequested());
  EXPECT_FALSE(link.PortLost());
  EXPECT_FALSE(link.WentUp());
  // A stop from now on ends the connection, however early it comes.
  link.RequestStop();
  EXPECT_TRUE(link.StopRequested());
}

TEST_F(LinkConnectionTest, AwaitLinkStateWaitsWhileConnecting) {
  LinkConnection& link = TheLink();
  link.MarkConnecting();
  EXPECT_EQ(link.AwaitLinkState(NowMs() + 30), -1) << "the deadline ends the wait";
  auto settled = std::async(std::launch::async, [&link] { return link.AwaitLinkState(); });
  link.SetLinkState(1);
  ASSERT_EQ(settled.wait_for(std::chrono::milliseconds(kEndsWithinMs)), std::future_status::ready);
  EXPECT_EQ(settled.get(), 1);
  // A wake-up that failed settles it too.
  link.MarkConnecting();
  link.SetLinkState(0);
  EXPECT_EQ(link.AwaitLinkState(), 0);
}

struct RefusedCase {
  const char* name;
  int linkState;
  std::function<int()> call;
  int result;
};

// Refused at once on the client's thread: the link thread never sees the request, and the next
// one is served as if nothing had happened.
TEST_F(LinkConnectionTest, RefusedRequestsNeverReachTheLinkThread) {
  const Bytes twoBytes{0x21, 0x30};
  const Bytes tooLong(17, 0x21);
  const auto kwp = [](const Bytes& b, int n) {
    return [b, n] { return Transceive(b.data(), n).result; };
  };
  const RefusedCase cases[] = {
      {"Connecting", -1, kwp(twoBytes, 2), ResultNoLink},
      {"NoLink", 0, kwp(twoBytes, 2), ResultNoLink},
      {"PollCode", 1, kwp(twoBytes, kRequestCollect), ResultNoLink},
      {"NoBytes", 1, kwp(twoBytes, 0), ResultSendFailed},
      {"LongerThanTheRequestHolds", 1, kwp(tooLong, 17), ResultSendFailed},
      {"NoBuffer", 1, [] { return Transceive(nullptr, 2).result; }, ResultSendFailed},
      {"LegacyNoLink", 0, [] { return LegacyTransceive(0x0A); }, ResultNoLink},
      {"LegacyNotAByte", 1, [] { return LegacyTransceive(0x100); }, ResultSendFailed},
      {"LegacyNegative", 1, [] { return LegacyTransceive(-2); }, ResultSendFailed},
  };
  RecordingLink link;
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TheLink().SetLinkState(c.linkState);
    EXPECT_EQ(c.call(), c.result);
  }
  TheLink().SetLinkState(1);
  const uint8_t served[] = {0x1A, 0x80};
  EXPECT_EQ(Transceive(served, 2).result, 1);
  const std::vector<LinkRequest> seen = link.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(RequestBytes(seen[0]), (Bytes{0x1A, 0x80}));
}

TEST_F(LinkConnectionTest, TheRequestGoesOverAndTheAnswerComesBackByValue) {
  RecordingLink link(AnswerOf(3, {0x30, 0x12, 0x34}));
  const uint8_t request[] = {0x21, 0x30};
  const LinkAnswer answer = Transceive(request, 2, 0);
  EXPECT_EQ(answer.result, 3);
  EXPECT_EQ(Head(answer, 3), (Bytes{0x30, 0x12, 0x34}));
  EXPECT_EQ(answer.Readable(), 3);
  const std::vector<LinkRequest> seen = link.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(RequestBytes(seen[0]), (Bytes{0x21, 0x30}));
  EXPECT_EQ(seen[0].headerMode, 0);
  EXPECT_FALSE(seen[0].collect);
}

// Each failure reaches the client once, as the link thread gave it; nothing readable with it.
TEST_F(LinkConnectionTest, NegativeCodesPassThrough) {
  for (int code : {ResultNegativeResponse, ResultChecksumError, ResultFrameTooLong,
                   ResultSendFailed, ResultTimeout}) {
    SCOPED_TRACE(code);
    RecordingLink link(AnswerOf(code, {0x21, 0x12}));
    const uint8_t request[] = {0x21, 0x30};
    const LinkAnswer answer = Transceive(request, 2);
    EXPECT_EQ(answer.result, code);
    EXPECT_EQ(answer.Readable(), 0);
    // A negative answer names the refused service and the reason.
    EXPECT_EQ(Head(answer, 2), (Bytes{0x21, 0x12}));
    EXPECT_EQ(link.Seen().size(), 1u);
  }
}

// The header mode belongs to its request: the next one has the default again.
TEST_F(LinkConnectionTest, EachRequestCarriesItsOwnHeaderMode) {
  RecordingLink link;
  const uint8_t request[] = {0x21, 0x30};
  EXPECT_EQ(Transceive(request, 2, 0).result, 1);
  EXPECT_EQ(Transceive(request, 2).result, 1);
  EXPECT_EQ(Transceive(request, 2, 2).result, 1);
  const std::vector<LinkRequest> seen = link.Seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].headerMode, 0);
  EXPECT_EQ(seen[1].headerMode, -1);
  EXPECT_EQ(seen[2].headerMode, 2);
}

// The legacy link gets one byte to send (0x00 is a byte like any other) or a collect.
TEST_F(LinkConnectionTest, LegacyRequestsAreOneByteOrACollect) {
  RecordingLink link(AnswerOf(0x42));
  EXPECT_EQ(LegacyTransceive(0x00), 0x42);
  EXPECT_EQ(LegacyTransceive(kRequestCollect), 0x42);
  const std::vector<LinkRequest> seen = link.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].length, 1);
  EXPECT_EQ(seen[0].bytes[0], 0x00);
  EXPECT_FALSE(seen[0].collect);
  EXPECT_TRUE(seen[1].collect);
}

// A client waits as long as the link thread works on its request.
TEST_F(LinkConnectionTest, AClientWaitsThroughALongExchange) {
  std::atomic<bool> serving{false};
  std::promise<void> finish;
  std::shared_future<void> finished = finish.get_future().share();
  testing::ScriptedLink link([&](const LinkRequest&) {
    serving = true;
    finished.wait();
    return AnswerOf(4, {0x80});
  });
  Client client({0x1A, 0x80});
  ASSERT_TRUE(testing::WaitUntil([&] { return serving.load(); }));
  EXPECT_FALSE(client.Ended(0));
  finish.set_value();
  ASSERT_TRUE(client.Ended());
  const LinkAnswer answer = client.Answer();
  EXPECT_EQ(answer.result, 4);
  EXPECT_EQ(answer.response[0], 0x80);
}

struct EndOfWaitCase {
  const char* name;
  std::function<void()> end;
};

void PrintTo(const EndOfWaitCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkClientWait : public LinkConnectionTest,
                       public ::testing::WithParamInterface<EndOfWaitCase> {};

// The link thread has taken the request and not answered: the client returns at once, without
// the answer, and whatever the link thread still sends back is nobody's.
TEST_P(LinkClientWait, EndsWithNoLinkBeforeTheAnswer) {
  LinkConnection& link = TheLink();
  BringUp();
  Client client({0x21, 0x30});
  const ServeSchedule atOnce{.pollMs = 0};
  ASSERT_EQ(link.NextWork(atOnce).kind, LinkWork::kServe);
  GetParam().end();
  ASSERT_TRUE(client.Ended()) << "the client still waits for the link thread";
  EXPECT_EQ(client.Answer().result, ResultNoLink);
  link.Answer(AnswerOf(1));
}

INSTANTIATE_TEST_SUITE_P(
    Link, LinkClientWait,
    ::testing::Values(EndOfWaitCase{"Stop", [] { TheLink().RequestStop(); }},
                      EndOfWaitCase{"LinkEnded", [] { TheLink().SetLinkState(0); }},
                      EndOfWaitCase{"PortLost", [] { TheLink().MarkPortLost(); }},
                      EndOfWaitCase{"MailboxReset", [] { TheLink().ResetMailbox(); }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(LinkConnectionTest, APortLostIsKnownToClientsTogetherWithTheStop) {
  LinkConnection& link = TheLink();
  BringUp();
  link.MarkPortLost();
  EXPECT_TRUE(link.PortLost());
  EXPECT_TRUE(link.StopRequested());
  const ServeSchedule atOnce{.pollMs = 0};
  EXPECT_EQ(link.NextWork(atOnce).kind, LinkWork::kStop);
  const uint8_t request[] = {0x21, 0x30};
  EXPECT_EQ(Transceive(request, 2).result, ResultNoLink) << "no request after the stop";
}

// Two clients at once would mix up their answers: the second is refused while the first waits,
// and the first still gets its own answer.
#ifdef NDEBUG
TEST_F(LinkConnectionTest, OneClientAtATime) {
  LinkConnection& link = TheLink();
  BringUp();
  const ServeSchedule atOnce{.pollMs = 0};
  Client first({0x21, 0x30});
  const LinkWork taken = link.NextWork(atOnce);
  ASSERT_EQ(taken.kind, LinkWork::kServe);
  const uint8_t second[] = {0x1A, 0x80};
  EXPECT_EQ(Transceive(second, 2).result, ResultBusy);
  EXPECT_EQ(LegacyTransceive(0x0A), ResultBusy);
  link.Answer(AnswerOf(1, {0x30}));
  ASSERT_TRUE(first.Ended());
  const LinkAnswer answer = first.Answer();
  EXPECT_EQ(answer.result, 1);
  EXPECT_EQ(answer.response[0], 0x30);
  EXPECT_EQ(RequestBytes(taken.request), (Bytes{0x21, 0x30}));
  // Once the first has its answer, the next client is served.
  Client next({0x1A, 0x80});
  const LinkWork nextTaken = link.NextWork(atOnce);
  ASSERT_EQ(nextTaken.kind, LinkWork::kServe);
  EXPECT_EQ(RequestBytes(nextTaken.request), (Bytes{0x1A, 0x80}));
  link.Answer(AnswerOf(2, {0x80, 0x01}));
  ASSERT_TRUE(next.Ended());
  EXPECT_EQ(next.Answer().result, 2);
}
#else
TEST_F(LinkConnectionTest, ASecondClientWhileOneWaitsAsserts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LinkConnection& link = TheLink();
  BringUp();
  Client first({0x21, 0x30});
  const ServeSchedule atOnce{.pollMs = 0};
  ASSERT_EQ(link.NextWork(atOnce).kind, LinkWork::kServe);
  const uint8_t second[] = {0x1A, 0x80};
  EXPECT_DEATH(Transceive(second, 2), "pending");
  link.Answer(AnswerOf(1));
  EXPECT_TRUE(first.Ended());
}
#endif

// ---- When the link thread takes a request ------------------------------------------------

// The link's P3min: a request waiting when an exchange ends goes out a whole period later,
// never sooner; one posted inside a period waits for the next poll moment.
TEST_F(LinkConnectionTest, ARequestIsTakenAtAPollMomentAWholePeriodAfterTheLastExchange) {
  LinkConnection& link = TheLink();
  const ServeSchedule kwp{.pollMs = 55};
  const int64_t up = BringUp();
  {
    Client client({0x21, 0x30});
    ASSERT_EQ(link.NextWork(kwp).kind, LinkWork::kServe);
    EXPECT_GE(NowMs(), up + 55);
    const int64_t answered = NowMs();
    link.Answer(AnswerOf(1));
    ASSERT_TRUE(client.Ended());
    Client waiting({0x21, 0x31});
    ASSERT_EQ(link.NextWork(kwp).kind, LinkWork::kServe);
    EXPECT_GE(NowMs(), answered + 55);
    link.Answer(AnswerOf(1));
    ASSERT_TRUE(waiting.Ended());
  }
  // Posted 80 ms into a period: taken at its end, 110 ms after the exchange.
  const int64_t ended = NowMs();
  link.ExchangeEnded();
  SleepMs(ended + 80 - NowMs());
  Client late({0x21, 0x32});
  ASSERT_EQ(link.NextWork(kwp).kind, LinkWork::kServe);
  EXPECT_GE(NowMs(), ended + 110);
  link.Answer(AnswerOf(1));
  ASSERT_TRUE(late.Ended());
}

TEST_F(LinkConnectionTest, AKeepAliveIsDueAtTheFirstPollMomentPastTheIdleTime) {
  LinkConnection& link = TheLink();
  // Past 90 ms idle at 30 ms polls: at 120 ms (90 ms is not yet past it).
  const ServeSchedule schedule{.pollMs = 30, .keepAliveIdleMs = 90};
  const int64_t up = BringUp();
  EXPECT_EQ(link.NextWork(schedule).kind, LinkWork::kKeepAlive);
  EXPECT_GE(NowMs(), up + 120);
  // The keep-alive exchange starts the idle time anew, and so does a request's.
  const int64_t kept = NowMs();
  link.ExchangeEnded();
  EXPECT_EQ(link.NextWork(schedule).kind, LinkWork::kKeepAlive);
  EXPECT_GE(NowMs(), kept + 120);
  link.ExchangeEnded();
  {
    Client client({0x21, 0x30});
    ASSERT_EQ(link.NextWork(schedule).kind, LinkWork::kServe);
    const int64_t answered = NowMs();
    link.Answer(AnswerOf(1));
    ASSERT_TRUE(client.Ended());
    EXPECT_EQ(link.NextWork(schedule).kind, LinkWork::kKeepAlive);
    EXPECT_GE(NowMs(), answered + 120);
  }
}

struct DueTogetherCase {
  const char* name;
  bool requestBeforeKeepAlive;
};

void PrintTo(const DueTogetherCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkDueTogether : public LinkConnectionTest,
                        public ::testing::WithParamInterface<DueTogetherCase> {};

// A request waits when the keep-alive is due: it goes first, or after the keep-alive, a whole
// period after that exchange.
TEST_P(LinkDueTogether, TheScheduleDecidesWhatGoesFirst) {
  LinkConnection& link = TheLink();
  // The keep-alive at the second poll moment (1000 ms); the request, posted in the second
  // period, is due then too.
  const ServeSchedule schedule{.pollMs = 500,
                               .keepAliveIdleMs = 600,
                               .requestBeforeKeepAlive = GetParam().requestBeforeKeepAlive};
  const int64_t up = BringUp();
  SleepMs(up + 550 - NowMs());
  Client client({0x21, 0x30});
  const LinkWork first = link.NextWork(schedule);
  EXPECT_GE(NowMs(), up + 1000);
  if (GetParam().requestBeforeKeepAlive) {
    ASSERT_EQ(first.kind, LinkWork::kServe);
    const int64_t answered = NowMs();
    link.Answer(AnswerOf(1));
    ASSERT_TRUE(client.Ended());
    EXPECT_EQ(client.Answer().result, 1);
    EXPECT_EQ(link.NextWork(schedule).kind, LinkWork::kKeepAlive);
    EXPECT_GE(NowMs(), answered + 1000);
  } else {
    ASSERT_EQ(first.kind, LinkWork::kKeepAlive);
    const int64_t kept = NowMs();
    link.ExchangeEnded();
    EXPECT_FALSE(client.Ended(0));
    ASSERT_EQ(link.NextWork(schedule).kind, LinkWork::kServe);
    EXPECT_GE(NowMs(), kept + 500);
    link.Answer(AnswerOf(1));
    ASSERT_TRUE(client.Ended());
    EXPECT_EQ(client.Answer().result, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Link, LinkDueTogether,
                         ::testing::Values(DueTogetherCase{"RequestFirst", true},
                                           DueTogetherCase{"KeepAliveFirst", false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(LinkConnectionTest, AStopIsTheNextWorkAtOnce) {
  LinkConnection& link = TheLink();
  BringUp();
  auto work = std::async(std::launch::async, [&link] {
    return link.NextWork(ServeSchedule{.pollMs = 55, .keepAliveIdleMs = 600000});
  });
  link.RequestStop();
  ASSERT_EQ(work.wait_for(std::chrono::milliseconds(kEndsWithinMs)), std::future_status::ready);
  EXPECT_EQ(work.get().kind, LinkWork::kStop);
}

// The link thread's sleeps (pauses, the edges of a wake-up) end early on the stop.
TEST_F(LinkConnectionTest, SleepsEndOnTheStop) {
  LinkConnection& link = TheLink();
  link.MarkConnecting();
  const int64_t start = NowMs();
  EXPECT_TRUE(link.SleepFor(20));
  EXPECT_GE(NowMs(), start + 20);
  EXPECT_TRUE(link.HoldUntil(NowMs() + 10));
  const int64_t far = NowMs() + 600000;
  auto sleeping = std::async(std::launch::async, [&link, far] { return link.SleepUntil(far); });
  auto holding = std::async(std::launch::async, [&link, far] { return link.HoldUntil(far); });
  link.RequestStop();
  ASSERT_EQ(sleeping.wait_for(std::chrono::milliseconds(kEndsWithinMs)), std::future_status::ready);
  ASSERT_EQ(holding.wait_for(std::chrono::milliseconds(kEndsWithinMs)), std::future_status::ready);
  EXPECT_FALSE(sleeping.get());
  EXPECT_FALSE(holding.get());
  EXPECT_FALSE(link.SleepFor(1000)) << "stopped already";
}

// ---- The link thread that waits in its port ------------------------------------------------

// A link thread on a scripted port that serves every request at once until it is told to
// stop or the port fails, as the real ones do.
class LinkInThePort : public LinkConnectionTest {
 protected:
  void SetUp() override {
    LinkConnectionTest::SetUp();
    SetSimulatorPortFactory(
        [port = port_] { return std::make_unique<testing::ForwardingPort>(port); });
    LinkConnection& link = TheLink();
    link.MarkConnecting();
    const auto body = [this](SerialPort& port) {
      if (!port.Open(kSimulatorPortName, 10400, 128, 128)) return LinkOutcome::PortNotOpened;
      LinkConnection& served = TheLink();
      served.SetLinkState(1);
      for (;;) {
        const LinkWork work = served.NextWork(ServeSchedule{.pollMs = 0});
        lastWork_ = work.kind;
        if (work.kind == LinkWork::kServe) {
          served.Answer(AnswerOf(1, {work.request.bytes[1]}));
          continue;
        }
        if (work.kind == LinkWork::kPortFailed) served.MarkPortLost();
        break;
      }
      port.Close();
      return served.PortLost() ? LinkOutcome::PortLost : LinkOutcome::Ended;
    };
    ASSERT_TRUE(link.Start(kSimulatorPortName, body,
                           [this](LinkOutcome outcome) { ended_.set_value(outcome); }));
    ASSERT_EQ(link.AwaitLinkState(NowMs() + kEndsWithinMs), 1);
  }
  void TearDown() override {
    TheLink().RequestStop();
    TheLink().WaitForEnd(kEndsWithinMs);
    SetSimulatorPortFactory(nullptr);
    LinkConnectionTest::TearDown();
  }
  // What the link thread told when it ended; PortNotOpened while it has not ended.
  LinkOutcome Ended() {
    std::future<LinkOutcome> ended = ended_.get_future();
    if (ended.wait_for(std::chrono::milliseconds(kEndsWithinMs)) != std::future_status::ready) {
      ADD_FAILURE() << "the link thread did not end";
      return LinkOutcome::PortNotOpened;
    }
    return ended.get();
  }

  std::shared_ptr<test::ScriptedPort> port_ = std::make_shared<test::ScriptedPort>();
  std::atomic<LinkWork::Kind> lastWork_{LinkWork::kServe};
  std::promise<LinkOutcome> ended_;
};

// Nothing but the request wakes the idle link thread here (no keep-alive, no deadline).
TEST_F(LinkInThePort, ARequestWakesIt) {
  for (uint8_t id : {0x30, 0x31}) {
    Client client({0x21, id});
    ASSERT_TRUE(client.Ended()) << "the request did not reach the idle link thread";
    const LinkAnswer answer = client.Answer();
    EXPECT_EQ(answer.result, 1);
    EXPECT_EQ(answer.response[0], id);
  }
  // Bytes the ECU sends by itself are no work.
  port_->ArriveNow({0x55});
  Client client({0x21, 0x32});
  ASSERT_TRUE(client.Ended());
  EXPECT_EQ(client.Answer().result, 1);
}

TEST_F(LinkInThePort, AStopWakesIt) {
  TheLink().RequestStop();
  EXPECT_EQ(Ended(), LinkOutcome::Ended);
  EXPECT_EQ(lastWork_.load(), LinkWork::kStop);
  EXPECT_EQ(TheLink().LinkState(), 0);
}

// A pulled cable ends the wait at once, as a failure of the port.
TEST_F(LinkInThePort, APortThatFailsEndsIt) {
  port_->Unplug();
  EXPECT_EQ(Ended(), LinkOutcome::PortLost);
  EXPECT_EQ(lastWork_.load(), LinkWork::kPortFailed);
  EXPECT_TRUE(TheLink().PortLost());
  EXPECT_EQ(TheLink().LastOutcome(), LinkOutcome::PortLost);
  EXPECT_EQ(TheLink().PortError(), "input/output error");
  const uint8_t request[] = {0x21, 0x30};
  EXPECT_EQ(Transceive(request, 2).result, ResultNoLink);
}

}  // namespace
}  // namespace korvex
