// Texts that must fit their boxes at a larger window factor in the long-worded languages: the
// status lines, the measurement selectors' lists, the report's columns; and the measurement
// view after a change of model.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTreeWidget>
#include <cmath>

#include "app/connection.h"
#include "app/gui/main_window.h"
#include "base/ini_file.h"
#include "drivers/models/model_table.h"
#include "jobs/report.h"
#include "shell_fixture.h"
#include "sim/install.h"
#include "views/measurement_view.h"
#include "views/report_view.h"
#include "views/window_style.h"

namespace korvex {
namespace {

int Scaled(int base, float factor) {
  return static_cast<int>(std::lround(base * factor));
}

int LineWidth(const QFont& font, const QString& line) {
  return QFontMetrics(font).horizontalAdvance(line);
}

// Whether the label's picture shows anything but its background within `gap` pixels inside
// its frame, on the left or the right.
bool TouchesTheBorder(QLabel* box, int gap) {
  const QImage picture = box->grab().toImage();
  const int frame = box->frameWidth();
  const QRgb background = picture.pixel(box->width() / 2, box->height() - frame - 1);
  for (int y = frame; y < box->height() - frame; ++y) {
    for (int i = 0; i < gap; ++i) {
      if (picture.pixel(frame + i, y) != background) return true;
      if (picture.pixel(box->width() - frame - 1 - i, y) != background) return true;
    }
  }
  return false;
}

// The lines that do not stay one line as the box lays them out (with its frame, margin and
// indent) or that come near its border.
QStringList LinesThatDoNotFit(QLabel* box, const QStringList& lines) {
  const QString shown = box->text();
  box->setText(QStringLiteral("x"));
  const int oneLine = box->heightForWidth(box->width());
  QStringList misfits;
  for (const QString& line : lines) {
    box->setText(line);
    if (box->heightForWidth(box->width()) != oneLine || TouchesTheBorder(box, 2)) misfits << line;
  }
  box->setText(shown);
  return misfits;
}

void ExpectLinesFit(QLabel* box, const QStringList& lines, const std::string& where) {
  EXPECT_EQ(LinesThatDoNotFit(box, lines).join(" | ").toStdString(), "") << where;
}

// Every text of a status bit in the section, as a driver puts it into the box; the engine
// mode line carries a number of up to five digits.
QStringList StatusTexts(const IniFile& ini, const std::string& language) {
  QStringList lines;
  for (const auto& [key, text] : ini.Entries(language)) {
    if (key.rfind("Status_", 0) == 0) lines << Qs(text);
  }
  lines << Qs(ini.Get(language, "Status_13").value_or("") + ": 65535");
  return lines;
}

class WindowFit : public testing::ShellTest {
 protected:
  void TearDown() override {
    EndConnection();
    window.reset();
    ShellTest::TearDown();
  }
  // The link's threads end; the next window may connect again.
  static void EndConnection() {
    RequestQuit();
    TheConnectionThreads().WaitForAll(5000);
    TheConnectionThreads().Release();
    ResetLink();
  }
  // The window of `model` at `factor`, its texts in `language`, with the virtual ECU as port.
  void Open(const std::string& language, float factor, const std::string& model = "MIUG3") {
    window.reset();
    ResetRegistry();
    LoadDefaultSettings(language);
    sim::InstallSimulator();
    TheSettings().port = "Simulator";
    TheSettings().modell = model;
    const ModelEntry* entry = FindModelEntry(TheSettings(), model);
    ASSERT_NE(entry, nullptr) << model;
    BindModelEntry(*entry);
    window = std::make_unique<MainWindow>(factor);
    window->ApplyLanguage(language);
    RebuildLists(false);
    window->UpdateMenuStates(true);
    window->show();
  }
  void Connect() {
    window->Item(CmdConnect)->trigger();
    ASSERT_TRUE(WaitFor([&] { return window->Online(); }, 20000));
  }
  MeasurementView& View() { return *window->Measurements(); }

