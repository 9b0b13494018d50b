// The fault matrix as a script meets it: korvex-cli reading against korvex-ecusim on a
// pseudo-terminal, one run per row, ends with the exit status the README gives, and says what
// the user must do where there is something to do.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../base/temp_folder.h"
#include "../link/fault_matrix.h"
#include "base/hex.h"
#include "cli_process.h"

namespace korvex {
namespace {

using test::Fault;
using test::FaultRow;
using testing::EnglishText;
using ::testing::HasSubstr;
using testing::Lines;
using testing::Process;
using testing::ProcessResult;

constexpr int kCycles = 6;  // more than the three unanswered ones that end a read
constexpr int kRunLimitMs = 120000;

std::string Hex(int value) {
  return HexDigits(static_cast<uint32_t>(value), 2);
}

// korvex-ecusim's options for the row's knobs.
std::vector<std::string> EcusimKnobs(const FaultRow& row) {
  const sim::EcuKnobs k = test::KnobsFor(row);
  std::vector<std::string> args;
  if (k.silent) args.push_back("--silent");
  if (k.answerDelayMs >= 0) args.insert(args.end(), {"--delay", std::to_string(k.answerDelayMs)});
  if (k.garbageBytes > 0) args.insert(args.end(), {"--garbage", std::to_string(k.garbageBytes)});
  if (k.wrongChecksum) args.push_back("--wrong-checksum");
  if (k.negativeService >= 0) {
    args.insert(args.end(),
                {"--negative", Hex(k.negativeService), "--negative-code", Hex(k.negativeCode)});
  }
  if (k.pendingService >= 0) {
    args.insert(args.end(), {"--pending", Hex(k.pendingService), std::to_string(k.pendingRepeats)});
  }
  if (k.threeKeyBytes) args.push_back("--three-key-bytes");
  if (k.noAddressComplement) args.push_back("--no-address-complement");
  return args;
}

// The requests an ECU answered, from its trace: every exchange of the older models, every
// KWP2000 frame but the wake-up and the goodbye.
int AnsweredRequests(const std::string& trace, bool kwp) {
  int count = 0;
  for (const std::string& line : Lines(trace)) {
    const std::size_t arrow = line.find("-> ");
    if (arrow == std::string::npos || line.find('(') != std::string::npos) continue;
    std::istringstream bytes(line.substr(arrow + 3));
    std::vector<int> frame;
    for (std::string b; bytes >> b;) frame.push_back(std::stoi(b, nullptr, 16));
    if (frame.empty()) continue;
    if (!kwp) {
      ++count;
      continue;
    }
    const std::size_t service = frame[0] >= 0x80 ? 3 : 1;
    if (frame.size() <= service) continue;
    const int sid = frame[service];
    if (sid != 0x81 && sid != 0x82 && sid != 0x20) ++count;
  }
  return count;
}

class Ecusim {
 public:
  explicit Ecusim(const std::string& key, const std::vector<std::string>& knobs = {}) {
    std::vector<std::string> args = {"--model", key};
    args.insert(args.end(), knobs.begin(), knobs.end());
    process_ = std::make_unique<Process>(KORVEX_ECUSIM, args);
    process_->WaitFor([](const Process& p) { return p.out().find('\n') != std::string::npos; },
                      10000);
    port_ = process_->out().substr(0, process_->out().find('\n'));
  }
  ~Ecusim() {
    process_->Signal(SIGINT);
    process_->Finish(10000);
  }
  const std::string& port() const { return port_; }
  Process& process() { return *process_; }
  // The trace so far, once the tester has closed the port.
  std::string TraceOfSession() {
    process_->WaitFor(
        [](const Process& p) {
          return p.out().find("tester closed the port") != std::string::npos;
        },
        10000);
    return process_->out();
  }

 private:
  std::unique_ptr<Process> process_;
  std::string port_;
};

class CliFaultMatrix : public ::testing::TestWithParam<FaultRow> {
 protected:
  void SetUp() override {
#ifndef KORVEX_ECUSIM
    GTEST_SKIP() << "korvex-ecusim is not built";
#endif
  }

  std::vector<std::string> Args(const std::string& port, std::vector<std::string> command) const {
    std::vector<std::string> all = {
        "--settings", folder_.File("korvex.ini"), "--language", "English",
        "--model",    GetParam().family.key,      "--port",     port,
        "--yes"};
    all.insert(all.end(), command.begin(), command.end());
    return all;
  }
  std::vector<std::string> Read(const std::string& port) const {
    return Args(port, {"read", "1", "--cycles", std::to_string(kCycles)});
  }

  // The row's ECU; one that falls silent does so once the identification and one more request
  // were answered, as many as a run of its own counts.
  std::vector<std::string> Knobs() {
    const FaultRow& row = GetParam();
    std::vector<std::string> knobs = EcusimKnobs(row);
    if (row.fault == Fault::SilentAfterRequests) {
      Ecusim probe(row.family.key);
      const ProcessResult identified = testing::RunCli(Args(probe.port(), {"identify"}));
      EXPECT_EQ(identified.status, 0) << identified.err;
      const int answered = AnsweredRequests(probe.TraceOfSession(), row.family.kwp);
      knobs.insert(knobs.end(), {"--silent-after", std::to_string(answered + 1)});
    }
    return knobs;
  }

