#include "cli/plot_command.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ini_file.h"
#include "base/paths.h"
#include "cli/terminal.h"
#include "logging/csv_log_reader.h"
#include "plot/log_plot.h"

namespace korvex {

namespace {

constexpr QSize kDefaultSize(1280, 720);
constexpr int kMinSide = 200;
constexpr int kMaxSide = 10000;
constexpr size_t kIssuesTold = 20;

std::optional<int> WholeNumber(std::string_view text) {
  int n = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return n;
}

std::optional<QSize> ParseSize(const std::string& text) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return std::nullopt;
  const auto w = WholeNumber(std::string_view(text).substr(0, x));
  const auto h = WholeNumber(std::string_view(text).substr(x + 1));
  if (!w || !h || *w < kMinSide || *h < kMinSide || *w > kMaxSide || *h > kMaxSide) {
    return std::nullopt;
  }
  return QSize(*w, *h);
}

bool SameName(std::string_view a, std::string_view b) {
  return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
             .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())),
                      Qt::CaseInsensitive) == 0;
}

std::string ChannelList(const ValueLog& log) {
  std::string list;
  for (size_t c = 0; c < log.channels.size(); ++c) {
    list += (c > 0 ? ", " : "") + std::to_string(c + 1) + " " + log.channels[c].name;
  }
  return list;
}

// "1,3" or "RPM,Engine temperature": the channels to draw, in the log's order.
std::string ChooseChannels(const ValueLog& log, const std::string& list, PlotView& view) {
  view.shown.assign(log.channels.size(), false);
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    std::string_view item = std::string_view(list).substr(start, comma - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    start = comma + 1;
    if (item.empty()) continue;
    std::optional<size_t> found;
    if (const auto n = WholeNumber(item);
        n && *n >= 1 && *n <= static_cast<int>(view.shown.size())) {
      found = static_cast<size_t>(*n - 1);
    }
    for (size_t c = 0; c < log.channels.size() && !found; ++c) {
      if (SameName(log.channels[c].name, item)) found = c;
    }
    if (!found) {
      return "the log has no channel '" + std::string(item) +
             "'; its channels: " + ChannelList(log);
    }
    view.shown[*found] = true;
  }
  if (std::none_of(view.shown.begin(), view.shown.end(), [](bool b) { return b; })) {
    return "--channels names no channel";
  }
  return "";
}

void TellIssues(const std::string& file, const ValueLog& log) {
  if (log.issues.empty()) return;
  std::string text;
  const std::string issues = IssuesText(log, kIssuesTold);
  for (size_t start = 0; start < issues.size();) {
    const size_t end = std::min(issues.find('\n', start), issues.size());
    text += (text.empty() ? "" : "\n") + ("korvex-cli: " + file + ": ") +
            issues.substr(start, end - start);
    start = end + 1;
  }
  TellUser(text);
}

int Usage(const std::string& text) {
  TellUser("korvex-cli: " + text);
  return kExitUsage;
}

// Text and lines grow with the picture, so that a large one is as readable as a small one.
PlotStyle StyleFor(QSize size) {
  PlotStyle style;
  style.font = QGuiApplication::font();
  const int pixels = std::clamp(
      static_cast<int>(std::lround(std::min(size.width(), size.height()) / 55.0)), 10, 60);
  style.font.setPixelSize(pixels);
  style.lineWidth = std::max(1.5, pixels / 8.0);
  return style;
}

}  // namespace

int RunPlot(CommandContext& context) {
  const CliOptions& options = context.options;
  const std::string& file = options.arguments.front();
  const std::string& png = *options.pngFile;
  QSize size = kDefaultSize;
  if (options.size) {
    const std::optional<QSize> asked = ParseSize(*options.size);
    if (!asked) {
      return Usage("--size needs WIDTHxHEIGHT, each from " + std::to_string(kMinSide) + " to " +
                   std::to_string(kMaxSide) + ", not '" + *options.size + "'");
    }
    size = *asked;
  }
  if (options.fromSeconds && options.toSeconds && *options.fromSeconds >= *options.toSeconds) {
    return Usage("--from must be earlier than --to");
  }

  const std::optional<IniFile> settings = IniFile::Load(ThePaths().settingsFile);
  const ValueLog log = ReadValueLog(file, TimeColumnNames(settings ? &*settings : nullptr));
  TellIssues(file, log);
  if (log.channels.empty()) return kExitUsage;

  PlotView view = FitAll(log);
  if (options.channels) {
    if (std::string error = ChooseChannels(log, *options.channels, view); !error.empty()) {
      return Usage(error);
    }
  }
  // The asked time exactly, even beyond the log: a script's pictures share their axis.
  if (options.fromSeconds) view.fromMs = std::llround(*options.fromSeconds * 1000.0);
  if (options.toSeconds) view.toMs = std::llround(*options.toSeconds * 1000.0);
  if (view.toMs <= view.fromMs) view.toMs = view.fromMs + kMinSpanMs;

  // The offscreen platform needs no display: a computer on the bike has none.
  static char name[] = "korvex-cli";
  static char platform[] = "-platform";
  static char offscreen[] = "offscreen";
  static char* argv[] = {name, platform, offscreen, nullptr};
  int argc = 3;
  QGuiApplication app(argc, argv);
  const QImage image = DrawPlot(log, view, size, StyleFor(size));
  if (!image.save(QString::fromStdString(png), "PNG")) {
    return Usage("the picture cannot be written to '" + png + "'");
  }
  return kExitOk;
}

}  // namespace korvex
