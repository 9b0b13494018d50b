/*
 * Checks the debug log of the link: how a line and a file name are laid out, when lines reach the
 * disk, and which bytes of an exchange are logged. The log is reached through free functions that
 * share one open file, so the tests open it, write, close it and only then read the file back. The
 * fixture gives each test its own directory and closes whatever log is still open at the end.
 * Lines() and Messages() cut the file text into what the tests compare. The traffic tests run a
 * real SendFrame and ReceiveFrame over a scripted port and read the log those calls leave.
 */
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "../app/file_size_limit.h"
#include "base/clock.h"
#include "base/language.h"
#include "link/debug_log.h"
#include "link/frame.h"
#include "link/link_connection.h"
#include "scripted_port.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class LinkDebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLink();
    dir_ = fs::temp_directory_path() /
           ("korvex_link_log_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut off may have left files under the same name. The name of a parameterized
    // test contains a slash, so the path can be two levels deep and needs create_directories.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Closed here too, because a failed ASSERT leaves the test before its own close.
    CloseDebugLog();
    fs::remove_all(dir_);
  }
  // The slash belongs to the value: the log functions put the directory directly in front of the
  // file name.
  std::string Dir() const { return dir_.string() + "/"; }

  static std::string ReadFile(const std::string& name) {
    // Binary mode keeps the CR LF pairs that Lines() looks for.
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", from)) {
      lines.push_back(text.substr(from, end - from));
      from = end + 2;
    }
    // After the loop, from stands behind the last CR LF, so a line cut short fails here; an empty
    // text passes with no lines.
    EXPECT_EQ(from, text.size()) << "text after the last CR LF";
    return lines;
  }
  // The message part of each line ("Tx: 0x81").
  static std::vector<std::string> Messages(const std::string& text) {
    std::vector<std::string> messages;
    for (const std::string& line : Lines(text)) {
      const size_t at = line.find("ms ");
      // A line without a stamp is kept whole, so that it shows up in the failed comparison.
      messages.push_back(at == std::string::npos ? line : line.substr(at + 3));
    }
    return messages;
  }

  fs::path dir_;
};

struct LineCase {
  const char* model;
  int64_t elapsed;
  const char* message;
  const char* line;
};

TEST_F(LinkDebugLog, LineLayout) {
  // The time is right-aligned in eight columns after the model and a space: 5 gets seven blanks of
  // padding, 12345678 none, and nine digits widen the line instead of being cut.
  const LineCase cases[] = {
      {"MIUG3", 5, "Tx: 0x81", "MIUG3        5ms Tx: 0x81\r\n"},
      {"MIUG3", 1234, "Tx: 0x81", "MIUG3     1234ms Tx: 0x81\r\n"},
      {"59M", 0, "Rx: 0x0A", "59M        0ms Rx: 0x0A\r\n"},
      {"7SM", 12345678, "SlowInit RxD: 55", "7SM 12345678ms SlowInit RxD: 55\r\n"},
      {"5DM", 123456789, "Rx: 0xFF", "5DM 123456789ms Rx: 0xFF\r\n"},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(FormatDebugLine(c.model, c.elapsed, c.message), c.line);
  }
  EXPECT_EQ(HexByte(0x0A), "0x0A");
  EXPECT_EQ(HexByte(0xC1), "0xC1");
}

TEST_F(LinkDebugLog, FileNameCarriesTheLocalTime) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so month 0 must come out as 01.
  t.tm_year = 2024 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 31;
  t.tm_hour = 14;
  t.tm_min = 25;
  t.tm_sec = 2;
  EXPECT_EQ(DebugLogFileName("logs/", "korvex", t), "logs/korvex_20240131_142502.log");
  EXPECT_EQ(DebugLogFileName("", "korvex", t), "korvex_20240131_142502.log");
}

