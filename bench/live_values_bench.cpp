// Live values per second as korvex-cli monitor reads them (no status), against the virtual ECU
// on the simulated port and on a pseudo-terminal: 1, 4 and 8 values, the standard and the fast
// link of a KWP2000 model that agrees to the timing, and a legacy model. Each next to what its
// timing allows:
//   standard KWP2000: wire time + the ECU's 25 ms answer delay + the 55 ms pick-up per exchange;
//   fast KWP2000:     wire time + 25 ms + the minimum pause after an answer;
//   legacy:           wire time + the ECU's 3 ms answer delay + the profile's pause.
// The wire time is counted on the port. A table at the end puts the runs side by side with the
// goals: standard >= 0.97 of its limit, fast >= 2x standard with eight values, one value on the
// standard link >= 10 samples/s, legacy >= 0.95 of its limit.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench_session.h"
#include "drivers/models/model_table.h"
#include "link/legacy_link.h"
#include "link/link_profile.h"
#include "link/link_thread.h"
#include "link/simulated_port.h"
#include "sim/pty_server.h"
#include "sim/virtual_ecu.h"
#include "sim_session.h"

namespace korvex {
namespace {

using bench::BenchShell;
using bench::CountingPort;

constexpr int kBitsPerByte = 10;  // start, eight data bits, stop
constexpr int kKwpAnswerDelayMs = 25;
constexpr int kLegacyAnswerDelayMs = 3;
constexpr int64_t kMeasureMs = 3000;
constexpr int kMinCycles = 3;

enum class Transport { kSimulated, kPty };
enum class Mode { kStandard, kFast, kLegacy };

const char* Name(Transport t) {
  return t == Transport::kSimulated ? "simulated" : "pty";
}
const char* Name(Mode m) {
  return m == Mode::kStandard ? "standard" : m == Mode::kFast ? "fast" : "legacy";
}

// What a model reads with 1, 4 and 8 values: different requests, so no two slots share one.
struct BenchModel {
  const char* code;
  Mode mode;
  std::array<int, kValueSlots> ids;
};
const BenchModel kModels[] = {
    {"5AM", Mode::kStandard, {1, 3, 4, 5, 6, 7, 8, 9}},
    {"5AM", Mode::kFast, {1, 3, 4, 5, 6, 7, 8, 9}},
    {"15P", Mode::kLegacy, {1, 3, 4, 5, 6, 7, 8, 9}},
};

// The port as the program opens it: the "Simulator" name is served by the pseudo-terminal.
class PtyPort final : public CountingPort {
 public:
  PtyPort(std::string path) : CountingPort(CreateSerialPort(path)), path_(std::move(path)) {}
  bool Open(const std::string&, int baud, int inQueue, int outQueue) override {
    return CountingPort::Open(path_, baud, inQueue, outQueue);
  }

 private:
  std::string path_;
};

// One connection of the program to a virtual ECU, kept while the benchmarks of one transport
// and model run.
class LiveSession {
 public:
  LiveSession(Transport transport, const BenchModel& model)
      : session_(model.code, {}), ecu_(sim::MakeVirtualEcu(model.code)) {
    if (!ecu_) return;
    if (transport == Transport::kSimulated) {
      SetSimulatorPortFactory([ecu = ecu_] {
        auto peer = std::shared_ptr<KLinePeer>(sim::MakePeer(ecu));
        return std::make_unique<CountingPort>(std::make_unique<SimulatedPort>(peer));
      });
    } else {
      server_ = std::make_unique<sim::PtyServer>(ecu_, sim::PeerOptions{.breaksVisible = false});
      std::string error;
      if (!server_->Start(error)) {
        error_ = "no pseudo-terminal: " + error;
        return;
      }
      serving_ = std::thread([this] { server_->Run(stop_); });
      SetSimulatorPortFactory(
          [path = server_->slavePath()] { return std::make_unique<PtyPort>(path); });
    }
    TheCurrentModel().fastLink = model.mode == Mode::kFast ? 1 : 0;
    InstallShell(&shell_);
    if (!session_.Connect()) {
      error_ = "no connection";
    } else if (!shell_.AwaitOnline()) {
      error_ = "the virtual ECU was not identified";
    } else if ((model.mode == Mode::kFast) != TheLink().FastLink()) {
      error_ = "the link is not in the mode asked for";
    }
  }
  ~LiveSession() {
    session_.Disconnect();
    InstallShell(nullptr);
    SetSimulatorPortFactory(nullptr);
    stop_ = true;
    if (serving_.joinable()) serving_.join();
  }
  const std::string& error() const { return error_; }
  BenchShell& shell() { return shell_; }

