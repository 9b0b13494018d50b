// The log viewer: a log written by a live connection to the virtual ECU, zoom, pan and the
// cursor through the mouse and keys, channels on and off, the picture, and files that are
// cut off, garbled or no log at all.

#include "views/log_viewer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../base/temp_folder.h"
#include "../sim/stretched_pulse.h"
#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "sim_session.h"
#include "view_host.h"
#include "views/measurement_view.h"

namespace korvex {
namespace {

using testing::SimulatorSession;
using testing::TempFolder;
using testing::ViewHost;

// MIUG3: engine speed, intake pressure, air and engine temperature, throttle, injection,
// advance and battery voltage.
constexpr std::array<int, kValueSlots> kEightIds = {1, 3, 4, 5, 6, 10, 8, 13};

// Binary mode keeps the "\r\n" line ends as they are on disk, so Rows sees the bytes the writer
// produced. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The rows of a log as the writer quotes them, each field without its quotes.
std::vector<std::vector<std::string>> Rows(const std::string& bytes) {
  // Row 0 is the header, so the first data row is rows[1]. Column 0 is the time, which puts a
  // channel's value at its slot number plus one.
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    // getline splits at '\n' only, so the '\r' of a "\r\n" line end is still there and would
    // otherwise be taken for part of a field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    // i stands on the opening quote of a field. For "0","12" the first closing quote is at 2, the
    // field is the one character between, and i moves to 4, the next opening quote. An empty field
    // gives an empty string. This relies on complete rows with each field quoted and no quotes
    // inside a field.
    for (size_t i = 0; i < line.size();) {
      const size_t close = line.find('"', i + 1);
      fields.push_back(line.substr(i + 1, close - i - 1));
      i = close + 2;
    }
    rows.push_back(fields);
  }
  return rows;
}

// Holds the viewer under test and a folder for its files. Chart, Layout, InPlot and Readout reach
// through viewer_, so a test has to call Open before any of them.
class LogViewerTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadEnglish(); }
  void TearDown() override { ClearLanguageTable(); }
  // Clears before loading, so that no text of another language stays behind. It is separate from
  // SetUp because the live log test loads English a second time after recording.
  static void LoadEnglish() {
    ClearLanguageTable();
    LoadLanguageSection(IniFile::Parse(DefaultSettingsText()), "English");
  }

  // Replaces the viewer of an earlier call. The events are processed after show so that the chart
  // has its real size before a test asks for the layout or sends mouse events.
  LogViewer& Open(const std::string& file) {
    viewer_ = std::make_unique<LogViewer>(1.0f);
    viewer_->OpenLog(QString::fromStdString(file));
    viewer_->show();
    QCoreApplication::processEvents();
    return *viewer_;
  }
  LogChart& Chart() { return *viewer_->Chart(); }
  PlotLayout Layout() { return Chart().Layout(); }
  // The pixel for a time in the current view, half way up the plot. It depends on the zoom, so a
  // point taken before a zoom or a move stands for another time afterwards.
  QPoint InPlot(int64_t ms) {
    const PlotLayout layout = Layout();
    return QPoint(static_cast<int>(std::lround(layout.XOf(ms))), layout.plot.center().y());
  }
  QString Readout(size_t channel) { return viewer_->ChannelValue(channel)->text(); }

  TempFolder dir_;
  std::unique_ptr<LogViewer> viewer_;
};

// A log of the live connection, as the measurement view writes it cycle by cycle; `names`
// receives the names the selectors showed.
std::string RecordLiveLog(const TempFolder& dir, int cycles,
                          std::array<std::string, kValueSlots>& names) {
  SimulatorSession session("MIUG3", kEightIds);
  test::TakeStretchedPulsesUnlessRealTime();
  TheSettings().csv = 1;
  TheSettings().loggingDirectory = dir.Folder();
  ViewHost host;
  MeasurementView* view = host.view;
  // Going online starts the first cycle through a queued call, so the start runs from the event
  // loop and not inside the callback. The view is checked when the call runs, because it may have
  // changed since it was queued.
  host.shell.onGoOnline = [&host, view] {
    QMetaObject::invokeMethod(
        &host.area,
        [view] {
          if (CurrentView().load() == ViewMeasurements) view->StartMeasurementThread();
        },
        Qt::QueuedConnection);
  };
  view->RefillSelectors();
  view->Show();
  // The names are read once the selectors are filled, and before the connection, so they are the
  // ones shown while the log is written.
  for (int slot = 0; slot < kValueSlots; ++slot) names[slot] = SelectedValueName(slot);
  EXPECT_TRUE(session.Connect());
  EXPECT_TRUE(host.RunCycles(cycles));
  // The view id changes before the hide, so that a queued start or a running cycle finds another
  // view current and does not carry on.
  CurrentView() = ViewFaults;
  view->Hide();
  EXPECT_EQ(session.Disconnect(), "");
  // Looked up only after the disconnect. The folder belongs to the calling test, so the first .csv
  // found is the recorded log; an empty name tells the caller that there is none.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Folder())) {
    if (entry.path().extension() == ".csv") return entry.path().string();
  }
  return "";
}

