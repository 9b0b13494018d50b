// korvex-cli on a real serial port: korvex-ecusim serves the virtual ECU on a pseudo-terminal,
// so the POSIX serial code, the wake-up and the stop are those a KKL cable would see.

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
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

// One row of the suite below. A row that names no promptKey gets Thread_2.
struct PtyModel {
  const char* key;  // [Modells] key, also the simulator's --model
  const char* ecuName;
  bool kwp;
  bool driverExpected;                 // false only for a model whose driver is not written yet
  const char* promptKey = "Thread_2";  // Thread_1: the sync wake-up, no Enter to wait for
};

// GoogleTest finds this by argument-dependent lookup and shows the key in its messages instead of
// the raw bytes of the struct.
void PrintTo(const PtyModel& m, std::ostream* os) {
  *os << m.key;
}

// Runs one simulator for the whole test while the commands of korvex-cli come and go. Its output
// only grows; sessions_ and traceStart_ divide it into the part of each session.
class CliEcusimTest : public ::testing::TestWithParam<PtyModel> {
 protected:
  void SetUp() override {
#ifndef KORVEX_ECUSIM
    GTEST_SKIP() << "korvex-ecusim is not built";
#else
    // Runs before the simulator starts, with port_ still empty, so Args leaves --port out. The
    // list of measurements needs no ECU.
    const ProcessResult probe = RunCli(Args({"measurements"}));
    // Only a row that allows for a missing driver is skipped; for the others the same error fails
    // the assertion below.
    if (!GetParam().driverExpected && probe.status == 2 &&
        probe.err.find("no driver") != std::string::npos) {
      GTEST_SKIP() << "no driver for " << GetParam().key << " yet";
    }
    ASSERT_EQ(probe.status, 0) << probe.err;
    // A line starts with the id, followed by the name. at() throws on an empty list, which fails
    // the test instead of reading past the end.
    firstId_ = Fields(Lines(probe.out).at(0)).at(0);
    ecu_ = std::make_unique<Process>(KORVEX_ECUSIM,
                                     std::vector<std::string>{"--model", GetParam().key});
    // The first line of the simulator is the device name. Waiting for the line break makes sure
    // that the name is complete and not cut off between two reads.
    ASSERT_TRUE(ecu_->WaitFor(
        [](const Process& p) { return p.out().find('\n') != std::string::npos; }, 10000))
        << ecu_->err();
    port_ = ecu_->out().substr(0, ecu_->out().find('\n'));
    ASSERT_THAT(port_, StartsWith("/dev/"));
#endif
  }

  void TearDown() override {
    // TearDown also runs after a skip or a failed assertion in SetUp, when there may be no
    // simulator yet.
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
    // An empty --port is never passed; before the simulator is up the option is simply absent.
    if (!port_.empty()) all.insert(all.end(), {"--port", port_});
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  }

  // What the ECU saw of the session that just ended.
  std::string EcuTraceOfSession() {
    // Call this once after every session, even if the trace is not wanted. Each call waits for one
    // more closing than the last, so a left-out call makes the next one return early, on a closing
    // that is already there.
    const int sessions = ++sessions_;
    ecu_->WaitFor(
        [&](const Process& p) {
          int closed = 0;
          // Counts from the start of the output, not from traceStart_, because sessions_ also
          // counts from the start of the simulator.
          for (std::size_t at = p.out().find("tester closed the port"); at != std::string::npos;
               at = p.out().find("tester closed the port", at + 1)) {
            ++closed;
          }
          return closed >= sessions;
        },
        10000);
    std::string trace = ecu_->out().substr(traceStart_);
    // The next trace begins here, so requests of an earlier session cannot be taken for those of a
    // later one.
    traceStart_ = ecu_->out().size();
    // The virtual ECU takes a reopening soon after its wake-up for the same connection; the
    // next command's sync wake-up needs the ignition switched on anew.
    if (std::string(GetParam().promptKey) == "Thread_1") {
      std::this_thread::sleep_for(std::chrono::milliseconds(sim::LegacyPeerTiming{}.reopenWindow));
    }
    return trace;
  }

  // The text behind the last "-> " of the trace, or "" when it holds no request. The 3 is the
  // length of the arrow with its blank.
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
    // Counts equal requests anywhere in the trace, not only in a row. For the requests A, B, C, B,
    // C the last is C and the result 2.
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
  int sessions_ = 0;
  std::size_t traceStart_ = 0;
};

