#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "link/link_connection.h"

namespace korvex {
namespace {

// Stands in for the link thread: serves each request with a canned outcome and notes what it
// was given.
class FakeLinkThread {
 public:
  explicit FakeLinkThread(int outcome, int delayMs = 0) : outcome_(outcome), delayMs_(delayMs) {
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeLinkThread() {
    quit_ = true;
    thread_.join();
  }
  int SeenHeaderMode() const { return seenHeader_; }
  int SeenLength() const { return seenLength_; }

 private:
  void Run() {
    LinkConnection& g = TheLink();
    while (!quit_) {
      {
        std::unique_lock<std::mutex> lock(g.mailboxLock, std::try_to_lock);
        if (lock.owns_lock() && g.mailbox.requestLength > 0) {
          SleepMs(delayMs_);
          seenHeader_ = g.mailbox.headerMode;
          seenLength_ = g.mailbox.requestLength;
          g.mailbox.response[0] = static_cast<uint8_t>(g.mailbox.request[0] + 0x40);
          g.mailbox.result = outcome_;
          g.mailbox.headerMode = -1;
          g.mailbox.requestLength = 0;
        }
      }
      SleepMs(2);
    }
  }

  int outcome_;
  int delayMs_;
  std::atomic<bool> quit_{false};
  std::atomic<int> seenHeader_{-100};
  std::atomic<int> seenLength_{0};
  std::thread thread_;
};

class LinkTransceive : public testing::Test {
 protected:
  void SetUp() override { ResetLink(); }
  void TearDown() override { ResetLink(); }
  static LinkMailbox& Box() { return TheLink().mailbox; }
};

TEST_F(LinkTransceive, ResetGivesTheStartState) {
  LinkConnection& g = TheLink();
  g.SetLinkState(1);
  g.RequestStop();
  g.mailbox.requestLength = 5;
  g.mailbox.result = 3;
  g.mailbox.headerMode = 0;
  g.mailbox.response[127] = 9;
  ThePrompt().promptSemaphore.release();
  ResetLink();
  EXPECT_EQ(g.mailbox.requestLength, -3);
  EXPECT_EQ(g.mailbox.result, -100);
  EXPECT_EQ(g.mailbox.headerMode, -1);
  EXPECT_EQ(g.mailbox.response[127], 0);
  EXPECT_EQ(g.linkState, 0);
  EXPECT_EQ(g.stopRequested, 0);
  EXPECT_FALSE(ThePrompt().promptSemaphore.try_acquire());
}

struct RefusedCase {
  int linkState;
  int n;
  int result;
};

// Refused at once, with the mailbox left as it was.
TEST_F(LinkTransceive, RefusedWithoutTouchingTheMailbox) {
  const RefusedCase cases[] = {
      {-1, 2, ResultNoLink},    {0, 2, ResultNoLink},      {1, -3, ResultNoLink},
      {1, 0, ResultSendFailed}, {1, 17, ResultSendFailed},
  };
  for (const RefusedCase& c : cases) {
    ResetLink();
    TheLink().linkState = c.linkState;
    EXPECT_EQ(Transceive(c.n), c.result) << c.linkState << " " << c.n;
    EXPECT_EQ(Box().requestLength, -3);
    EXPECT_EQ(Box().result, -100);
    EXPECT_EQ(Box().headerMode, -1);
  }
}

TEST_F(LinkTransceive, ReturnsTheLinkThreadsOutcome) {
  TheLink().SetLinkState(1);
  FakeLinkThread link(3);
  Box().request[0] = 0x21;
  Box().request[1] = 0x30;
  Box().headerMode = 0;
  EXPECT_EQ(Transceive(2), 3);
  EXPECT_EQ(Box().response[0], 0x61);
  EXPECT_EQ(link.SeenLength(), 2);
  EXPECT_EQ(link.SeenHeaderMode(), 0);
  std::lock_guard<std::mutex> lock(TheLink().mailboxLock);
  EXPECT_EQ(Box().headerMode, -1);
  EXPECT_EQ(Box().requestLength, 0);
}

TEST_F(LinkTransceive, NegativeCodesPassThrough) {
  TheLink().SetLinkState(1);
  for (int code : {ResultNegativeResponse, ResultChecksumError, ResultFrameTooLong,
                   ResultSendFailed, ResultTimeout}) {
    FakeLinkThread link(code);
    Box().request[0] = 0x21;
    EXPECT_EQ(Transceive(2), code);
  }
}

// The form with a header argument uses it for this request only.
TEST_F(LinkTransceive, HeaderArgumentReplacesTheModeForOneRequest) {
  TheLink().SetLinkState(1);
  FakeLinkThread link(1);
  Box().request[0] = 0x21;
  Box().headerMode = 2;
  EXPECT_EQ(Transceive(2, 0), 1);
  EXPECT_EQ(link.SeenHeaderMode(), 0);
  {
    std::lock_guard<std::mutex> lock(TheLink().mailboxLock);
    EXPECT_EQ(Box().headerMode, 2);
  }
  EXPECT_EQ(Transceive(2, -1), 1);
  EXPECT_EQ(link.SeenHeaderMode(), 2);
}

TEST_F(LinkTransceive, StopEndsTheWait) {
  TheLink().SetLinkState(1);
  std::thread stopper([] {
    SleepMs(100);
    TheLink().RequestStop();
  });
  const int64_t start = NowMs();
  EXPECT_EQ(Transceive(2), ResultNoLink);  // nobody serves: only the stop ends it
  EXPECT_LT(NowMs() - start, 1000);
  stopper.join();
}

TEST_F(LinkTransceive, LinkEndingEndsTheWait) {
  TheLink().SetLinkState(1);
  std::thread ender([] {
    SleepMs(50);
    TheLink().SetLinkState(0);
  });
  EXPECT_EQ(Transceive(2), ResultNoLink);
  ender.join();
}

// A client keeps polling while the link thread holds the lock for the whole exchange.
TEST_F(LinkTransceive, WaitsThroughALongExchange) {
  TheLink().SetLinkState(1);
  FakeLinkThread link(4, 150);
  Box().request[0] = 0x1A;
  EXPECT_EQ(Transceive(2), 4);
  EXPECT_EQ(Box().response[0], 0x5A);
}

// Two clients at once would overwrite each other's request: the second is refused while the
// first waits, and the first's bytes reach the link thread unchanged.
#ifdef NDEBUG
TEST_F(LinkTransceive, ASecondRequestWhileOneIsPendingIsRefused) {
  TheLink().SetLinkState(1);
  const uint8_t first[] = {0x21, 0x30};
  std::atomic<int> firstOutcome{-100};
  std::thread client([&] { firstOutcome = Exchange(first, 2); });
  // Nobody serves yet, so the first request stays pending until the link thread below starts.
  for (;;) {
    std::lock_guard<std::mutex> lock(TheLink().mailboxLock);
    if (Box().requestLength == 2) break;
  }
  const uint8_t second[] = {0x1A, 0x80};
  EXPECT_EQ(Exchange(second, 2), ResultBusy);
  EXPECT_EQ(Transceive(2), ResultBusy);
  {
    std::lock_guard<std::mutex> lock(TheLink().mailboxLock);
    EXPECT_EQ(Box().request[0], 0x21);
    EXPECT_EQ(Box().request[1], 0x30);
  }
  FakeLinkThread link(3);
  client.join();
  EXPECT_EQ(firstOutcome, 3);
  EXPECT_EQ(link.SeenLength(), 2);
  // Once the first has its outcome, the next client is served.
  EXPECT_EQ(Exchange(second, 2), 3);
}
#else
TEST_F(LinkTransceive, ASecondRequestWhileOneIsPendingAsserts) {
  TheLink().SetLinkState(1);
  {
    std::lock_guard<std::mutex> lock(TheLink().mailboxLock);
    Box().requestLength = 2;
  }
  const uint8_t second[] = {0x1A, 0x80};
  EXPECT_DEATH(Exchange(second, 2), "pending");
}
#endif

}  // namespace
}  // namespace korvex
