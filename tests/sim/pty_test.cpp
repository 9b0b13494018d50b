// The virtual ECU on a pseudo-terminal, reached through the real POSIX serial port: the
// korvex-ecusim tool as a separate process, and the server in-process under the real link
// thread.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/clock.h"
#include "drivers/models/model_table.h"
#include "link/link_connection.h"
#include "link/link_thread.h"
#include "link/serial_port.h"
#include "port_reader.h"
#include "sim/pty_server.h"

// POSIX leaves the declaration of this variable to the program. The tool is started with the
// test's own environment.
extern char** environ;

namespace korvex::sim {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::ReadBytes;

// Builds the expected bytes of an exchange: the tester's own bytes, echoed back, and then the
// ECU's answer.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Runs the tool as a child process with its standard output on a pipe. Line reads that output as
// it comes; Stop ends the child and collects the rest.
class EcusimProcess {
 public:
  explicit EcusimProcess(std::vector<std::string> args) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), KORVEX_ECUSIM_PATH);
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must not change again before the
    // spawn. The list has to end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, KORVEX_ECUSIM_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its copy of the write end, or the reading in Stop would never see
    // the end of the output.
    close(out[1]);
    out_ = fdopen(out[0], "r");
  }
  ~EcusimProcess() {
    // Stop sets `pid_` to -1, and kill with -1 would signal every process it is allowed to reach.
    // This check keeps a test's own call to Stop from being followed by a second one.
    if (pid_ > 0) Stop();
    if (out_) fclose(out_);
  }
  std::string Line() {
    char line[512];
    // Waits until the tool has printed a line. At the end of the output the result is an empty
    // string.
    if (!out_ || !fgets(line, sizeof line, out_)) return "";
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // Ctrl-C; the exit status, and everything it printed after the path.
  int Stop() {
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // What the child wrote stays in the pipe after it has ended, so it can still be read here, up
    // to the end of the output.
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, out_)) > 0) printed_.append(buffer, n);
    // A child killed by the signal itself gives -1, so a status of 0 shows that the tool caught
    // Ctrl-C and ended normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& printed() const { return printed_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string printed_;
};

TEST(SimPty, EcusimServesAPortThatThePosixSerialCodeWakesUp) {
  EcusimProcess ecusim({"--model", "5AM PF3C"});
  std::string path = ecusim.Line();
  ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;

  std::unique_ptr<SerialPort> port = CreateSerialPort(path);
  ASSERT_TRUE(port->Open(path, 10400, 128, 128)) << port->LastError();
  SleepMs(50);
  // Fast initialisation as the link does it; the pulse cannot cross a pty, the frame does.
  port->SetBreak(true);
  SleepMs(25);
  port->SetBreak(false);
  SleepMs(25);
  // The last byte is the sum of the others, cut to eight bits: 81 + 10 + F1 + 81 = 203 in hex, so
  // 03.
  const Bytes start = {0x81, 0x10, 0xF1, 0x81, 0x03};
  ASSERT_EQ(port->Write(start.data(), 5), 5);
  EXPECT_EQ(ReadBytes(*port, 12), Concat(start, {0x83, 0xF1, 0x10, 0xC1, 0xEF, 0x8F, 0xC3}));

  const Bytes rpm = {0x02, 0x21, 0x30, 0x53};
  SleepMs(60);  // P3min after the answer
  ASSERT_EQ(port->Write(rpm.data(), 4), 4);
  // Twelve bytes are four of echo and eight of answer. The first nine are fixed; then come two for
  // the speed and the checksum, which vary because the engine is running here.
  Bytes answer = ReadBytes(*port, 12);
  ASSERT_EQ(answer.size(), 12u);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 9), Concat(rpm, {0x84, 0xF1, 0x10, 0x61, 0x30}));
  int speed = answer[9] * 256 + answer[10];
  EXPECT_GT(speed, 1000);
  EXPECT_LT(speed, 1400);
  port->Close();

  // Stop has to come before the checks below, as it is what fills `printed`.
  EXPECT_EQ(ecusim.Stop(), 0);
  EXPECT_NE(ecusim.printed().find("-> 81 10 F1 81 03"), std::string::npos) << ecusim.printed();
  EXPECT_NE(ecusim.printed().find("<- 83 F1 10 C1 EF 8F C3"), std::string::npos);
}

