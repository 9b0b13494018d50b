// korvex-cli on a real serial port: korvex-ecusim serves the virtual ECU on a pseudo-terminal,
// so the POSIX serial code, the wake-up and the stop are those a KKL cable would see.

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../base/temp_folder.h"
#include "base/ini_file.h"
#include "cli_process.h"
#include "sim/legacy_peer.h"

namespace korvex {
namespace {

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

// Runs korvex-cli as a child process against a korvex-ecusim process and judges it by exit status,
// both output streams and the files it leaves. The simulator's first output line is the port path
// handed to the program, and SIGINT normally ends the simulator. The first suite takes a list of
// models through ordinary commands and cuts the simulator's growing output into one trace per
// session. The later tests, built only when KORVEX_ECUSIM is defined, make the ECU fail, refuse,
// fall silent or send odd bytes; most are table rows run by RunAgainst, with a check function for
// what is left behind.
struct PtyModel {
  const char* key;  // [Modells] key, also the simulator's --model
  // Compared with the whole first line of identify, so a trailing blank as in "IAW MIUG3 " counts.
  const char* ecuName;
  // True where the session must end with the stop request 81 10 F1 82 04. It also decides how the
  // monitor test learns that cycles are running: from the ECU's trace, or by sleeping.
  bool kwp;
  bool driverExpected;                 // false only for a model whose driver is not written yet
  const char* promptKey = "Thread_2";  // Thread_1: the sync wake-up, no Enter to wait for
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of PtyModel.
// Failures then show the model's key instead of raw bytes.
void PrintTo(const PtyModel& m, std::ostream* os) {
  *os << m.key;
}

class CliEcusimTest : public ::testing::TestWithParam<PtyModel> {
 protected:
  void SetUp() override {
#ifndef KORVEX_ECUSIM
    GTEST_SKIP() << "korvex-ecusim is not built";
#else
    // Runs before the simulator starts: port_ is still empty, so Args leaves --port out, and
    // listing the measurements needs no link.
    const ProcessResult probe = RunCli(Args({"measurements"}));
    // Skips only if the row admits a missing driver and the program reports just that. Any other
    // failure falls through to the assertion below, so a broken driver cannot pass as one not yet
    // written.
    if (!GetParam().driverExpected && probe.status == 2 &&
        probe.err.find("no driver") != std::string::npos) {
      GTEST_SKIP() << "no driver for " << GetParam().key << " yet";
    }
    ASSERT_EQ(probe.status, 0) << probe.err;
    // Measurement ids differ between models, so the tests take the first one the model offers: the
    // first field of the first line.
    firstId_ = Fields(Lines(probe.out).at(0)).at(0);
    ecu_ = std::make_unique<Process>(KORVEX_ECUSIM,
                                     std::vector<std::string>{"--model", GetParam().key});
    // Waits for the newline and not just for some output, because a path read too early could be
    // cut short.
    ASSERT_TRUE(ecu_->WaitFor(
        [](const Process& p) { return p.out().find('\n') != std::string::npos; }, 10000))
        << ecu_->err();
    port_ = ecu_->out().substr(0, ecu_->out().find('\n'));
    ASSERT_THAT(port_, StartsWith("/dev/"));
#endif
  }

  void TearDown() override {
    // gtest calls TearDown after a skip or a failure in SetUp too, when the simulator may not have
    // been started.
    if (ecu_) {
      ecu_->Signal(SIGINT);
      ecu_->Finish(10000);
    }
  }

  std::vector<std::string> Args(std::vector<std::string> rest) const {
    std::vector<std::string> all = {"--settings", folder_.File("korvex.ini"),
                                    "--language", "English",
                                    "--model",    GetParam().key,
                                    "--yes"};
    // The probe in SetUp runs before a port is known; every later call gets the simulator's path.
    if (!port_.empty()) all.insert(all.end(), {"--port", port_});
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  }

