// What users of cheap K-line cables run into: an adapter whose driver fakes or drops the
// fast-init break, a cable that echoes nothing, a port that will not open, and the programs
// that take USB serial adapters away. Each through the front end's connection to the virtual
// ECU, as the user would meet it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "../base/temp_folder.h"
#include "app/port_grabbers.h"
#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "front_end.h"
#include "link/link_connection.h"
#include "link/serial_port.h"
#include "link/simulated_port.h"

namespace korvex {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kWakeUpBoundMs = 30000;

// What the ECU saw on its line, line by line.
class EcuTrace {
 public:
  explicit EcuTrace(sim::VirtualEcu& ecu) : ecu_(ecu) {
    ecu_.SetTrace([this](const std::string& line) {
      std::lock_guard guard(lock_);
      text_ += line + "\n";
    });
  }
  ~EcuTrace() { ecu_.SetTrace({}); }
  std::string Text() const {
    std::lock_guard guard(lock_);
    return text_;
  }

 private:
  sim::VirtualEcu& ecu_;
  mutable std::mutex lock_;
  std::string text_;
};

SimulatedPort::Options FakedBreak() {
  SimulatedPort::Options o;
  o.fakeBreakBaud = 47;  // the lowest rate of a CH340: about 190 ms low
  return o;
}
SimulatedPort::Options DroppedBreak() {
  SimulatedPort::Options o;
  o.breakIgnored = true;
  return o;
}
SimulatedPort::Options NoEcho() {
  SimulatedPort::Options o;
  o.echo = SimulatedPort::Options::Echo::Swallowed;
  return o;
}
SimulatedPort::Options OpenFails(const char* error) {
  SimulatedPort::Options o;
  o.openError = error;
  return o;
}

struct BreakCase {
  const char* name;
  const char* key;
  SimulatedPort::Options port;
  bool zeroByteLow;  // the wake-up must have used the 0x00 at 360 baud
};

void PrintTo(const BreakCase& c, std::ostream* os) {
  *os << c.name;
}

class FastInitBreak : public ::testing::TestWithParam<BreakCase> {};

TEST_P(FastInitBreak, WakesTheEcuWithTheLowThatReachesTheLine) {
  const BreakCase& c = GetParam();
  test::FrontEnd front(c.key, 0, {1}, c.port);
  ASSERT_TRUE(front.Bound());
  const EcuTrace trace(front.ecu());
  ASSERT_TRUE(front.Connect(kWakeUpBoundMs)) << trace.Text();
  EXPECT_TRUE(front.MeasurementCycle()) << "the woken ECU answers";
  ASSERT_TRUE(front.UserDisconnect(kLinkStopTimeoutMs));

  const std::vector<std::string> logs = front.LogFiles(".log");
  ASSERT_EQ(logs.size(), 1u);
  const std::string log = test::FrontEnd::FileText(logs[0]);
  if (c.zeroByteLow) {
    EXPECT_THAT(trace.Text(), HasSubstr("-> 00 at 360 baud"));
    EXPECT_THAT(log, HasSubstr("FastInit by 0x00 at 360 baud"));
    EXPECT_THAT(log, HasSubstr(c.port.fakeBreakBaud > 0 ? "the break held the line"
                                                        : "the break was not read back"));
  } else {
    // The break works: the wake-up is the break, as it always was, and nothing else.
    EXPECT_THAT(trace.Text(), Not(HasSubstr("baud")));
    EXPECT_THAT(trace.Text(), HasSubstr("fast init pulse"));
    EXPECT_THAT(log, Not(HasSubstr("360 baud")));
    EXPECT_THAT(log, HasSubstr("FastInit low "));
  }
  EXPECT_EQ(front.shell().Told(), std::vector<std::string>{Text("View_56")});
}

INSTANTIATE_TEST_SUITE_P(
    Link, FastInitBreak,
    ::testing::Values(BreakCase{"HeldBreakMiug3", "MIUG3", {}, false},
                      BreakCase{"HeldBreak59M", "59M PF3C", {}, false},
                      BreakCase{"FakedBreakMiug3", "MIUG3", FakedBreak(), true},
                      BreakCase{"FakedBreak5AM", "5AM PF3C", FakedBreak(), true},
                      BreakCase{"DroppedBreakMiug3", "MIUG3", DroppedBreak(), true},
                      BreakCase{"DroppedBreakMIU1", "MIU1", DroppedBreak(), true}),
    [](const auto& row) { return std::string(row.param.name); });

struct EchoCase {
  const char* name;
  const char* key;
  int slowInit;
};

void PrintTo(const EchoCase& c, std::ostream* os) {
  *os << c.name;
}

class CableWithoutEcho : public ::testing::TestWithParam<EchoCase> {};

// The ECU would answer, but what the cable sends does not come back: the user is told to look
// at the cable and the ignition, not to switch the ignition off.
TEST_P(CableWithoutEcho, IsToldAsSuch) {
  const EchoCase& c = GetParam();
  test::FrontEnd front(c.key, c.slowInit, {1}, NoEcho());
  ASSERT_TRUE(front.Bound());
  EXPECT_FALSE(front.Connect(kWakeUpBoundMs));
  ASSERT_TRUE(front.IdentifyEnded());
  ASSERT_TRUE(front.AwaitLinkEnd(kLinkStopTimeoutMs));
  EXPECT_EQ(TheLink().LastOutcome(), LinkOutcome::NoEcho);
  const std::vector<std::string> told = front.shell().Told();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "no echo from the cable: check the cable and the ignition");
}

