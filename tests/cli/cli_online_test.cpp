// korvex-cli connected to the built-in "Simulator": every command's output, the prompt, the
// connection failures and Ctrl-C.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../base/temp_folder.h"
#include "../sim/stretched_pulse.h"
#include "base/ini_file.h"
#include "base/settings.h"
#include "cli_process.h"

namespace korvex {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using testing::EnglishText;
using testing::Fields;
using ::testing::HasSubstr;
using testing::Lines;
using ::testing::Not;
using testing::Process;
using testing::ProcessResult;
using testing::RunCli;
using ::testing::StartsWith;
using testing::TempFolder;

// One row of the model table that drives every CliOnlineTest. The fields choose the branch a test
// takes where models differ: message or list after clearing, which prompt, which status request.
// The defaults at the end let a row state only its differences: "15M PF3C" changes the prompt
// alone, "P7 PF09" all three.
struct OnlineModel {
  const char* key;
  const char* ecuName;  // first line of the identification
  bool kwp;             // KWP2000: StopCommunication frame, faults cleared without a message
  bool driverExpected;  // false only for a model whose driver is not written yet
  // The prompt before the wake-up: Thread_2 waits for Enter, Thread_1 (the sync wake-up of
  // 16M and 15M) only tells the user while the link waits for the ECU.
  const char* promptKey = "Thread_2";
  bool clears = true;     // the model clears its fault memory
  size_t identLines = 2;  // at least this many lines of identification
};

void PrintTo(const OnlineModel& m, std::ostream* os) {
  *os << m.key;
}

// The id stays text because it is both compared with printed fields and handed back to korvex-cli
// as an argument.
struct MeasurementName {
  std::string id;
  std::string name;
};

// The CSV value log: header and rows, each field unquoted.
std::vector<std::vector<std::string>> CsvRows(const std::string& bytes) {
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    // A last line without its CRLF is not counted. Tests that poll the file during a ride
    // therefore see completed rows only, and a row cut in half has to be detected by other means.
    if (end == std::string::npos) break;
    std::vector<std::string> fields;
    const std::string line = bytes.substr(start, end - start);
    // i stands on an opening quote. In "5","1200","" the first closing quote is at 2, so the field
    // is 5 and i moves to 4, the next opening quote; the empty field at 11 closes at 12 and i
    // becomes 14, past the end. This needs every field quoted and no quote inside a field.
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t close = line.find('"', i + 1);
      fields.push_back(line.substr(i + 1, close - i - 1));
      i = close + 2;
    }
    rows.push_back(fields);
    start = end + 2;
  }
  return rows;
}

// Every byte of the debug log, sent or received, in order.
std::vector<int> LoggedBytes(const std::string& log) {
  std::vector<int> bytes;
  // The pattern leaves out the first letter of "Tx: 0x" so that it matches both directions. It is
  // five characters long, so the two hex digits start at at + 5: "x: 0x81" gives 129.
  for (std::size_t at = log.find("x: 0x"); at != std::string::npos;
       at = log.find("x: 0x", at + 1)) {
    bytes.push_back(std::stoi(log.substr(at + 5, 2), nullptr, 16));
  }
  return bytes;
}

// The bytes the tester sent, in order.
std::vector<int> SentByteValues(const std::string& log) {
  std::vector<int> bytes;
  // With the T in the pattern received bytes do not match, and the digits start one place later,
  // at at + 6.
  for (std::size_t at = log.find("Tx: 0x"); at != std::string::npos;
       at = log.find("Tx: 0x", at + 1)) {
    bytes.push_back(std::stoi(log.substr(at + 6, 2), nullptr, 16));
  }
  return bytes;
}

// Runs each test once per model against the simulator, in a folder of its own. SetUp fills
// offered_ with the ids and names the model offers, and the tests take their arguments and
// expected names from there.
class CliOnlineTest : public ::testing::TestWithParam<OnlineModel> {
 protected:
  void SetUp() override {
    // This command needs no ECU, so it tells whether the model has a driver and what it offers. As
    // the first run it also creates the settings file with its defaults, before the tolerance is
    // written into it.
    const ProcessResult probe = RunCli(With({"measurements"}));
    if (!GetParam().driverExpected && probe.status == 2 &&
        probe.err.find("no driver") != std::string::npos) {
      GTEST_SKIP() << "no driver for " << GetParam().key << " yet";
    }
    ASSERT_EQ(probe.status, 0) << probe.err;
    for (const std::string& line : Lines(probe.out)) {
      const std::vector<std::string> f = Fields(line);
      // A failed ASSERT in SetUp keeps GoogleTest from running the test body, so no test works
      // with a half-filled offered_.
      ASSERT_EQ(f.size(), 2u) << line;
      offered_.push_back({f[0], f[1]});
    }
    // The tests ask for up to three ids and index offered_[0] to offered_[2] without checking
    // again.
    ASSERT_GE(offered_.size(), 3u);
    // The program's link thread gets the priority this process would get.
    if (!test::RealTimeGranted()) {
      // Without real-time priority the link thread can be held up and its wake-up pulse stretched.
      // The virtual ECU is then told to accept a wider range, since otherwise a busy machine would
      // look like a failed connection.
      ASSERT_TRUE(WriteSettingsKey(settings_, "SimulatorTolerance",
                                   std::to_string(test::kStretchedPulseToleranceMs)));
      test::NoteUncheckedTiming("the virtual ECU's fast-init pulse length (25 +- 8 ms)");
    }
  }

