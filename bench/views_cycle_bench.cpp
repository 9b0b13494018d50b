// Measurement cycles per second against the virtual MIUG3 (eight slots plus the status), next
// to what the protocol allows: per exchange its bytes on the wire at 10400 baud plus the link
// thread's 55 ms mailbox pick-up.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench_session.h"
#include "drivers/models/model_table.h"
#include "link/link_profile.h"
#include "link/link_thread.h"
#include "link/simulated_port.h"
#include "sim/virtual_ecu.h"
#include "sim_session.h"
#include "thread_stats.h"

namespace korvex {
namespace {

using bench::BenchShell;
using bench::CountingPort;

constexpr int kBitsPerByte = 10;  // start, eight data bits, stop
// One exchange per value slot and one for the status that CycleStatus::Read asks for: 8 + 1 = 9.
constexpr int kExchangesPerCycle = kValueSlots + 1;

void BM_MeasurementCycleSimulator(benchmark::State& state) {
  testing::SimulatorSession session("MIUG3", {1, 3, 4, 5, 6, 10, 8, 13});
  // Set before Connect so that the connection runs over a CountingPort; the byte counts below
  // depend on it.
  SetSimulatorPortFactory([] {
    auto peer = std::shared_ptr<KLinePeer>(sim::MakePeer(sim::SimulatorEcu("MIUG3")));
    return std::make_unique<CountingPort>(std::make_unique<SimulatedPort>(peer));
  });
  BenchShell shell;
  // Installed before Connect so that GoOnline reaches this shell and ends AwaitOnline. The shell
  // is a local, so each way out uninstalls it before it is destroyed.
  InstallShell(&shell);
  if (!session.Connect()) {
    state.SkipWithError("no connection");
    InstallShell(nullptr);
    return;
  }
  if (!shell.AwaitOnline()) {
    state.SkipWithError("the virtual ECU was not identified");
    InstallShell(nullptr);
    return;
  }

  // The counters are static and never reset, so only differences count; taking them here leaves
  // out the traffic up to the identification.
  const int64_t readBefore = CountingPort::read, writtenBefore = CountingPort::written;
  const long linkThread = bench::ThreadId("korvex-link");
  const int64_t wakeUpsBefore = bench::VoluntarySwitches(linkThread);
  int64_t cycles = 0;
  const int64_t startMs = NowMs();
  for (auto _ : state) {
    if (!shell.RunCycle(CycleStatus::Read)) {
      state.SkipWithError("cycle refused");
      break;
    }
    ++cycles;
  }
  // Read ahead of Disconnect, since a thread's /proc entry disappears when it ends and the count
  // would then be -1.
  const int64_t wakeUps = bench::VoluntarySwitches(linkThread) - wakeUpsBefore;
  const int64_t elapsedMs = NowMs() - startMs;
  const int64_t tester = CountingPort::written - writtenBefore;
  const int64_t ecu = (CountingPort::read - readBefore) - tester;  // without the echo
  session.Disconnect();
  InstallShell(nullptr);
  // Without a finished cycle the divisions below would have a zero divisor.
  if (cycles == 0) return;

  // For example, 104 bytes per cycle are 1040 bits, which take 100 ms at 10400 baud.
  const double wireMs = 1000.0 * static_cast<double>(tester + ecu) * kBitsPerByte / kLinkBaud /
                        static_cast<double>(cycles);
  // With a 55 ms pick-up the pauses add 9 * 55 = 495 ms; 100 ms on the wire then gives 595 ms, or
  // about 1.68 cycles/s.
  const double limitMs = wireMs + kExchangesPerCycle * FindLinkProfile("MIUG3")->timing.p3PickUpMs;
  // kIsRate divides by the measured time, which UseRealTime makes wall time; this thread mostly
  // sleeps in RunCycle, so its CPU time would inflate the rate.
  state.counters["cycles_per_s"] =
      benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
  state.counters["wire_ms_per_cycle"] = wireMs;
  state.counters["limit_cycles_per_s"] = 1000.0 / limitMs;
  state.counters["bytes_per_cycle"] = static_cast<double>(tester + ecu) / cycles;
  state.counters["ms_per_exchange"] =
      static_cast<double>(elapsedMs) / static_cast<double>(cycles * kExchangesPerCycle);
  // Goal: below 60 while measuring.
  if (wakeUpsBefore >= 0) {
    state.counters["link_wakeups_per_s"] =
        static_cast<double>(wakeUps) * 1000.0 / static_cast<double>(elapsedMs);
  }
}
BENCHMARK(BM_MeasurementCycleSimulator)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex

BENCHMARK_MAIN();
