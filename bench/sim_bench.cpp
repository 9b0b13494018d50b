// The simulated K-line's wire thread ("korvex-sim"): its processor time and its wake-ups (the
// thread's voluntary context switches) per second of wall time, while a tester holds the port
// open and asks nothing, and while it asks once more 55 ms after each answer, as the link
// thread's pick-up pause paces it. The tester drives the port directly, so the numbers are the
// wire thread's and the virtual ECU's alone.

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "link/simulated_port.h"
#include "sim/virtual_ecu.h"

namespace korvex {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kPickUpPauseMs = 55;
constexpr int kAnswerTimeoutMs = 500;

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The task id of this process's thread named `name`; 0 when there is none.
long ThreadNamed(const std::string& name) {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return 0;
  long found = 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    if (ReadLine(std::string("/proc/self/task/") + entry->d_name + "/comm") == name) {
      found = std::atol(entry->d_name);
    }
  }
  closedir(tasks);
  return found;
}

// A new thread names itself once it runs.
long FindThread(const std::string& name) {
  const int64_t deadline = NowMs() + 1000;
  long tid = ThreadNamed(name);
  while (tid == 0 && NowMs() < deadline) {
    SleepMs(1);
    tid = ThreadNamed(name);
  }
  return tid;
}

struct ThreadUsage {
  double cpuMs = 0;
  double wakeUps = 0;
};

// schedstat's first field is the time on a processor in ns; the wake-ups are the switches the
// thread made itself by going to sleep.
ThreadUsage UsageOf(long tid) {
  const std::string dir = "/proc/self/task/" + std::to_string(tid) + "/";
  ThreadUsage usage;
  usage.cpuMs = std::atof(ReadLine(dir + "schedstat").c_str()) / 1e6;
  std::ifstream status(dir + "status");
  const std::string key = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0) usage.wakeUps = std::atof(line.c_str() + key.size());
  }
  return usage;
}

Bytes ReadAll(SerialPort& port) {
  Bytes bytes(256);
  const int n = port.Read(bytes.data(), static_cast<int>(bytes.size()));
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

// Writes the frame and returns what came back after its echo, up to `answer` bytes.
Bytes Exchange(SerialPort& port, const Bytes& frame, size_t answer) {
  port.Write(frame.data(), static_cast<int>(frame.size()));
  port.WaitForInput(static_cast<int>(frame.size() + answer), 0, NowMs() + kAnswerTimeoutMs);
  Bytes got = ReadAll(port);
  got.erase(got.begin(), got.begin() + static_cast<long>(std::min(got.size(), frame.size())));
  return got;
}

// A tester on the virtual ECU of one model with the session up.
class Session {
 public:
  Session(const char* model, int baud)
      : port_(std::shared_ptr<KLinePeer>(sim::MakePeer(sim::MakeVirtualEcu(model)))) {
    port_.Open(kSimulatorPortName, baud, 128, 128);
  }
  SerialPort& port() { return port_; }

 private:
  SimulatedPort port_;
};

// The fast initialisation as an adapter without break control makes it: 0x00 at 360 baud
// holds the line low for 25 ms, then StartCommunication at 10400 baud.
bool WakeKwp(SerialPort& port) {
  port.SetBaudRate(360);
  const Bytes zero = {0x00};
  Exchange(port, zero, 0);
  port.SetBaudRate(10400);
  SleepMs(30);
  const Bytes startAnswer = {0x83, 0xF1, 0x10, 0xC1, 0xEF, 0x8F, 0xC3};
  return Exchange(port, {0x81, 0x10, 0xF1, 0x81, 0x03}, startAnswer.size()) == startAnswer;
}

struct Model {
  const char* code;
  int baud;
  bool kwp;
  Bytes request;  // its frame as on the line
  size_t answer;  // bytes of the answer
};

const Model kMiuG3 = {"MIUG3", 10400, true, {0x81, 0x10, 0xF1, 0x3E, 0xC0}, 5};
const Model kP8 = {"P8", 7812, false, {0x01}, 1};

void Measure(benchmark::State& state, const Model& model, bool busy) {
  Session session(model.code, model.baud);
  const long tid = FindThread("korvex-sim");
  if (tid == 0) {
    state.SkipWithError("no thread named korvex-sim");
    return;
  }
  if (model.kwp && !WakeKwp(session.port())) {
    state.SkipWithError("the virtual ECU did not wake");
    return;
  }
  SleepMs(kPickUpPauseMs);
  double cpu = 0;
  double wakeUps = 0;
  double wall = 0;
  int64_t exchanges = 0;
  for (auto _ : state) {
    const ThreadUsage before = UsageOf(tid);
    const int64_t start = NowMs();
    while (NowMs() - start < 1000) {
      if (!busy) {
        SleepMs(1000 - (NowMs() - start));
        continue;
      }
      if (Exchange(session.port(), model.request, model.answer).size() != model.answer) {
        state.SkipWithError("no answer");
        return;
      }
      ++exchanges;
      SleepMs(kPickUpPauseMs);
    }
    const ThreadUsage after = UsageOf(tid);
    cpu += after.cpuMs - before.cpuMs;
    wakeUps += after.wakeUps - before.wakeUps;
    wall += static_cast<double>(NowMs() - start);
  }
  state.counters["cpu_pct_of_core"] = cpu / wall * 100;
  state.counters["wakeups_per_s"] = wakeUps / wall * 1000;
  if (busy) state.counters["exchanges_per_s"] = static_cast<double>(exchanges) / wall * 1000;
}

void BM_WireThreadIdle(benchmark::State& state, const Model& model) {
  Measure(state, model, false);
}
void BM_WireThreadBusy(benchmark::State& state, const Model& model) {
  Measure(state, model, true);
}

BENCHMARK_CAPTURE(BM_WireThreadIdle, MIUG3, kMiuG3)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WireThreadBusy, MIUG3, kMiuG3)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WireThreadIdle, P8, kP8)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WireThreadBusy, P8, kP8)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex

BENCHMARK_MAIN();
