// The KWP2000 wire side of the virtual ECU: wake-ups, frames, timing and the knobs that make
// it misbehave, driven directly on a made-up clock.

#include <gtest/gtest.h>

#include "fake_line.h"
#include "sim/kwp_model.h"
#include "sim/kwp_peer.h"
#include "sim/virtual_ecu.h"

namespace korvex::sim {
namespace {

using testing::AnswerFrame;
using testing::FakeLine;
using Bytes = std::vector<uint8_t>;

const Bytes kStartCommunication = {0x81, 0x10, 0xF1, 0x81, 0x03};
const Bytes kStartAnswer = {0x83, 0xF1, 0x10, 0xC1, 0xEF, 0x8F, 0xC3};
const Bytes kTesterPresentAnswer = {0x81, 0xF1, 0x10, 0x7E, 0x00};

struct Bench {
  explicit Bench(const char* model = "MIUG3", PeerOptions options = {})
      : ecu(MakeVirtualEcu(model)), line(MakePeer(ecu, options)) {
    line.Open();
    line.Advance(300);
  }
  // Fast init as the tester does it, answered or not; what came back is taken.
  Bytes FastInit(int lowMs = 25, int highMs = 25) {
    line.Pulse(lowMs, highMs);
    line.Write(kStartCommunication);
    line.Advance(100);
    return line.Take();
  }
  Bytes Ask(Bytes service, int waitMs = 100) {
    line.Request(std::move(service));
    line.Advance(waitMs);
    return line.Take();
  }
  std::shared_ptr<VirtualEcu> ecu;
  FakeLine line;
};

TEST(KwpPeer, FastInitAnswersStartCommunicationWithTwoKeyBytes) {
  Bench b;
  EXPECT_EQ(b.FastInit(), kStartAnswer);
  EXPECT_EQ(b.Ask({0x3E}), kTesterPresentAnswer);
}

TEST(KwpPeer, FastInitPulseMustLastAbout25Ms) {
  struct Case {
    int lowMs;
    bool answered;
  };
  for (Case c : {Case{25, true}, Case{21, true}, Case{29, true}, Case{15, false}, Case{40, false},
                 Case{100, false}}) {
    Bench b;
    EXPECT_EQ(!b.FastInit(c.lowMs).empty(), c.answered) << c.lowMs << " ms low";
  }
}

TEST(KwpPeer, WithoutWakeUpFramesAreIgnored) {
  Bench b;
  b.line.Write(kStartCommunication);
  b.line.Advance(100);
  EXPECT_TRUE(b.line.Take().empty());
  EXPECT_TRUE(b.Ask({0x3E}).empty());
}

TEST(KwpPeer, StartCommunicationMustFollowThePulseAfterTheHighTime) {
  Bench b;
  b.line.Pulse(25, 5);
  b.line.Write(kStartCommunication);
  b.line.Advance(100);
  EXPECT_TRUE(b.line.Take().empty());
}

TEST(KwpPeer, AnswerComesAfterP2) {
  Bench b;
  b.line.Pulse(25, 25);
  b.line.Write(kStartCommunication);
  int64_t lastRequestByte = b.line.NowMs();
  b.line.Advance(100);
  ASSERT_FALSE(b.line.sent().empty());
  EXPECT_EQ(b.line.SentAtMs(0) - lastRequestByte, 25);

  b.ecu->SetKnobs({.answerDelayMs = 400});
  b.line.Take();
  b.line.Request({0x3E});
  lastRequestByte = b.line.NowMs();
  b.line.Advance(500);
  ASSERT_EQ(b.line.sent().size(), kTesterPresentAnswer.size());
  EXPECT_EQ(b.line.SentAtMs(0) - lastRequestByte, 400);
}

TEST(KwpPeer, FiveBaudInitDecodesTheAddressAndCompletesTheHandshake) {
  struct Case {
    const char* model;
    uint8_t address;
  };
  for (Case c : {Case{"MIUG3", 0x01}, Case{"MIU1", 0x01}, Case{"5DM", 0x01}, Case{"7SM", 0x01},
                 Case{"59M", 0x33}, Case{"5AM", 0x33}, Case{"5SM", 0x33}}) {
    SCOPED_TRACE(c.model);
    Bench b(c.model);
    b.line.FiveBaud(c.address);
    b.line.Advance(400);
    ASSERT_EQ(b.line.sent().size(), 3u);
    EXPECT_EQ(b.line.Take(), (Bytes{0x55, 0xEF, 0x8F}));
    b.line.Write({0x70});  // the complement of key byte 2
    b.line.Advance(100);
    EXPECT_EQ(b.line.Take(), Bytes{static_cast<uint8_t>(~c.address)});
    EXPECT_EQ(b.Ask({0x3E}), kTesterPresentAnswer);
  }
}

// The testers' sync rules differ by model: MIUG3 takes only what waits when its stop bit ends,
// the 59M family reads the sync byte after that.
TEST(KwpPeer, FiveBaudSyncTimeFromTheStartOfTheAddress) {
  Bench b("MIUG3");
  int64_t start = b.line.NowMs();
  b.line.FiveBaud(0x01);
  b.line.Advance(200);
  ASSERT_FALSE(b.line.sent().empty());
  int64_t sync = b.line.SentAtMs(0) - start;
  EXPECT_GT(sync, 1800);
  EXPECT_LT(sync, 2000);

  Bench late("59M");
  start = late.line.NowMs();
  late.line.FiveBaud(0x33);
  late.line.Advance(400);
  ASSERT_FALSE(late.line.sent().empty());
  sync = late.line.SentAtMs(0) - start;
  EXPECT_GT(sync, 2000);
  EXPECT_LT(sync, 2300);
}

TEST(KwpPeer, FiveBaudToleratesSleepsThatOvershoot) {
  Bench b("7SM");
  b.line.FiveBaud(0x01, 12);
  b.line.Advance(400);
  EXPECT_EQ(b.line.Take(), (Bytes{0x55, 0xEF, 0x8F}));
}

TEST(KwpPeer, FiveBaudForAnotherAddressGetsNoAnswer) {
  Bench b("MIUG3");
  b.line.FiveBaud(0x33);
  b.line.Advance(500);
  EXPECT_TRUE(b.line.Take().empty());
}

TEST(KwpPeer, WrongKeyComplementAbortsTheFiveBaudInit) {
  Bench b("5DM");
  b.line.FiveBaud(0x01);
  b.line.Advance(400);
  b.line.Take();
  b.line.Write({0x8F});
  b.line.Advance(100);
  EXPECT_TRUE(b.line.Take().empty());
  EXPECT_TRUE(b.Ask({0x3E}).empty());
}

TEST(KwpPeer, BothHeaderFormsAndTheSourceAddress) {
  Bench b;
  b.FastInit();
  // Length-only request 21 30: the answer is addressed to the tester.
  b.line.Write({0x02, 0x21, 0x30, 0x53});
  b.line.Advance(100);
  Bytes answer = b.line.Take();
  ASSERT_EQ(answer.size(), 8u);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 5), (Bytes{0x84, 0xF1, 0x10, 0x61, 0x30}));
  // AccessTimingParameters with source 0x01 comes back to 0x01.
  b.line.Request({0x83, 0x03, 0x00, 0xFF, 0x00, 0xFF, 0x00}, 0x01);
  b.line.Advance(100);
  EXPECT_EQ(b.line.Take(), (Bytes{0x82, 0x01, 0x10, 0xC3, 0x03, 0x59}));
}

