// The window on the fast link against the virtual ECU of the 5AM, which agrees to the timing:
// the values, the CSV log and the debug log come out as on the standard link, the status is
// still read, and slots that send the same request cost one exchange.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "drivers/registry.h"
#include "sim_window.h"

namespace korvex {
namespace {

using testing::Received;

constexpr char kModel[] = "5AM PF1C";
constexpr char kStatusRequest[] = "21 A6";

// What one connection left behind.
struct LinkRun {
  bool fast = false;
  std::vector<std::string> requests;  // "21 ..." as the ECU received them, in order
  std::string statusText;             // as the window showed it last
  std::string csv;
  std::string debugLog;
};

std::string ReadOnly(const std::string& folder, const std::string& extension) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == extension) return testing::ReadFile(entry.path().string());
  }
  return "";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The CSV rows without their time column.
std::vector<std::string> CsvValues(const std::string& csv) {
  std::vector<std::string> rows;
  for (const std::string& line : SplitLines(csv)) {
    const size_t comma = line.find(',');
    rows.push_back(comma == std::string::npos ? line : line.substr(comma));
  }
  return rows;
}

// The debug log's lines without their time column ("5AM      105ms Tx: 0x0F" -> "Tx: 0x0F"),
// without the line that names the link's timing, and with the fast-init pulse's measured length
// left out: a busy machine stretches it differently in each run.
std::vector<std::string> LogBytes(const std::string& log) {
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(log)) {
    const size_t ms = line.find("ms ");
    std::string rest = ms == std::string::npos ? line : line.substr(ms + 3);
    if (rest.rfind("Link: ", 0) == 0) continue;
    if (rest.rfind("FastInit low ", 0) == 0) rest = "FastInit low" + rest.substr(rest.find(" ms"));
    lines.push_back(rest);
  }
  return lines;
}

class FastLinkWindow : public testing::SimWindowTest {
 protected:
  // Connects with `ids` in the first slots, lets at least `cycles` measurement cycles run and
  // show, disconnects.
  LinkRun Measure(bool fast, const std::vector<int>& ids, int cycles) {
    LinkRun run;
    run.fast = fast;
    Bind(kModel);
    if (HasFatalFailure()) return run;
    SetEngine([](sim::EngineState& s) { s.rpm = 1234; });
    const std::string logs = dir.Folder() + (fast ? "fast" : "standard") + testing::kSeparator;
    std::filesystem::create_directories(logs);
    TheSettings().loggingDirectory = logs;
    TheSettings().logging = 1;
    TheSettings().csv = 1;
    TheSettings().fastLink = fast ? 1 : 0;
    TheCurrentModel().fastLink = TheSettings().fastLink;
    for (int slot = 0; slot < kValueSlots; ++slot) {
      TheRowRecords()[slot].id = slot < static_cast<int>(ids.size()) ? ids[slot] : 0;
    }
    RebuildLists(true);
    TheDriverState().speedFilters.clear();  // the filtered speed from 0, as at a program start
    Connect();
    if (HasFatalFailure()) return run;
    EXPECT_EQ(TheLink().FastLink(), fast);
    EXPECT_TRUE(WaitFor(
        [&] {
          for (const Received& r : TakeReceived("21 ")) run.requests.push_back(r.bytes);
          return std::count(run.requests.begin(), run.requests.end(), kStatusRequest) > cycles;
        },
        30000));
    run.statusText = TheRowRecords()[kStatusRecord].valueText;
    window->Item(CmdConnect)->trigger();
    EXPECT_TRUE(WaitFor([&] { return !window->Online(); }, 10000));
    for (const Received& r : TakeReceived("21 ")) run.requests.push_back(r.bytes);
    run.csv = ReadOnly(logs, ".csv");
    run.debugLog = ReadOnly(logs, ".log");
    // The next connection binds afresh.
    TheConnectionThreads().WaitForAll(5000);
    TheConnectionThreads().Release();
    WaitForMeasurementThread();
    window.reset();
    return run;
  }
};

// The requests of the cycles, each cycle ending with the status request; a cycle cut short by
// the disconnect is left out.
std::vector<std::vector<std::string>> Cycles(const std::vector<std::string>& requests) {
  std::vector<std::vector<std::string>> cycles(1);
  for (const std::string& r : requests) {
    cycles.back().push_back(r);
    if (r == kStatusRequest) cycles.emplace_back();
  }
  cycles.pop_back();
  return cycles;
}