  testing::TempFolder folder_;
};

TEST_P(CliFaultMatrix, ExitsAsTheReadmeSays) {
#ifdef KORVEX_ECUSIM
  const FaultRow& row = GetParam();
  Ecusim ecu(row.family.key, Knobs());
  ASSERT_FALSE(ecu.port().empty());
  ProcessResult r;
  if (row.fault == Fault::CablePulled) {
    Process cli(testing::CliPath(), Args(ecu.port(), {"read", "1", "--cycles", "1000"}));
    ASSERT_TRUE(cli.WaitFor([](const Process& p) { return !p.out().empty(); }, kRunLimitMs))
        << cli.err();
    ecu.process().Signal(SIGKILL);
    r = cli.Finish(kRunLimitMs);
    EXPECT_THAT(r.err, HasSubstr(EnglishText("Thread_4")));
  } else if (row.fault == Fault::PortBusy) {
    // Another program holds the port as Korvex itself would.
    const int other = open(ecu.port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    r = testing::RunCli(Read(ecu.port()), "", kRunLimitMs);
    close(other);
    EXPECT_THAT(r.err, HasSubstr(EnglishText("Thread_8") + " " + ecu.port()));
    EXPECT_THAT(r.err, HasSubstr(EnglishText("Thread_9")));
  } else {
    r = testing::RunCli(Read(ecu.port()), "", kRunLimitMs);
  }
  EXPECT_EQ(r.status, row.outcome.cliStatus) << r.err;
  // Results only once online; a run that ends offline prints none.
  if (!row.outcome.online) {
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Cli, CliFaultMatrix, ::testing::ValuesIn(test::FaultMatrix()),
                         [](const auto& row) { return row.param.Name(); });

// An ECU that falls silent once identified has not said that it has no faults: the older
// models' driver would list "No actual faults" for unanswered registers.
class CliSilentFaultRead : public ::testing::TestWithParam<test::LinkFamily> {
 protected:
  std::vector<std::string> Args(const std::string& port, std::vector<std::string> command) const {
    std::vector<std::string> all = {"--settings", folder_.File("korvex.ini"),
                                    "--language", "English",
                                    "--model",    GetParam().key,
                                    "--port",     port,
                                    "--yes"};
    all.insert(all.end(), command.begin(), command.end());
    return all;
  }
  // Answers the identification, then nothing.
  std::vector<std::string> SilentOnceIdentified() {
    Ecusim probe(GetParam().key);
    const ProcessResult identified = testing::RunCli(Args(probe.port(), {"identify"}));
    EXPECT_EQ(identified.status, 0) << identified.err;
    const int answered = AnsweredRequests(probe.TraceOfSession(), GetParam().kwp);
    return {"--silent-after", std::to_string(answered)};
  }

  testing::TempFolder folder_;
};

TEST_P(CliSilentFaultRead, FaultsExitWithThreeAndListNothing) {
#ifdef KORVEX_ECUSIM
  Ecusim ecu(GetParam().key, SilentOnceIdentified());
  const ProcessResult r = testing::RunCli(Args(ecu.port(), {"faults"}), "", kRunLimitMs);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("did not answer the fault memory request"));
#endif
}

INSTANTIATE_TEST_SUITE_P(Cli, CliSilentFaultRead,
                         ::testing::Values(test::kKwpFast, test::kLegacyAwake, test::kLegacySync,
                                           test::kLegacyDirect),
                         [](const auto& family) { return std::string(family.param.name); });

// A device the user may not open: the run names the group and the command. As root every
// device opens, so the run is made as nobody then.
TEST(CliPortPermission, NamesTheDialoutGroupAndTheCommand) {
  const testing::TempFolder folder;
  std::filesystem::permissions(folder.Folder(), std::filesystem::perms::all);
  const std::string device = folder.Write("ttyUSB9", "");
  std::filesystem::permissions(device, geteuid() == 0 ? std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_write
                                                      : std::filesystem::perms::none);
  std::vector<std::string> args = {"--settings", folder.File("korvex.ini"),
                                   "--language", "English",
                                   "--model",    "MIUG3",
                                   "--port",     device,
                                   "--yes",      "identify"};
  std::string program = testing::CliPath();
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv";
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = "/usr/bin/setpriv";
  }
  Process cli(program, args);
  const ProcessResult r = cli.Finish(kRunLimitMs);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("dialout"));
  EXPECT_THAT(r.err, HasSubstr("sudo usermod -aG dialout \"$USER\""));
  EXPECT_THAT(r.err, HasSubstr(EnglishText("Thread_10")));
  EXPECT_TRUE(r.out.empty());
}

}  // namespace
}  // namespace korvex