  std::unique_ptr<MainWindow> window;
};

TEST_F(WindowFit, EveryStatusLineFitsTheBoxInEveryLanguage) {
  LoadDefaultSettings();
  const IniFile ini = *IniFile::Load(ThePaths().settingsFile);
  for (const std::string& language : LanguageSections(ini)) {
    for (const float factor : {1.0f, 1.25f, 1.5f, 2.0f}) {
      Open(language, factor);
      QLabel* box = View().StatusText();
      EXPECT_EQ(box->width(), Scaled(130, factor));
      const QStringList lines = StatusTexts(ini, language);
      const std::string where = language + " " + std::to_string(factor);
      ExpectLinesFit(box, lines, where);
      // Smaller than the window's font only as far as needed: a point more and a line wraps.
      const QFont fitted = box->font();
      if (fitted.pointSize() < window->Fonts().normal.pointSize()) {
        QFont larger = fitted;
        larger.setPointSize(fitted.pointSize() + 1);
        box->setFont(larger);
        EXPECT_FALSE(LinesThatDoNotFit(box, lines).isEmpty()) << where;
        box->setFont(fitted);
      }
    }
  }
  // Where the lines fit as they are, they keep the window's font.
  for (const float factor : {1.0f, 1.5f}) {
    Open("English", factor);
    EXPECT_EQ(View().StatusText()->font(), window->Fonts().normal) << factor;
  }
}

class LongWordedWindow : public WindowFit, public ::testing::WithParamInterface<const char*> {};

// The engine mode line of the MIUG3, the tip-over sensor of the 5AM.
TEST_P(LongWordedWindow, TheLiveStatusLinesFitAtFactorOneAndAHalf) {
  for (const char* model : {"MIUG3", "5AM PF3C"}) {
    Open(GetParam(), 1.5f, model);
    Connect();
    QLabel* box = View().StatusText();
    ASSERT_TRUE(WaitFor([&] { return box->text().count('\n') >= 5; }, 20000)) << model;
    ExpectLinesFit(box, box->text().split('\n', Qt::SkipEmptyParts),
                   std::string(GetParam()) + " " + model);
    EndConnection();
  }
}

// How wide a text the closed box shows.
int ClosedTextWidth(const QComboBox* selector) {
  QStyleOptionComboBox option;
  option.initFrom(selector);
  option.editable = false;
  option.frame = true;
  return selector->style()
      ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, selector)
      .width();
}

// The longest name of a selector's list: whole in the open list, and the closed box's tooltip
// once chosen. The closed box keeps its width.
void ExpectListShowsTheLongestName(QComboBox* selector, int closedWidth, const std::string& where) {
  int longest = 0;
  for (int i = 1; i < selector->count(); ++i) {
    if (LineWidth(selector->font(), selector->itemText(i)) >
        LineWidth(selector->font(), selector->itemText(longest))) {
      longest = i;
    }
  }
  const QString name = selector->itemText(longest);
  selector->setCurrentIndex(longest);
  EXPECT_EQ(selector->toolTip(), name) << where;
  selector->showPopup();
  QAbstractItemView* list = selector->view();
  for (int i = 0; i < 100 && !list->isVisible(); ++i) QApplication::processEvents();
  ASSERT_TRUE(list->isVisible()) << where;
  const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
  // The names fill the list across: the list shows the whole name when its inside is as wide.
  EXPECT_GE(list->viewport()->width(), LineWidth(list->font(), name) + 2 * margin)
      << where << ": " << name.toStdString();
  EXPECT_GE(list->window()->width(), closedWidth) << where;
  selector->hidePopup();
  EXPECT_EQ(selector->width(), closedWidth) << where;
}

TEST_P(LongWordedWindow, ASelectorsListIsAsWideAsItsLongestName) {
  for (const char* model : {"7SM", "5AM PF3C", "MIUG3"}) {
    Open(GetParam(), 1.5f, model);
    for (int slot : {0, 7}) {
      ExpectListShowsTheLongestName(View().ValueSelector(slot), Scaled(135, 1.5f),
                                    std::string(GetParam()) + " " + model);
    }
  }
}

// At factor 1.0 the closed box cuts names; the 7SM's two engine temperatures differ only at
// their ends.
TEST_F(WindowFit, NamesTheClosedBoxCutsAreWholeInTheListAndTheTooltip) {
  Open("English", 1.0f, "7SM");
  QComboBox* selector = View().ValueSelector(2);
  const int cut = selector->findText("Engine temperature 2");
  ASSERT_GE(cut, 0);
  ASSERT_GT(LineWidth(selector->font(), selector->itemText(cut)), ClosedTextWidth(selector));
  selector->setCurrentIndex(cut);
  EXPECT_EQ(selector->toolTip(), "Engine temperature 2");
  selector->setCurrentIndex(0);
  EXPECT_EQ(selector->toolTip(), "") << "the empty entry has nothing to tell";
  ExpectListShowsTheLongestName(selector, 135, "English 7SM");
}

// The list's font grows with the window, and so do its columns: every text still fits its
// column, and a row that spans the list fits the list.
TEST_P(LongWordedWindow, TheReportsColumnsFitTheirTextsAtFactorOneAndAHalf) {
  Open(GetParam(), 1.5f);
  ReportView& report = *window->Report();
  QTreeWidget* list = report.List();
  EXPECT_EQ(list->font(), window->Fonts().normal);
  const int baseWidths[] = {150, 250, 100, 50};
  for (int column = 0; column < 4; ++column)
    EXPECT_EQ(list->columnWidth(column), Scaled(baseWidths[column], 1.5f));

  Connect();
  window->Item(CmdReport)->trigger();
  report.ReadButton()->click();
  ASSERT_TRUE(WaitFor([&] { return !report.Busy(); }, 60000));
  ASSERT_GT(list->topLevelItemCount(), 20);
  const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
  // As the list draws a text: cut with an ellipsis where it does not fit between the margins.
  const auto fits = [&](const QString& text, int width) {
    return LineWidth(list->font(), text) + 2 * margin <= width &&
           list->fontMetrics().elidedText(text, Qt::ElideRight, width - 2 * margin) == text;
  };
  int measurements = 0;
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = list->topLevelItem(row);
    if (item->data(0, Qt::UserRole).toInt() == kReportMeasurement) {
      ++measurements;
      // A value without a unit (a state) may run on into the empty unit column.
      const int valueWidth =
          list->columnWidth(2) + (item->text(3).isEmpty() ? list->columnWidth(3) : 0);
      const int widths[] = {0, list->columnWidth(1), valueWidth, list->columnWidth(3)};
      for (int column = 1; column < 4; ++column) {
        EXPECT_TRUE(fits(item->text(column), widths[column]))
            << GetParam() << " row " << row << ": " << item->text(column).toStdString();
      }
    } else {
      EXPECT_TRUE(fits(item->text(0), list->columnWidth(0)))
          << GetParam() << " row " << row << ": " << item->text(0).toStdString();
      EXPECT_TRUE(fits(item->text(1), list->viewport()->width() - list->columnViewportPosition(1)))
          << GetParam() << " row " << row << ": " << item->text(1).toStdString();
    }
  }
  EXPECT_GT(measurements, 10);
}