TEST_F(FastLinkWindow, ValuesCsvAndDebugLogAreThoseOfTheStandardLink) {
  // Ids 3 to 6: four different requests.
  const LinkRun standard = Measure(false, {3, 4, 5, 6}, 4);
  const LinkRun fast = Measure(true, {3, 4, 5, 6}, 4);
  ASSERT_FALSE(HasFailure());

  // The same requests in every cycle, the status last: the window still reads it.
  const std::vector<std::string> cycle = {"21 32", "21 33", "21 34", "21 35", kStatusRequest};
  for (const LinkRun& run : {standard, fast}) {
    SCOPED_TRACE(run.fast ? "fast" : "standard");
    const auto cycles = Cycles(run.requests);
    ASSERT_GE(cycles.size(), 4u);
    for (const auto& c : cycles) EXPECT_EQ(c, cycle);
    EXPECT_FALSE(run.statusText.empty());
  }
  EXPECT_EQ(fast.statusText, standard.statusText);

  // The CSV: the same header, and every row the same values (the engine stands still).
  const std::vector<std::string> standardRows = CsvValues(standard.csv);
  const std::vector<std::string> fastRows = CsvValues(fast.csv);
  ASSERT_GE(standardRows.size(), 4u) << standard.csv;
  ASSERT_GE(fastRows.size(), 4u) << fast.csv;
  EXPECT_EQ(fastRows[0], standardRows[0]);
  for (size_t i = 1; i < fastRows.size(); ++i) EXPECT_EQ(fastRows[i], standardRows[1]) << i;
  for (size_t i = 1; i < standardRows.size(); ++i) EXPECT_EQ(standardRows[i], standardRows[1]);

  // The debug log: byte for byte the same apart from the times, however many cycles each ran.
  // Both open alike; the longer one goes on with the same cycles and both end with the goodbye.
  const std::vector<std::string> a = LogBytes(standard.debugLog);
  const std::vector<std::string> b = LogBytes(fast.debugLog);
  ASSERT_GT(a.size(), 100u) << standard.debugLog;
  ASSERT_GT(b.size(), 100u) << fast.debugLog;
  // The goodbye: the last two frames, from the first byte of the one before the last.
  const auto goodbyeStart = [](const std::vector<std::string>& lines) {
    size_t frames = 0;
    for (size_t i = lines.size(); i-- > 1;) {
      // A frame of the tester starts where a Tx line follows an Rx line.
      if (lines[i].rfind("Tx", 0) == 0 && lines[i - 1].rfind("Rx", 0) == 0 && ++frames == 2) {
        return i;
      }
    }
    return size_t{0};
  };
  const size_t goodbyeA = goodbyeStart(a);
  const size_t goodbyeB = goodbyeStart(b);
  ASSERT_GT(goodbyeA, 0u);
  EXPECT_EQ(std::vector<std::string>(a.begin() + goodbyeA, a.end()),
            std::vector<std::string>(b.begin() + goodbyeB, b.end()));
  const size_t shared = std::min(goodbyeA, goodbyeB);
  // A cycle cut short by the disconnect ends where the other log's cycle goes on.
  EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + shared),
            std::vector<std::string>(b.begin(), b.begin() + shared));
  EXPECT_NE(standard.debugLog.find("Link: standard, 55 ms after each answer"), std::string::npos);
  EXPECT_NE(fast.debugLog.find("Link: fast, P3min 0 ms agreed, 5 ms after each answer"),
            std::string::npos);
}

TEST_F(FastLinkWindow, SlotsWithTheSameRequestCostOneExchangeOnTheFastLink) {
  // Ids 1 and 2 (RPM and the filtered RPM) both read LID 30.
  const LinkRun standard = Measure(false, {1, 2, 3}, 3);
  const LinkRun fast = Measure(true, {1, 2, 3}, 3);
  ASSERT_FALSE(HasFailure());
  const struct {
    const LinkRun& run;
    std::vector<std::string> cycle;
  } cases[] = {
      {standard, {"21 30", "21 30", "21 32", kStatusRequest}},
      {fast, {"21 30", "21 32", kStatusRequest}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run.fast ? "fast" : "standard");
    const auto cycles = Cycles(c.run.requests);
    ASSERT_GE(cycles.size(), 3u);
    for (const auto& cycle : cycles) EXPECT_EQ(cycle, c.cycle);
  }
  // Both slots show their values from the one answer as from two: the filtered speed follows
  // 1234 rpm from 0 by 0.7 of the difference, in steps of 50.
  const std::vector<std::string> standardRows = CsvValues(standard.csv);
  const std::vector<std::string> fastRows = CsvValues(fast.csv);
  ASSERT_GE(standardRows.size(), 4u) << standard.csv;
  ASSERT_GE(fastRows.size(), 4u) << fast.csv;
  const std::vector<std::string> expected = {",\"1234\",\"850\",", ",\"1234\",\"1100\",",
                                             ",\"1234\",\"1200\","};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(standardRows[i + 1].rfind(expected[i], 0), 0u) << standardRows[i + 1];
    EXPECT_EQ(fastRows[i + 1], standardRows[i + 1]);
  }
}

}  // namespace
}  // namespace korvex
