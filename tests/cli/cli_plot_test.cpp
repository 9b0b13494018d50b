// korvex-cli plot, run as a script runs it: the PNG it writes (size, a trace of every channel
// in its colour and strip, gaps, the chosen channels and time) and what it says about bad logs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <cmath>
#include <string>
#include <vector>

#include "../base/temp_folder.h"
#include "cli_process.h"

namespace korvex {
namespace {

using ::testing::HasSubstr;
using testing::ProcessResult;
using testing::RunCli;
using testing::TempFolder;

// Slot 0 is empty (no black trace, so no text can pass for one); A to D fill slots 1 to 4 and
// so are blue, green, red and cyan. A is constant, B a wave, C two states, D only until 30 s.
std::string Ride() {
  std::string bytes = "\"Time in ms\",\"\",\"A\",\"B\",\"C\",\"D\"\r\n";
  for (int i = 0; i <= 120; ++i) {
    const int ms = i * 500;
    const std::string b = std::to_string(50 + std::lround(40 * std::sin(i / 6.0)));
    const char* c = (ms / 10000) % 2 == 0 ? "Off" : "On";
    const std::string d = ms <= 30000 ? std::to_string(i) : "----";
    bytes +=
        "\"" + std::to_string(ms) + "\",\"\",\"10\",\"" + b + "\",\"" + c + "\",\"" + d + "\"\r\n";
  }
  return bytes;
}

const QColor kColours[] = {QColor(0, 0, 255), QColor(0, 255, 0), QColor(255, 0, 0),
                           QColor(0, 255, 255)};

// `pixel` is `colour` laid over the white background, covering at least half of it: the
// smoothed line of a trace is seldom one whole pixel high.
bool Near(const QColor& pixel, const QColor& colour) {
  const int p[] = {pixel.red(), pixel.green(), pixel.blue()};
  const int c[] = {colour.red(), colour.green(), colour.blue()};
  double coverage = 0;
  int dark = 0;
  for (int k = 0; k < 3; ++k) {
    if (c[k] >= 128) continue;
    coverage += (255.0 - p[k]) / (255.0 - c[k]);
    ++dark;
  }
  coverage /= dark;
  if (coverage < 0.5) return false;
  for (int k = 0; k < 3; ++k) {
    if (std::abs(p[k] - (coverage * c[k] + (1 - coverage) * 255)) > 40) return false;
  }
  return true;
}

// The first row of column x whose pixel is near `colour`, or -1.
int RowOf(const QImage& image, int x, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y) {
    if (Near(image.pixelColor(x, y), colour)) return y;
  }
  return -1;
}

// x positions from 15 % to 95 % of the width, right of the names and value labels.
std::vector<int> Columns(const QImage& image, double from = 0.15, double to = 0.95) {
  std::vector<int> xs;
  for (int k = 0; k <= 20; ++k) {
    xs.push_back(static_cast<int>(image.width() * (from + (to - from) * k / 20.0)));
  }
  return xs;
}

class CliPlotTest : public ::testing::Test {
 protected:
  ProcessResult Plot(std::vector<std::string> args) {
    args.insert(args.begin(), {"--settings", dir.File("korvex.ini"), "--language", "English"});
    return RunCli(args);
  }
  QImage Picture() const { return QImage(QString::fromStdString(dir.File("ride.png"))); }