  // What the ECU saw of the session that just ended.
  std::string EcuTraceOfSession() {
    // Each call stands for one finished session, so it must follow every command that opened the
    // port, even where the trace is not wanted. If one call were left out, the next would be
    // content with the closing of an earlier session and could return a trace that is not
    // complete.
    const int sessions = ++sessions_;
    ecu_->WaitFor(
        [&](const Process& p) {
          // Counts from the start of the output and not from traceStart_, because sessions_ is a
          // running total as well. For the third session the wait ends when the text has appeared
          // three times.
          int closed = 0;
          for (std::size_t at = p.out().find("tester closed the port"); at != std::string::npos;
               at = p.out().find("tester closed the port", at + 1)) {
            ++closed;
          }
          return closed >= sessions;
        },
        10000);
    // The command may exit before the simulator has reported the closed port, hence the wait
    // above. The trace runs from the end of the previous one to here, and the new mark keeps the
    // next session from seeing these lines again.
    std::string trace = ecu_->out().substr(traceStart_);
    traceStart_ = ecu_->out().size();
    // The virtual ECU takes a reopening soon after its wake-up for the same connection; the
    // next command's sync wake-up needs the ignition switched on anew.
    if (std::string(GetParam().promptKey) == "Thread_1") {
      // The length comes from the simulator's own timing, so this wait follows if that window is
      // changed.
      std::this_thread::sleep_for(std::chrono::milliseconds(sim::LegacyPeerTiming{}.reopenWindow));
    }
    return trace;
  }

  // Takes what follows the arrow on the last line that has one; the 3 skips the arrow and its
  // blank. A line ending in "-> 81 10 F1 82 04" gives "81 10 F1 82 04", and a trace without
  // requests gives an empty string.
  static std::string LastRequest(const std::string& trace) {
    std::string last;
    for (const std::string& line : Lines(trace)) {
      const std::size_t arrow = line.find("-> ");
      if (arrow != std::string::npos) last = line.substr(arrow + 3);
    }
    return last;
  }

  // How often the ECU had the last request of `trace`: reads repeat once cycles run.
  static int TimesOfLastRequest(const std::string& trace) {
    // The last request serves as the sample. With requests A, B, R, S, R the last is R and the
    // result is 2. While the trace holds no request the result is 0, so lines without an arrow are
    // not counted as matches.
    const std::string last = LastRequest(trace);
    int times = 0;
    for (const std::string& line : Lines(trace)) {
      const std::size_t arrow = line.find("-> ");
      if (!last.empty() && arrow != std::string::npos && line.substr(arrow + 3) == last) ++times;
    }
    return times;
  }