TEST(KwpPeer, FramesThatFailTheirCheckAreNotAnswered) {
  Bench b;
  b.FastInit();
  b.line.Write({0x81, 0x10, 0xF1, 0x3E, 0xC1});  // checksum off by one
  b.line.Advance(100);
  EXPECT_TRUE(b.line.Take().empty());
  b.line.Write({0x81, 0x12, 0xF1, 0x3E, 0xC2});  // another ECU
  b.line.Advance(100);
  EXPECT_TRUE(b.line.Take().empty());
  // The collector is back in step for the next good frame.
  EXPECT_EQ(b.Ask({0x3E}), kTesterPresentAnswer);
}

TEST(KwpPeer, UnknownServicesAndIdentifiersAreRefused) {
  Bench b;
  b.FastInit();
  EXPECT_EQ(b.Ask({0x27, 0x01}), AnswerFrame({0x7F, 0x27, 0x11}));
  EXPECT_EQ(b.Ask({0x21, 0x01}), AnswerFrame({0x7F, 0x21, 0x31}));
}

TEST(KwpPeer, StopCommunicationEndsTheSession) {
  Bench b;
  b.FastInit();
  EXPECT_EQ(b.Ask({0x82}), (Bytes{0x81, 0xF1, 0x10, 0xC2, 0x44}));
  EXPECT_TRUE(b.Ask({0x3E}).empty());
  EXPECT_EQ(b.FastInit(), kStartAnswer);
}

