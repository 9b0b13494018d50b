// The fast link: a request goes out as soon as it is posted, but only where the ECU agreed to
// the timing the link asked for at the wake-up; everywhere else the 55 ms after each answer
// stay. The gaps are read on the simulated line, as the ECU saw them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "../base/temp_folder.h"
#include "../base/wait_until.h"
#include "base/clock.h"
#include "drivers/models/model_table.h"
#include "link/debug_log.h"
#include "link_harness.h"

namespace korvex {
namespace {

using test::Bytes;
using test::EcuReply;
using test::EcuScript;
using test::LinkHarness;
using test::ScriptedEcu;
using Clock = std::chrono::steady_clock;

const Bytes kRequest{0x21, 0x30};
const Bytes kAnswer{0x61, 0x30, 0x12};  // framed with its header: 7 bytes on the line
constexpr int kAnswerDelayMs = 2;
constexpr double kByteMs = 10.0 * 1000.0 / 10400.0;

enum class Timing { kAgreed, kRefused, kUnanswered };

EcuScript Script(Timing timing) {
  EcuScript script;
  script.responder = [timing](const Bytes& service) -> std::optional<EcuReply> {
    if (service[0] == 0x83) {
      if (timing == Timing::kRefused) return EcuReply{{0x7F, 0x83, 0x22}, false, kAnswerDelayMs};
      if (timing == Timing::kUnanswered) return EcuReply{};
      return std::nullopt;  // positive
    }
    if (service == kRequest) return EcuReply{kAnswer, false, kAnswerDelayMs};
    return std::nullopt;
  };
  return script;
}

// From the end of each answer to the start of the next request, for the requests of kRequest
// in the ECU's record.
std::vector<double> GapsMs(const std::vector<ScriptedEcu::Frame>& frames) {
  std::vector<const ScriptedEcu::Frame*> ours;
  for (const ScriptedEcu::Frame& f : frames) {
    if (ScriptedEcu::ServiceOf(f.bytes) == kRequest) ours.push_back(&f);
  }
  std::vector<double> gaps;
  const double answerMs = kAnswerDelayMs + (kAnswer.size() + 4) * kByteMs;
  for (size_t i = 1; i < ours.size(); ++i) {
    const double between =
        std::chrono::duration<double, std::milli>(ours[i]->first - ours[i - 1]->when).count();
    gaps.push_back(between - answerMs - kByteMs);
  }
  return gaps;
}

struct FastCase {
  const char* name;
  const char* model;
  bool asked;     // FastLink on
  Timing timing;  // how the ECU answered AccessTimingParameters (models that send it)
  bool fast;      // in force
};

void PrintTo(const FastCase& c, std::ostream* os) {
  *os << c.name;
}

class FastLinkCase : public ::testing::TestWithParam<FastCase> {};

TEST_P(FastLinkCase, OnlyWhereTheEcuAgreedDoRequestsGoOutSoonerThanTheStandardGap) {
  const FastCase& c = GetParam();
  const testing::TempFolder folder;
  ASSERT_FALSE(OpenDebugLog(folder.Folder(), "korvex", c.model).empty());
  LinkHarness link(Script(c.timing));
  link.Start(c.model, 0, "Simulator", c.asked);
  ASSERT_EQ(link.AwaitLinkState(), 1);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(link.Request(kRequest, 0).result, 2) << i;
  EXPECT_EQ(TheLink().FastLink(), c.fast);
  const std::vector<double> gaps = GapsMs(link.Ecu().Frames());
  ASSERT_EQ(gaps.size(), 5u);
  const double shortest = *std::min_element(gaps.begin(), gaps.end());
  if (c.fast) {
    // Most of the 55 ms go; a request never comes sooner than the minimum pause.
    EXPECT_LT(shortest, 40.0);
    EXPECT_GE(shortest, FindLinkProfile(c.model)->timing.fastMinPauseMs - 0.5);
  } else {
    EXPECT_GE(shortest, 54.5);
  }
  link.Disconnect();
  CloseDebugLog();
}

const FastCase kFastCases[] = {
    {"5AM, asked, the timing agreed", "5AM", true, Timing::kAgreed, true},
    {"5AM, asked, the timing refused", "5AM", true, Timing::kRefused, false},
    {"5AM, asked, the timing unanswered", "5AM", true, Timing::kUnanswered, false},
    {"5AM, not asked", "5AM", false, Timing::kAgreed, false},
    {"7SM, asked, the timing agreed", "7SM", true, Timing::kAgreed, true},
    {"MIUG3, asked: it asks for no timing", "MIUG3", true, Timing::kAgreed, false},
};

std::string TestName(const ::testing::TestParamInfo<FastCase>& c) {
  std::string name = c.param.name;
  std::replace_if(
      name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Models, FastLinkCase, ::testing::ValuesIn(kFastCases), TestName);

// The keep-alive and the goodbye on the fast link, with an idle time a test can wait for.
TEST(FastLink, KeepsTheLinkAliveAndSaysGoodbye) {
  LinkProfile profile = *FindLinkProfile("5AM");
  profile.timing.keepAliveIdleMs = 300;
  LinkHarness link(Script(Timing::kAgreed));
  link.Start(profile, 0, "Simulator", true);
  ASSERT_EQ(link.AwaitLinkState(), 1);
  ASSERT_TRUE(TheLink().FastLink());
  ASSERT_EQ(link.Request(kRequest, 0).result, 2);
  const Bytes testerPresent{0x3E};
  ASSERT_TRUE(testing::WaitUntil([&] {
    const auto frames = link.Ecu().Frames();
    return std::any_of(frames.begin(), frames.end(), [&](const ScriptedEcu::Frame& f) {
      return ScriptedEcu::ServiceOf(f.bytes) == testerPresent;
    });
  }));
  ASSERT_EQ(link.Request(kRequest, 0).result, 2) << "a request after the keep-alive";
  link.Disconnect();
  const auto frames = link.Ecu().Frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(ScriptedEcu::ServiceOf(frames[frames.size() - 2].bytes), Bytes{0x20});
  EXPECT_EQ(ScriptedEcu::ServiceOf(frames.back().bytes), Bytes{0x82});
}

// The log of a connection says how its requests are timed, once.
TEST(FastLink, TheDebugLogSaysOnceWhichTimingIsInForce) {
  const struct {
    bool asked;
    const char* line;
  } cases[] = {{true, "Link: fast, P3min 0 ms agreed, 5 ms after each answer"},
               {false, "Link: standard, 55 ms after each answer"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const testing::TempFolder folder;
    const std::string name = OpenDebugLog(folder.Folder(), "korvex", "5AM");
    ASSERT_FALSE(name.empty());
    LinkHarness link(Script(Timing::kAgreed));
    link.Start("5AM", 0, "Simulator", c.asked);
    ASSERT_EQ(link.AwaitLinkState(), 1);
    ASSERT_EQ(link.Request(kRequest, 0).result, 2);
    link.Disconnect();
    CloseDebugLog();
    const std::string text = testing::ReadFile(name);
    size_t count = 0;
    for (size_t at = text.find("Link: "); at != std::string::npos;
         at = text.find("Link: ", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, 1u);
    EXPECT_NE(text.find(c.line), std::string::npos) << text.substr(0, 400);
  }
}

}  // namespace
}  // namespace korvex