// The file is parsed twice, by the viewer and by the simple Rows above, and the two results are
// compared. That way the expected values come from the recorded log itself and not from fixed
// numbers.
TEST_F(LogViewerTest, ALiveLogOpensWithItsChannelsAndRangesAndTheCursorShowsARow) {
  std::array<std::string, kValueSlots> names;
  const std::string file = RecordLiveLog(dir_, 8, names);
  LoadEnglish();
  ASSERT_FALSE(file.empty());
  const std::vector<std::vector<std::string>> rows = Rows(ReadAll(file));
  ASSERT_GE(rows.size(), 9u);  // the header and a row per shown cycle

  LogViewer& viewer = Open(file);
  EXPECT_TRUE(viewer.Problems()->isHidden()) << viewer.Problems()->text().toStdString();
  const ValueLog& log = viewer.Log();
  ASSERT_EQ(log.channels.size(), 8u);
  EXPECT_EQ(log.channels[0].name, "RPM");
  for (int slot = 0; slot < kValueSlots; ++slot) {
    EXPECT_EQ(log.channels[slot].name, names[slot]);
    EXPECT_EQ(viewer.ChannelBox(slot)->text().toStdString(), names[slot]);
  }
  // The whole log: its first to its last row, each channel over its lowest to highest value.
  EXPECT_EQ(Chart().View().fromMs, std::stoll(rows[1][0]));
  EXPECT_EQ(Chart().View().toMs, std::stoll(rows.back()[0]));
  for (int slot = 0; slot < kValueSlots; ++slot) {
    // Both start beyond any measured value, so the first number read replaces both.
    double lo = 1e300, hi = -1e300;
    for (size_t r = 1; r < rows.size(); ++r) {
      // "----" stands for a value that was not read. It must not count towards the range, and
      // std::stod would throw on it.
      if (rows[r][slot + 1] == "----") continue;
      lo = std::min(lo, std::stod(rows[r][slot + 1]));
      hi = std::max(hi, std::stod(rows[r][slot + 1]));
    }
    EXPECT_DOUBLE_EQ(log.channels[slot].min, lo) << names[slot];
    EXPECT_DOUBLE_EQ(log.channels[slot].max, hi) << names[slot];
  }

  // Zoom with the wheel over a row in the middle, then click on it.
  const size_t known = rows.size() / 2;
  const int64_t knownMs = std::stoll(rows[known][0]);
  const int64_t wholeSpan = Chart().View().toMs - Chart().View().fromMs;
  const QPoint at = InPlot(knownMs);
  // An angle of 240 is two wheel steps of 120 each, hence the zoom factor squared below.
  QWheelEvent wheel(at, Chart().mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&Chart(), &wheel);
  const PlotView zoomed = Chart().View();
  // Two milliseconds of tolerance, because the ends of the view are whole milliseconds.
  EXPECT_NEAR(static_cast<double>(zoomed.toMs - zoomed.fromMs),
              wholeSpan / (LogChart::kWheelZoomPerStep * LogChart::kWheelZoomPerStep), 2.0);
  EXPECT_NEAR(Layout().XOf(knownMs), at.x(), 1.0);  // the time under the mouse stays

  // InPlot is asked again because the zoom changed the layout. Zoomed in, the rows lie further
  // apart, so a click rounded to a whole pixel still finds the right one.
  QTest::mouseClick(&Chart(), Qt::LeftButton, {}, InPlot(knownMs));
  ASSERT_TRUE(Chart().View().cursorRow.has_value());
  // cursorRow counts data rows from 0 without the header, so it is compared through the time and
  // not with `known`.
  EXPECT_EQ(log.timesMs[*Chart().View().cursorRow], knownMs);
  for (int slot = 0; slot < kValueSlots; ++slot) {
    // Compared as text: the read-out shows the value just as the log has it, "----" included.
    EXPECT_EQ(Readout(slot).toStdString(), rows[known][slot + 1]) << names[slot];
  }
  const QString seconds = QString::number(knownMs / 1000.0, 'f', 3);
  EXPECT_EQ(viewer.CursorTime()->text(), "Time: " + seconds + " s");
}

