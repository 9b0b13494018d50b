// korvex-cli check-cable and detect, the hint after a wake-up nobody answered, and
// korvex-ecusim --replay of a debug log that korvex-cli wrote: the same output as the live run.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../base/temp_folder.h"
#include "../sim/stretched_pulse.h"
#include "cli_process.h"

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

// A pseudo-terminal with nobody at the far end: no echo, no ECU.
class DeadLine {
 public:
  // grantpt and unlockpt have to run before korvex-cli can open the slave side. O_NOCTTY keeps the
  // terminal from becoming the controlling terminal of the test process.
  DeadLine() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    // ptsname returns static storage that a later call may overwrite, so the path is copied into a
    // string.
    slave_ = ptsname(master_);
  }
  // Closing the master hangs up the slave, so the object has to outlive each run that is given
  // slave().
  ~DeadLine() { close(master_); }
  const std::string& slave() const { return slave_; }

 private:
  int master_ = -1;
  std::string slave_;
};

class CliEcuChecksTest : public ::testing::Test {
 protected:
  void SetUp() override { test::TakeStretchedPulsesUnlessRealTime(); }

  // Puts the shared options before the command. --settings points into the test's own folder,
  // which keeps settings from elsewhere on the machine out of the run. An empty model leaves
  // --model out, while an empty port is still passed as an empty argument; the check without a
  // port relies on that.
  std::vector<std::string> Args(const std::string& port, const std::string& model,
                                std::vector<std::string> rest) const {
    std::vector<std::string> all = {
        "--settings", folder_.File("korvex.ini"), "--language", "English", "--port", port, "--yes"};
    if (!model.empty()) all.insert(all.end(), {"--model", model});
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  }

  TempFolder folder_;
};

TEST_F(CliEcuChecksTest, CheckCableOnTheSimulatorHearsTheEcho) {
  const ProcessResult r = RunCli(Args("Simulator", "MIUG3", {"check-cable"}));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(Fields(lines[0]).at(0), "echo-ok");
  // The time differs from run to run, so only the two texts before it and the unit after it are
  // compared.
  EXPECT_THAT(Fields(lines[0]).at(1),
              StartsWith(EnglishText("Cable_1") + " " + EnglishText("Cable_2") + ": "));
  EXPECT_THAT(lines[0], ::testing::EndsWith(" ms"));
}

TEST_F(CliEcuChecksTest, CheckCableTellsAPortWithoutEchoAFileAndNoPort) {
  const DeadLine line;
  const std::string file = folder_.Write("notes.txt", "not a port\n");
  // Three ports that fail differently: a pseudo-terminal that opens but stays silent, a regular
  // file, and a path in the fresh folder that was never created. The status is 1 for all three, so
  // the verdict and its text must tell them apart.
  const struct {
    std::string port;
    int status;
    std::string verdict;
    const char* key;
  } cases[] = {
      {line.slave(), 1, "no-echo", "Cable_3"},
      {file, 1, "not-a-serial-port", "Cable_7"},
      {folder_.File("ttyUSB9"), 1, "no-such-port", "Cable_8"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = RunCli(Args(c.port, "", {"check-cable"}));
    EXPECT_EQ(r.status, c.status) << c.port << "\n" << r.err;
    EXPECT_EQ(r.out, c.verdict + "\t" + EnglishText(c.key) + "\n") << c.port;
  }
  // Naming no port is told apart from a port that fails: status 2 and a message on standard error
  // instead of status 1 and a verdict.
  const ProcessResult none = RunCli(Args("", "", {"check-cable"}));
  EXPECT_EQ(none.status, 2);
  EXPECT_THAT(none.err, HasSubstr("no serial port"));
}

TEST_F(CliEcuChecksTest, DetectOnTheSimulatorPrintsTheModelKey) {
  const ProcessResult r = RunCli(Args("Simulator", "5AM PF3C", {"detect"}));
  EXPECT_EQ(r.status, 0) << r.err;
  // The key itself holds a blank, so tabs separate the three fields: the whole key, then its two
  // halves.
  EXPECT_EQ(r.out, "5AM PF3C\t5AM\tPF3C\n");
  EXPECT_THAT(r.err, HasSubstr(EnglishText("Detect_9") + ": " + EnglishText("Detect_3")));
  EXPECT_THAT(r.err, HasSubstr(EnglishText("Detect_6") + ": 5AM PF3C"));
  EXPECT_THAT(r.err, Not(HasSubstr(EnglishText("Thread_2")))) << "--yes: no prompt";
}

TEST_F(CliEcuChecksTest, DetectWhereNothingAnswersSaysSoWithTheCablesVerdict) {
  const DeadLine line;
  const ProcessResult r = RunCli(Args(line.slave(), "", {"detect"}), "", 90000);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr(EnglishText("Detect_5") + "\n" + EnglishText("Cable_3")));
  // Matching only the end of a line lets the name in front differ. Six such lines show that the
  // detection went on after each family that gave no answer.
  int familyLines = 0;
  for (const std::string& l : Lines(r.err)) {
    familyLines += l.ends_with(": " + EnglishText("Detect_2")) ? 1 : 0;
  }
  EXPECT_EQ(familyLines, 6) << r.err;
}

