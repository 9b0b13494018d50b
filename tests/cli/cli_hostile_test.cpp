// korvex-cli among things a user or an attacker put in its way (MIUG3 on the simulator): output
// names that are no regular files, links planted under names the program makes up, standard
// streams closed at the start, a debug log folder that takes no file.

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../base/temp_folder.h"
#include "base/ini_file.h"
#include "cli_process.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;

using testing::EnglishText;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Process;
using testing::ProcessResult;
using testing::RunCli;
using ::testing::StartsWith;
using testing::TempFolder;

constexpr const char* kVictimText = "somebody else's file\n";

// A device of the test's own: root gets a node in the test's folder (the null device's
// numbers), so that not even a faulty program can replace one of the machine's; others, who
// could not replace it, get /dev/null itself.
bool IsCharacterDevice(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::string DeviceNode(const TempFolder& folder) {
  const std::string node = folder.File("device");
  if (IsCharacterDevice(node)) return node;
  if (geteuid() == 0 && mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return node;
  return "/dev/null";
}

bool IsFifo(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsLink(const std::string& path) {
  return fs::is_symlink(fs::symlink_status(path));
}

std::string Victim(const TempFolder& folder) {
  return folder.Write("victim.txt", kVictimText);
}

// korvex-cli with the folder's settings file, English, MIUG3 on the simulator.
std::vector<std::string> Miug3(const TempFolder& folder, std::vector<std::string> rest) {
  std::vector<std::string> all = {"--settings", folder.File("korvex.ini"),
                                  "--language", "English",
                                  "--model",    "MIUG3",
                                  "--port",     "Simulator",
                                  "--yes"};
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

// One way of giving korvex-cli a file to write, and what must hold afterwards.
struct TargetCase {
  const char* name;
  // Sets the folder up; returns the command line.
  std::function<std::vector<std::string>(const TempFolder&)> prepare;
  int status;
  const char* told;  // on standard error; "" for nothing in particular
  std::function<void(const TempFolder&)> check;
  bool copyOfTheProgram = false;  // run a copy of korvex-cli in the folder
};

void PrintTo(const TargetCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<std::string> Report(const TempFolder& f, const std::string& file) {
  return Miug3(f, {"report", file});
}

std::vector<std::string> Monitor(const TempFolder& f, const std::string& csv) {
  return Miug3(f, {"monitor", "1", "--csv", csv, "--cycles", "2"});
}

// The debug log's names of the next seconds, each a link to the victim.
void PlantDebugLogLinks(const TempFolder& f, const std::string& folder) {
  fs::create_directory(folder);
  const std::time_t now = std::time(nullptr);
  for (int s = 0; s < 20; ++s) {
    const std::time_t t = now + s;
    std::tm local{};
    localtime_r(&t, &local);
    char name[64];
    std::strftime(name, sizeof name, "korvex_%Y%m%d_%H%M%S.log", &local);
    fs::create_symlink(f.File("victim.txt"), fs::path(folder) / name);
  }
}

const TargetCase kTargetCases[] = {
    {"ReportOntoADevice", [](const TempFolder& f) { return Report(f, DeviceNode(f)); }, 2,
     "a character device, not a regular file",
     [](const TempFolder& f) { EXPECT_TRUE(IsCharacterDevice(DeviceNode(f))); }},
    {"ReportOntoAFifo",
     [](const TempFolder& f) {
       EXPECT_EQ(mkfifo(f.File("fifo").c_str(), 0644), 0);
       return Report(f, f.File("fifo"));
     },
     2, "a FIFO, not a regular file",
     [](const TempFolder& f) { EXPECT_TRUE(IsFifo(f.File("fifo"))); }},
    {"ReportOntoALinkToADevice",
     [](const TempFolder& f) {
       fs::create_symlink(DeviceNode(f), f.File("report.txt"));
       return Report(f, f.File("report.txt"));
     },
     2, "a character device, not a regular file",
     [](const TempFolder& f) {
       EXPECT_TRUE(IsLink(f.File("report.txt")));
       EXPECT_TRUE(IsCharacterDevice(DeviceNode(f)));
     }},
    {"CsvOntoAFifo",
     [](const TempFolder& f) {
       EXPECT_EQ(mkfifo(f.File("ride.csv").c_str(), 0644), 0);
       return Monitor(f, f.File("ride.csv"));
     },
     2, "a FIFO, not a regular file",
     [](const TempFolder& f) { EXPECT_TRUE(IsFifo(f.File("ride.csv"))); }},
    {"CsvOntoADevice", [](const TempFolder& f) { return Monitor(f, DeviceNode(f)); }, 2,
     "a character device, not a regular file",
     [](const TempFolder& f) { EXPECT_TRUE(IsCharacterDevice(DeviceNode(f))); }},
    {"ReportKeepsTheModeOfTheFileBefore",
     [](const TempFolder& f) {
       f.Write("report.txt", "the report before");
       fs::permissions(f.File("report.txt"), fs::perms::owner_read | fs::perms::owner_write);
       return Report(f, f.File("report.txt"));
     },
     0, "Report saved",
     [](const TempFolder& f) {
       EXPECT_EQ(ModeOf(f.File("report.txt")), 0600u);
       EXPECT_THAT(ReadFileBytes(f.File("report.txt")).value_or(""), StartsWith("\r\nKorvex"));
     }},
    {"CsvKeepsTheModeOfTheFileBefore",
     [](const TempFolder& f) {
       f.Write("ride.csv", "the ride before");
       fs::permissions(f.File("ride.csv"),
                       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
       return Monitor(f, f.File("ride.csv"));
     },
     0, "",
     [](const TempFolder& f) {
       EXPECT_EQ(ModeOf(f.File("ride.csv")), 0640u);
       EXPECT_THAT(ReadFileBytes(f.File("ride.csv")).value_or(""), StartsWith("\"Time in ms\""));
     }},
    {"ALinkPlantedUnderTheReportsTemporaryName",
     [](const TempFolder& f) {
       fs::create_symlink(Victim(f), f.File("report.txt.tmp"));
       return Report(f, f.File("report.txt"));
     },
     0, "Report saved",
     [](const TempFolder& f) {
       EXPECT_EQ(ReadFileBytes(f.File("victim.txt")), kVictimText);
       EXPECT_FALSE(IsLink(f.File("report.txt")));
     }},
    {"ALinkPlantedUnderTheSettingsTemporaryName",
     [](const TempFolder& f) {
       fs::create_symlink(Victim(f), f.File("new.ini.tmp"));
       return std::vector<std::string>{"--settings", f.File("new.ini"), "models"};
     },
     0, "",
     [](const TempFolder& f) {
       EXPECT_EQ(ReadFileBytes(f.File("victim.txt")), kVictimText);
       EXPECT_TRUE(IniFile::Load(f.File("new.ini")).has_value());
     }},
    {"ASettingsPathThatIsALoopOfLinks",
     [](const TempFolder& f) {
       fs::create_symlink(f.File("b.ini"), f.File("a.ini"));
       fs::create_symlink(f.File("a.ini"), f.File("b.ini"));
       return std::vector<std::string>{"--settings", f.File("a.ini"), "models"};
     },
     2, "a loop of symbolic links",
     [](const TempFolder& f) {
       EXPECT_TRUE(IsLink(f.File("a.ini")));
       EXPECT_TRUE(IsLink(f.File("b.ini")));
     }},
    {"LinksPlantedUnderTheDebugLogsNames",
     [](const TempFolder& f) {
       Victim(f);
       PlantDebugLogLinks(f, f.File("logs"));
       return Miug3(f, {"--debug-log", f.File("logs"), "identify"});
     },
     0, "Debug log: ",
     [](const TempFolder& f) { EXPECT_EQ(ReadFileBytes(f.File("victim.txt")), kVictimText); }},
    {"ALinkPlantedInTheProgramFolder",
     // Where the settings file would go beside the program.
     [](const TempFolder& f) {
       fs::create_symlink(Victim(f), f.File(".korvex-write-test"));
       return std::vector<std::string>{"models"};
     },
     0, "",
     [](const TempFolder& f) {
       EXPECT_EQ(ReadFileBytes(f.File("victim.txt")), kVictimText);
       EXPECT_TRUE(fs::is_regular_file(f.File("korvex.ini"))) << "the folder takes the settings";
     },
     true},
};

class CliTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(CliTargetTest, OnlyARegularFileOrANewOneIsWrittenAndNothingPlantedIsFollowed) {
  const TargetCase& c = GetParam();
  TempFolder folder;
  std::string program = testing::CliPath();
  if (c.copyOfTheProgram) {
    program = folder.File("korvex-cli");
    fs::copy_file(testing::CliPath(), program);
  }
  const std::vector<std::string> args = c.prepare(folder);
  // A run that waits for a reader of a FIFO is ended by the time limit.
  Process cli(program, args);
  const ProcessResult r = cli.Finish(30000);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_THAT(r.err, HasSubstr(c.told));
  if (c.status == 2) {
    EXPECT_THAT(r.err, Not(HasSubstr(EnglishText("Thread_2")))) << "refused before the wake-up";
  }
  c.check(folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, CliTargetTest, ::testing::ValuesIn(kTargetCases),
                         [](const ::testing::TestParamInfo<TargetCase>& c) {
                           return std::string(c.param.name);
                         });

// What a descriptor of a process is opened on.
std::string DescriptorTarget(pid_t pid, int fd) {
  std::error_code ec;
  const fs::path target =
      fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
  return ec ? "(closed)" : target.string();
}

bool HasThread(pid_t pid, const std::string& name) {
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    if (ReadFileBytes((task.path() / "comm").string()).value_or("") == name + "\n") return true;
  }
  return false;
}

struct ClosedStream {
  bool ecusim;  // korvex-ecusim rather than korvex-cli
  int fd;
};

void PrintTo(const ClosedStream& c, std::ostream* os) {
  *os << (c.ecusim ? "korvex-ecusim" : "korvex-cli") << " without " << c.fd;
}

class ClosedStreamTest : public ::testing::TestWithParam<ClosedStream> {};

// A stream closed by the caller (`>&-`) must not be taken over by a port or a file the program
// opens later: what it writes there would go onto the K-line, or the ECU's bytes into a file.
TEST_P(ClosedStreamTest, IsOpenedOnDevNullBeforeAnythingElse) {
  const ClosedStream& c = GetParam();
  testing::ChildSetup setup;
  setup.closedStreams = {c.fd};
  TempFolder folder;
  if (c.ecusim) {
#ifndef KORVEX_ECUSIM
    GTEST_SKIP() << "korvex-ecusim is not built";
#else
    Process ecu(KORVEX_ECUSIM, {"--model", "MIUG3"}, "", false, setup);
    // It names its terminal on whichever of the two streams is left.
    ASSERT_TRUE(ecu.WaitFor(
        [](const Process& p) { return (p.out() + p.err()).find("/dev/pts/") != std::string::npos; },
        10000))
        << ecu.err();
    EXPECT_EQ(DescriptorTarget(ecu.pid(), c.fd), "/dev/null");
    ecu.Signal(SIGINT);
    EXPECT_EQ(ecu.Finish(10000).status, 0);
#endif
    return;
  }
  Process cli(testing::CliPath(), Miug3(folder, {"read", "1", "--cycles", "1000000"}), "", false,
              setup);
  // Online: the settings file was read and the port opened.
  ASSERT_TRUE(
      cli.WaitFor([](const Process& p) { return HasThread(p.pid(), "korvex-link"); }, 20000))
      << cli.err();
  EXPECT_EQ(DescriptorTarget(cli.pid(), c.fd), "/dev/null");
  cli.Signal(SIGINT);
  EXPECT_EQ(cli.Finish(20000).status, 130);
}

INSTANTIATE_TEST_SUITE_P(Streams, ClosedStreamTest,
                         ::testing::Values(ClosedStream{false, 0}, ClosedStream{false, 1},
                                           ClosedStream{false, 2}, ClosedStream{true, 0},
                                           ClosedStream{true, 1}, ClosedStream{true, 2}),
                         [](const ::testing::TestParamInfo<ClosedStream>& c) {
                           return std::string(c.param.ecusim ? "Ecusim" : "Cli") + "Without" +
                                  std::to_string(c.param.fd);
                         });

// A folder that exists but takes no new file: a read-only one for an ordinary user, /sys or
// /proc for root (who may write into a read-only folder).
std::string FolderTakingNoFile(const TempFolder& folder) {
  const fs::path ro = folder.File("read-only");
  fs::create_directory(ro);
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
  for (const fs::path& candidate : {ro, fs::path("/sys"), fs::path("/proc")}) {
    if (!fs::is_directory(candidate) || FolderTakesNewFile(candidate.string())) continue;
    return candidate.string();
  }
  return "";
}

struct DebugLogCase {
  const char* name;
  std::function<std::string(const TempFolder&)> folder;  // "" skips the case
  long fileSizeLimit;
  int status;
  const char* told;
  bool woken;  // the ECU was woken (the prompt shown)
};

void PrintTo(const DebugLogCase& c, std::ostream* os) {
  *os << c.name;
}

const DebugLogCase kDebugLogCases[] = {
    {"AMissingFolder", [](const TempFolder& f) { return f.File("missing"); }, 0, 2,
     "does not exist", false},
    {"AFolderThatTakesNoFile", FolderTakingNoFile, 0, 2, "takes no new file", false},
    // Room for the first few lines only: the reason is told with the name.
    {"AFullDisk",
     [](const TempFolder& f) {
       fs::create_directory(f.File("logs"));
       return f.File("logs");
     },
     300, 3, ": File too large", true},
};

class CliDebugLogTest : public ::testing::TestWithParam<DebugLogCase> {};

TEST_P(CliDebugLogTest, AFolderThatCannotTakeTheLogFailsBeforeTheWakeUpAndAFailureSaysWhy) {
  const DebugLogCase& c = GetParam();
  TempFolder folder;
  // The settings file first, so that a limit on file sizes meets only the log.
  ASSERT_EQ(RunCli({"--settings", folder.File("korvex.ini"), "models"}).status, 0);
  const std::string logs = c.folder(folder);
  if (logs.empty()) GTEST_SKIP() << "every folder here takes new files";
  testing::ChildSetup setup;
  setup.fileSizeLimit = c.fileSizeLimit;
  const ProcessResult r =
      RunCli(Miug3(folder, {"--debug-log", logs, "identify"}), "", 60000, setup);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_THAT(r.err, HasSubstr(c.told));
  EXPECT_EQ(r.err.find(EnglishText("Thread_2")) != std::string::npos, c.woken) << r.err;
  if (c.woken) {
    EXPECT_THAT(r.err, HasSubstr(EnglishText("View_103") + ": " + logs));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliDebugLogTest, ::testing::ValuesIn(kDebugLogCases),
                         [](const ::testing::TestParamInfo<DebugLogCase>& c) {
                           return std::string(c.param.name);
                         });

}  // namespace
}  // namespace korvex
