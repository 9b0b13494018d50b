/*
 * Checks the diagram window by reading single pixels of its chart image, without comparing
 * screenshots. Each cycle passes eight records and names to AddDiagramCycle, which shifts the
 * chart left by one step and draws a line per channel from its previous value to the new one. The
 * previous values are state that outlives both clearing and cycles without a value, so several
 * tests run one cycle to set them and then look at the next. File dialog and messages are replaced
 * by callbacks, which lets saving run unattended.
 */
#include "views/diagram_window.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QtEndian>
#include <climits>
#include <filesystem>

#include "../base/temp_folder.h"
#include "base/language.h"

namespace korvex {
namespace {

// The newest strip: a cycle draws its lines from kLeft to kRight, so the old value is found at
// kLeft and the new one at kRight.
constexpr int kRight = DiagramWindow::kChartWidth - 1;  // x 549
constexpr int kLeft = kRight - DiagramWindow::kStep;    // x 544
constexpr int kZero = DiagramWindow::kZeroRow;
const QColor kWhite(Qt::white);
const QColor kBlack(Qt::black);

// Sets just the graph position of each slot, the field these tests vary; the rest of the record
// keeps its defaults.
RowRecords Positions(const std::array<int32_t, kValueSlots>& positions) {
  RowRecords records;
  for (int i = 0; i < kValueSlots; ++i) records[i].graphPos = positions[i];
  return records;
}

// A cycle in which no channel has a diagram value. This differs from zeros, which are drawn as
// values on the zero line.
const std::array<int32_t, kValueSlots> kNone = {kNoGraphPos, kNoGraphPos, kNoGraphPos, kNoGraphPos,
                                                kNoGraphPos, kNoGraphPos, kNoGraphPos, kNoGraphPos};

SlotNames Names() {
  SlotNames names;
  for (int i = 0; i < kValueSlots; ++i) names[i] = QStringLiteral("Channel %1").arg(i);
  return names;
}

// Rows count downwards from the top, so a value v is looked up at y = kZero - v.
QColor At(const DiagramWindow& diagram, int x, int y) {
  return diagram.ChartImage().pixelColor(x, y);
}

// Built with 1.5 where the other tests pass 1.0: window and chart keep their fixed pixel sizes.
// The new window starts hidden.
TEST(DiagramWindow, AWindowOfItsOwnWithAWhiteChart) {
  DiagramWindow diagram(1.5f);
  EXPECT_EQ(diagram.size(), QSize(760, 500));
  EXPECT_EQ(diagram.windowTitle(), "Korvex V0.52");
  EXPECT_TRUE(diagram.isWindow());
  EXPECT_TRUE(diagram.isHidden());
  const QImage& chart = diagram.ChartImage();
  EXPECT_EQ(chart.size(), QSize(550, 320));
  EXPECT_EQ(chart.depth(), 24);
  EXPECT_EQ(chart.pixelColor(0, 0), kWhite);
  EXPECT_EQ(chart.pixelColor(549, 319), kWhite);
}

TEST(DiagramWindow, ACycleScrollsByFivePixels) {
  DiagramWindow diagram(1.0f);
  // The 50 of channel 0 is first drawn at x 549. The two later cycles move it to 544 and then 539,
  // where the last check looks for it.
  diagram.AddDiagramCycle(Positions({50, 120, -60, 10, 0, 190, -100, 75}), Names());
  diagram.AddDiagramCycle(Positions({80, 20, 30, 160, -20, 5, 100, 140}), Names());
  // A copy, because the next cycle changes the chart in place; the reference taken afterwards
  // shows the new state.
  const QImage before = diagram.ChartImage();
  diagram.AddDiagramCycle(Positions({0, 0, 0, 0, 0, 0, 0, 0}), Names());
  const QImage& after = diagram.ChartImage();
  int differing = 0;
  // Columns 0 to 543 must equal the old columns 5 to 548. Column 544 is left out, since the new
  // lines start there and draw over it.
  for (int x = 0; x < kLeft; ++x) {
    for (int y = 0; y < DiagramWindow::kChartHeight; ++y) {
      if (after.pixel(x, y) != before.pixel(x + DiagramWindow::kStep, y)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  // The older segments really are in the shifted part.
  EXPECT_EQ(At(diagram, kLeft - DiagramWindow::kStep, kZero - 50), DiagramWindow::ChannelColour(0));
}

TEST(DiagramWindow, LinesRunInTheChannelColoursFromThePreviousHeight) {
  DiagramWindow diagram(1.0f);
  // Each channel keeps to a band of its own, so no line covers another one's end points.
  const std::array<int32_t, kValueSlots> first = {-100, -70, -40, -10, 20, 50, 80, 110};
  const std::array<int32_t, kValueSlots> second = {-95, -63, -48, 0, 12, 60, 71, 120};
  diagram.AddDiagramCycle(Positions(first), Names());
  // Clearing removes the pixels but not the previous values, so the next lines still start at the
  // heights of the first cycle.
  diagram.ClearChart();  // the lines up from the zero line are of no interest here
  diagram.AddDiagramCycle(Positions(second), Names());
  for (int i = 0; i < kValueSlots; ++i) {
    SCOPED_TRACE(i);
    const QColor colour = DiagramWindow::ChannelColour(i);
    EXPECT_EQ(At(diagram, kLeft, kZero - first[i]), colour);
    EXPECT_EQ(At(diagram, kRight, kZero - second[i]), colour);
    EXPECT_EQ(diagram.PreviousValue(i), second[i]);
    EXPECT_EQ(diagram.LegendText(i), QStringLiteral("Channel %1").arg(i));
  }
  // The colours are written out here as well, because the checks above take them from
  // ChannelColour itself and would not notice a change.
  const QColor expected[kValueSlots] = {
      {0, 0, 0},     {0, 0, 255},   {0, 255, 0},   {255, 0, 0},
      {0, 255, 255}, {255, 127, 0}, {255, 0, 255}, {127, 127, 127},
  };
  for (int i = 0; i < kValueSlots; ++i) EXPECT_EQ(DiagramWindow::ChannelColour(i), expected[i]);
}

TEST(DiagramWindow, NoDiagramValueShowsDashesAndKeepsTheLine) {
  DiagramWindow diagram(1.0f);
  diagram.AddDiagramCycle(Positions({40, 0, 0, 0, 0, 0, 0, 0}), Names());
  diagram.AddDiagramCycle(Positions(kNone), Names());
  for (int i = 0; i < kValueSlots; ++i) EXPECT_EQ(diagram.LegendText(i), "----") << i;
  // The missing value must not overwrite the last one, or the line would later continue from a
  // wrong height.
  EXPECT_EQ(diagram.PreviousValue(0), 40);
  // Only the zero line and its tick in the new strip.
  for (int x = kLeft + 1; x <= kRight; ++x) {
    for (int y = 0; y < DiagramWindow::kChartHeight; ++y) {
      const bool zeroLine = y == kZero;
      // Each cycle marks its last column with a tick reaching three rows above and below the zero
      // line.
      const bool tick = x == kRight && y >= kZero - 3 && y <= kZero + 3;
      EXPECT_EQ(At(diagram, x, y), zeroLine || tick ? kBlack : kWhite) << x << "," << y;
    }
  }
  // The next value continues from the last one drawn.
  diagram.AddDiagramCycle(Positions({60, 0, 0, 0, 0, 0, 0, 0}), Names());
  EXPECT_EQ(At(diagram, kLeft, kZero - 40), DiagramWindow::ChannelColour(0));
}

TEST(DiagramWindow, ClearingKeepsThePreviousValues) {
  DiagramWindow diagram(1.0f);
  diagram.AddDiagramCycle(Positions({0, 80, 0, 0, 0, 0, 0, 0}), Names());
  diagram.ClearChart();
  // Samples the chart in steps of 7 and 3 pixels, which saves a check per pixel.
  for (int x = 0; x < DiagramWindow::kChartWidth; x += 7) {
    for (int y = 0; y < DiagramWindow::kChartHeight; y += 3) EXPECT_EQ(At(diagram, x, y), kWhite);
  }
  EXPECT_EQ(diagram.PreviousValue(1), 80);
  // Only channel 1 has a value, so no other line can cover the pixels looked at below.
  diagram.AddDiagramCycle(Positions({kNoGraphPos, 80, kNoGraphPos, kNoGraphPos, kNoGraphPos,
                                     kNoGraphPos, kNoGraphPos, kNoGraphPos}),
                          Names());
  EXPECT_EQ(At(diagram, kLeft, kZero - 80), DiagramWindow::ChannelColour(1));
  EXPECT_EQ(At(diagram, kLeft, kZero), kWhite);  // not from the zero line
}

// For values near the ends of the range, a row computed as kZero minus the value no longer fits
// into 32 bits. The second cycle draws back from these heights to 0, so they are used both as the
// end and as the start of a line.
TEST(DiagramWindow, ValuesFarOutsideTheChartAreHarmless) {
  DiagramWindow diagram(1.0f);
  diagram.AddDiagramCycle(Positions({INT_MAX, INT_MIN + 1, 201, -120, 5000000, -5000000, 0, 0}),
                          Names());
  diagram.AddDiagramCycle(Positions({0, 0, 0, 0, 0, 0, 0, 0}), Names());
  EXPECT_EQ(diagram.PreviousValue(0), 0);
  EXPECT_EQ(diagram.ChartImage().size(), QSize(550, 320));
}

// The comparison is case-sensitive: "chart.BMP" does not count as having the suffix and becomes
// "chart.BMP.bmp".
TEST(DiagramWindow, BmpSuffixUnlessTheNameEndsInExactlyDotBmp) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"chart", "chart.bmp"},         {"chart.bmp", "chart.bmp"},
      {"chart.BMP", "chart.BMP.bmp"}, {"chart.Bmp", "chart.Bmp.bmp"},
      {"chart.png", "chart.png.bmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(DiagramWindow::WithBmpSuffix(c.name), c.expected);
}

TEST(DiagramWindow, SavesAWindowsBitmapOfTheChart) {
  testing::TempFolder dir;
  DiagramWindow diagram(1.0f);
  diagram.AddDiagramCycle(Positions({50, 100, 150, -50, 0, 20, 40, 60}), Names());
  // Stands in for the file dialog. The upper-case suffix means that the file is written under the
  // extended name opened below.
  diagram.SetFileNameAsker([&] { return QString::fromStdString(dir.File("chart.BMP")); });
  QStringList told;
  diagram.SetMessenger([&](const QString& text) { told << text; });
  diagram.SaveChart();
  EXPECT_TRUE(told.isEmpty());

  const QString file = QString::fromStdString(dir.File("chart.BMP.bmp"));
  QFile bmp(file);
  ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
  const QByteArray bytes = bmp.readAll();
  // The file header of 14 bytes and the info header of 40 bytes, which hold the fields read next.
  ASSERT_GE(bytes.size(), 54);
  EXPECT_EQ(bytes.left(2), "BM");
  const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
  // Width, height and bits per pixel, stored little-endian in the header. The height may be
  // negative in a bitmap whose rows run from top to bottom, hence qAbs.
  EXPECT_EQ(qFromLittleEndian<qint32>(data + 18), 550);
  EXPECT_EQ(qAbs(qFromLittleEndian<qint32>(data + 22)), 320);
  EXPECT_EQ(qFromLittleEndian<quint16>(data + 28), 24);
  const QImage loaded(file, "BMP");
  // QImage treats images of different formats as unequal, so the loaded one is first converted to
  // the format of the chart.
  EXPECT_EQ(loaded.convertToFormat(QImage::Format_RGB888), diagram.ChartImage());
}

TEST(DiagramWindow, CancelSavesNothingAndAFailureIsTold) {
  ClearLanguageTable();
  // The table was just cleared, so the test supplies the one text that the failure message needs.
  SetText("View_103", "Error");
  testing::TempFolder dir;
  DiagramWindow diagram(1.0f);
  QString answer;
  diagram.SetFileNameAsker([&] { return answer; });
  QStringList told;
  diagram.SetMessenger([&](const QString& text) { told << text; });

  // The asker returns an empty name, which stands for a cancelled dialog: no file and no message.
  diagram.SaveChart();  // cancelled
  EXPECT_TRUE(told.isEmpty());
  EXPECT_TRUE(std::filesystem::is_empty(dir.Folder()));

  // The folder "missing" does not exist, so writing fails. The message names the path with the
  // suffix added, the one that was really tried.
  answer = QString::fromStdString(dir.File("missing/chart"));
  diagram.SaveChart();
  EXPECT_EQ(told, QStringList{"Error: " + answer + ".bmp"});
  ClearLanguageTable();
}

TEST(DiagramWindow, CopyPutsTheChartOnTheClipboard) {
  DiagramWindow diagram(1.0f);
  diagram.AddDiagramCycle(Positions({50, 0, 0, 0, 0, 0, 0, 0}), Names());
  diagram.CopyChart();
  const QImage copied = QGuiApplication::clipboard()->image();
  ASSERT_FALSE(copied.isNull());
  // The clipboard may hand the image back in another format, so it is converted before the
  // comparison.
  EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB888), diagram.ChartImage());
}

TEST(DiagramWindow, HiddenItStillScrollsAndShowingTellsTheMenu) {
  QWidget owner;
  owner.resize(800, 540);
  owner.show();
  DiagramWindow diagram(1.0f, &owner);
  std::vector<bool> visibility;
  QObject::connect(&diagram, &DiagramWindow::visibilityChanged,
                   [&](bool visible) { visibility.push_back(visible); });
  // Nothing has shown the window yet. The value of the first cycle must still have moved on by two
  // steps, so that a user who opens the diagram later sees the past values.
  for (int cycle = 0; cycle < 3; ++cycle) {
    diagram.AddDiagramCycle(Positions({30, 0, 0, 0, 0, 0, 0, 0}), Names());
  }
  EXPECT_EQ(At(diagram, kLeft - DiagramWindow::kStep, kZero - 30), DiagramWindow::ChannelColour(0));

  // The argument is not the wanted state: false shows the window and true hides it.
  diagram.ShowDiagram(false);
  EXPECT_TRUE(diagram.isVisible());
  diagram.close();  // the close box
  EXPECT_FALSE(diagram.isVisible());
  diagram.ShowDiagram(false);
  diagram.ShowDiagram(true);
  // Closing by the close box reports false just like hiding by ShowDiagram, so a listener stays in
  // step with the window whichever way it disappears.
  EXPECT_EQ(visibility, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace korvex