  // Settings file of the test, English, the model, the simulator.
  std::vector<std::string> With(std::vector<std::string> args, bool yes = true) const {
    // The options come before the command and its arguments. Tests of the prompt pass yes = false,
    // because --yes answers it for the user.
    std::vector<std::string> all = {"--settings", settings_,      "--language", "English",
                                    "--model",    GetParam().key, "--port",     "Simulator"};
    if (yes) all.push_back("--yes");
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }

  bool SyncWakeUp() const { return std::string(GetParam().promptKey) == "Thread_1"; }

  // Gives fewer than n ids when the model offers fewer; the result then goes straight into the
  // command line.
  std::vector<std::string> FirstIds(std::size_t n) const {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < n && i < offered_.size(); ++i) ids.push_back(offered_[i].id);
    return ids;
  }

  // Returns the first .log file that the directory iterator meets, in no defined order, so each
  // run whose log matters gets a folder of its own. Before the log exists the result is empty,
  // which lets a test poll while the program starts.
  std::string LogOf(const std::string& folder) const {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".log") {
        return ReadFileBytes(entry.path().string()).value_or("");
      }
    }
    return "";
  }

  // Bytes sent in the debug log of `folder` so far.
  std::size_t SentBytes(const std::string& folder) const {
    // The log is read anew on each call, so the count grows while korvex-cli is still running;
    // without a log it is 0.
    const std::string log = LogOf(folder);
    std::size_t n = 0;
    for (std::size_t at = log.find("Tx: 0x"); at != std::string::npos;
         at = log.find("Tx: 0x", at + 1)) {
      ++n;
    }
    return n;
  }

  // Bytes a whole identify run sends: wake-up, identification and goodbye.
  std::size_t SentByIdentify() {
    // The log goes to a separate folder so that it cannot be mixed up with that of the run under
    // test.
    const std::string logs = folder_.Folder() + "identify-logs";
    std::filesystem::create_directory(logs);
    const ProcessResult r = RunCli(With({"--debug-log", logs, "identify"}));
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(r.status, 0) << r.err;
    return SentBytes(logs);
  }

  TempFolder folder_;
  std::string settings_ = folder_.File("korvex.ini");
  std::vector<MeasurementName> offered_;
};