TEST_P(CliEcusimTest, CommandsOverThePseudoTerminalEndWithTheStopOfTheLink) {
  const ProcessResult identify = RunCli(Args({"identify"}));
  ASSERT_EQ(identify.status, 0) << identify.err;
  // The comparison is exact, so the blank at the end of names such as "IAW MIUG3 " counts.
  EXPECT_EQ(Lines(identify.out).at(0), GetParam().ecuName);
  const std::string identifyTrace = EcuTraceOfSession();
  if (GetParam().kwp) {
    // The stop has to be the last thing the ECU hears. The final 04 is the low byte of the sum of
    // the others: 81 + 10 + F1 + 82 = 204 in hex.
    EXPECT_EQ(LastRequest(identifyTrace), "81 10 F1 82 04") << identifyTrace;
  }

  const ProcessResult read = RunCli(Args({"read", firstId_, "--cycles", "2"}));
  ASSERT_EQ(read.status, 0) << read.err;
  const std::vector<std::string> lines = Lines(read.out);
  ASSERT_EQ(lines.size(), 2u) << read.out;
  for (const std::string& line : lines) EXPECT_EQ(Fields(line).size(), 6u) << line;
  // The trace is dropped, but the call moves the session count to 2. Without it the wait after
  // "faults" would be content with the closing of this session.
  EcuTraceOfSession();

  const ProcessResult faults = RunCli(Args({"faults"}));
  ASSERT_EQ(faults.status, 0) << faults.err;
  // No faults means no lines, which passes too; whatever is printed must start with one of the two
  // kinds.
  for (const std::string& line : Lines(faults.out)) {
    EXPECT_TRUE(line.rfind("new\t", 0) == 0 || line.rfind("stored\t", 0) == 0) << line;
  }
  EcuTraceOfSession();
}

TEST_P(CliEcusimTest, CtrlCDuringMonitorStopsTheLinkAndWritesTheCsv) {
  const std::string csv = folder_.File("ride.csv");
  // 600 seconds are far more than the test waits, so the run ends by the signal and not by its own
  // time limit.
  Process cli(testing::CliPath(), Args({"monitor", firstId_, "--csv", csv, "--seconds", "600"}));
  ASSERT_TRUE(cli.WaitForErr(EnglishText(GetParam().promptKey), 20000)) << cli.err();
  if (GetParam().kwp) {
    // A last request seen three times shows that the reads repeat and cycles are running. The
    // session is still open, so the output is cut at traceStart_ directly; EcuTraceOfSession would
    // wait for a closing.
    ASSERT_TRUE(ecu_->WaitFor(
        [&](const Process& p) { return TimesOfLastRequest(p.out().substr(traceStart_)) >= 3; },
        30000))
        << ecu_->out().substr(traceStart_);
  } else {
    // A few cycles; the sync wake-up's prompt comes before the sync and the wake-up code.
    const bool sync = std::string(GetParam().promptKey) == "Thread_1";
    std::this_thread::sleep_for(std::chrono::milliseconds(sync ? 5000 : 2500));
  }
  // Rules out that the program ended by itself before the signal, which would make the checks
  // below meaningless.
  ASSERT_TRUE(cli.Running()) << cli.err();
  cli.Signal(SIGINT);
  const ProcessResult r = cli.Finish(20000);
  // 128 plus 2, the number of SIGINT, as shells report it.
  EXPECT_EQ(r.status, 130) << r.err;

  const std::string bytes = ReadFileBytes(csv).value_or("");
  // Has to stop the test here: with no bytes, size() - 2 below would wrap around.
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  const std::vector<std::string> rows = Lines(bytes);
  EXPECT_GE(rows.size(), 2u) << "the header and at least one cycle";
  // Lines leaves the CR at the end of a row. A row cut off by the signal would lack the closing
  // quote or the CR.
  for (const std::string& row : rows) EXPECT_THAT(row, ::testing::EndsWith("\"\r"));

  const std::string trace = EcuTraceOfSession();
  if (GetParam().kwp) {
    EXPECT_EQ(LastRequest(trace), "81 10 F1 82 04") << trace;
  }
}