TEST(KwpPeer, SessionEndsWithoutRequestsForFiveSeconds) {
  Bench b;
  b.FastInit();
  b.line.Advance(4800);
  EXPECT_EQ(b.Ask({0x3E}), kTesterPresentAnswer);
  b.line.Advance(5100);
  EXPECT_TRUE(b.Ask({0x3E}).empty());
}

TEST(KwpPeer, SilentFromTheStartOrAfterSomeRequests) {
  Bench silent;
  silent.ecu->SetKnobs({.silent = true});
  EXPECT_TRUE(silent.FastInit().empty());
  silent.line.FiveBaud(0x01);
  silent.line.Advance(500);
  EXPECT_TRUE(silent.line.Take().empty());

  Bench b;
  b.ecu->SetKnobs({.silentAfterRequests = 2});
  EXPECT_EQ(b.FastInit(), kStartAnswer);
  EXPECT_FALSE(b.Ask({0x3E}).empty());
  EXPECT_FALSE(b.Ask({0x3E}).empty());
  EXPECT_TRUE(b.Ask({0x3E}).empty());
}

TEST(KwpPeer, GarbageChecksumAndKeyByteKnobs) {
  Bench b;
  b.ecu->SetKnobs({.threeKeyBytes = true});
  EXPECT_EQ(b.FastInit(), AnswerFrame({0xC1, 0xEF, 0x8F, 0x05}));

  b.ecu->SetKnobs({.garbageBytes = 2});
  Bytes withGarbage = {0xFF, 0x00};
  withGarbage.insert(withGarbage.end(), kTesterPresentAnswer.begin(), kTesterPresentAnswer.end());
  EXPECT_EQ(b.Ask({0x3E}), withGarbage);

  b.ecu->SetKnobs({.wrongChecksum = true});
  EXPECT_EQ(b.Ask({0x3E}), (Bytes{0x81, 0xF1, 0x10, 0x7E, 0x01}));

  b.ecu->SetKnobs({.negativeService = 0x3E, .negativeCode = 0x22});
  EXPECT_EQ(b.Ask({0x3E}), AnswerFrame({0x7F, 0x3E, 0x22}));
}

TEST(KwpPeer, FiveBaudWithThreeKeyBytes) {
  Bench b("7SM");
  b.ecu->SetKnobs({.threeKeyBytes = true});
  b.line.FiveBaud(0x01);
  b.line.Advance(400);
  EXPECT_EQ(b.line.Take(), (Bytes{0x55, 0xEF, 0x8F, 0x05}));
}

TEST(KwpPeer, LongAnswersUseTheSeparateLengthByte) {
  Bench b("7SM");
  b.FastInit();
  Bytes answer = b.Ask({0x21, 0xB0});
  ASSERT_EQ(answer.size(), 4u + 69u + 1u);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 6), (Bytes{0x80, 0xF1, 0x10, 69, 0x61, 0xB0}));
}

