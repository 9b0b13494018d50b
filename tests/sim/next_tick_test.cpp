// The virtual ECUs ticked only when they ask act as they do when ticked every millisecond: the
// same bytes, the same log lines, each at the same moment or less than a millisecond sooner.
// Every scenario leaves a timer of the ECU to run out with nothing on the line.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_line.h"
#include "sim/virtual_ecu.h"

namespace korvex::sim {
namespace {

using testing::FakeLine;
using Bytes = std::vector<uint8_t>;
using Clock = KLinePeer::Clock;

// The script gets the ECU besides the line so that it can change knobs halfway through.
struct Scenario {
  const char* name;
  const char* model;
  PeerOptions options;
  std::function<void(FakeLine&, VirtualEcu&)> script;
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

struct Logged {
  std::string text;
  Clock::time_point at;
};

struct Outcome {
  std::vector<Logged> trace;
  std::vector<FakeLine::Sent> sent;
};

// Each run builds its own ECU and line, so nothing carries over between the two ways of ticking.
// Log lines are stamped with the line's own time, which makes the moments of two runs comparable.
Outcome Play(const Scenario& s, FakeLine::Ticks ticks) {
  auto ecu = MakeVirtualEcu(s.model);
  ecu->engine().Freeze(true);
  FakeLine line(MakePeer(ecu, s.options), ticks);
  Outcome out;
  ecu->SetTrace([&](const std::string& text) { out.trace.push_back({text, line.now()}); });
  line.Open();
  s.script(line, *ecu);
  // The trace refers to `out` and `line`. Locals die in reverse order, `out` first, so a line
  // logged during teardown must not reach it.
  ecu->SetTrace(nullptr);
  out.sent = line.sent();
  return out;
}

// A tick when asked may come up to a millisecond before the next tick of the 1 ms grid, never
// after it.
void ExpectSameMoment(Clock::time_point asked, Clock::time_point everyMs, const std::string& what) {
  // With the grid tick at 11.0 ms, a tick asked for at 10.3 ms passes, one at 11.2 ms is too late
  // and one at 9.9 ms too early.
  EXPECT_LE(asked, everyMs) << what;
  EXPECT_LE(everyMs - asked, std::chrono::milliseconds(1)) << what;
}

// 300 ms of idle line (W5), the 25 ms pulse and its 25 ms pause, then StartCommunication. The last
// 100 ms let the answer out and take the line past P3min, so a request may follow at once.
void FastInit(FakeLine& line) {
  line.Advance(300);
  line.Pulse(25, 25);
  line.Request({0x81});
  line.Advance(100);
}

// Also waits 105 ms after the last byte, so the caller goes on 315 ms after the start.
void WakeCode(FakeLine& line) {
  for (uint8_t b : {0x0F, 0xAA, 0xCC}) {
    line.Write({b});
    line.Advance(105);
  }
}

const PeerOptions kBreaksVisible{};
// A pty carries no breaks, so the opening itself has to stand for the 5-baud address.
const PeerOptions kOnAPty{.breaksVisible = false, .fiveBaudOnOpen = true};

const Scenario kScenarios[] = {
    {"KwpSessionEndsAfterP3Max", "MIUG3", kBreaksVisible,
     [](FakeLine& line, VirtualEcu&) {
       FastInit(line);
       line.Request({0x3E});
       // Longer than P3max (5 s), so the session ends in the silence and the next request meets an
       // ECU that is no longer in one.
       line.Advance(6000);
       line.Request({0x3E});
       line.Advance(100);
     }},
    {"KwpFastInitWithoutStartCommunicationTimesOut", "MIUG3", kBreaksVisible,
     [](FakeLine& line, VirtualEcu&) {
       line.Advance(300);
       line.Pulse(25, 25);
       // Past the one second that the ECU waits for StartCommunication. The request below comes
       // too late, and the full initialisation after it starts afresh.
       line.Advance(1500);
       line.Request({0x81});
       line.Advance(100);
       FastInit(line);
     }},
    {"KwpFiveBaudComplementTooLate", "MIUG3", kBreaksVisible,
     [](FakeLine& line, VirtualEcu&) {
       line.Advance(300);
       line.FiveBaud(0x01);
       // The tester owes the complement of the second key byte, 0xFF - 0x8F = 0x70, but sends it
       // only after this pause.
       line.Advance(1500);
       line.Write({0x70});
       line.Advance(100);
     }},
    {"KwpFiveBaudHandshakeOfThe59MFamily", "5AM", kBreaksVisible,
     [](FakeLine& line, VirtualEcu&) {
       line.Advance(300);
       line.FiveBaud(0x33, 7);
       line.Advance(400);
       line.Write({0x70});
       line.Advance(100);
       line.Request({0x3E});
       line.Advance(100);
     }},
    {"KwpHalfARequestThenSilence", "MIUG3", kBreaksVisible,
     [](FakeLine& line, VirtualEcu&) {
       FastInit(line);
       // Two bytes of a five-byte request. The 6 s after them outlast both the pause allowed
       // inside a request and P3max.
       line.Write({0x81, 0x10});
       line.Advance(6000);
       line.Request({0x3E});
       line.Advance(100);
     }},
    {"KwpAddressTakenAsSentOnOpening", "5DM", kOnAPty,
     [](FakeLine& line, VirtualEcu&) {
       // Nothing is sent as an address. An address byte at 5 baud takes 10 bits of 200 ms, so 3 s
       // cover those 2 s, the wait before the sync and the key bytes.
       line.Advance(3000);
       line.Write({0x70});
       line.Advance(100);
       line.Request({0x3E});
       line.Advance(100);
     }},
    {"LegacySyncWakeUpAndAJobOutcome", "16M", kBreaksVisible,
     [](FakeLine& line, VirtualEcu&) {
       line.Advance(1555);
       WakeCode(line);
       line.Write({0xAA});
       line.Advance(20);
       line.Write({0x84});
       // The job's outcome has to come from the ECU's own timer, as the tester sends nothing in
       // these 2 s.
       line.Advance(2000);
       line.Write({0xFF});
       line.Advance(20);
     }},
    {"LegacyHalfAWakeCodeThenTheSyncAgain", "15M", kBreaksVisible,
     [](FakeLine& line, VirtualEcu&) {
       line.Advance(1100);
       line.Write({0x0F});
       line.Advance(105);
       // The third byte, 0xCC, never comes, so the ECU has to give up on the code by its own
       // timer.
       line.Write({0xAA});
       line.Advance(5000);
     }},
    {"LegacySyncHeldBackWhileSilent", "16M", kBreaksVisible,
     [](FakeLine& line, VirtualEcu& ecu) {
       ecu.SetKnobs({.silent = true});
       line.Advance(1500);
       // Lifting the silence puts nothing on the line, yet the sync held back has to follow within
       // the next 100 ms, ticked either way.
       ecu.SetKnobs({});
       line.Advance(100);
     }},
    {"LegacyJobWithoutPrefixReportsItsOutcome", "P7", kBreaksVisible,
     [](FakeLine& line, VirtualEcu&) {
       line.Write({0x82});
       line.Advance(2000);
     }},
};

class NextTick : public ::testing::TestWithParam<Scenario> {};

TEST_P(NextTick, TickedWhenAskedActsAsTickedEveryMillisecond) {
  const Outcome everyMs = Play(GetParam(), FakeLine::Ticks::EveryMs);
  const Outcome asked = Play(GetParam(), FakeLine::Ticks::WhenAsked);

  // Two empty runs would agree without proving anything. The size checks below are ASSERTs because
  // the loops index both runs by the same i.
  ASSERT_FALSE(everyMs.sent.empty()) << "the scenario shows nothing";
  ASSERT_EQ(asked.sent.size(), everyMs.sent.size());
  for (size_t i = 0; i < asked.sent.size(); ++i) {
    EXPECT_EQ(asked.sent[i].byte, everyMs.sent[i].byte) << "byte " << i;
    ExpectSameMoment(asked.sent[i].at, everyMs.sent[i].at, "byte " + std::to_string(i));
  }
  ASSERT_EQ(asked.trace.size(), everyMs.trace.size());
  for (size_t i = 0; i < asked.trace.size(); ++i) {
    EXPECT_EQ(asked.trace[i].text, everyMs.trace[i].text);
    ExpectSameMoment(asked.trace[i].at, everyMs.trace[i].at, everyMs.trace[i].text);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, NextTick, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return p.param.name; });

// Between the tester's calls, a session that nobody talks to costs a tick per timer, not one
// per millisecond.
TEST(NextTickWire, AnIdleSessionAsksForItsTimersOnly) {
  auto ecu = MakeVirtualEcu("MIUG3");
  FakeLine line(MakePeer(ecu));
  line.Open();
  FastInit(line);
  // Counted after FastInit's closing 100 ms, so the ticks of the wake-up and its answer are not
  // included.
  const int ticks = line.ticks();
  // About 3.1 s after the wake-up, still short of P3max, so no tick is due. The next 3 s pass the
  // 5 s mark.
  line.Advance(3000);
  EXPECT_EQ(line.ticks(), ticks);
  line.Advance(3000);  // P3max ends the session: one tick
  EXPECT_EQ(line.ticks(), ticks + 1);
  // time_point::max() says that no timer is left: after the session's end the ECU waits for the
  // line alone.
  EXPECT_EQ(line.peer().NextTick(line.now()), Clock::time_point::max());
}

}  // namespace
}  // namespace korvex::sim
