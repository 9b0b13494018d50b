// A one-hour ride of eight channels (30,000 rows, as the program writes them): reading the
// file, the first picture (read and drawn), and a redraw of the whole log, of a zoomed minute,
// and of the log viewer window itself. Goals: the first picture under a second, a zoomed
// redraw under 50 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "logging/csv_log.h"
#include "logging/csv_log_reader.h"
#include "plot/log_plot.h"
#include "views/log_viewer.h"

namespace korvex {
namespace {

constexpr int kRows = 30000;
constexpr QSize kPicture(1200, 800);

std::string RideFile() {
  static const std::string file = [] {
    const std::string name =
        (std::filesystem::temp_directory_path() / "korvex-plot-bench.csv").string();
    std::ofstream out(name, std::ios::binary);
    out << CsvHeaderLine({"RPM", "Throttle", "Engine temperature", "Air temperature",
                          "Lambda control", "Advance", "Injection time", "Battery voltage"});
    RowRecords records;
    for (int i = 0; i < kRows; ++i) {
      const double s = i * 0.12;
      const double throttle = 50 + 45 * std::sin(s / 7.0);
      const std::string texts[] = {
          std::to_string(static_cast<int>(1200 + throttle * 75 + 80 * std::sin(s * 3.1))),
          FormatScaled(static_cast<int64_t>(throttle * 10), 10, 1),
          std::to_string(std::min(90, 20 + i / 300)),
          std::to_string(24 + static_cast<int>(3 * std::sin(s / 200))),
          throttle < 40 ? "Closed loop" : "Open loop",
          FormatScaled(static_cast<int64_t>(80 + throttle * 2.5), 10, 1),
          FormatScaled(static_cast<int64_t>(210 + throttle * 6), 100, 2),
          i % 997 == 0 ? "----" : FormatScaled(1380 + i % 7, 100, 2)};
      for (int slot = 0; slot < kValueSlots; ++slot) records[slot].valueText = texts[slot];
      out << CsvDataLine(records, 120 * static_cast<int64_t>(i) + 37);
    }
    return name;
  }();
  return file;
}

const std::vector<std::string>& TimeNames() {
  static const std::vector<std::string> names = TimeColumnNames(nullptr);
  return names;
}

PlotStyle Style() {
  PlotStyle style;
  style.font = QApplication::font();
  return style;
}

void BM_ReadLog(benchmark::State& state) {
  const std::string file = RideFile();
  for (auto _ : state) {
    const ValueLog log = ReadValueLog(file, TimeNames());
    if (log.Rows() != kRows) state.SkipWithError("rows missing");
    benchmark::DoNotOptimize(log.channels.data());
  }
}
BENCHMARK(BM_ReadLog)->Unit(benchmark::kMillisecond);

// From the file to the picture of the whole log.
void BM_FirstPicture(benchmark::State& state) {
  const std::string file = RideFile();
  for (auto _ : state) {
    const ValueLog log = ReadValueLog(file, TimeNames());
    const QImage image = DrawPlot(log, FitAll(log), kPicture, Style());
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_FirstPicture)->Unit(benchmark::kMillisecond);

// Argument: the seconds shown (3600: all of it), with the cursor in the middle.
void BM_Redraw(benchmark::State& state) {
  const ValueLog log = ReadValueLog(RideFile(), TimeNames());
  PlotView view = FitAll(log);
  const int64_t middle = (view.fromMs + view.toMs) / 2;
  view = Ranged(log, view, middle - state.range(0) * 500, middle + state.range(0) * 500);
  view.cursorRow = NearestRow(log, middle);
  view.overlaid = state.range(1) != 0;
  QImage image(kPicture, QImage::Format_RGB32);
  const PlotStyle style = Style();
  for (auto _ : state) {
    QPainter painter(&image);
    PaintPlot(painter, log, view, LayOutPlot(log, view, kPicture, style), style);
  }
}
BENCHMARK(BM_Redraw)
    ->ArgNames({"seconds", "overlaid"})
    ->Args({3600, 0})
    ->Args({60, 0})
    ->Args({5, 0})
    ->Args({3600, 1})
    ->Args({60, 1})
    ->Unit(benchmark::kMillisecond);

// The window: opening the file and painting the chart widget, then a zoom step and its paint.
void BM_ViewerOpen(benchmark::State& state) {
  const QString file = QString::fromStdString(RideFile());
  for (auto _ : state) {
    LogViewer viewer(1.0f);
    viewer.resize(1400, 900);
    viewer.OpenLog(file);
    const QImage shown = viewer.Chart()->grab().toImage();
    benchmark::DoNotOptimize(shown.constBits());
  }
}
BENCHMARK(BM_ViewerOpen)->Unit(benchmark::kMillisecond);

void BM_ViewerZoomStep(benchmark::State& state) {
  LogViewer viewer(1.0f);
  viewer.resize(1400, 900);
  viewer.OpenLog(QString::fromStdString(RideFile()));
  for (int i = 0; i < 10; ++i) viewer.Chart()->ZoomBy(LogChart::kKeyZoom);  // about a minute
  double factor = 1.0 / LogChart::kKeyZoom;
  for (auto _ : state) {
    viewer.Chart()->ZoomBy(factor);
    factor = 1.0 / factor;
    const QImage shown = viewer.Chart()->grab().toImage();
    benchmark::DoNotOptimize(shown.constBits());
  }
}
BENCHMARK(BM_ViewerZoomStep)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  korvex::LoadLanguageSection(korvex::IniFile::Parse(korvex::DefaultSettingsText()), "English");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove(korvex::RideFile(), ec);
  return 0;
}