// 1000 rows one second apart: channel A rises with the row, B falls.
std::string Ramp(const TempFolder& dir) {
  // A holds its own row number and B 1000 minus it, so a read-out tells directly which row the
  // cursor found. The times run from 0 to 999000 ms.
  std::string bytes = "\"Time in ms\",\"A\",\"B\"\r\n";
  for (int i = 0; i < 1000; ++i) {
    bytes += "\"" + std::to_string(i * 1000) + "\",\"" + std::to_string(i) + "\",\"" +
             std::to_string(1000 - i) + "\"\r\n";
  }
  return dir.Write("ramp.csv", bytes);
}

TEST_F(LogViewerTest, KeysAndDragsZoomAndMoveWithinTheLog) {
  Open(Ramp(dir_));
  const PlotView all = Chart().View();
  ASSERT_EQ(all.fromMs, 0);
  ASSERT_EQ(all.toMs, 999000);

  QTest::keyClick(&Chart(), Qt::Key_Plus);
  QTest::keyClick(&Chart(), Qt::Key_Plus);
  PlotView view = Chart().View();
  // Each key press zooms by 1.5, so two leave 999000 / 2.25 = 444000 ms. The keys zoom around the
  // middle of the view, which stays at 499500.
  EXPECT_NEAR(static_cast<double>(view.toMs - view.fromMs), 999000 / 2.25, 2.0);
  EXPECT_NEAR((view.fromMs + view.toMs) / 2.0, 499500, 2.0);

  const int64_t span = view.toMs - view.fromMs;
  QTest::keyClick(&Chart(), Qt::Key_Right);
  // One arrow key moves by a tenth of the visible span, here 44400 ms.
  EXPECT_NEAR(static_cast<double>(Chart().View().fromMs - view.fromMs), span * 0.1, 1.0);
  // About 277500 ms are left to the right at the start, so some seven steps reach the end and the
  // rest must change nothing.
  for (int i = 0; i < 30; ++i) QTest::keyClick(&Chart(), Qt::Key_Right);
  EXPECT_EQ(Chart().View().toMs, 999000);  // held at the end of the log
  // At the end the view is stopped, not squeezed: its span stays the same.
  EXPECT_EQ(Chart().View().toMs - Chart().View().fromMs, span);

  // A drag in the plot moves it by what the mouse moved.
  view = Chart().View();
  const PlotLayout layout = Layout();
  // The view now lies at the end of the log, so the drag goes to the right, towards earlier times,
  // where there is room to move.
  const QPoint from = layout.plot.center();
  QTest::mousePress(&Chart(), Qt::LeftButton, {}, from);
  QTest::mouseMove(&Chart(), from + QPoint(100, 0));
  QTest::mouseRelease(&Chart(), Qt::LeftButton, {}, from + QPoint(100, 0));
  // The log follows the mouse: 100 pixels to the right lower fromMs by the time that 100 pixels
  // cover.
  EXPECT_NEAR(static_cast<double>(view.fromMs - Chart().View().fromMs),
              100.0 * span / layout.plot.width(), 2.0);

  // A drag along the time axis zooms into what it covered.
  view = Chart().View();
  const int y = Layout().timeAxis.center().y();
  const int x1 = Layout().plot.left() + 50;
  const int x2 = Layout().plot.left() + 250;
  // Both times are taken before the drag, since the zoom changes what TimeAt returns for the same
  // pixel.
  const int64_t t1 = Layout().TimeAt(x1);
  const int64_t t2 = Layout().TimeAt(x2);
  // Dragged from right to left on purpose: the view must still run from the earlier to the later
  // time.
  QTest::mousePress(&Chart(), Qt::LeftButton, {}, QPoint(x2, y));
  QTest::mouseMove(&Chart(), QPoint(x1, y));
  QTest::mouseRelease(&Chart(), Qt::LeftButton, {}, QPoint(x1, y));
  EXPECT_EQ(Chart().View().fromMs, t1);
  EXPECT_EQ(Chart().View().toMs, t2);

  // Zoomed in to the shortest span; the cursor reads that row.
  for (int i = 0; i < 40; ++i) QTest::keyClick(&Chart(), Qt::Key_Plus);
  EXPECT_EQ(Chart().View().toMs - Chart().View().fromMs, kMinSpanMs);
  QTest::mouseClick(&Chart(), Qt::LeftButton, {}, Layout().plot.center());
  ASSERT_TRUE(Chart().View().cursorRow.has_value());
  const size_t row = *Chart().View().cursorRow;
  EXPECT_EQ(Readout(0), QString::number(row));
  EXPECT_EQ(Readout(1), QString::number(1000 - row));

  QTest::keyClick(&Chart(), Qt::Key_Home);
  EXPECT_EQ(Chart().View().fromMs, 0);
  EXPECT_EQ(Chart().View().toMs, 999000);
  EXPECT_EQ(Chart().View().cursorRow, row);  // fit all keeps the cursor
  for (int i = 0; i < 5; ++i) QTest::keyClick(&Chart(), Qt::Key_Minus);
  EXPECT_EQ(Chart().View().toMs - Chart().View().fromMs, 999000);  // never beyond the log
}