  TempFolder folder_;
  std::unique_ptr<Process> ecu_;
  std::string port_;
  std::string firstId_;  // the first measurement the model offers
  // Sessions ended so far, raised by EcuTraceOfSession and compared with the closings in the
  // simulator's output.
  int sessions_ = 0;
  // Offset in the simulator's output where the current session begins; the monitor test uses it to
  // look only at its own requests.
  std::size_t traceStart_ = 0;
};

TEST_P(CliEcusimTest, CommandsOverThePseudoTerminalEndWithTheStopOfTheLink) {
  const ProcessResult identify = RunCli(Args({"identify"}));
  ASSERT_EQ(identify.status, 0) << identify.err;
  EXPECT_EQ(Lines(identify.out).at(0), GetParam().ecuName);
  const std::string identifyTrace = EcuTraceOfSession();
  // The older models have no such request, so for them only the program's output is checked.
  if (GetParam().kwp) {
    EXPECT_EQ(LastRequest(identifyTrace), "81 10 F1 82 04") << identifyTrace;
  }

  const ProcessResult read = RunCli(Args({"read", firstId_, "--cycles", "2"}));
  ASSERT_EQ(read.status, 0) << read.err;
  const std::vector<std::string> lines = Lines(read.out);
  // One measurement over two cycles gives two lines.
  ASSERT_EQ(lines.size(), 2u) << read.out;
  for (const std::string& line : lines) EXPECT_EQ(Fields(line).size(), 6u) << line;
  // The trace is dropped, but the call keeps the session count right and gives the models with a
  // sync wake-up the pause they need before the next command.
  EcuTraceOfSession();

  const ProcessResult faults = RunCli(Args({"faults"}));
  ASSERT_EQ(faults.status, 0) << faults.err;
  // A simulator without faults prints no line and passes; each line that is there must start with
  // its kind and a tab. rfind with position 0 tests only the start of the line.
  for (const std::string& line : Lines(faults.out)) {
    EXPECT_TRUE(line.rfind("new\t", 0) == 0 || line.rfind("stored\t", 0) == 0) << line;
  }
  EcuTraceOfSession();
}

TEST_P(CliEcusimTest, CtrlCDuringMonitorStopsTheLinkAndWritesTheCsv) {
  const std::string csv = folder_.File("ride.csv");
  // Ten minutes is far beyond the test's own waits, so it is the signal that ends the run, not the
  // time limit.
  Process cli(testing::CliPath(), Args({"monitor", firstId_, "--csv", csv, "--seconds", "600"}));
  ASSERT_TRUE(cli.WaitForErr(EnglishText(GetParam().promptKey), 20000)) << cli.err();
  if (GetParam().kwp) {
    // A request seen three times means that the cycles are running and not just the
    // identification. Only what came after traceStart_ counts.
    ASSERT_TRUE(ecu_->WaitFor(
        [&](const Process& p) { return TimesOfLastRequest(p.out().substr(traceStart_)) >= 3; },
        30000))
        << ecu_->out().substr(traceStart_);
  } else {
    // A few cycles; the sync wake-up's prompt comes before the sync and the wake-up code.
    const bool sync = std::string(GetParam().promptKey) == "Thread_1";
    std::this_thread::sleep_for(std::chrono::milliseconds(sync ? 5000 : 2500));
  }
  // Shows that the program had not ended by itself, so the status below is the effect of the
  // signal.
  ASSERT_TRUE(cli.Running()) << cli.err();
  cli.Signal(SIGINT);
  const ProcessResult r = cli.Finish(20000);
  // 130 is 128 plus 2, the number of SIGINT.
  EXPECT_EQ(r.status, 130) << r.err;

  // A file that cannot be read becomes an empty string, which the assertion reports before the
  // last two bytes are taken.
  const std::string bytes = ReadFileBytes(csv).value_or("");
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  const std::vector<std::string> rows = Lines(bytes);
  EXPECT_GE(rows.size(), 2u) << "the header and at least one cycle";
  // Lines splits at the line feed and leaves the carriage return, so a whole row ends in a quote
  // and \r. A row cut off by the interruption would not.
  for (const std::string& row : rows) EXPECT_THAT(row, ::testing::EndsWith("\"\r"));

  const std::string trace = EcuTraceOfSession();
  if (GetParam().kwp) {
    EXPECT_EQ(LastRequest(trace), "81 10 F1 82 04") << trace;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, CliEcusimTest,
    ::testing::Values(PtyModel{"MIUG3", "IAW MIUG3 ", true, true},
                      PtyModel{"59M PF3C", "IAW 59M PF3C", true, true},
                      PtyModel{"5AM PF1C", "IAW 5AM PF1C", true, true},
                      PtyModel{"5SM", "IAW 5SM ", true, true},
                      PtyModel{"5DM", "IAW 5DM ", true, true},
                      PtyModel{"7SM", "IAW 7SM ", true, true},
                      PtyModel{"15M PF3C", "IAW 15M PF3C", false, true, "Thread_1"},
                      PtyModel{"15P PF2C", "IAW 15P PF2C", false, true},
                      PtyModel{"15RC PF1C", "IAW 15RC PF1C", false, true},
                      PtyModel{"P7 PF09", "IAW P7 PF09", false, true},
                      PtyModel{"P8 PF10", "IAW P8 PF10", false, true},
                      PtyModel{"16M PF09", "IAW 16M PF09", false, true, "Thread_1"}),
    [](const ::testing::TestParamInfo<PtyModel>& m) {
      std::string name = m.param.key;
      // Test names may hold only letters, digits and underscores: "59M PF3C" becomes 59M_PF3C. No
      // index is added, so every key may stand in the list only once.
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

#ifdef KORVEX_ECUSIM
TEST(CliEcusimFailureTest, AnIdentificationTooShortEndsTheConnectionWithExitOne) {
  Process ecu(KORVEX_ECUSIM, {"--model", "MIUG3", "--id-length", "61"});
  ASSERT_TRUE(
      ecu.WaitFor([](const Process& p) { return p.out().find('\n') != std::string::npos; }, 10000));
  TempFolder folder;
  const ProcessResult r =
      RunCli({"--settings", folder.File("korvex.ini"), "--language", "English", "--model", "MIUG3",
              "--port", ecu.out().substr(0, ecu.out().find('\n')), "--yes", "identify"});
  ecu.Signal(SIGINT);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("identification failed"));
  // A failed identification must leave standard output empty, so that a script does not take a
  // fragment for a result.
  EXPECT_TRUE(r.out.empty()) << "no partial identification";
}

TEST(CliEcusimFailureTest, AClearingTheEcuReportsAsFailedExitsWithThree) {
  Process ecu(KORVEX_ECUSIM, {"--model", "15P PF3C", "--job-fails"});
  ASSERT_TRUE(
      ecu.WaitFor([](const Process& p) { return p.out().find('\n') != std::string::npos; }, 10000));
  TempFolder folder;
  const ProcessResult r = RunCli(
      {"--settings", folder.File("korvex.ini"), "--language", "English", "--model", "15P PF3C",
       "--port", ecu.out().substr(0, ecu.out().find('\n')), "--yes", "clear-faults"});
  ecu.Signal(SIGINT);
  // Status 3 is for an ECU that was reached but did not do what was asked; a failed connection, as
  // in the test before, gives 1.
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_THAT(r.err, HasSubstr(EnglishText("FaultMsg_3")));
  // The program must not print this other clearing message beside the failure.
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr(EnglishText("FaultMsg_1"))));
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// korvex-ecusim serving MIUG3, and the arguments of korvex-cli for its port.
class EcusimMiug3 {
 public:
  // The knobs follow the model on the simulator's command line. The wait is not asserted here, so
  // a simulator that fails to start shows up later as a command that fails on its port.
  explicit EcusimMiug3(std::vector<std::string> knobs = {}) {
    std::vector<std::string> args = {"--model", "MIUG3"};
    args.insert(args.end(), knobs.begin(), knobs.end());
    ecu_ = std::make_unique<Process>(KORVEX_ECUSIM, args);
    ecu_->WaitFor([](const Process& p) { return p.out().find('\n') != std::string::npos; }, 10000);
    port_ = ecu_->out().substr(0, ecu_->out().find('\n'));
  }
  // Also runs after a failed assertion, so no simulator is left behind, and after the pulled cable
  // test, which has already killed the process by then.
  ~EcusimMiug3() {
    ecu_->Signal(SIGINT);
    ecu_->Finish(10000);
  }
  std::vector<std::string> Args(std::vector<std::string> rest) const {
    std::vector<std::string> all = {"--settings", folder_.File("korvex.ini"),
                                    "--language", "English",
                                    "--model",    "MIUG3",
                                    "--port",     port_,
                                    "--yes"};
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  }
  Process& ecu() { return *ecu_; }
  const TempFolder& folder() const { return folder_; }

 private:
  TempFolder folder_;
  std::unique_ptr<Process> ecu_;
  std::string port_;
};

// A file that does not exist yet gives no lines, so this can be polled while monitor is still
// connecting.
std::vector<std::string> CsvLines(const std::string& file) {
  return Lines(ReadFileBytes(file).value_or(""));
}

// The simulator killed mid-ride closes the pseudo-terminal's master: to the program the port
// fails as a pulled cable does.
TEST(CliEcusimFailureTest, APulledCableEndsMonitorWithExitOneAndKeepsTheRows) {
  EcusimMiug3 sim;
  const std::string csv = sim.folder().File("ride.csv");
  Process cli(testing::CliPath(), sim.Args({"monitor", "1", "--csv", csv, "--seconds", "120"}));
  // Three lines are the header and two cycles, so the port fails while rows are being written. The
  // file is polled, which also shows that rows reach the disk during the ride and not only at its
  // end.
  ASSERT_TRUE(cli.WaitFor([&](const Process&) { return CsvLines(csv).size() >= 3; }, 30000))
      << cli.err();
  // SIGKILL leaves the simulator no chance of an orderly stop such as SIGINT allows.
  sim.ecu().Signal(SIGKILL);
  const ProcessResult r = cli.Finish(30000);
  // A port that fails gives 1; an ECU that falls silent on a working port gives 3, as the next
  // test shows.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr(EnglishText("Thread_4")));
  const std::vector<std::string> rows = CsvLines(csv);
  // The rows seen before the kill must still be there, and each must be whole.
  EXPECT_GE(rows.size(), 3u);
  for (const std::string& row : rows) EXPECT_THAT(row, ::testing::EndsWith("\"\r"));
}

// An ECU that falls silent (ignition off, a broken wire behind the cable): three whole cycles
// without an answer end the run with exit 3, every row it got kept.
TEST(CliEcusimFailureTest, AnEcuThatStopsAnsweringEndsMonitorWithExitThree) {
  // The identification and a few cycles of one value and the status are answered.
  EcusimMiug3 sim({"--silent-after", "7"});
  const std::string csv = sim.folder().File("ride.csv");
  const ProcessResult r =
      RunCli(sim.Args({"monitor", "1", "--csv", csv, "--seconds", "120"}), "", 60000);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_THAT(r.err, HasSubstr("the ECU stopped answering"));
  const std::vector<std::string> rows = CsvLines(csv);
  // At least six lines: one header, two answered cycles and the three silent ones that end the
  // run.
  ASSERT_GE(rows.size(), 1u + 2u + 3u) << "the header, answered cycles, three silent ones";
  // The first row after the header must hold a value; otherwise a run that never got an answer
  // would pass as well.
  EXPECT_THAT(rows[1], Not(HasSubstr("\"----\"")));
  // Only the last three rows are looked at: with six lines these are the indexes 3, 4 and 5.
  for (std::size_t i = rows.size() - 3; i < rows.size(); ++i) {
    EXPECT_THAT(rows[i], HasSubstr("\"----\"")) << i;
  }
}

TEST(CliEcusimFailureTest, ReadAgainstAnEcuThatStopsAnsweringEndsWithExitThree) {
  EcusimMiug3 sim({"--silent-after", "3"});
  const ProcessResult r = RunCli(sim.Args({"read", "1", "--cycles", "100"}), "", 60000);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_THAT(r.err, HasSubstr("the ECU stopped answering"));
  // Exactly five lines: two answered reads and three failed ones. The other 95 of the 100 cycles
  // are not tried.
  EXPECT_EQ(Lines(r.out).size(), 2u + 3u) << r.out;
}

// korvex-cli against korvex-ecusim with knobs that make the ECU misbehave: the run and what it
// left, for one model and command.
struct MisbehavingEcu {
  // Becomes the test's name through CaseName, so it may hold only letters, digits and underscores
  // and must be unique within its instantiation. Identify7sm may appear twice because the two
  // instantiations have different prefixes.
  const char* name;
  const char* model;  // [Modells] key; the simulator's --model too
  // Added to the simulator's command line after the model.
  std::vector<std::string> knobs;
  // "REPORT" stands for report.txt in the test's folder, the file that ReportLines and
  // ControlsEscaped read.
  std::vector<std::string> command;  // "ID" stands for the model's first measurement id
  int status;
  const char* told;  // on standard error
  // Looks at what status and message do not cover, such as the printed lines or the report. It may
  // be left empty; the test then skips it.
  std::function<void(const ProcessResult& r, const TempFolder& folder)> check;
};

void PrintTo(const MisbehavingEcu& c, std::ostream* os) {
  *os << c.name;
}

// Runs one table row from start to end. The simulator is stopped before the result is returned, so
// the checks work on finished output and files. The folder belongs to the caller because the
// report has to outlive this function.
ProcessResult RunAgainst(const MisbehavingEcu& c, const TempFolder& folder) {
  std::vector<std::string> simArgs = {"--model", c.model};
  simArgs.insert(simArgs.end(), c.knobs.begin(), c.knobs.end());
  Process ecu(KORVEX_ECUSIM, simArgs);
  // gtest's ASSERT macros need a function that returns void, so this one uses EXPECT and goes on
  // after a failure.
  EXPECT_TRUE(
      ecu.WaitFor([](const Process& p) { return p.out().find('\n') != std::string::npos; }, 10000));
  std::vector<std::string> args = {"--settings", folder.File("korvex.ini"),
                                   "--language", "English",
                                   "--model",    c.model,
                                   "--port",     ecu.out().substr(0, ecu.out().find('\n')),
                                   "--yes"};
  // Listing the measurements needs no link, so no port is passed and the simulator sees no extra
  // session before the command under test.
  const ProcessResult offered =
      RunCli({"--settings", folder.File("korvex.ini"), "--model", c.model, "measurements"});
  const std::string firstId = Fields(Lines(offered.out).at(0)).at(0);
  // Only a whole argument is replaced: {"read", "ID", "--cycles", "3"} keeps its form and gets the
  // model's first id in second place.
  for (const std::string& part : c.command) {
    args.push_back(part == "ID" ? firstId : part == "REPORT" ? folder.File("report.txt") : part);
  }
  ProcessResult r = RunCli(args, "", 120000);
  ecu.Signal(SIGINT);
  ecu.Finish(10000);
  return r;
}

// Adds nothing to gtest's fixture; it gives the tables below one shared test body.
class CliMisbehavingEcuTest : public ::testing::TestWithParam<MisbehavingEcu> {};

TEST_P(CliMisbehavingEcuTest, ExitsAsTheReadmeSays) {
  const MisbehavingEcu& c = GetParam();
  TempFolder folder;
  const ProcessResult r = RunAgainst(c, folder);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_THAT(r.err, HasSubstr(c.told));
  // Comes last because status and message say more about a failed run than its output does.
  if (c.check) c.check(r, folder);
}

std::string CaseName(const ::testing::TestParamInfo<MisbehavingEcu>& c) {
  return c.param.name;
}

// Every read shows "----": nothing the ECU sent passed for a value.
void OnlyFailedReads(const ProcessResult& r, const TempFolder&) {
  // Without this, a run that printed nothing would pass, since the loop would have no line to
  // test.
  ASSERT_FALSE(r.out.empty());
  // Index 3 is the fourth tab-separated field, the one that holds the value.
  for (const std::string& line : Lines(r.out)) EXPECT_EQ(Fields(line).at(3), "----") << line;
}

// The folder is not needed here, but the signature has to fit the check field.
void NothingPrinted(const ProcessResult& r, const TempFolder&) {
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// --negative names the request that the ECU refuses. In these tables 14 goes with the clearing, 21
// with measurements and status, and 18 with the fault memory.
MisbehavingEcu RefusedClearing(const char* name, const char* model) {
  return {name,
          model,
          {"--negative", "14"},
          {"clear-faults"},
          3,
          "did not confirm the clearing",
          NothingPrinted};
}

// Ten cycles leave room for the run to give up early; with too few it could reach its end before
// it counts as unanswered.
MisbehavingEcu RefusedReads(const char* name, const char* model) {
  return {name,
          model,
          {"--negative", "21"},
          {"read", "ID", "--cycles", "10"},
          3,
          "stopped answering",
          OnlyFailedReads};
}

// The byte protocol has no checksum: junk before each answer is caught by the bytes that do
// not fit (one reply after the echo), already in the identification.
MisbehavingEcu JunkBeforeAnswers(const char* name, const char* model) {
  // The status is 1 and not 3 because the connection already fails in the identification; no read
  // is started, so nothing is printed.
  return {name,
          model,
          {"--garbage", "3"},
          {"read", "ID", "--cycles", "3"},
          1,
          "identification failed",
          NothingPrinted};
}

// A refused request (7F), a garbled answer or junk is no answer: the clearing is not
// confirmed, and reads that all fail end a read as a silent ECU does.
INSTANTIATE_TEST_SUITE_P(
    RefusedServices, CliMisbehavingEcuTest,
    ::testing::Values(
        RefusedClearing("ClearingMiug3", "MIUG3"), RefusedClearing("ClearingMiu1", "MIU1"),
        RefusedClearing("Clearing59m", "59M PF3C"), RefusedClearing("Clearing5am", "5AM PF1C"),
        RefusedClearing("Clearing5sm", "5SM"), RefusedClearing("Clearing5dm", "5DM"),
        RefusedClearing("Clearing7sm", "7SM"), RefusedReads("ReadsMiug3", "MIUG3"),
        RefusedReads("ReadsMiu1", "MIU1"), RefusedReads("Reads59m", "59M PF3C"),
        RefusedReads("Reads5am", "5AM PF1C"), RefusedReads("Reads5sm", "5SM"),
        RefusedReads("Reads5dm", "5DM"), RefusedReads("Reads7sm", "7SM"),
        JunkBeforeAnswers("Junk16m", "16M PF09"), JunkBeforeAnswers("Junk15p", "15P PF1C")),
    CaseName);

// The report file's lines.
std::vector<std::string> ReportLines(const TempFolder& folder) {
  // Splits at CR LF only. "a\r\nb\r\n" gives a and b, while text after the last line end is
  // dropped. A missing report gives no lines, which the search for a heading then reports.
  std::vector<std::string> lines;
  const std::string text = ReadFileBytes(folder.File("report.txt")).value_or("");
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The group under `heading` (the line after it and an empty one) says it was not read.
std::function<void(const ProcessResult&, const TempFolder&)> NotRead(const char* headingKey,
                                                                     int items) {
  // The check runs long after this function has returned, so both arguments are captured by value.
  // The pointer stays valid because the callers pass string literals.
  return [headingKey, items](const ProcessResult& r, const TempFolder& folder) {
    const std::vector<std::string> lines = ReportLines(folder);
    const std::string heading = EnglishText(headingKey);
    // The heading only has to start the line, so text after it does no harm. If it is missing, at
    // reaches lines.size() and the assertion stops the check before the list is read past its end.
    std::size_t at = 0;
    while (at < lines.size() && lines[at].rfind(heading, 0) != 0) ++at;
    ASSERT_LT(at, lines.size()) << "no " << heading;
    // Lines that are empty or hold only blanks are passed over: find_first_not_of gives npos for
    // both.
    std::size_t next = at + 1;
    while (next < lines.size() && lines[next].find_first_not_of(' ') == std::string::npos) ++next;
    ASSERT_LT(next, lines.size());
    // The whole line is compared: the text stands behind 33 blanks, with nothing in front of it.
    EXPECT_EQ(lines[next], std::string(33, ' ') + "not read: the ECU did not answer");
    // Progress on standard error, one line per item.
    const std::string all = " of " + std::to_string(items) + ": ";
    // With 15 items the first line starts "Report item 1 of 15: " and the last "Report item 15 of
    // 15: ". Seeing the last one shows that the report went on to its end although requests
    // failed.
    EXPECT_THAT(r.err, HasSubstr("Report item 1" + all));
    EXPECT_THAT(r.err, HasSubstr("Report item " + std::to_string(items) + all));
    EXPECT_TRUE(r.out.empty());
  };
}

using ReportCheck = std::function<void(const ProcessResult&, const TempFolder&)>;
// Joins two checks for a row in which two groups go unread. A failed ASSERT in the first returns
// only from that one, so the second still runs and reports its own group.
ReportCheck Both(ReportCheck first, ReportCheck second) {
  return [first, second](const ProcessResult& r, const TempFolder& folder) {
    first(r, folder);
    second(r, folder);
  };
}

// Items: every measurement, the status where the model has one, the faults.
INSTANTIATE_TEST_SUITE_P(
    Reports, CliMisbehavingEcuTest,
    ::testing::Values(
        // Silent after the identification and two readings: the status and the fault registers
        // go unanswered, and the older driver's "No actual faults" for them is not taken.
        MisbehavingEcu{"SilentEcu16m",
                       "16M PF09",
                       {"--silent-after", "22"},
                       {"report", "REPORT"},
                       3,
                       "the ECU did not answer the status and fault memory requests",
                       Both(NotRead("Value_13", 15), NotRead("Menu_22", 15))},
        MisbehavingEcu{"FaultMemoryRefusedMiug3",
                       "MIUG3",
                       {"--negative", "18"},
                       {"report", "REPORT"},
                       3,
                       "the ECU did not answer the fault memory request",
                       NotRead("Menu_22", 87)},
        MisbehavingEcu{"StatusRefusedMiug3",
                       "MIUG3",
                       {"--negative", "21"},
                       {"report", "REPORT"},
                       3,
                       "the ECU did not answer the status request",
                       NotRead("Value_13", 87)}),
    CaseName);

// The window goes online with the name alone; korvex-cli's identify fails, its other commands
// work.
INSTANTIATE_TEST_SUITE_P(UnreadIdentification, CliMisbehavingEcuTest,
                         ::testing::Values(MisbehavingEcu{"Identify5dm",
                                                          "5DM",
                                                          {"--id-length", "5"},
                                                          {"identify"},
                                                          1,
                                                          "identification failed",
                                                          NothingPrinted},
                                           MisbehavingEcu{"Identify7sm",
                                                          "7SM",
                                                          {"--id-length", "5"},
                                                          {"identify"},
                                                          1,
                                                          "identification failed",
                                                          NothingPrinted},
                                           MisbehavingEcu{
                                               "Read7sm",
                                               "7SM",
                                               {"--id-length", "5"},
                                               {"read", "ID"},
                                               0,
                                               "",
                                               [](const ProcessResult& r, const TempFolder&) {
                                                 // Without --cycles the command reads once, so one
                                                 // line is expected.
                                                 ASSERT_EQ(Lines(r.out).size(), 1u) << r.out;
                                                 // A real value shows that the identification, which
                                                 // is too short here, does not keep reads from
                                                 // working.
                                                 EXPECT_NE(Fields(r.out).at(3), "----");
                                               }}),
                         CaseName);

// Bytes of control characters: below 0x20 (but line ends and, in the report, tabs), 0x7F, and
// U+0080 to U+009F in UTF-8.
bool HasControlBytes(const std::string& text, const std::string& allowed) {
  // Walks over bytes, not characters. Allowed bytes are passed over before the range test, since
  // line ends and tabs would otherwise count as controls.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, a byte from 0x80 up would be negative and would pass as below 0x20;
    // the cast prevents that.
    const auto b = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (allowed.find(static_cast<char>(b)) != std::string::npos) continue;
    // A byte from 0x80 to 0x9F counts only after 0xC2, because it is also a normal second byte
    // elsewhere. C2 85 is U+0085 and is reported; C3 9F is a letter and C2 A0 a no-break space,
    // and both pass.
    if (b < 0x20 || b == 0x7F || (b == 0xC2 && next >= 0x80 && next <= 0x9F)) return true;
  }
  return false;
}

// What the ECU's identification holds is shown, its control characters as \xNN: none reaches
// the terminal or the report.
std::function<void(const ProcessResult&, const TempFolder&)> ControlsEscaped(const char* shown,
                                                                             bool inReport) {
  return [shown, inReport](const ProcessResult& r, const TempFolder& folder) {
    // The same check serves both commands: report writes to the file, identify to standard output.
    const std::string text =
        inReport ? ReadFileBytes(folder.File("report.txt")).value_or("") : r.out;
    EXPECT_THAT(text, HasSubstr(shown));
    // The report may hold CR, LF and tabs, while the output of identify may hold only line feeds.
    EXPECT_FALSE(HasControlBytes(text, inReport ? "\r\n\t" : "\n")) << text;
    // Messages reach the terminal too, so standard error is checked in both cases.
    EXPECT_FALSE(HasControlBytes(r.err, "\n")) << r.err;
  };
}

// The doubled backslashes make the expected text the visible characters \x1B and so on, not the
// control byte. 15P PF1C is checked for \x7F alone, the others for the whole sequence.
INSTANTIATE_TEST_SUITE_P(
    ControlCharacters, CliMisbehavingEcuTest,
    ::testing::Values(MisbehavingEcu{"IdentifyMiug3",
                                     "MIUG3",
                                     {"--control-chars"},
                                     {"identify"},
                                     0,
                                     "",
                                     ControlsEscaped("\\x1B]0;KVX\\x07\\x7F", false)},
                      MisbehavingEcu{"Identify7sm",
                                     "7SM",
                                     {"--control-chars"},
                                     {"identify"},
                                     0,
                                     "",
                                     ControlsEscaped("\\x1B]0;KVX\\x07\\x7F", false)},
                      MisbehavingEcu{"Identify15p",
                                     "15P PF1C",
                                     {"--control-chars"},
                                     {"identify"},
                                     0,
                                     "",
                                     ControlsEscaped("\\x7F", false)},
                      MisbehavingEcu{"ReportMiug3",
                                     "MIUG3",
                                     {"--control-chars"},
                                     {"report", "REPORT"},
                                     0,
                                     "Report saved",
                                     ControlsEscaped("\\x1B]0;KVX\\x07\\x7F", true)}),
    CaseName);
#endif

}  // namespace
}  // namespace korvex