TEST(SimPty, EcusimRefusesAnUnknownModel) {
  EcusimProcess ecusim({"--model", "9XX"});
  EXPECT_EQ(ecusim.Line(), "");
  // The tool has already ended by itself, but its exit status is kept until Stop waits for it, so
  // the signal changes nothing.
  EXPECT_EQ(ecusim.Stop(), 2);
}

// A tester whose rate never reaches the terminal, as a Windows program under wine on a COM
// port linked to the pty (wine sets 38400 for 10400): its bytes count as sent at the ECU's rate.
TEST(SimPty, IgnoringTheTestersSpeedUnderstandsATesterAtAnyRate) {
  PtyServer server(MakeVirtualEcu("5AM", "PF3C"), {.breaksVisible = false});
  server.IgnoreTesterSpeed();
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  {
    // A rate of the standard list, which wine can read back (it cannot 10400).
    termios t{};
    const int fd = open(server.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
    close(fd);
  }
  std::atomic<bool> stop{false};
  std::thread serving([&] { server.Run(stop); });

  std::unique_ptr<SerialPort> port = CreateSerialPort(server.slavePath());
  ASSERT_TRUE(port->Open(server.slavePath(), 9600, 128, 128)) << port->LastError();
  SleepMs(50);
  const Bytes start = {0x81, 0x10, 0xF1, 0x81, 0x03};
  ASSERT_EQ(port->Write(start.data(), 5), 5);
  EXPECT_EQ(ReadBytes(*port, 12), Concat(start, {0x83, 0xF1, 0x10, 0xC1, 0xEF, 0x8F, 0xC3}));
  port->Close();
  stop = true;
  serving.join();
}

// The real link thread on the pty, as the program runs with the tool's path as its port.
class PtyLink {
 public:
  PtyLink(const char* model, PeerOptions options) : server_(MakeVirtualEcu(model), options) {
    std::string error;
    EXPECT_TRUE(server_.Start(error)) << error;
    serving_ = std::thread([this] { server_.Run(stop_); });
    ResetLink();
    LinkConnection& link = TheLink();
    link.MarkConnecting();
    const LinkProfile* profile = FindLinkProfile(model);
    const std::string port = server_.slavePath();
    link.Start(port, [profile, port](SerialPort& p) {
      return RunKwpLink(TheLink(), p, *profile, {port, 0, {}});
    });
    link.AwaitLinkState(NowMs() + 10000);
  }
  ~PtyLink() {
    TheLink().RequestStop();
    TheLink().WaitForEnd(10000);
    TheLink().Release();
    stop_ = true;
    serving_.join();
  }
  int Ask(const Bytes& request, int headerMode = -1) {
    return Transceive(request.data(), static_cast<int>(request.size()), headerMode).result;
  }

 private:
  PtyServer server_;
  std::atomic<bool> stop_{false};
  std::thread serving_;
};

TEST(SimPty, LinkThreadWakesTheEcuOnThePty) {
  struct Case {
    const char* model;
    PeerOptions options;
    Bytes identify;
    int identLength;
  };
  const Case cases[] = {
      {"MIUG3", {.breaksVisible = false}, {0x1A, 0x80}, 62},
      {"7SM", {.breaksVisible = false, .fiveBaudOnOpen = true}, {0x21, 0xB0}, 68},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    PtyLink link(c.model, c.options);
    ASSERT_EQ(TheLink().LinkState(), 1);
    EXPECT_EQ(link.Ask(c.identify, 2), c.identLength);
    EXPECT_EQ(link.Ask({0x21, 0x30}, 2), 3);
  }
}

}  // namespace
}  // namespace korvex::sim
