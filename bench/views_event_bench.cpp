// The main thread's time per EventMeasurementsDone: eight slot texts, raw texts and bars, the
// status, a diagram step and a CSV row, and the start of the next cycle. The cycles come from
// an instant driver so that only the main thread's share is timed.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/settings.h"
#include "fake_driver.h"
#include "logging/csv_log.h"
#include "view_host.h"
#include "views/diagram_window.h"

namespace korvex {
namespace {

void WaitForFinishedCycle() {
  while (!MeasurementCyclePending() || MeasurementThreadRunning()) std::this_thread::yield();
}

// Argument: 1 with the diagram window shown (its chart is redrawn every cycle).
void BM_MeasurementsDone(benchmark::State& state) {
  testing::ResetForViewTest();
  TheSettings().debug = 1;
  testing::FakeDriver driver;
  driver.Install();
  testing::ChooseIds({1, 2, 3, 4, 5, 6, 7, 8});
  testing::ViewHost host;
  host.shell.onMeasurementsDone = nullptr;  // the loop below delivers the completions
  host.view->RefillSelectors();
  host.view->Show();
  DiagramWindow diagram(1.0f);
  host.view->SetDiagram(&diagram);
  if (state.range(0) != 0) diagram.show();
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::string file = OpenCsvLog(folder.string() + "/", "korvex-bench", {});

  if (!host.view->StartMeasurementThread()) state.SkipWithError("cycle refused");
  for (auto _ : state) {
    WaitForFinishedCycle();
    const auto start = std::chrono::steady_clock::now();
    host.view->OnMeasurementsDone();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  CurrentView() = ViewFaults;
  WaitForMeasurementThread();
  CloseCsvLog();
  std::error_code ec;
  std::filesystem::remove(file, ec);
  TheDriverTable() = DriverTable{};
  TheSettings().debug = 0;
}
BENCHMARK(BM_MeasurementsDone)
    ->ArgName("diagram_shown")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvex

int main(int argc, char** argv) {
#ifndef _WIN32
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