  TempFolder dir;
  const std::string csv = dir.Write("ride.csv", Ride());
  const std::string png = dir.File("ride.png");
};

TEST_F(CliPlotTest, EveryChannelIsATraceInItsColourAndStrip) {
  const ProcessResult r = Plot({"plot", csv, "--png", png, "--size", "800x600"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const QImage image = Picture();
  ASSERT_EQ(image.size(), QSize(800, 600));
  const QColor background = image.pixelColor(0, 0);
  EXPECT_EQ(background, QColor(255, 255, 255));

  for (const int x : Columns(image)) {
    int above = -1;
    for (int c = 0; c < 3; ++c) {  // A, B, C run over the whole log
      const int y = RowOf(image, x, kColours[c]);
      ASSERT_GE(y, 0) << "channel " << c << " at x " << x;
      EXPECT_NE(image.pixelColor(x, y), background);
      EXPECT_GT(y, above) << "strips in the log's order, channel " << c << " at x " << x;
      above = y;
    }
  }
  // D's rows end at 30 s, half way: a gap, not a line to the end.
  for (const int x : Columns(image, 0.15, 0.45)) EXPECT_GE(RowOf(image, x, kColours[3]), 0) << x;
  for (const int x : Columns(image, 0.56, 0.95)) EXPECT_EQ(RowOf(image, x, kColours[3]), -1) << x;
}

TEST_F(CliPlotTest, ChosenChannelsAndTimeOnly) {
  ProcessResult r = Plot({"plot", csv, "--png", png, "--channels", "2, d"});
  ASSERT_EQ(r.status, 0) << r.err;
  QImage image = Picture();
  EXPECT_EQ(image.size(), QSize(1280, 720));  // the default size
  for (const int x : Columns(image)) {
    EXPECT_EQ(RowOf(image, x, kColours[0]), -1) << x;
    EXPECT_GE(RowOf(image, x, kColours[1]), 0) << x;
    EXPECT_EQ(RowOf(image, x, kColours[2]), -1) << x;
  }

  r = Plot({"plot", csv, "--png", png, "--from", "40", "--to=60"});
  ASSERT_EQ(r.status, 0) << r.err;
  image = Picture();
  for (const int x : Columns(image)) {
    EXPECT_GE(RowOf(image, x, kColours[0]), 0) << x;
    EXPECT_EQ(RowOf(image, x, kColours[3]), -1) << x;  // D ended at 30 s
  }
}

TEST_F(CliPlotTest, ACutOffLogIsDrawnAndItsLineNamed) {
  std::string bytes = Ride();
  bytes += "\"60500\",\"\",\"10\",\"5";
  dir.Write("ride.csv", bytes);
  const ProcessResult r = Plot({"plot", csv, "--png", png});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("korvex-cli: " + csv + ": Line 123: The row is cut off"));
  EXPECT_EQ(Picture().size(), QSize(1280, 720));
}

struct Refused {
  const char* name;
  std::vector<std::string> args;  // after "plot"; FILE and PNG stand for the two files
  std::string bytes;              // of the log ("" keeps the ride)
  const char* told;
};

void PrintTo(const Refused& c, std::ostream* os) {
  *os << c.name;
}

const Refused kRefused[] = {
    {"no --png", {"FILE"}, "", "plot needs --png FILE"},
    {"an option of another command",
     {"FILE", "--png", "PNG", "--cycles", "2"},
     "",
     "option --cycles does not apply to plot"},
    {"two files", {"FILE", "FILE", "--png", "PNG"}, "", "plot needs exactly one file name"},
    {"a size too small", {"FILE", "--png", "PNG", "--size", "20x20"}, "", "--size needs"},
    {"a size that is no size", {"FILE", "--png", "PNG", "--size", "big"}, "", "--size needs"},
    {"--from after --to",
     {"FILE", "--png", "PNG", "--from", "30", "--to", "10"},
     "",
     "--from must be earlier than --to"},
    {"a negative time", {"FILE", "--png", "PNG", "--from", "-3"}, "", "--from needs"},
    {"an unknown channel",
     {"FILE", "--png", "PNG", "--channels", "A,rpm"},
     "",
     "the log has no channel 'rpm'; its channels: 1 A, 2 B, 3 C, 4 D"},
    {"channel 0", {"FILE", "--png", "PNG", "--channels", "0"}, "", "no channel '0'"},
    {"not a log",
     {"FILE", "--png", "PNG"},
     "Dear rider,\nthis is no log\n",
     ": Line 1: The file is not a CSV value log"},
    {"no time column",
     {"FILE", "--png", "PNG"},
     "\"RPM\",\"Air\"\r\n\"1\",\"2\"\r\n",
     ": Line 1: The header has no time column"},
    {"a folder for the picture", {"FILE", "--png", "DIR"}, "", "the picture cannot be written"},
};

class CliPlotRefused : public CliPlotTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(CliPlotRefused, ExitsTwoWithoutAPicture) {
  const Refused& c = GetParam();
  if (!c.bytes.empty()) dir.Write("ride.csv", c.bytes);
  std::vector<std::string> args{"plot"};
  for (const std::string& arg : c.args) {
    args.push_back(arg == "FILE" ? csv : arg == "PNG" ? png : arg == "DIR" ? dir.Folder() : arg);
  }
  const ProcessResult r = Plot(args);
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr(c.told));
  EXPECT_TRUE(Picture().isNull());
}

INSTANTIATE_TEST_SUITE_P(Cases, CliPlotRefused, ::testing::ValuesIn(kRefused));

}  // namespace
}  // namespace korvex