TEST(KwpPeer, BreakDuringASessionEndsIt) {
  Bench b;
  b.FastInit();
  b.line.Pulse(100, 100);
  EXPECT_TRUE(b.Ask({0x3E}).empty());
}

// On a pseudo-terminal the tester's breaks cannot be seen.
TEST(KwpPeer, WithoutVisibleBreaksStartCommunicationWakesUp) {
  Bench b("5AM", {.breaksVisible = false});
  b.line.Write(kStartCommunication);
  b.line.Advance(100);
  EXPECT_EQ(b.line.Take(), kStartAnswer);
  EXPECT_EQ(b.Ask({0x3E}), kTesterPresentAnswer);
}

TEST(KwpPeer, WithoutVisibleBreaksFiveBaudIsAnsweredAfterTheAddressTime) {
  Bench b("7SM", {.breaksVisible = false, .fiveBaudOnOpen = true});
  b.line.Open();
  b.line.Advance(2000);
  EXPECT_TRUE(b.line.Take().empty());
  b.line.Advance(300);
  EXPECT_EQ(b.line.Take(), (Bytes{0x55, 0xEF, 0x8F}));
  // The tester may take its time before it sends the complement.
  b.line.Advance(10000);
  b.line.Write({0x70});
  b.line.Advance(100);
  EXPECT_EQ(b.line.Take(), Bytes{0xFE});
  EXPECT_EQ(b.Ask({0x3E}), kTesterPresentAnswer);
}

TEST(KwpPeer, TraceShowsRequestsAndAnswers) {
  Bench b;
  std::vector<std::string> lines;
  b.ecu->SetTrace([&](const std::string& l) { lines.push_back(l); });
  b.FastInit();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "-> 81 10 F1 81 03"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "<- 83 F1 10 C1 EF 8F C3"), lines.end());
}

// Slow bytes are line levels to an ECU listening at 10400 baud: 0x00 at 300 to 400 baud holds
// the line low for 22 to 30 ms, a fast-init pulse; slower or faster it is none.
TEST(KwpPeer, AZeroByteAtAboutThreeHundredBaudIsTheFastInitPulse) {
  struct Case {
    int baud;
    bool wakes;
  };
  for (Case c : {Case{300, true}, Case{360, true}, Case{400, true}, Case{150, false},
                 Case{1200, false}, Case{9600, false}}) {
    SCOPED_TRACE(c.baud);
    Bench b;
    int64_t start = b.line.NowMs();
    b.line.WriteAt(c.baud, 0x00);
    b.line.Advance(static_cast<int>(start + 50 - b.line.NowMs()));
    b.line.Write(kStartCommunication);
    b.line.Advance(100);
    EXPECT_EQ(b.line.Take(), c.wakes ? kStartAnswer : Bytes{});
  }
}

// The case: a garbled slow byte read as a frame header would swallow the request.
TEST(KwpPeer, BytesAtAnotherRateNeverEnterTheFrameCollector) {
  Bench b;
  b.FastInit();
  for (uint8_t x : {0x81, 0x10, 0xF1, 0x3E, 0xC0}) b.line.WriteAt(9600, x);
  b.line.Advance(100);
  EXPECT_TRUE(b.line.Take().empty());
  b.line.WriteAt(9600, 0x00);
  EXPECT_EQ(b.Ask({0x3E}), kTesterPresentAnswer);
}

