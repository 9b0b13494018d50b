// The KWP2000 virtual ECU's timing on a real-time line, as an independent tester meets it: the
// simulated port (breaks, byte times, baud rates) and, on Linux, a pseudo-terminal through the
// POSIX serial port, where the tester's speed is visible and its breaks are not. Timings are
// asserted only against the windows the standard allows.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "link/serial_port.h"
#include "link/simulated_port.h"
#include "port_reader.h"
#include "sim/virtual_ecu.h"
#ifdef __linux__
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "sim/pty_server.h"
extern char** environ;
#endif

namespace korvex::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ReadBytes;

const Bytes kStartCommunication = {0x81, 0x10, 0xF1, 0x81, 0x03};
const Bytes kStartAnswer = {0x83, 0xF1, 0x10, 0xC1, 0xEF, 0x8F, 0xC3};
const Bytes kTesterPresent = {0x81, 0x10, 0xF1, 0x3E, 0xC0};
const Bytes kTesterPresentAnswer = {0x81, 0xF1, 0x10, 0x7E, 0x00};

Bytes Frame(const Bytes& service, uint8_t target = 0x10, uint8_t source = 0xF1) {
  Bytes f(service.size() + 4);
  f[0] = static_cast<uint8_t>(0x80 + service.size());
  f[1] = target;
  f[2] = source;
  std::copy(service.begin(), service.end(), f.begin() + 3);
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < f.size(); ++i) sum = static_cast<uint8_t>(sum + f[i]);
  f.back() = sum;
  return f;
}

void WaitUntil(int64_t ms) {
  SleepMs(ms - NowMs());
}

enum class Transport { Simulated, Pty };

// One virtual ECU and the tester's port to it.
class Line {
 public:
  // On the pty, `guessFiveBaud` as korvex-ecusim serves 5DM and 7SM.
  Line(Transport transport, const char* model, [[maybe_unused]] bool guessFiveBaud = false)
      : transport_(transport), ecu_(MakeVirtualEcu(model)) {
    const auto& ecu = ecu_;
    if (transport == Transport::Simulated) {
      port_ = std::make_unique<SimulatedPort>(std::shared_ptr<KLinePeer>(MakePeer(ecu)));
      path_ = kSimulatorPortName;
    }
#ifdef __linux__
    if (transport == Transport::Pty) {
      server_ = std::make_unique<PtyServer>(
          ecu, PeerOptions{.breaksVisible = false, .fiveBaudOnOpen = guessFiveBaud});
      std::string error;
      EXPECT_TRUE(server_->Start(error)) << error;
      serving_ = std::thread([this] { server_->Run(stop_); });
      path_ = server_->slavePath();
      port_ = CreateSerialPort(path_);
    }
#endif
    EXPECT_TRUE(port_->Open(path_, 10400, 128, 128)) << port_->LastError();
  }
  ~Line() {
    port_->Close();
    stop_ = true;
    if (serving_.joinable()) serving_.join();
  }
  SerialPort& port() {
    return *port_;
  }
  const std::string& path() const {
    return path_;
  }
  bool pty() const {
    return transport_ == Transport::Pty;
  }
  VirtualEcu& ecu() {
    return *ecu_;
  }

  // Writes the bytes and reads their echo.
  void Send(const Bytes& bytes) {
    ASSERT_EQ(port_->Write(bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
    ASSERT_EQ(ReadBytes(*port_, bytes.size()), bytes);
  }
  // A request and what came back within `timeoutMs` after its echo, up to `n` bytes.
  Bytes Ask(const Bytes& request, size_t n, int timeoutMs = 500) {
    Send(request);
    return ReadBytes(*port_, n, timeoutMs);
  }
  // Fast initialisation as adapters without break control make it: 0x00 at 360 baud holds the
  // line low for 25 ms; StartCommunication follows at 10400 baud 50 ms after the start.
  Bytes FastInitByZeroByte() {
    const int64_t start = NowMs();
    ZeroPulse();
    WaitUntil(std::max(start + 50, NowMs() + 30));
    return Ask(kStartCommunication, kStartAnswer.size());
  }
  // The pulse alone: back at 10400 baud once its echo came.
  void ZeroPulse() {
    EXPECT_TRUE(port_->SetBaudRate(360));
    const uint8_t zero = 0x00;
    EXPECT_EQ(port_->Write(&zero, 1), 1);
    EXPECT_EQ(ReadBytes(*port_, 1, 500), Bytes{0x00});
    EXPECT_TRUE(port_->SetBaudRate(10400));
  }

 private:
  Transport transport_;
  std::shared_ptr<VirtualEcu> ecu_;
  std::unique_ptr<SerialPort> port_;
  std::string path_;
#ifdef __linux__
  std::unique_ptr<PtyServer> server_;
#endif
  std::atomic<bool> stop_{false};
  std::thread serving_;
};

// What the ECU logged, and when; set as its trace before the line starts and outliving it.
class TraceLog {
 public:
  VirtualEcu::Trace Recorder() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> guard(lock_);
      lines_.emplace_back(line, std::chrono::steady_clock::now());
    };
  }
  // When `text` was first logged; nullopt if it was not.
  std::optional<std::chrono::steady_clock::time_point> When(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [line, at] : lines_) {
      if (line == text) return at;
    }
    return std::nullopt;
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> lines_;
};