// Pixels near `colour`, so that the smoothed edges of a line count as well.
int PixelsOf(const QImage& image, const QColor& colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Each matching pixel adds one. The differences of the three components are summed: for pure
      // blue, (40, 40, 255) differs by 80 and counts, (50, 50, 255) differs by 100 and does not.
      n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
               std::abs(c.blue() - colour.blue()) <
           90;
    }
  }
  return n;
}

TEST_F(LogViewerTest, ChannelsSwitchOffAndTheShownPictureIsSaved) {
  LogViewer& viewer = Open(Ramp(dir_));
  const QColor blue(0, 0, 255);  // the second slot's colour
  EXPECT_GT(PixelsOf(Chart().Picture(), blue), 100);
  viewer.ChannelBox(1)->click();
  // The layout lists the shown channels by their index in the log, so channel A keeps index 0.
  EXPECT_EQ(Layout().channels, std::vector<size_t>{0});
  EXPECT_EQ(PixelsOf(Chart().Picture(), blue), 0);
  // Switched on again, so that two channels are there to be overlaid; both strips then cover the
  // whole plot.
  viewer.ChannelBox(1)->click();
  viewer.OverlaidBox()->click();
  ASSERT_EQ(Layout().strips.size(), 2u);
  EXPECT_EQ(Layout().strips[0], Layout().strips[1]);
  EXPECT_EQ(Layout().strips[0], Layout().plot);

  std::vector<QString> told;
  viewer.SetMessenger([&](const QString& text) { told.push_back(text); });
  QString asked = QString::fromStdString(dir_.File("ride"));
  // Stands in for the file dialog. It captures `asked` by reference, so assigning a new name later
  // changes what the next save gets. A request to open a file gets an empty name.
  viewer.SetFileNameAsker([&](bool save) { return save ? asked : QString(); });
  viewer.SavePicture();
  // The name was given without an extension and the picture is saved with ".png" added. Further
  // down, ".PNG" counts as an extension and is left as it is.
  const QImage saved(asked + ".png");
  EXPECT_EQ(saved.size(), Chart().size());
  // Both go to one pixel format first, since QImage compares the format too and a loaded file may
  // come back in another one.
  EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
            Chart().Picture().convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(viewer.SavePictureAs(asked + ".PNG"), asked + ".PNG");
  EXPECT_TRUE(told.empty());

  // The folder does not exist, so the save fails. This must give exactly one message, while the
  // successful saves before gave none.
  asked = QString::fromStdString(dir_.File("no such folder/ride.png"));
  viewer.SavePicture();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "Error: " + asked);
}

