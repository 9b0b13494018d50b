// What one exchange through the mailbox costs, and what the link thread costs while idle and
// while serving back-to-back requests. The ECU answers at once, so the numbers are the link's.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "drivers/models/model_table.h"
#include "link/link_connection.h"
#include "link/link_thread.h"
#include "link/simulated_port.h"
#include "scripted_ecu.h"
#include "thread_stats.h"

namespace korvex {
namespace {

double ThreadCpuMs() {
  clockid_t clock{};
  timespec t{};
  if (pthread_getcpuclockid(TheLink().NativeHandle(), &clock) != 0 ||
      clock_gettime(clock, &t) != 0) {
    return 0;
  }
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One connection for all benchmarks, made on first use and ended at exit.
class BenchLink {
 public:
  static BenchLink& Get() {
    static BenchLink link;
    return link;
  }
  bool Up() const { return TheLink().LinkState() == 1; }

  int Exchange() {
    static constexpr uint8_t kRequest[] = {0x21, 0x30};
    return Transceive(kRequest, 2, 0).result;
  }

  ~BenchLink() {
    TheLink().RequestStop();
    TheLink().WaitForEnd(5000);
    TheLink().Release();
    SetSimulatorPortFactory(nullptr);
  }

 private:
  BenchLink() {
    test::EcuScript script;
    script.responder = [](const std::vector<uint8_t>& service) -> std::optional<test::EcuReply> {
      return test::EcuReply{{static_cast<uint8_t>(service[0] + 0x40), 0x30, 0x12, 0x34}, false, 0};
    };
    auto ecu = std::make_shared<test::ScriptedEcu>(script);
    SetSimulatorPortFactory([ecu] { return std::make_unique<SimulatedPort>(ecu); });
    ResetLink();
    LinkConnection& link = TheLink();
    link.MarkConnecting();
    link.Start("Simulator", [](SerialPort& port) {
      return RunKwpLink(TheLink(), port, *FindLinkProfile("MIUG3"), {"Simulator", 0, {}});
    });
    link.AwaitLinkState(NowMs() + 10000);
  }
};

// From the Transceive call to its return, one request at a time.
void BM_TransceiveRoundTrip(benchmark::State& state) {
  BenchLink& link = BenchLink::Get();
  if (!link.Up()) {
    state.SkipWithError("the link did not come up");
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const int64_t start = NowMs();
    const int result = link.Exchange();
    ms.push_back(static_cast<double>(NowMs() - start));
    if (result != 3) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  if (!ms.empty()) {
    state.counters["min_ms"] = *std::min_element(ms.begin(), ms.end());
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
  }
}
BENCHMARK(BM_TransceiveRoundTrip)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);

// Link thread CPU and wake-ups per second of wall time while nothing is asked (keep-alive
// included).
void BM_LinkThreadIdleCpu(benchmark::State& state) {
  BenchLink& link = BenchLink::Get();
  if (!link.Up()) {
    state.SkipWithError("the link did not come up");
    return;
  }
  double cpu = 0;
  double wall = 0;
  const long thread = bench::ThreadId("korvex-link");
  const int64_t wakeUpsBefore = bench::VoluntarySwitches(thread);
  for (auto _ : state) {
    const double cpuStart = ThreadCpuMs();
    const int64_t start = NowMs();
    SleepMs(1000);
    cpu += ThreadCpuMs() - cpuStart;
    wall += static_cast<double>(NowMs() - start);
  }
  state.counters["cpu_ms_per_s"] = cpu / wall * 1000;
  // Goal: below 5 while connected and idle (the keep-alive every three seconds included).
  if (wakeUpsBefore >= 0) {
    state.counters["wakeups_per_s"] =
        static_cast<double>(bench::VoluntarySwitches(thread) - wakeUpsBefore) / wall * 1000;
  }
}
BENCHMARK(BM_LinkThreadIdleCpu)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// Link thread CPU per second while a client asks again as soon as it has its answer.
void BM_LinkThreadBusyCpu(benchmark::State& state) {
  BenchLink& link = BenchLink::Get();
  if (!link.Up()) {
    state.SkipWithError("the link did not come up");
    return;
  }
  double cpu = 0;
  double wall = 0;
  int64_t exchanges = 0;
  for (auto _ : state) {
    const double cpuStart = ThreadCpuMs();
    const int64_t start = NowMs();
    while (NowMs() - start < 1000) {
      if (link.Exchange() != 3) {
        state.SkipWithError("exchange failed");
        return;
      }
      ++exchanges;
    }
    cpu += ThreadCpuMs() - cpuStart;
    wall += static_cast<double>(NowMs() - start);
  }
  state.counters["cpu_ms_per_s"] = cpu / wall * 1000;
  state.counters["exchanges_per_s"] = static_cast<double>(exchanges) / wall * 1000;
}
BENCHMARK(BM_LinkThreadBusyCpu)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex

BENCHMARK_MAIN();