 private:
  testing::SimulatorSession session_;
  std::shared_ptr<sim::VirtualEcu> ecu_;
  std::unique_ptr<sim::PtyServer> server_;
  std::atomic<bool> stop_{false};
  std::thread serving_;
  BenchShell shell_;
  std::string error_;
};

std::unique_ptr<LiveSession>& CurrentSession() {
  static std::unique_ptr<LiveSession> session;
  return session;
}
std::tuple<Transport, const BenchModel*>& CurrentKey() {
  static std::tuple<Transport, const BenchModel*> key{Transport::kSimulated, nullptr};
  return key;
}

LiveSession& SessionFor(Transport transport, const BenchModel& model) {
  if (!CurrentSession() || CurrentKey() != std::make_tuple(transport, &model)) {
    CurrentSession().reset();
    CurrentSession() = std::make_unique<LiveSession>(transport, model);
    CurrentKey() = {transport, &model};
  }
  return *CurrentSession();
}

struct Result {
  double samplesPerS = 0;
  double limitPerS = 0;
};
std::map<std::tuple<Transport, Mode, int>, Result>& Results() {
  static std::map<std::tuple<Transport, Mode, int>, Result> results;
  return results;
}

// The milliseconds a cycle of `exchanges` may take at the least.
double LimitMs(const BenchModel& model, double wireMs, int64_t exchanges) {
  if (model.mode == Mode::kLegacy) {
    const LegacyLinkProfile* profile = FindLegacyLinkProfile(model.code);
    return wireMs + static_cast<double>(exchanges) *
                        (kLegacyAnswerDelayMs + profile->timing.pauseAfterExchangeMs);
  }
  const LinkTiming& timing = FindLinkProfile(model.code)->timing;
  const int pause = model.mode == Mode::kFast ? timing.fastMinPauseMs : timing.p3PickUpMs;
  return wireMs + static_cast<double>(exchanges) * (kKwpAnswerDelayMs + pause);
}

void BM_LiveValues(benchmark::State& state, Transport transport, const BenchModel* model,
                   int values) {
  LiveSession& session = SessionFor(transport, *model);
  if (!session.error().empty()) {
    state.SkipWithError(session.error().c_str());
    return;
  }
  for (int slot = 0; slot < kValueSlots; ++slot) {
    TheDriverTable().FillValueList(slot, "", slot < values ? model->ids[slot] : 0);
  }
  BenchShell& shell = session.shell();
  // One cycle with the new slots before the count starts.
  if (!shell.RunCycle(CycleStatus::Skip)) {
    state.SkipWithError("cycle refused");
    return;
  }
  const int baud = model->mode == Mode::kLegacy ? kLegacyBaud : kLinkBaud;
  int64_t cycles = 0;
  int64_t elapsedMs = 0;
  int64_t tester = 0;
  int64_t ecu = 0;
  for (auto _ : state) {
    const int64_t readBefore = CountingPort::read, writtenBefore = CountingPort::written;
    const int64_t start = NowMs();
    int64_t n = 0;
    while (n < kMinCycles || NowMs() - start < kMeasureMs) {
      if (!shell.RunCycle(CycleStatus::Skip)) {
        state.SkipWithError("cycle refused");
        return;
      }
      ++n;
    }
    elapsedMs += NowMs() - start;
    cycles += n;
    const int64_t sent = CountingPort::written - writtenBefore;
    tester += sent;
    ecu += (CountingPort::read - readBefore) - sent;  // without the echo
  }
  if (cycles == 0 || elapsedMs == 0) return;
  // A KWP2000 value is one exchange; a legacy exchange is one byte each way.
  const int64_t exchanges = model->mode == Mode::kLegacy ? tester / cycles : values;
  const double wireMs = 1000.0 * static_cast<double>(tester + ecu) * kBitsPerByte / baud /
                        static_cast<double>(cycles);
  const double limitMs = LimitMs(*model, wireMs, exchanges);
  Result r;
  r.samplesPerS = static_cast<double>(cycles * values) * 1000.0 / static_cast<double>(elapsedMs);
  r.limitPerS = values * 1000.0 / limitMs;
  Results()[{transport, model->mode, values}] = r;
  state.counters["samples_per_s"] = r.samplesPerS;
  state.counters["limit_per_s"] = r.limitPerS;
  state.counters["ratio"] = r.samplesPerS / r.limitPerS;
  state.counters["wire_ms_per_cycle"] = wireMs;
}

void RegisterAll() {
  for (const Transport transport : {Transport::kSimulated, Transport::kPty}) {
    for (const BenchModel& model : kModels) {
      for (const int values : {1, 4, 8}) {
        const std::string name = std::string("LiveValues/") + Name(transport) + "/" +
                                 Name(model.mode) + "/" + std::to_string(values);
        benchmark::RegisterBenchmark(name.c_str(), BM_LiveValues, transport, &model, values)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

void PrintTable() {
  std::printf("\n%-10s %-9s %6s %12s %12s %7s  %s\n", "port", "link", "values", "samples/s",
              "limit/s", "ratio", "goal");
  for (const auto& [key, r] : Results()) {
    const auto& [transport, mode, values] = key;
    const double ratio = r.samplesPerS / r.limitPerS;
    std::string goal;
    if (mode == Mode::kStandard) {
      goal = ratio >= 0.97 ? "ok (>= 0.97)" : "MISSED (>= 0.97)";
      if (values == 1) goal += r.samplesPerS >= 10.0 ? ", ok (>= 10/s)" : ", MISSED (>= 10/s)";
    } else if (mode == Mode::kLegacy) {
      goal = ratio >= 0.95 ? "ok (>= 0.95)" : "MISSED (>= 0.95)";
    } else if (values == 8) {
      const auto standard = Results().find({transport, Mode::kStandard, values});
      if (standard != Results().end()) {
        const double gain = r.samplesPerS / standard->second.samplesPerS;
        char text[64];
        std::snprintf(text, sizeof text, "%.2fx standard: %s (>= 2x)", gain,
                      gain >= 2.0 ? "ok" : "MISSED");
        goal = text;
      }
    }
    std::printf("%-10s %-9s %6d %12.2f %12.2f %7.3f  %s\n", Name(transport), Name(mode), values,
                r.samplesPerS, r.limitPerS, ratio, goal.c_str());
  }
}

}  // namespace
}  // namespace korvex

int main(int argc, char** argv) {
  korvex::RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  korvex::CurrentSession().reset();
  korvex::PrintTable();
  benchmark::Shutdown();
  return 0;
}