class KwpWire : public ::testing::TestWithParam<Transport> {};

// With nothing on the line the ECU's own timers run out: a fast-init pulse that no
// StartCommunication follows within its second, and a session without a request for P3max
// (5 s). The ECU gives up before the tester speaks again.
TEST_P(KwpWire, WakeUpWindowAndP3MaxRunOutWithNothingOnTheLine) {
  TraceLog trace;
  Line line(GetParam(), "MIUG3");
  line.ecu().SetTrace(trace.Recorder());
  line.ZeroPulse();
  SleepMs(1500);
  const auto spoke = std::chrono::steady_clock::now();
  ASSERT_EQ(line.FastInitByZeroByte(), kStartAnswer);
  const auto windowEnd = trace.When("wake-up not completed in time");
  ASSERT_TRUE(windowEnd.has_value());
  EXPECT_LT(*windowEnd, spoke);

  SleepMs(5500);
  const auto spokeAgain = std::chrono::steady_clock::now();
  EXPECT_EQ(line.Ask(kTesterPresent, 1, 300), Bytes{});
  const auto sessionEnd =
      trace.When("no request within P3max of the last answer: the session ends");
  ASSERT_TRUE(sessionEnd.has_value());
  EXPECT_LT(*sessionEnd, spokeAgain);
}

TEST_P(KwpWire, AZeroAt360BaudThenStartCommunicationWakesTheEcu) {
  Line line(GetParam(), "MIUG3");
  EXPECT_EQ(line.FastInitByZeroByte(), kStartAnswer);
  SleepMs(60);  // P3min
  EXPECT_EQ(line.Ask(kTesterPresent, 5), kTesterPresentAnswer);
}

TEST_P(KwpWire, BytesAtAWrongSpeedAreDropped) {
  Line line(GetParam(), "MIUG3");
  ASSERT_EQ(line.FastInitByZeroByte(), kStartAnswer);
  SleepMs(60);
  ASSERT_TRUE(line.port().SetBaudRate(9600));
  EXPECT_EQ(line.Ask(kTesterPresent, 1, 200), Bytes{});
  ASSERT_TRUE(line.port().SetBaudRate(10400));
  // Had they entered the frame collector, this request would have been taken into their frame.
  EXPECT_EQ(line.Ask(kTesterPresent, 5), kTesterPresentAnswer);
  EXPECT_EQ(ReadBytes(line.port(), 1, 100), Bytes{});
}

// After W5 (300 ms idle) the address 0x01: by breaks on the simulated port, as a byte at 5
// baud on the pty. 0x55 comes W1 = 60..300 ms after the stop bit (on the pty the real address
// overrides the guess made for testers that cannot be seen); the ECU then answers frames
// addressed to 0x01 as 0x01.
TEST_P(KwpWire, FiveBaudAddressAfterIdleGetsTheSyncWithinW1) {
  Line line(GetParam(), "7SM", true);
  SerialPort& port = line.port();
  SleepMs(300);
  int64_t stopBitEnd = 0;
  if (line.pty()) {
    ASSERT_TRUE(port.SetBaudRate(5));
    const uint8_t address = 0x01;
    ASSERT_EQ(port.Write(&address, 1), 1);
    stopBitEnd = NowMs() + 2000;
    EXPECT_EQ(ReadBytes(port, 1, 3000), Bytes{0x01});
    WaitUntil(stopBitEnd);
    EXPECT_EQ(port.BytesWaiting(), 0);
    ASSERT_TRUE(port.SetBaudRate(10400));
  } else {
    const int64_t start = NowMs();
    for (auto [low, until] : {std::pair{true, 200}, {false, 400}, {true, 1800}, {false, 2000}}) {
      ASSERT_TRUE(port.SetBreak(low));
      WaitUntil(start + until);
    }
    stopBitEnd = start + 2000;
    ReadBytes(port, 16, 0);  // what the line held low read as
  }
  Bytes sync;
  while (sync != Bytes{0x55} && NowMs() < stopBitEnd + 1000) sync = ReadBytes(port, 1, 10);
  const int64_t w1 = NowMs() - stopBitEnd;
  ASSERT_EQ(sync, Bytes{0x55});
  EXPECT_GE(w1, 60);
  EXPECT_LE(w1, 300);
  EXPECT_EQ(ReadBytes(port, 2, 100), (Bytes{0xEF, 0x8F}));
  SleepMs(30);
  EXPECT_EQ(line.Ask({0x70}, 1), Bytes{0xFE});
  SleepMs(60);
  EXPECT_EQ(line.Ask(Frame({0x3E}, 0x01), 5), (Bytes{0x81, 0xF1, 0x01, 0x7E, 0xF1}));
}