INSTANTIATE_TEST_SUITE_P(Link, CableWithoutEcho,
                         ::testing::Values(EchoCase{"FastInit", "MIUG3", 0},
                                           EchoCase{"FiveBaudAddress01", "MIUG3", 1},
                                           EchoCase{"FiveBaudAddress33", "5AM PF3C", 1},
                                           EchoCase{"FiveBaudAlways", "7SM", 0}),
                         [](const auto& row) { return std::string(row.param.name); });

// A silent ECU on a cable that echoes is no cable trouble.
TEST(CableWithoutEcho, ASilentEcuOnAGoodCableIsNot) {
  for (const int slowInit : {0, 1}) {
    test::FrontEnd front("MIUG3", slowInit, {1});
    ASSERT_TRUE(front.Bound());
    front.ecu().SetKnobs({.silent = true});
    EXPECT_FALSE(front.Connect(kWakeUpBoundMs));
    ASSERT_TRUE(front.AwaitLinkEnd(kLinkStopTimeoutMs));
    EXPECT_EQ(TheLink().LastOutcome(), LinkOutcome::NoWakeUp) << slowInit;
    EXPECT_EQ(front.shell().Told(), std::vector<std::string>{Text("View_56")}) << slowInit;
  }
}

struct OpenCase {
  const char* name;
  const char* key;
  const char* error;
  std::vector<std::string> told;  // the lines of the message, in order
};

void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << c.name;
}

class PortThatDoesNotOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(PortThatDoesNotOpen, SaysWhyAndWhatToDo) {
  const OpenCase& c = GetParam();
  test::FrontEnd front(c.key, 0, {1}, OpenFails(c.error));
  ASSERT_TRUE(front.Bound());
  EXPECT_FALSE(front.Connect(kWakeUpBoundMs));
  ASSERT_TRUE(front.AwaitLinkEnd(kLinkStopTimeoutMs));
  std::string expected;
  for (const std::string& line : c.told) expected += (expected.empty() ? "" : "\n") + line;
  EXPECT_EQ(front.shell().Told(), std::vector<std::string>{expected});
  EXPECT_TRUE(front.shell().Prompts().empty()) << "nobody is asked to switch the ignition on";
}