TEST_F(CliEcuChecksTest, CtrlCEndsTheDetectionCleanly) {
  // The older models come last: the KWP2000 families take some seconds first.
  Process cli(testing::CliPath(), Args("Simulator", "16M PF09", {"detect"}));
  // The signal has to land while the detection runs, so the test first waits for a progress line
  // on standard error.
  ASSERT_TRUE(cli.WaitForErr(EnglishText("Detect_9") + ": ", 30000)) << cli.err();
  cli.Signal(SIGINT);
  const ProcessResult r = cli.Finish(20000);
  // 130 is 128 plus 2, the number of SIGINT: the shell's convention for a program ended by Ctrl-C.
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.out, "");
}

#ifdef KORVEX_ECUSIM

// korvex-ecusim on a pseudo-terminal; its path is the first line it prints.
class Ecusim {
 public:
  // Blocks until a whole line is out, since a path read before its newline could be cut short. If
  // no newline comes, find gives npos and port_ takes whatever was printed, which is why the tests
  // check for /dev/ before they use it.
  explicit Ecusim(std::vector<std::string> args) : process_(KORVEX_ECUSIM, std::move(args)) {
    process_.WaitFor([](const Process& p) { return p.out().find('\n') != std::string::npos; },
                     10000);
    port_ = process_.out().substr(0, process_.out().find('\n'));
  }
  const std::string& port() const { return port_; }
  // Ctrl-C: its exit status and what it told.
  ProcessResult Stop() {
    process_.Signal(SIGINT);
    return process_.Finish(10000);
  }

 private:
  Process process_;
  std::string port_;
};

TEST_F(CliEcuChecksTest, AWakeUpNobodyAnsweredTellsWhatToCheck) {
  Ecusim ecu({"--model", "MIUG3", "--silent"});
  ASSERT_THAT(ecu.port(), StartsWith("/dev/"));
  const ProcessResult r = RunCli(Args(ecu.port(), "MIUG3", {"read", "1"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr(EnglishText("View_56")));
  EXPECT_THAT(r.err, HasSubstr(EnglishText("Thread_5") + "\n" + EnglishText("Thread_6") +
                               "\nkorvex-cli --port " + ecu.port() + " check-cable"));
  ecu.Stop();

  Ecusim answering({"--model", "MIUG3"});
  // The same command against an ECU that answers must not show the hint, which ties it to the
  // missing answer and not to the command.
  const ProcessResult ok = RunCli(Args(answering.port(), "MIUG3", {"read", "1"}));
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_THAT(ok.err, Not(HasSubstr(EnglishText("Thread_5"))));
}

// One model and the command run on it, first live and then replayed. The command must not be
// empty: its first word is read with at(0) for the test's name.
struct ReplayCase {
  const char* key;
  std::vector<std::string> command;
};

void PrintTo(const ReplayCase& c, std::ostream* os) {
  *os << c.key << " " << c.command.at(0);
}

// The base is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class CliReplayTest : public CliEcuChecksTest, public ::testing::WithParamInterface<ReplayCase> {
 protected:
  // The debug log of a live run on the built-in simulator, and that run's output.
  std::string LiveRun(std::string& output) {
    const std::string logs = folder_.File("logs");
    std::filesystem::create_directory(logs);
    std::vector<std::string> args = Args("Simulator", GetParam().key, {"--debug-log", logs});
    args.insert(args.end(), GetParam().command.begin(), GetParam().command.end());
    const ProcessResult r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    output = r.out;
    // Returns the first entry found. The folder is created for this one run, so that entry is its
    // log; an empty folder gives an empty path, which the test asserts against.
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
      return entry.path().string();
    }
    return "";
  }

  // Builds the same command line as LiveRun except for the port and the debug log, so that the two
  // outputs can be compared byte for byte.
  ProcessResult RunOn(const std::string& port) {
    std::vector<std::string> args = Args(port, GetParam().key, {});
    args.insert(args.end(), GetParam().command.begin(), GetParam().command.end());
    return RunCli(args);
  }
};