TEST_P(CliOnlineTest, IdentifyPrintsTheEcuInformationAndTellsTheUserOnStandardError) {
  const ProcessResult r = RunCli(With({"identify"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  // Also guards lines[0] below: each model's minimum is at least one line.
  ASSERT_GE(lines.size(), GetParam().identLines);
  EXPECT_EQ(lines[0], GetParam().ecuName);
  // The message belongs to the user and not to the result, so it must be on standard error and
  // must not appear among the data on standard output.
  EXPECT_THAT(r.out, Not(HasSubstr(EnglishText("View_56"))));
  EXPECT_THAT(r.err, AllOf(HasSubstr(EnglishText("View_56"))));
}

TEST_P(CliOnlineTest, ReadPrintsOneLinePerIdAndCycleInOrder) {
  std::vector<std::string> args = {"read"};
  const std::vector<std::string> ids = FirstIds(3);
  args.insert(args.end(), ids.begin(), ids.end());
  args.insert(args.end(), {"--cycles", "3"});
  const ProcessResult r = RunCli(With(args));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  // Three ids in three cycles give nine lines, including those whose value could not be read.
  ASSERT_EQ(lines.size(), 9u) << r.out;
  int values = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> f = Fields(lines[i]);
    ASSERT_EQ(f.size(), 6u) << lines[i];
    EXPECT_EQ(f[0], std::to_string(i / 3 + 1));
    EXPECT_EQ(f[1], offered_[i % 3].id);
    EXPECT_EQ(f[2], offered_[i % 3].name);
    EXPECT_FALSE(f[3].empty());
    EXPECT_NO_THROW(std::stol(f[5])) << lines[i];
    // "----" in the value field means that the read gave no result. Up to three of the nine may do
    // so, since not every model has to answer each id.
    if (f[3] != "----") ++values;
  }
  EXPECT_GE(values, 6) << r.out;
}

TEST_P(CliOnlineTest, StatusPrintsItsLinesOrRefusesAModelWithoutStatus) {
  const ProcessResult r = RunCli(With({"status"}));
  // A model without a status request is a valid outcome, but only with the usage status and the
  // message that says so.
  if (r.status == 2) {
    EXPECT_THAT(r.err, HasSubstr("offers no status"));
    return;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_FALSE(line.empty());
  if (GetParam().kwp) {
    EXPECT_THAT(lines[0], ::testing::AnyOf(StartsWith(EnglishText("Status_11")),
                                           StartsWith(EnglishText("Status_12"))));
  }
}

TEST_P(CliOnlineTest, FaultsPrintsTheNewListThenTheStoredList) {
  const ProcessResult r = RunCli(With({"faults"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  // Becomes true at the first stored line and stays so; any "new" line after that breaks the order
  // of the two lists.
  bool stored = false;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = Fields(line);
    ASSERT_EQ(f.size(), 2u) << line;
    ASSERT_TRUE(f[0] == "new" || f[0] == "stored") << line;
    if (f[0] == "stored") stored = true;
    EXPECT_FALSE(stored && f[0] == "new") << "a new fault after the stored ones: " << r.out;
    EXPECT_FALSE(f[1].empty());
  }
  // The new list must print a line even if it holds no fault, so that the output does not start
  // with the stored list.
  EXPECT_EQ(Fields(lines[0])[0], "new");
}

TEST_P(CliOnlineTest, ClearFaultsClearsTheMemory) {
  const ProcessResult r = RunCli(With({"clear-faults"}));
  // The refusal has to name the model key, which tells the user that the model is the reason and
  // not the connection.
  if (!GetParam().clears) {
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr("'" + std::string(GetParam().key) + "' offers no fault clearing"));
    return;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  if (GetParam().kwp) {
    // The whole output is compared, so one line for each list is all that may be left, and a fault
    // that survived the clearing makes the test fail.
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"new\t" + EnglishText("Fault_1"),
                                                      "stored\t" + EnglishText("Fault_2")}));
  } else {
    // The driver tells the outcome and ends the link itself.
    EXPECT_THAT(r.err,
                AllOf(HasSubstr(EnglishText("FaultMsg_1")), HasSubstr(EnglishText("FaultMsg_2")),
                      HasSubstr(EnglishText("View_56"))));
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST_P(CliOnlineTest, MonitorWritesTheCsvValueLog) {
  const std::string csv = folder_.File("ride.csv");
  std::vector<std::string> args = {"monitor"};
  const std::vector<std::string> ids = FirstIds(3);
  args.insert(args.end(), ids.begin(), ids.end());
  args.insert(args.end(), {"--csv", csv, "--cycles", "3"});
  const ProcessResult r = RunCli(With(args));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.empty());

  const std::string bytes = ReadFileBytes(csv).value_or("");
  ASSERT_FALSE(bytes.empty());
  // The file must start with the quote of its first field: a byte-order mark in front would shift
  // it.
  EXPECT_EQ(bytes.compare(0, 1, "\""), 0) << "no byte-order mark";
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  const auto rows = CsvRows(bytes);
  // The header and one row for each of the three cycles.
  ASSERT_EQ(rows.size(), 4u) << bytes;
  // The log has a fixed width of nine columns, the time and eight value slots. With three ids the
  // last five slots keep an empty heading.
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{EnglishText("CSV_1"), offered_[0].name, offered_[1].name,
                                      offered_[2].name, "", "", "", "", ""}));
  // Starts below zero so that a first row at 0 ms passes; after that each time must be greater
  // than the one before.
  long previous = -1;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 9u) << bytes;
    const long ms = std::stol(rows[i][0]);
    EXPECT_GT(ms, previous);
    previous = ms;
    // Slot 0 is the time and slots 1 to 3 hold the three ids, so 4 to 8 must be empty.
    for (int slot = 4; slot < 9; ++slot) EXPECT_EQ(rows[i][slot], "");
  }
  // Nothing but the log itself is left in the folder.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.Folder())) {
    ++files;
  }
  EXPECT_EQ(files, 2) << "the settings file and the CSV file";
}