TEST_F(LinkDebugLog, WritesStampedLinesWhileOpen) {
  const std::string name = OpenDebugLog(Dir(), "korvex", "MIUG3");
  ASSERT_FALSE(name.empty());
  // The directory is escaped first, since a dot or backslash in it would otherwise act as a
  // pattern.
  EXPECT_TRUE(std::regex_match(
      name, std::regex(std::regex_replace(Dir(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                       R"(korvex_\d{8}_\d{6}\.log)")))
      << name;
  // A connect time 1234 ms in the past makes the stamp at least 1234; the upper bound leaves a
  // second for a slow machine.
  TheLink().SetConnectTime(NowMs() - 1234);
  WriteDebugLine("Tx: 0x81");
  CloseDebugLog();
  WriteDebugLine("Tx: 0x10");  // closed: dropped

  const std::vector<std::string> lines = Lines(ReadFile(name));
  ASSERT_EQ(lines.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, std::regex(R"(MIUG3 ( *)(\d+)ms Tx: 0x81)")));
  EXPECT_EQ(m[1].length() + m[2].length(), 8);
  EXPECT_GE(std::stoi(m[2]), 1234);
  EXPECT_LT(std::stoi(m[2]), 1234 + 1000);
}

TEST_F(LinkDebugLog, NotCreatedMeansNoLog) {
  EXPECT_EQ(OpenDebugLog(Dir() + "missing/", "korvex", "MIUG3"), "");
  EXPECT_FALSE(DebugLogIsOpen());
  WriteDebugLine("Tx: 0x81");
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(LinkDebugLog, AFullDiskIsToldOnceAndTheSessionGoesOn) {
  if (!testing::FileSizeLimit::kAvailable) GTEST_SKIP() << testing::FileSizeLimit::kWhyNot;
  SetText("View_103", "Error");
  const std::string name = OpenDebugLog(Dir(), "korvex", "MIUG3");
  ASSERT_FALSE(name.empty());
  {
    testing::FileSizeLimit full(100);
    // Each line takes at least 27 bytes, so twenty make 540 or more and run well past the limit of
    // 100.
    for (int i = 0; i < 20; ++i) WriteDebugLine("Rx: 0x55");
    // Failed writes do not close the log; the error is handed over by the close, and a second
    // close returns nothing.
    EXPECT_TRUE(DebugLogIsOpen());
    EXPECT_EQ(CloseDebugLog(), "Error: " + name + ": " + std::generic_category().message(EFBIG));
  }
  EXPECT_EQ(CloseDebugLog(), "");
  ClearLanguageTable();
}

TEST_F(LinkDebugLog, ACompleteLogClosesWithoutComplaint) {
  const std::string name = OpenDebugLog(Dir(), "korvex", "MIUG3");
  WriteDebugLine("Tx: 0x81");
  EXPECT_EQ(CloseDebugLog(), "");
}

TEST_F(LinkDebugLog, ReopeningStartsANewFile) {
  const std::string first = OpenDebugLog(Dir(), "a", "MIUG3");
  WriteDebugLine("Tx: 0x01");
  // Opened without closing the first log. The different prefixes keep the names apart, as the time
  // in them only resolves seconds.
  const std::string second = OpenDebugLog(Dir(), "b", "59M");
  WriteDebugLine("Tx: 0x02");
  CloseDebugLog();
  EXPECT_EQ(Messages(ReadFile(first)), std::vector<std::string>{"Tx: 0x01"});
  EXPECT_EQ(Lines(ReadFile(second)).at(0).substr(0, 4), "59M ");
}

// A two-byte request in mode 0 logs four Tx lines, then one Rx line per byte of the answer.
// Where the Tx lines come from depends on the model: the frame as built, or its echo.
struct TrafficCase {
  const char* name;
  TxLogPoint txLog;
  bool corruptEcho;
  std::vector<std::string> tx;
};

void PrintTo(const TrafficCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkDebugLogTraffic : public LinkDebugLog,
                            public ::testing::WithParamInterface<TrafficCase> {};

TEST_P(LinkDebugLogTraffic, OneLinePerByte) {
  const TrafficCase& c = GetParam();
  const std::string name = OpenDebugLog(Dir(), "korvex", "MIUG3");
  ASSERT_FALSE(name.empty());
  test::ScriptedPort port;
  if (c.corruptEcho) {
    // Only the second byte changes, 0x21 to 0x99, so the log reveals whether a Tx line came from
    // the frame or from its echo.
    port.echo = [](const Bytes& b) {
      Bytes back = b;
      back[1] = 0x99;
      return back;
    };
  }
  const Bytes answer = test::WithChecksum({0x83, 0xF1, 0x10, 0x61, 0x30, 0x0A});
  // Set before the send, because the write itself triggers the answer.
  port.onWrite = [&](const Bytes&) { port.ArriveNow(answer); };
  const uint8_t request[] = {0x21, 0x30};
  // The send is expected to succeed with the altered echo as well.
  ASSERT_EQ(SendFrame(port, 0, request, 2, TesterAddress, {c.txLog, 0}), 1);
  std::array<uint8_t, 128> response{};
  ASSERT_EQ(ReceiveFrame(port, response, 0x21, TesterAddress, 100), 2);
  CloseDebugLog();

  std::vector<std::string> expected = c.tx;
  // The loop covers the whole frame, so header and checksum bytes need their Rx lines too.
  for (uint8_t b : answer) expected.push_back("Rx: " + HexByte(b));
  EXPECT_EQ(Messages(ReadFile(name)), expected);
}

// The last Tx byte is the checksum of the built frame: 0x02 + 0x21 + 0x30 = 0x53. It stays 0x53
// beside the altered 0x99, since the echo hook leaves it alone.
INSTANTIATE_TEST_SUITE_P(
    Link, LinkDebugLogTraffic,
    ::testing::Values(TrafficCase{"BeforeWrite",
                                  TxLogPoint::BeforeWrite,
                                  false,
                                  {"Tx: 0x02", "Tx: 0x21", "Tx: 0x30", "Tx: 0x53"}},
                      TrafficCase{"BeforeWriteIgnoresTheEcho",
                                  TxLogPoint::BeforeWrite,
                                  true,
                                  {"Tx: 0x02", "Tx: 0x21", "Tx: 0x30", "Tx: 0x53"}},
                      TrafficCase{"AfterEchoShowsTheEcho",
                                  TxLogPoint::AfterEcho,
                                  true,
                                  {"Tx: 0x02", "Tx: 0x99", "Tx: 0x30", "Tx: 0x53"}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace korvex