// A tester that sends the address at 5 baud: the ECU takes the byte when its stop bit ends.
TEST(KwpPeer, FiveBaudAddressAsAByteAtFiveBaud) {
  Bench b("7SM");
  b.line.WriteAt(5, 0x01);
  b.line.Advance(400);
  ASSERT_EQ(b.line.Take(), (Bytes{0x55, 0xEF, 0x8F}));
  b.line.WriteAt(5, 0x33);  // another ECU's address
  b.line.Advance(2400);
  EXPECT_TRUE(b.line.Take().empty());
  Bench early("MIUG3");
  early.line.WriteAt(5, 0x01);
  early.line.Advance(400);
  EXPECT_EQ(early.line.Take(), (Bytes{0x55, 0xEF, 0x8F}));
}

TEST(KwpPeer, SyncByteFollowsTheStopBitByW1OrComesInsideItWhereTheModelNeedsIt) {
  struct Case {
    const char* model;
    EcuKnobs knobs;
    int afterStopBitMs;  // negative: still inside the stop bit
  };
  const Case cases[] = {
      {"59M", {}, 180},
      {"5AM", {}, 180},
      {"7SM", {}, 180},
      {"5DM", {.syncDelayMs = 60}, 60},
      {"5SM", {.syncDelayMs = 300}, 300},
      {"MIUG3", {}, -80},
      {"MIU1", {}, -80},
      {"MIUG3", {.syncMoment = SyncMoment::AfterStopBit}, 180},
      {"59M", {.syncMoment = SyncMoment::InStopBit}, -80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.afterStopBitMs));
    Bench b(c.model);
    b.ecu->SetKnobs(c.knobs);
    int64_t stopBitEnd = b.line.NowMs() + 2000;
    b.line.FiveBaud(b.ecu->kwp()->fiveBaudAddress);
    b.line.Advance(400);
    ASSERT_EQ(b.line.sent().size(), 3u);
    EXPECT_EQ(b.line.SentAtMs(0) - stopBitEnd, c.afterStopBitMs);
  }
}

TEST(KwpPeer, FramesToTheWokenAddressAreAnswered) {
  Bench b("MIUG3");
  b.line.FiveBaud(0x01);
  b.line.Advance(300);
  b.line.Take();
  b.line.Write({0x70});
  b.line.Advance(100);
  EXPECT_EQ(b.line.Take(), Bytes{0xFE});
  b.line.Request({0x3E}, 0xF1, 0x01);
  b.line.Advance(100);
  EXPECT_EQ(b.line.Take(), (Bytes{0x81, 0xF1, 0x01, 0x7E, 0xF1}));
  EXPECT_EQ(b.Ask({0x3E}), kTesterPresentAnswer);

  Bench fast("MIUG3");
  fast.FastInit();
  fast.line.Request({0x3E}, 0xF1, 0x01);
  fast.line.Advance(100);
  EXPECT_TRUE(fast.line.Take().empty());
}

// P4max: a pause over 20 ms between request bytes starts a new frame, which fails its check.
TEST(KwpPeer, PauseInsideARequestLongerThanP4MaxLosesIt) {
  struct Case {
    int gapMs;
    bool answered;
  };
  for (Case c : {Case{5, true}, Case{15, true}, Case{25, false}, Case{40, false}}) {
    SCOPED_TRACE(c.gapMs);
    Bench b;
    b.FastInit();
    b.line.Write({0x81, 0x10});
    b.line.Advance(c.gapMs);
    b.line.Write({0xF1, 0x3E, 0xC0});
    b.line.Advance(100);
    EXPECT_EQ(b.line.Take(), c.answered ? kTesterPresentAnswer : Bytes{});
    EXPECT_EQ(b.Ask({0x3E}), kTesterPresentAnswer);  // the next request is in step again
  }
}

// Sends a request and waits until its answer has been sent; the end of the answer: its send
// time plus its bytes' wire time at 10400 baud (about 1 ms each).
int64_t AnswerEndMs(FakeLine& line, Bytes service) {
  line.Request(std::move(service));
  for (int i = 0; i < 1000 && line.sent().empty(); ++i) line.Advance(1);
  int64_t end = line.SentAtMs(0) + static_cast<int64_t>(line.sent().size());
  line.Take();
  return end;
}