// The third value tells whether the trace is checked for KWP requests; the other models are judged
// by the output and the exit status alone. Rows with Thread_1 wait longer during monitor and pause
// after each session.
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
      // Test names may hold only letters, digits and underscores, so "59M PF3C" becomes
      // "59M_PF3C".
      std::string name = m.param.key;
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

#ifdef KORVEX_ECUSIM
TEST(CliEcusimFailureTest, AnIdentificationTooShortEndsTheConnectionWithExitOne) {
  // The tests from here on start the simulator themselves, because the fixture passes it no
  // options besides --model.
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
  // The link worked and the ECU itself reported the failure, which gives 3; the failed
  // identification above gives 1.
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_THAT(r.err, HasSubstr(EnglishText("FaultMsg_3")));
  // Looking for FaultMsg_3 alone would let a run pass that prints both messages.
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr(EnglishText("FaultMsg_1"))));
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// korvex-ecusim serving MIUG3, and the arguments of korvex-cli for its port.
class EcusimMiug3 {
 public:
  // The knobs are further simulator options, put behind the model.
  explicit EcusimMiug3(std::vector<std::string> knobs = {}) {
    std::vector<std::string> args = {"--model", "MIUG3"};
    args.insert(args.end(), knobs.begin(), knobs.end());
    ecu_ = std::make_unique<Process>(KORVEX_ECUSIM, args);
    ecu_->WaitFor([](const Process& p) { return p.out().find('\n') != std::string::npos; }, 10000);
    port_ = ecu_->out().substr(0, ecu_->out().find('\n'));
  }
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
  // Declared first and therefore destroyed last, after the process object is gone.
  TempFolder folder_;
  std::unique_ptr<Process> ecu_;
  std::string port_;
};

// A missing file reads as empty text, so a test can poll this before monitor has created the CSV.
std::vector<std::string> CsvLines(const std::string& file) {
  return Lines(ReadFileBytes(file).value_or(""));
}

// The simulator killed mid-ride closes the pseudo-terminal's master: to the program the port
// fails as a pulled cable does.
TEST(CliEcusimFailureTest, APulledCableEndsMonitorWithExitOneAndKeepsTheRows) {
  // Declared before the program's process, so that one is destroyed first, while the folder with
  // its CSV still exists.
  EcusimMiug3 sim;
  const std::string csv = sim.folder().File("ride.csv");
  Process cli(testing::CliPath(), sim.Args({"monitor", "1", "--csv", csv, "--seconds", "120"}));
  // Three lines are the header and two cycles, so there are rows that the failure could lose. The
  // condition looks at the file, not at the output of the process.
  ASSERT_TRUE(cli.WaitFor([&](const Process&) { return CsvLines(csv).size() >= 3; }, 30000))
      << cli.err();
  sim.ecu().Signal(SIGKILL);
  const ProcessResult r = cli.Finish(30000);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr(EnglishText("Thread_4")));
  const std::vector<std::string> rows = CsvLines(csv);
  // No fewer rows than before the kill, and below, none of them cut short.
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
  ASSERT_GE(rows.size(), 1u + 2u + 3u) << "the header, answered cycles, three silent ones";
  // The first row behind the header must hold real values; otherwise a run that never got an
  // answer would pass as well.
  EXPECT_THAT(rows[1], Not(HasSubstr("\"----\"")));
  // The assertion above guarantees at least six rows, so size() - 3 cannot wrap around.
  for (std::size_t i = rows.size() - 3; i < rows.size(); ++i) {
    EXPECT_THAT(rows[i], HasSubstr("\"----\"")) << i;
  }
}

TEST(CliEcusimFailureTest, ReadAgainstAnEcuThatStopsAnsweringEndsWithExitThree) {
  EcusimMiug3 sim({"--silent-after", "3"});
  const ProcessResult r = RunCli(sim.Args({"read", "1", "--cycles", "100"}), "", 60000);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_THAT(r.err, HasSubstr("the ECU stopped answering"));
  // Two answered cycles and the three silent ones, which are printed too. Of the 100 cycles asked
  // for, only these five appear, so the silence ended the run.
  EXPECT_EQ(Lines(r.out).size(), 2u + 3u) << r.out;
}
#endif

}  // namespace
}  // namespace korvex