INSTANTIATE_TEST_SUITE_P(Languages, LongWordedWindow, ::testing::Values("Deutsch", "Česky"),
                         [](const ::testing::TestParamInfo<const char*>& language) {
                           return std::string(language.param) == "Deutsch" ? "Deutsch" : "Cesky";
                         });

// After a disconnect the bars stay at 0; another model's measurements must not start out under
// the bars, values and status lines of the one before.
TEST_F(WindowFit, ChoosingAnotherModelClearsTheValuesBarsAndStatusLines) {
  Open("English", 1.0f);
  for (int slot = 0; slot < 4; ++slot) View().ValueSelector(slot)->setCurrentIndex(slot + 1);
  Connect();
  const auto anyBar = [&] {
    for (int slot = 0; slot < kValueSlots; ++slot) {
      if (View().ValueBar(slot)->isVisibleTo(window.get())) return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitFor([&] { return anyBar() && !View().StatusText()->text().isEmpty(); }, 20000));
  window->Item(CmdConnect)->trigger();  // disconnect
  ASSERT_TRUE(WaitFor([&] { return !window->Online() && !TheConnectionThreads().LinkRunning(); }));
  ASSERT_TRUE(WaitFor([&] { return CurrentView().load() == ViewMeasurements; }));

  window->OpenSettings();
  window->SettingsWindow()->ModelList()->setCurrentText("5AM PF09");
  ASSERT_EQ(TheCurrentModel().modelKey, "5AM PF09");
  for (int slot = 0; slot < kValueSlots; ++slot) {
    EXPECT_FALSE(View().ValueBar(slot)->isVisibleTo(window.get())) << slot;
    EXPECT_EQ(View().ValueBar(slot)->value(), 0) << slot;
    const QString text = View().ValueText(slot)->text();
    EXPECT_TRUE(text.isEmpty() || text == "----") << slot << ": " << text.toStdString();
    EXPECT_TRUE(View().RawText(slot)->text().isEmpty()) << slot;
  }
  EXPECT_TRUE(View().StatusText()->text().isEmpty());
  window->SettingsWindow()->close();
  EXPECT_FALSE(anyBar()) << "the new model's lists do not bring the old bars back";
}

}  // namespace
}  // namespace korvex