TEST(KwpPeer, P3MaxCountsFromTheEndOfTheLastAnswer) {
  struct Case {
    int idleMs;
    bool answered;
  };
  for (Case c : {Case{4900, true}, Case{5100, false}}) {
    SCOPED_TRACE(c.idleMs);
    Bench b;
    b.FastInit();
    b.ecu->SetKnobs({.answerDelayMs = 400});  // a late answer: the session counts from its end
    int64_t end = AnswerEndMs(b.line, {0x3E});
    b.line.Advance(static_cast<int>(end + c.idleMs - b.line.NowMs()));
    EXPECT_EQ(b.Ask({0x3E}, 500), c.answered ? kTesterPresentAnswer : Bytes{});
  }
}

// P3min: 55 ms unless AccessTimingParameters agreed another value (in 0.5 ms); the knob turns
// the check off.
TEST(KwpPeer, RequestsSoonerThanP3MinAreIgnored) {
  struct Case {
    const char* what;
    int agreedP3Min;  // -1: nothing agreed
    bool check;
    int gapMs;
    bool answered;
  };
  const Case cases[] = {
      {"default, 20 ms", -1, true, 20, false},      {"default, 60 ms", -1, true, 60, true},
      {"agreed 0, 20 ms", 0x00, true, 20, true},    {"agreed 50 ms, 40 ms", 100, true, 40, false},
      {"agreed 50 ms, 60 ms", 100, true, 60, true}, {"check off, 20 ms", -1, false, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.ecu->SetKnobs({.checkP3Min = c.check});
    b.FastInit();
    if (c.agreedP3Min >= 0) {
      Bytes agreed =
          b.Ask({0x83, 0x03, 0x00, 0x02, static_cast<uint8_t>(c.agreedP3Min), 0x14, 0x00});
      ASSERT_EQ(agreed, AnswerFrame({0xC3, 0x03}));
    }
    b.line.Advance(60);
    int64_t end = AnswerEndMs(b.line, {0x3E});
    b.line.Advance(static_cast<int>(end + c.gapMs - 1 - b.line.NowMs()));  // Write waits 1 ms
    EXPECT_EQ(b.Ask({0x3E}), c.answered ? kTesterPresentAnswer : Bytes{});
  }
}

TEST(KwpPeer, AgreedP3MinIsReportedAndForgottenAtTheNextWakeUp) {
  Bench b;
  b.FastInit();
  EXPECT_EQ(b.Ask({0x83, 0x02}), AnswerFrame({0xC3, 0x02, 0x32, 0x02, 0x6E, 0x14, 0x0A}));
  b.Ask({0x83, 0x03, 0x00, 0x02, 0x00, 0x14, 0x00});
  EXPECT_EQ(b.Ask({0x83, 0x02}), AnswerFrame({0xC3, 0x02, 0x32, 0x02, 0x00, 0x14, 0x0A}));
  b.Ask({0x82});
  b.FastInit();
  EXPECT_EQ(b.Ask({0x83, 0x02}), AnswerFrame({0xC3, 0x02, 0x32, 0x02, 0x6E, 0x14, 0x0A}));
}

// The tolerance is the program's: one whose tester runs without real-time priority widens it
// for the pulses a busy machine stretches, and only a pulse within it wakes the ECU.
TEST(KwpPeer, AWiderToleranceTakesAStretchedPulse) {
  WakeUpTiming wide;
  wide.fastToleranceMs = 20;
  SetDefaultWakeUpTiming(wide);
  for (int lowMs : {40, 45}) {
    Bench b;
    EXPECT_FALSE(b.FastInit(lowMs).empty()) << lowMs << " ms low";
  }
  Bench tooLong;
  EXPECT_TRUE(tooLong.FastInit(50).empty());
  SetDefaultWakeUpTiming({});
  Bench strict;
  EXPECT_TRUE(strict.FastInit(40).empty());
}

}  // namespace
}  // namespace korvex::sim