TEST_P(CliReplayTest, TheReplayedLogGivesTheOutputOfTheLiveRun) {
  std::string live;
  const std::string log = LiveRun(live);
  ASSERT_FALSE(log.empty());
  ASSERT_FALSE(live.empty());

  Ecusim ecu({"--replay", log});
  ASSERT_THAT(ecu.port(), StartsWith("/dev/"));
  const ProcessResult replayed = RunOn(ecu.port());
  EXPECT_EQ(replayed.status, 0) << replayed.err;
  EXPECT_EQ(replayed.out, live);
  const ProcessResult tool = ecu.Stop();
  // The simulator's account is read after the stop. Equal output alone would not show a request
  // that the log could not answer, so the account is checked for that too.
  EXPECT_THAT(tool.err, HasSubstr(" exchanges of "));
  EXPECT_THAT(tool.err, Not(HasSubstr("had no answer"))) << tool.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliReplayTest,
    ::testing::Values(ReplayCase{"MIUG3", {"read", "1", "5", "--cycles", "2"}},
                      ReplayCase{"MIUG3", {"faults"}}, ReplayCase{"5DM", {"read", "1", "2"}},
                      ReplayCase{"16M PF09", {"faults"}}, ReplayCase{"P8 PF10", {"read", "1"}}),
    [](const ::testing::TestParamInfo<ReplayCase>& p) {
      // Test names may hold only letters, digits and underscores, so blanks are replaced. The
      // fourth case, 16M PF09 with faults, becomes M16M_PF09_faults_3.
      std::string name = std::string("M") + p.param.key + "_" + p.param.command.at(0);
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name + "_" + std::to_string(p.index);
    });

class CliReplayOfBadLogsTest : public CliEcuChecksTest {
 protected:
  std::string WriteLog(const std::string& name, const std::string& bytes) {
    return folder_.Write(name, bytes);
  }
  // Like LiveRun, but for a model and command given by the caller, and it returns the log's bytes
  // so that a test can alter them. It takes the first file in the folder, so call it once per
  // test.
  std::string LiveLog(const std::string& key, std::vector<std::string> command) {
    const std::string logs = folder_.File("logs");
    std::filesystem::create_directory(logs);
    std::vector<std::string> args = Args("Simulator", key, {"--debug-log", logs});
    args.insert(args.end(), command.begin(), command.end());
    EXPECT_EQ(RunCli(args).status, 0);
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
      std::ifstream in(entry.path(), std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }
    return "";
  }
};

TEST_F(CliReplayOfBadLogsTest, ATruncatedLogIsServedAsFarAsItGoes) {
  const std::string whole = LiveLog("MIUG3", {"read", "1", "--cycles", "3"});
  ASSERT_FALSE(whole.empty());
  // Cut in the middle of a line, in the cycles: the goodbye is lost.
  const std::string cut = whole.substr(0, whole.size() * 8 / 10 + 3);
  // The number of the line that was cut: with 40 line ends before the cut, the broken line is
  // number 41.
  const int lines = static_cast<int>(std::count(cut.begin(), cut.end(), '\n')) + 1;
  Ecusim ecu({"--replay", WriteLog("cut.log", cut)});
  ASSERT_THAT(ecu.port(), StartsWith("/dev/"));
  const ProcessResult r = RunCli(Args(ecu.port(), "MIUG3", {"read", "1", "--cycles", "3"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 3u) << r.out;
  const ProcessResult tool = ecu.Stop();
  EXPECT_EQ(tool.status, 0);
  EXPECT_THAT(tool.err, HasSubstr("line " + std::to_string(lines) + ": "));
  EXPECT_THAT(tool.err, HasSubstr("cut off"));
  EXPECT_THAT(tool.err, HasSubstr("had no answer to:\n  81 10 F1 82 04")) << tool.err;
}

TEST_F(CliReplayOfBadLogsTest, ARandomFileIsRefusedNamingItsFirstLine) {
  // A fixed seed gives the same junk on each run, so a failure can be repeated.
  std::mt19937 random(25);
  std::string junk;
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>(random() & 0xFF);
  const std::string file = WriteLog("random.log", junk);
  // Started as a plain Process because Ecusim would wait for a port line, and here none may come.
  Process tool(KORVEX_ECUSIM, {"--replay", file});
  const ProcessResult r = tool.Finish(10000);
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr(file + " line 1: "));
  EXPECT_THAT(r.err, HasSubstr("holds no exchange"));
  EXPECT_EQ(r.out, "") << "no terminal offered";
}

TEST_F(CliReplayOfBadLogsTest, ALogOfAnotherModelIsServedAndSaysSo) {
  const std::string log = WriteLog("other.log", LiveLog("MIUG3", {"read", "1"}));
  Ecusim ecu({"--replay", log, "--model", "5AM PF3C"});
  ASSERT_THAT(ecu.port(), StartsWith("/dev/"));
  // The outcome of this run is left open; it only makes requests that the other model's log cannot
  // answer.
  RunCli(Args(ecu.port(), "5AM PF3C", {"read", "1"}));
  const ProcessResult tool = ecu.Stop();
  EXPECT_THAT(tool.err, HasSubstr("written for MIUG3; it is served as 5AM"));
  EXPECT_THAT(tool.err, HasSubstr("had no answer to:"));
}

#endif

}  // namespace
}  // namespace korvex