// The CSV holds no status, so monitor asks for none: the status command's request shows the
// search would find it.
TEST_P(CliOnlineTest, MonitorAsksForNoStatus) {
  // The status request differs by protocol: two bytes for the KWP models, one for the others.
  const std::vector<int> statusRequest =
      GetParam().kwp ? std::vector<int>{0x21, 0xA6} : std::vector<int>{0x13};
  // Looks for the request as an unbroken run within the sent bytes alone, so the ECU's answers
  // cannot produce a match.
  const auto asked = [&](const std::string& logs) {
    const std::vector<int> sent = SentByteValues(LogOf(logs));
    return std::search(sent.begin(), sent.end(), statusRequest.begin(), statusRequest.end()) !=
           sent.end();
  };
  const std::string statusLogs = folder_.Folder() + "status-logs";
  std::filesystem::create_directory(statusLogs);
  const ProcessResult status = RunCli(With({"--debug-log", statusLogs, "status"}));
  // Status 2 is a model without a status command. It sends no request that could confirm the
  // search, so just the check of monitor below is left.
  if (status.status != 2) {
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_TRUE(asked(statusLogs));
  }
  const std::string logs = folder_.Folder() + "monitor-logs";
  std::filesystem::create_directory(logs);
  const std::string csv = folder_.File("ride.csv");
  const ProcessResult r =
      RunCli(With({"--debug-log", logs, "monitor", offered_[0].id, "--csv", csv, "--cycles", "3"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // The header and three rows prove that the ride took place. Without them, a monitor that never
  // connected would also have asked for no status.
  EXPECT_EQ(CsvRows(ReadFileBytes(csv).value_or("")).size(), 4u);
  EXPECT_FALSE(asked(logs)) << LogOf(logs);
}

// A fraction of a second is a valid length. Two rows, the header and one cycle, are the least that
// may be in the file however slow the link is.
TEST_P(CliOnlineTest, MonitorBySecondsLogsAtLeastOneCycle) {
  const std::string csv = folder_.File("short.csv");
  const ProcessResult r =
      RunCli(With({"monitor", offered_[0].id, "--csv", csv, "--seconds", "0.5"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GE(CsvRows(ReadFileBytes(csv).value_or("")).size(), 2u);
}

TEST_P(CliOnlineTest, CtrlCDuringMonitorDisconnectsAndLeavesACompleteCsvFile) {
  const std::string csv = folder_.File("ride.csv");
  // Measured before the ride, as the baseline that shows when monitor has got past its own wake-up
  // and identification.
  const std::size_t identification = SentByIdentify();
  const std::string logs = folder_.Folder() + "logs";
  std::filesystem::create_directory(logs);
  // Ten minutes are far longer than the test waits, so the run can end in time only through the
  // signal.
  Process cli(testing::CliPath(), With({"--debug-log", logs, "monitor", offered_[0].id,
                                        offered_[1].id, "--csv", csv, "--seconds", "600"}));
  ASSERT_TRUE(cli.WaitForErr(EnglishText(GetParam().promptKey), 20000)) << cli.err();
  // A few cycles: well more sent than by a whole identify run.
  ASSERT_TRUE(
      cli.WaitFor([&](const Process&) { return SentBytes(logs) >= identification + 40; }, 30000))
      << cli.err();
  // Rules out that the program had already ended by itself, in which case the signal would test
  // nothing.
  ASSERT_TRUE(cli.Running()) << cli.err();
  cli.Signal(SIGINT);
  const ProcessResult r = cli.Finish(20000);
  // 128 + SIGINT (2), the status a shell reports for a program ended by Ctrl-C.
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_THAT(r.err, HasSubstr(EnglishText("View_56")));

  const std::string bytes = ReadFileBytes(csv).value_or("");
  const auto rows = CsvRows(bytes);
  ASSERT_GE(rows.size(), 2u) << bytes;
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  // A row broken off by the signal would have fewer than the nine columns.
  for (const auto& row : rows) EXPECT_EQ(row.size(), 9u);
  if (GetParam().kwp) {
    // StopCommunication went out and the ECU confirmed it (0xC2) before the log was closed.
    const std::vector<int> logged = LoggedBytes(LogOf(logs));
    // The last byte is the checksum, the sum of the others modulo 256: 0x81 + 0x10 + 0xF1 + 0x82 =
    // 0x204, which leaves 0x04. In KWP2000 a positive answer is the service byte plus 0x40, so
    // 0x82 is confirmed by 0xC2.
    const std::vector<int> stop = {0x81, 0x10, 0xF1, 0x82, 0x04};
    const auto at = std::search(logged.begin(), logged.end(), stop.begin(), stop.end());
    ASSERT_NE(at, logged.end()) << "no StopCommunication in the debug log";
    // Starts after the five bytes of the request, so that only what was logged later counts. The
    // ASSERT above is needed first: at + 5 would lie beyond the end if the frame were missing.
    EXPECT_NE(std::find(at + 5, logged.end(), 0xC2), logged.end());
  }
}

TEST_P(CliOnlineTest, CtrlCDuringReadPrintsNoReadThatItCutShort) {
  std::vector<std::string> args = {"read"};
  const std::vector<std::string> ids = FirstIds(3);
  args.insert(args.end(), ids.begin(), ids.end());
  // So many cycles that the run cannot finish before the signal.
  args.insert(args.end(), {"--cycles", "100000"});
  Process cli(testing::CliPath(), With(args));
  // Six lines are two full cycles of three ids, so the session is reading steadily before the
  // moment for the signal is chosen.
  ASSERT_TRUE(cli.WaitFor([](const Process& p) { return Lines(p.out()).size() >= 6; }, 20000))
      << cli.err();
  // Mid-cycle: the signal lands as the next read has begun, while its request is on its way.
  const std::size_t printed = Lines(cli.out()).size();
  ASSERT_TRUE(cli.WaitFor([&](const Process& p) { return Lines(p.out()).size() > printed; }, 20000))
      << cli.err();
  cli.Signal(SIGINT);
  const ProcessResult r = cli.Finish(20000);
  EXPECT_EQ(r.status, 130) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  // Every line must still have its six fields: the interrupt may drop a result but must not print
  // part of one.
  for (const std::string& line : lines) {
    const std::vector<std::string> f = Fields(line);
    ASSERT_EQ(f.size(), 6u) << line;
    // The simulated KWP ECUs answer every one of these ids: "----" can only be a read that the
    // interrupt broke off, and that is no result.
    if (GetParam().kwp) {
      EXPECT_NE(f[3], "----") << line;
    }
  }
}

TEST_P(CliOnlineTest, ReportSavesTheReportText) {
  const std::string file = folder_.File("report.txt");
  const ProcessResult r = RunCli(With({"report", file}), "", 120000);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr(EnglishText("Report_61")));
  const std::string text = ReadFileBytes(file).value_or("");
  // Comes before the substr calls below, which need a text of some length.
  ASSERT_GE(text.size(), 70u);
  EXPECT_EQ(text.substr(0, 2), "\r\n");
  // The report opens with an empty line, so the heading runs from offset 2 to the next CRLF;
  // taking 2 off that position gives its length.
  const std::string head = text.substr(2, text.find("\r\n", 2) - 2);
  // "Korvex V0.52" has 12 characters and 52 spaces fill it up to 64, the column where the date
  // starts. The date, such as 2000.01.01 10:00, adds the other 16.
  EXPECT_EQ(head.substr(0, 64), std::string("Korvex V0.52").append(52, ' '));
  EXPECT_EQ(head.size(), 64u + 16u) << head;  // "%yyyy.%mm.%dd %hh:%ii"

  std::vector<std::string> lines;
  // Cuts the text at each CRLF; whatever follows the last one is not taken as a line.
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // The key is padded to 32 columns and the ECU's name follows directly: "MIUG3" gets 27 spaces. A
  // key longer than 32 characters would make the count wrap around.
  EXPECT_THAT(lines, Contains(StartsWith(std::string(GetParam().key)
                                             .append(32 - std::string(GetParam().key).size(), ' ')
                                             .append(GetParam().ecuName))));
  EXPECT_THAT(lines, Contains(StartsWith(EnglishText("Menu_21"))));
  EXPECT_THAT(lines, Contains(StartsWith(EnglishText("Menu_22"))));
  for (const MeasurementName& m : offered_) {
    // Names are cut to 30 characters and aligned to the right, so "RPM" gets 27 spaces in front.
    // The cut also keeps 30 - name.size() from going below zero in unsigned arithmetic.
    std::string name = m.name.substr(0, 30);
    EXPECT_THAT(lines, Contains(StartsWith(std::string(30 - name.size(), ' ') + name + ": ")))
        << m.name;
  }
}

TEST_P(CliOnlineTest, ThePromptWaitsForEnterWithoutYes) {
  Process cli(testing::CliPath(), With({"identify"}, false), "", true);
  ASSERT_TRUE(cli.WaitForErr(EnglishText(GetParam().promptKey), 20000)) << cli.err();
  if (std::string(GetParam().promptKey) != "Thread_2") {
    // The sync wake-up waits for the ECU, not for the user.
    const ProcessResult r = cli.Finish(20000);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith(GetParam().ecuName));
    return;
  }
  // Gives a program that does not wait for Enter the time to go on, so that the two checks below
  // would notice it.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(cli.Running());
  EXPECT_TRUE(cli.out().empty()) << "nothing is identified before the user pressed Enter";
  cli.Write("\n");
  // After Enter the run has to go through to the identification with nothing more typed.
  const ProcessResult r = cli.Finish(20000);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith(GetParam().ecuName));
}

// The prompt text still appears with --yes, as information; what must be gone is the Thread_3 text
// that asks for the confirmation.
TEST_P(CliOnlineTest, WithYesNobodyIsAskedToConfirm) {
  const ProcessResult r = RunCli(With({"identify"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr(EnglishText(GetParam().promptKey)));
  EXPECT_THAT(r.err, Not(HasSubstr(EnglishText("Thread_3"))));
}

// Nobody presses Enter, so the program has to react to the signal while it waits, either for the
// user or, with the Thread_1 models, for the ECU. Empty output shows that no identification was
// printed.
TEST_P(CliOnlineTest, CtrlCAtThePromptEndsWithoutWakingTheEcu) {
  Process cli(testing::CliPath(), With({"identify"}, false), "", true);
  ASSERT_TRUE(cli.WaitForErr(EnglishText(GetParam().promptKey), 20000)) << cli.err();
  cli.Signal(SIGINT);
  const ProcessResult r = cli.Finish(20000);
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_TRUE(r.out.empty());
}

TEST_P(CliOnlineTest, AClosedOutputEndsReadCleanly) {
  Process cli(testing::CliPath(), With({"read", offered_[0].id, "--cycles", "100000"}));
  ASSERT_TRUE(cli.WaitFor([](const Process& p) { return !p.out().empty(); }, 20000)) << cli.err();
  // The reader goes away in mid-run, as with "| head". The next write fails, and the program must
  // still disconnect and say so instead of being killed on the spot.
  cli.CloseOutput();
  const ProcessResult r = cli.Finish(20000);
  // 128 + SIGPIPE (13), the status a shell gives for a program that wrote into a closed pipe.
  EXPECT_EQ(r.status, 141) << r.err;
  EXPECT_THAT(r.err, HasSubstr(EnglishText("View_56")));
}

// Each row runs through every test above. The ECU name is compared in full with the first line of
// the identification, so the trailing space in "IAW MIUG3 " counts.
INSTANTIATE_TEST_SUITE_P(
    Models, CliOnlineTest,
    ::testing::Values(OnlineModel{"MIUG3", "IAW MIUG3 ", true, true},
                      OnlineModel{"59M PF3C", "IAW 59M PF3C", true, true},
                      OnlineModel{"5AM PF1C", "IAW 5AM PF1C", true, true},
                      OnlineModel{"5SM", "IAW 5SM ", true, true},
                      OnlineModel{"5DM", "IAW 5DM ", true, true},
                      OnlineModel{"7SM", "IAW 7SM ", true, true},
                      OnlineModel{"15M PF3C", "IAW 15M PF3C", false, true, "Thread_1"},
                      OnlineModel{"15P PF1C", "IAW 15P PF1C", false, true},
                      OnlineModel{"15RC PF3C", "IAW 15RC PF3C", false, true},
                      OnlineModel{"P7 PF09", "IAW P7 PF09", false, true, "Thread_2", false, 1},
                      OnlineModel{"P8 PF10", "IAW P8 PF10", false, true, "Thread_2", false},
                      OnlineModel{"16M PF09", "IAW 16M PF09", false, true, "Thread_1"}),
    [](const ::testing::TestParamInfo<OnlineModel>& m) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so "59M PF3C"
      // becomes 59M_PF3C.
      std::string name = m.param.key;
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

// The files a command writes, when the disk or the folder does not play along (MIUG3 on the
// simulator).
class CliFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings file first, so that a limit on file sizes meets only the command's files.
    ASSERT_EQ(RunCli({"--settings", settings_, "models"}).status, 0);
  }
  // The same order of options as in CliOnlineTest, with the model fixed: these tests are about
  // files and not about differences between models.
  std::vector<std::string> With(std::vector<std::string> args) const {
    std::vector<std::string> all = {"--settings", settings_, "--language", "English", "--model",
                                    "MIUG3",      "--port",  "Simulator",  "--yes"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  // Checks the raw ending as well as the rows, because CsvRows silently leaves out a last line
  // without CRLF and would hide a row that was cut off.
  static void ExpectWholeRows(const std::string& bytes) {
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << bytes;
    for (const auto& row : CsvRows(bytes)) EXPECT_EQ(row.size(), 9u) << bytes;
  }

  TempFolder folder_;
  std::string settings_ = folder_.File("korvex.ini");
};

TEST_F(CliFilesTest, AFullDiskDuringMonitorIsAFailureNotACompleteLog) {
  const std::string csv = folder_.File("ride.csv");
  // An earlier log of at least 2000 bytes lies under the same name, far more than the limit
  // allows, so the run has to cope with old contents as well as with the lack of room.
  std::string earlier = "\"Time in ms\",\"RPM\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n";
  while (earlier.size() < 2000) earlier += "\"5\",\"1200\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n";
  folder_.Write("ride.csv", earlier);
  // Room for the header and about two rows of the five.
  testing::ChildSetup fullDisk;
  // With widths like those of the earlier log the header takes 41 bytes and a row 33: two rows end
  // at 107 and the third would need 140. The limit thus falls inside a row, which is the case that
  // could leave half a line.
  fullDisk.fileSizeLimit = 120;
  const ProcessResult r =
      RunCli(With({"monitor", "1", "--csv", csv, "--cycles", "5"}), "", 60000, fullDisk);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_THAT(r.err, HasSubstr(EnglishText("View_103") + ": "));
  // The closing summary would tell the user that the log is complete, so it must not appear after
  // a failed write.
  EXPECT_THAT(r.err, Not(HasSubstr("cycles:")));
  ExpectWholeRows(ReadFileBytes(csv).value_or(""));
}

TEST_F(CliFilesTest, AMonitorKilledMidRideLeavesTheRowsItLogged) {
  const std::string csv = folder_.File("ride.csv");
  Process cli(testing::CliPath(), With({"monitor", "1", "5", "--csv", csv, "--seconds", "600"}));
  // The rows are in the file while the ride goes on, not only at its end.
  ASSERT_TRUE(cli.WaitFor(
      [&](const Process&) { return CsvRows(ReadFileBytes(csv).value_or("")).size() >= 4; }, 30000))
      << cli.err();
  // SIGKILL cannot be caught, so the program gets no chance to flush or to tidy up. What is in the
  // file now was written during the ride.
  cli.Signal(SIGKILL);
  // 128 + 9 = 137, which confirms that the signal ended the run and not an error before it.
  EXPECT_EQ(cli.Finish(20000).status, 128 + SIGKILL);
  const std::string bytes = ReadFileBytes(csv).value_or("");
  ExpectWholeRows(bytes);
  EXPECT_GE(CsvRows(bytes).size(), 4u);
}

// A folder that exists but takes no new file: a read-only one for an ordinary user, /sys for
// root (which may write into a read-only folder).
std::string FolderTakingNoFile(const TempFolder& folder) {
  // Tries the folder out by creating a file instead of looking at its permission bits, since these
  // do not stop root.
  const std::filesystem::path ro = folder.File("read-only");
  std::filesystem::create_directory(ro);
  std::filesystem::permissions(
      ro, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  for (const std::filesystem::path& candidate : {ro, std::filesystem::path("/sys")}) {
    const std::filesystem::path probe = candidate / "korvex-probe.csv";
    // A path that is no folder is passed over without a probe. If the probe file can be created,
    // the candidate is of no use and the file is removed again; the error code keeps remove from
    // throwing when there is nothing to remove.
    if (!std::filesystem::is_directory(candidate) || std::ofstream(probe)) {
      std::error_code ec;
      std::filesystem::remove(probe, ec);
      continue;
    }
    return candidate.string();
  }
  // An empty result tells the caller to skip the test, because no candidate refuses a new file.
  return "";
}

TEST_F(CliFilesTest, ACsvFolderThatTakesNoFileFailsBeforeThePrompt) {
  const std::string folder = FolderTakingNoFile(folder_);
  if (folder.empty()) GTEST_SKIP() << "every folder here takes new files";
  const ProcessResult r =
      RunCli(With({"monitor", "1", "--csv", folder + "/ride.csv", "--cycles", "1"}));
  // Status 2 puts this among the usage errors, found before any connection. The user must not be
  // asked to switch on the ignition or press Enter for a log that cannot be written.
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_THAT(r.err, HasSubstr("cannot be written"));
  EXPECT_THAT(r.err, Not(HasSubstr(EnglishText("Thread_2"))));
}

TEST_F(CliFilesTest, TheProbeLeavesAnEarlierFileAsItWasAndNoNewOneBehind) {
  const std::string earlier = folder_.Write("earlier.csv", "kept as it was\r\n");
  // No ECU: the command fails after the check, which must have changed nothing.
  const ProcessResult r =
      RunCli({"--settings", settings_, "--model", "MIUG3", "--port", folder_.File("no-such-tty"),
              "--yes", "monitor", "1", "--csv", earlier, "--cycles", "1"});
  // Status 1 is the failed connection. An unwritable file would have given 2, so the check of the
  // file had passed by then.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(ReadFileBytes(earlier), "kept as it was\r\n");
  const ProcessResult fresh =
      RunCli({"--settings", settings_, "--model", "MIUG3", "--port", folder_.File("no-such-tty"),
              "--yes", "report", folder_.File("new.txt")});
  EXPECT_EQ(fresh.status, 1) << fresh.err;
  // The check may have to create the file to find out whether it can be written; after the failed
  // run it must be gone again.
  EXPECT_FALSE(std::filesystem::exists(folder_.File("new.txt")));
}

TEST_F(CliFilesTest, ADebugLogThatRunsOutOfRoomIsToldAndFailsTheRun) {
  const std::string logs = folder_.Folder() + "logs";
  std::filesystem::create_directory(logs);
  testing::ChildSetup fullDisk;
  // Too small for the log of a whole identify run. The settings file is not affected, because
  // SetUp has already had it written.
  fullDisk.fileSizeLimit = 300;
  const ProcessResult r = RunCli(With({"--debug-log", logs, "identify"}), "", 60000, fullDisk);
  // The identification is printed in full and yet the run fails, since the user asked for a log
  // and did not get all of it.
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_THAT(r.out, StartsWith("IAW MIUG3 ")) << "the session itself went on";
  EXPECT_THAT(r.err, HasSubstr(EnglishText("View_103") + ": " + logs));
}

// Failures before the ECU is online: exit status 1 and the reason.
// --fast: the fast link where the ECU agrees to the timing, which the debug log names.
TEST(CliFastLinkTest, TheDebugLogNamesTheTimingInForce) {
  // The first two rows show the same model with and without --fast. The third shows that --fast is
  // only a wish: with a model that does not negotiate the timing, the standard link stays in
  // force.
  const struct {
    const char* model;
    bool fast;
    const char* line;
  } cases[] = {
      {"5AM PF1C", true, "Link: fast, P3min 0 ms agreed, 5 ms after each answer"},
      {"5AM PF1C", false, "Link: standard, 55 ms after each answer"},
      {"MIUG3", true, "Link: standard, 55 ms after each answer"},  // asks for no timing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + (c.fast ? " --fast" : ""));
    // A new folder for each case, so that its logs folder holds just the log of this run and the
    // loop below cannot pick up an earlier one.
    const TempFolder folder;
    const std::string settings = folder.File("korvex.ini");
    ASSERT_EQ(RunCli({"--settings", settings, "models"}).status, 0);
    if (!test::RealTimeGranted()) {
      ASSERT_TRUE(WriteSettingsKey(settings, "SimulatorTolerance",
                                   std::to_string(test::kStretchedPulseToleranceMs)));
    }
    const std::string logs = folder.Folder() + "logs";
    std::filesystem::create_directory(logs);
    const std::string csv = folder.File("ride.csv");
    std::vector<std::string> args = {"--settings", settings,      "--language", "English",
                                     "--model",    c.model,       "--port",     "Simulator",
                                     "--yes",      "--debug-log", logs};
    if (c.fast) args.push_back("--fast");
    args.insert(args.end(), {"monitor", "1", "3", "--csv", csv, "--cycles", "5"});
    const ProcessResult r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The header and five cycles: the changed timing must not cost any rows.
    EXPECT_EQ(CsvRows(ReadFileBytes(csv).value_or("")).size(), 6u);
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
      log = ReadFileBytes(entry.path().string()).value_or("");
    }
    EXPECT_THAT(log, HasSubstr(c.line));
  }
}

// Keeps all arguments valid except the port, so that the connection is the one thing that can
// fail.
class CliConnectFailureTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  // --yes matters here: without it the run would wait for Enter and never reach the failure.
  std::vector<std::string> Args(const std::string& port) const {
    return {"--settings", folder_.File("korvex.ini"),
            "--language", "English",
            "--model",    "MIUG3",
            "--port",     port,
            "--yes",      "identify"};
  }
};

TEST_F(CliConnectFailureTest, APortThatCannotBeOpened) {
  const ProcessResult r = RunCli(Args(folder_.File("no-such-tty")));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("could not be opened"));
  // The reason first, then what the Disconnect says.
  EXPECT_LT(r.err.find("could not be opened"), r.err.find(EnglishText("View_56"))) << r.err;
  EXPECT_TRUE(r.out.empty());
}

TEST_F(CliConnectFailureTest, AnEcuThatDoesNotWakeUp) {
  // A pseudo-terminal with nobody on the far end.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  // Each step is checked with ASSERT because the next one needs it: the slave side can be opened
  // only after grantpt and unlockpt.
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // ptsname returns a pointer to static storage, so the name is copied into a string at once.
  const std::string slave = ptsname(master);
  const ProcessResult r = RunCli(Args(slave));
  // The master stays open during the whole run. Closed earlier, the slave would report a hang-up,
  // and the test would no longer show an ECU that is merely silent.
  close(master);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("did not wake up"));
  EXPECT_TRUE(r.out.empty());
}

}  // namespace
}  // namespace korvex