TEST_P(KwpWire, PauseOverP4MaxInsideARequestLosesIt) {
  Line line(GetParam(), "MIUG3");
  ASSERT_EQ(line.FastInitByZeroByte(), kStartAnswer);
  SleepMs(60);
  line.Send({0x81, 0x10});
  SleepMs(40);  // after the echo: the ECU has had the first bytes
  EXPECT_EQ(line.Ask({0xF1, 0x3E, 0xC0}, 1, 200), Bytes{});
  EXPECT_EQ(line.Ask(kTesterPresent, 5), kTesterPresentAnswer);
}

// AccessTimingParameters sets P3min; the largest value (127.5 ms) leaves room for a loaded
// machine between "at once" and "after it".
TEST_P(KwpWire, P3MinAsAgreedByAccessTimingParameters) {
  Line line(GetParam(), "MIUG3");
  ASSERT_EQ(line.FastInitByZeroByte(), kStartAnswer);
  SleepMs(60);
  const Bytes agreed = {0x82, 0xF1, 0x10, 0xC3, 0x03, 0x49};
  ASSERT_EQ(line.Ask(Frame({0x83, 0x03, 0x32, 0x02, 0xFF, 0x14, 0x0A}), 6), agreed);
  EXPECT_EQ(line.Ask(kTesterPresent, 1, 200), Bytes{});
  EXPECT_EQ(line.Ask(kTesterPresent, 5), kTesterPresentAnswer);  // 200 ms after the answer
  SleepMs(150);
  ASSERT_EQ(line.Ask(Frame({0x83, 0x03, 0x00, 0xFF, 0x00, 0xFF, 0x00}), 6), agreed);
  EXPECT_EQ(line.Ask(kTesterPresent, 5), kTesterPresentAnswer);
}

std::string TransportName(const ::testing::TestParamInfo<Transport>& p) {
  return p.param == Transport::Pty ? "Pty" : "Simulated";
}

#ifdef __linux__
INSTANTIATE_TEST_SUITE_P(Transports, KwpWire,
                         ::testing::Values(Transport::Simulated, Transport::Pty), TransportName);

TEST(KwpWirePty, ASecondProgramOpeningThePortLeavesTheSessionBe) {
  Line line(Transport::Pty, "MIUG3");
  ASSERT_EQ(line.FastInitByZeroByte(), kStartAnswer);
  std::unique_ptr<SerialPort> second = CreateSerialPort(line.path());
  EXPECT_FALSE(second->Open(line.path(), 10400, 128, 128));
  SleepMs(60);
  EXPECT_EQ(line.Ask(kTesterPresent, 5), kTesterPresentAnswer);
}

#ifdef KORVEX_BREAK_TESTER
// A tester of its own, started with the preload library: its break calls are the address.
TEST(KwpWirePty, BreaksReportedByThePreloadLibraryAreAFiveBaudAddress) {
  PtyServer server(MakeVirtualEcu("7SM"), {.breaksVisible = false});
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  std::atomic<bool> stop{false};
  std::thread serving([&] { server.Run(stop); });

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string("LD_PRELOAD=") + KORVEX_BREAKS_LIBRARY);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string tester = KORVEX_BREAK_TESTER;
  std::string path = server.slavePath();
  char* argv[] = {tester.data(), path.data(), nullptr};
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, tester.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string printed;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) printed.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  stop = true;
  serving.join();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;

  std::istringstream lines(printed);
  std::vector<std::pair<int, int>> bytes;  // ms after the stop bit, value
  int ms = 0;
  std::string hex;
  while (lines >> ms >> hex) bytes.emplace_back(ms, std::stoi(hex, nullptr, 16));
  ASSERT_GE(bytes.size(), 3u) << printed;
  EXPECT_EQ(bytes[0].second, 0x55) << printed;
  EXPECT_GE(bytes[0].first, 60) << printed;
  EXPECT_LE(bytes[0].first, 300) << printed;
  EXPECT_EQ(bytes[1].second, 0xEF);
  EXPECT_EQ(bytes[2].second, 0x8F);
}
#endif
#else
INSTANTIATE_TEST_SUITE_P(Transports, KwpWire, ::testing::Values(Transport::Simulated),
                         TransportName);
#endif

}  // namespace
}  // namespace korvex::sim