INSTANTIATE_TEST_SUITE_P(
    Link, PortThatDoesNotOpen,
    ::testing::Values(
        OpenCase{"NoPermission",
                 "MIUG3",
                 kPortNoPermissionError,
                 {"The serial port could not be opened: Simulator",
                  "No permission to use it. Add yourself to the dialout group, then log in again:",
                  "sudo usermod -aG dialout \"$USER\"", "Ignition off"}},
        OpenCase{
            "Busy",
            "P8 PF10",
            kPortBusyError,
            {"The serial port could not be opened: Simulator",
             "Another program is using it: close that program and connect again.", "Ignition off"}},
        OpenCase{"OtherReason",
                 "16M PF09",
                 "input/output error",
                 {"The serial port could not be opened: Simulator (input/output error)",
                  "Ignition off"}}),
    [](const auto& row) { return std::string(row.param.name); });

#ifndef _WIN32
// A device node the user may not open: what the port says is what the front ends look for.
TEST(PosixPort, APortWithoutPermissionSaysSo) {
  const testing::TempFolder folder;
  const std::string device = folder.Write("ttyUSB9", "");
  // Root's file, which nobody may open; a user's own file that its owner may not open either.
  ASSERT_EQ(chmod(device.c_str(), geteuid() == 0 ? 0600 : 0000), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // As root every file opens: the open is tried by a child that gave its rights up.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const std::unique_ptr<SerialPort> port = CreateSerialPort(device);
    const bool opened = port->Open(device, 10400, 128, 128);
    const std::string error = opened ? "opened" : port->LastError();
    const bool written =
        write(pipeFds[1], error.data(), error.size()) == static_cast<ssize_t>(error.size());
    _exit(written ? 0 : 4);
  }
  close(pipeFds[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(said, kPortNoPermissionError);
}
#endif

// A /proc of the test's own: numbered process folders with their names.
class ProcFolder {
 public:
  void Process(int pid, const std::string& name) {
    const std::string folder = root_.Folder() + std::to_string(pid);
    std::filesystem::create_directory(folder);
    std::ofstream(folder + "/comm") << name << "\n";
  }
  std::string Path() const { return root_.Folder(); }

 private:
  testing::TempFolder root_;
};

TEST(PortGrabbers, FoundByTheirProcessNames) {
  ProcFolder proc;
  proc.Process(1, "systemd");
  proc.Process(812, "brltty");
  proc.Process(2201, "ModemManager");
  proc.Process(2202, "ModemManagerX");  // another program
  std::filesystem::create_directory(proc.Path() + "self");
  std::ofstream(proc.Path() + "self/comm") << "brltty\n";  // not a process folder of its own
  EXPECT_EQ(RunningPortGrabbers(proc.Path()), (std::vector<std::string>{"ModemManager", "brltty"}));

  ProcFolder quiet;
  quiet.Process(1, "systemd");
  EXPECT_TRUE(RunningPortGrabbers(quiet.Path()).empty());
  EXPECT_TRUE(RunningPortGrabbers(quiet.Path() + "missing").empty());
}

TEST(PortGrabbers, WarnedOnceARunForARealPort) {
  ClearLanguageTable();
  LoadLanguageSection(IniFile::Parse(DefaultSettingsText()), "English");
  ResetPortGrabberWarning();
  ProcFolder proc;
  proc.Process(77, "ModemManager");
  EXPECT_EQ(PortGrabberWarningOnce(kSimulatorPortName, proc.Path()), "");
  EXPECT_EQ(PortGrabberWarningOnce("/dev/ttyUSB0", proc.Path()),
            Text("Thread_11") + "\nModemManager");
  EXPECT_EQ(PortGrabberWarningOnce("/dev/ttyUSB0", proc.Path()), "") << "told once";

  // Nothing running: nothing told, and the warning is still to come should one start.
  ResetPortGrabberWarning();
  ProcFolder quiet;
  EXPECT_EQ(PortGrabberWarningOnce("/dev/ttyUSB0", quiet.Path()), "");
  proc.Process(78, "brltty");
  EXPECT_EQ(PortGrabberWarningOnce("/dev/ttyUSB0", proc.Path()),
            Text("Thread_11") + "\nModemManager, brltty");
  ResetPortGrabberWarning();
  ClearLanguageTable();
}

}  // namespace
}  // namespace korvex