// One damaged file and what should be left of it. `channels` does not count the time column, and
// `rows` counts only the rows the viewer keeps.
struct BadFile {
  const char* name;
  std::string bytes;
  size_t channels;
  size_t rows;
  std::vector<const char*> told;     // each in the message line
  std::vector<const char*> lastRow;  // the read-out at the last row
};

// GoogleTest finds this by argument lookup and prints the short name instead of the raw bytes of
// the struct.
void PrintTo(const BadFile& c, std::ostream* os) {
  *os << c.name;
}

const std::string kHeader = "\"Time in ms\",\"RPM\",\"Air temperature\"\r\n";

// Must stay below kHeader, which has to be initialised first. A cut-off row still counts with the
// values it has, here "1200" and "----". A row without a readable time is dropped, but one with a
// bad value stays, so the garbled file keeps three of its four. The PNG bytes contain zeros, so
// their length of 16 is given; otherwise the string would end at the first zero.
const BadFile kBadFiles[] = {
    {"cable pulled",
     kHeader + "\"0\",\"1000\",\"20\"\r\n\"500\",\"1100\",\"21\"\r\n\"1000\",\"1200\",\"2",
     2,
     3,
     {"Line 4: The row is cut off"},
     {"1200", "----"}},
    {"garbled",
     kHeader + "\"0\",\"1000\",\"20\"\r\n\x13\xff\xfe\x01noise\r\n\"1000\",\"1x00\",\"21\"\r\n" +
         "\"1500\",\"1300\",\"22\"\r\n",
     2,
     3,
     {"Line 3: The time is not a number", "Line 4, RPM: Not a number: \"1x00\""},
     {"1300", "22"}},
    {"not a log",
     std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
     0,
     0,
     {"Line 1: The file is not a CSV value log"},
     {}},
    {"no time column",
     "\"RPM\",\"Air temperature\"\r\n\"1000\",\"20\"\r\n",
     0,
     0,
     {"Line 1: The header has no time column"},
     {}},
};

class LogViewerBadFiles : public LogViewerTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(LogViewerBadFiles, ShowWhatCouldBeReadAndNameTheLine) {
  const BadFile& c = GetParam();
  LogViewer& viewer = Open(dir_.Write("bad.csv", c.bytes));
  const QString told = viewer.Problems()->text();
  EXPECT_TRUE(viewer.Problems()->isVisible());
  EXPECT_TRUE(told.startsWith("bad.csv: ")) << told.toStdString();
  for (const char* text : c.told) EXPECT_TRUE(told.contains(text)) << told.toStdString();
  ASSERT_EQ(viewer.Log().channels.size(), c.channels);
  ASSERT_EQ(viewer.Log().Rows(), c.rows);
  // Every key and the picture work on whatever there is.
  for (const Qt::Key key : {Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Left, Qt::Key_Home}) {
    QTest::keyClick(&Chart(), key);
  }
  QTest::mouseClick(&Chart(), Qt::LeftButton, {}, Layout().plot.center());
  EXPECT_EQ(Chart().Picture().size(), Chart().size());
  // Without rows there is nothing for the cursor to read; those cases end once the keys, the click
  // and the picture have worked.
  if (c.rows == 0) return;
  // With the whole log in view, the right edge of the plot is the time of its last row.
  QTest::mouseClick(&Chart(), Qt::LeftButton, {},
                    QPoint(Layout().plot.right(), Layout().plot.center().y()));
  for (size_t i = 0; i < c.lastRow.size(); ++i) EXPECT_EQ(Readout(i), c.lastRow[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, LogViewerBadFiles, ::testing::ValuesIn(kBadFiles));

TEST_F(LogViewerTest, TextsFollowTheLanguage) {
  LogViewer& viewer = Open(dir_.Write("kurz.csv", kHeader + "\"0\",\"1000\",\"20\"\r\n\"500\""));
  ClearLanguageTable();
  LoadLanguageSection(IniFile::Parse(DefaultSettingsText()), "Deutsch");
  viewer.ApplyLanguage();
  EXPECT_EQ(viewer.FitAllButton()->text(), "Alles zeigen");
  EXPECT_EQ(viewer.windowTitle(), "kurz.csv - Log-Betrachter - Korvex V0.52");
  EXPECT_TRUE(viewer.Problems()->text().contains("Zeile 3: Die Zeile ist abgeschnitten"))
      << viewer.Problems()->text().toStdString();
}

}  // namespace
}  // namespace korvex
