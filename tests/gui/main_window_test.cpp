/*
 * Drives the main window as a user, the menu and the link would, and checks menus, scaling, the
 * quick panel, view switching, the external tools and the prompts that arrive as posted events.
 * Tests that need a model, a port, or the recorded messages and opened addresses run in the
 * WindowTest fixture; the others build a window from a scale factor alone. Settings, language
 * table, driver table and link state are global, so a test sets what it depends on before the
 * window looks at it, and several put it back at their end. Commands arrive either through an
 * action's trigger() or as posted events, which take effect only once they are delivered.
 */
#include "app/gui/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "app/gui/shell_events.h"
#include "app/gui/startup.h"
#include "app/web_addresses.h"
#include "base/shell.h"
#include "drivers/models/model_table.h"
#include "shell_fixture.h"
#include "views/diagram_window.h"
#include "views/fault_view.h"
#include "views/log_viewer.h"
#include "views/measurement_view.h"
#include "views/report_view.h"

namespace korvex {
namespace {

using testing::ShellTest;

TEST(MainWindow, MenuTextsComeFromTheLanguageTable) {
  ClearLanguageTable();
  SetText("Menu_1", "File");
  SetText("Menu_4", "ECU");
  SetText("Menu_11a", "Connect");
  SetText("Menu_26", "Report");
  MainWindow window(1.0f);
  // The texts reach the menus with this call, so the table is filled before it and the call is
  // repeated after a change.
  window.ApplyLanguage();
  EXPECT_EQ(window.Title(0)->title(), "File");
  EXPECT_EQ(window.Title(2)->title(), "ECU");
  EXPECT_EQ(window.Item(CmdConnect)->text(), "Connect");
  EXPECT_EQ(window.Item(CmdReport)->text(), "Report");

  // A language that lacks a key keeps the old text.
  SetText("Menu_1", "Datei");
  window.ApplyLanguage();
  EXPECT_EQ(window.Title(0)->title(), "Datei");
  EXPECT_EQ(window.Item(CmdReport)->text(), "Report");
  // The table outlives this window; left filled, its texts would reach the next test.
  ClearLanguageTable();
}

TEST(MainWindow, TheLogViewerStandsInTheFileMenuAboveQuitAndOpensAWindowPerLog) {
  ClearLanguageTable();
  SetText("Menu_14", "Log viewer");
  MainWindow window(1.0f);
  window.ApplyLanguage();
  QAction* item = window.LogViewerItem();
  EXPECT_EQ(item->text(), "Log viewer");
  EXPECT_TRUE(item->isEnabled());
  const QList<QAction*> file = window.Title(0)->actions();
  const qsizetype at = file.indexOf(item);
  // indexOf gives -1 for an action that is not in the menu; stopping here keeps the two lookups
  // below from starting at a wrong place.
  ASSERT_GE(at, 0);
  EXPECT_TRUE(file[at + 1]->isSeparator());
  EXPECT_EQ(file[at + 2], window.Item(CmdQuit));
  // true means disconnected, the state in which the connection's own commands are off.
  window.UpdateMenuStates(true);
  EXPECT_TRUE(item->isEnabled());  // no model, port or connection needed

  testing::TempFolder dir;
  const std::string log = dir.Write("ride.csv", "\"Time in ms\",\"RPM\"\r\n\"0\",\"900\"\r\n");
  LogViewer* viewer = window.OpenLogViewer(QString::fromStdString(log));
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_TRUE(viewer->isWindow());
  // The log has two columns, but the time column is not counted as a channel, which leaves RPM.
  EXPECT_EQ(viewer->Log().channels.size(), 1u);
  // Opening the same file again gives a second window, not the one already open.
  EXPECT_NE(window.OpenLogViewer(QString::fromStdString(log)), viewer);
  ClearLanguageTable();
}

// The program's own name is dropped, so a bare call gives an empty list. Of the other arguments
// "--reverse" falls out, the order stays, and a name with a space or with its ending in capitals
// is kept whole.
TEST(MainWindow, LogsOnTheCommandLineAreTheArgumentsThatAreNoOptions) {
  EXPECT_EQ(LogsOnCommandLine({"korvex"}), QStringList());
  EXPECT_EQ(LogsOnCommandLine({"korvex", "ride.csv", "--reverse", "b c.CSV"}),
            QStringList({"ride.csv", "b c.CSV"}));
}

TEST(MainWindow, ScaledByTheWindowFactor) {
  MainWindow normal(1.0f);
  MainWindow large(1.5f);
  EXPECT_EQ(large.width(), 1200);
  EXPECT_EQ(normal.width(), 800);
}

// One widget and where it must lie at each factor. Both rectangles are written out because the
// second is not simply the first times 1.5: the logo moves from 590 to 885 but stays 195 wide, and
// ValueSelector 5 lies at x 253, not 262. Halves round up: 195 * 1.5 = 292.5 gives y 293. The
// getter takes the window as a parameter so that one case serves both windows.
struct Placed {
  const char* name;
  std::function<QWidget*(const MainWindow&)> widget;
  QRect at10;  // at WindowFactor 1.0
  QRect at15;  // at WindowFactor 1.5
};

TEST(MainWindow, PositionsScaleButStatusFieldsAndLogoKeepTheirPixels) {
  const Placed cases[] = {
      {"InfoText",
       [](const MainWindow& w) { return w.InfoText(); },
       {250, 460, 370, 30},
       {375, 690, 555, 45}},
      {"LogoImage",
       [](const MainWindow& w) { return w.LogoImage(); },
       {590, 360, 195, 150},
       {885, 540, 195, 150}},
      {"QuickPanel",
       [](const MainWindow& w) { return w.QuickPanel(); },
       {0, 420, 800, 120},
       {0, 630, 1200, 180}},
      {"quick connect",
       [](const MainWindow& w) { return w.QuickButton(0); },
       {10, 10, 100, 100},
       {15, 15, 150, 150}},
      {"quick measurements",
       [](const MainWindow& w) { return w.QuickButton(2); },
       {230, 10, 100, 100},
       {345, 15, 150, 150}},
      {"quick close",
       [](const MainWindow& w) { return w.QuickButton(6); },
       {680, 10, 100, 100},
       {1020, 15, 150, 150}},
      {"ValueSelector 5",
       [](const MainWindow& w) { return w.Measurements()->ValueSelector(5); },
       {175, 195, 135, 25},
       {253, 293, 203, 38}},
  };
  MainWindow normal(1.0f);
  MainWindow large(1.5f);
  for (const Placed& c : cases) {
    EXPECT_EQ(c.widget(normal)->geometry(), c.at10) << c.name;
    EXPECT_EQ(c.widget(large)->geometry(), c.at15) << c.name;
  }
  EXPECT_EQ(normal.ContentArea()->size(), QSize(800, 540));
  EXPECT_EQ(large.ContentArea()->size(), QSize(1200, 810));
  for (const MainWindow* w : {&normal, &large}) {
    EXPECT_EQ(w->StatusField(0)->width(), 150);
    EXPECT_EQ(w->StatusField(1)->width(), 100);
    EXPECT_EQ(w->StatusField(2)->width(), 350);
    // The picture has the label's fixed size at both factors, so it is neither stretched nor cut.
    EXPECT_EQ(w->LogoImage()->pixmap().size(), QSize(195, 150));
  }
}

TEST(MainWindow, FontsAreFittedToTheScaledLineHeights) {
  for (float factor : {1.0f, 1.5f}) {
    MainWindow window(factor);
    const QFont& large = window.Fonts().large;
    const QFont& normal = window.Fonts().normal;
    EXPECT_LE(QFontMetrics(large).height(), 24 * factor);
    EXPECT_GE(large.pointSize(), 15);
    EXPECT_LE(QFontMetrics(normal).height(), 14 * factor);
    // One point more must overflow the line. Together with the upper bound above, this pins the
    // large font to the biggest size that fits, 24 pixels at 1.0 and 36 at 1.5, without naming a
    // point size that would depend on the machine's fonts.
    QFont next = large;
    next.setPointSize(large.pointSize() + 1);
    EXPECT_GT(QFontMetrics(next).height(), 24 * factor) << factor;
    EXPECT_EQ(window.InfoText()->font(), large);
  }
  MainWindow normal(1.0f);
  MainWindow large(1.5f);
  EXPECT_GT(large.Fonts().large.pointSize(), normal.Fonts().large.pointSize());
}

// Adds default settings, a port and a bound model to the shell fixture. The port is set after the
// defaults so that they cannot replace it, and it must not be empty, or Connect and the tools
// would be disabled in every state.
class WindowTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    LoadDefaultSettings();
    TheSettings().port = "/dev/ttyUSB0";
  }
  void Bind(const std::string& key) {
    // An unknown key stops Bind before the null entry is dereferenced. The ASSERT leaves only this
    // function, though; the calling test runs on.
    ASSERT_NE(FindModelEntry(TheSettings(), key), nullptr) << key;
    BindModelEntry(*FindModelEntry(TheSettings(), key));
  }
  // Clicks at (10, 10) in the widget's own coordinates, which lies inside the logo and the quick
  // buttons at factor 1.0. The button can be overridden, as the forum test does with the right
  // one.
  static void LeftClick(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(w, button, Qt::NoModifier, QPoint(10, 10));
  }
};

TEST_F(WindowTest, ToolCommandsAreDisabledForTheThreeOldestModels) {
  MainWindow window(1.0f);
  for (const char* key : {"P7 PF09", "P8 PF10", "16M PF09", "15M PF3C", "59M PF09", "MIUG3"}) {
    Bind(key);
    window.UpdateMenuStates(true);
    // The expectation comes from the order of the model indices: from kModel15M upwards the three
    // tools are enabled, below it they are not. The states depend on the bound model, so Bind has
    // to come before UpdateMenuStates.
    const bool tools = TheCurrentModel().modelIndex >= kModel15M;
    for (Command c : {CmdEcuRead, CmdEcuWrite, CmdEeprom}) {
      EXPECT_EQ(window.Item(c)->isEnabled(), tools) << key << " " << c;
    }
    EXPECT_TRUE(window.Item(CmdConnect)->isEnabled()) << key;
    window.UpdateMenuStates(false);
    EXPECT_FALSE(window.Item(CmdEcuRead)->isEnabled()) << "tools only while disconnected";
  }
}

TEST_F(WindowTest, ViewCommandsFollowTheConnectionAndCoTrimTheModel) {
  MainWindow window(1.0f);
  Bind("MIUG3");
  window.UpdateMenuStates(true);
  for (Command c : {CmdFaults, CmdActuators, CmdCoTrim, CmdReport}) {
    EXPECT_FALSE(window.Item(c)->isEnabled()) << c;
  }
  EXPECT_TRUE(window.Item(CmdDiagram)->isEnabled()) << "offline it follows the measurement view";
  window.UpdateMenuStates(false);
  for (Command c : {CmdFaults, CmdActuators, CmdReport, CmdDiagram}) {
    EXPECT_TRUE(window.Item(c)->isEnabled()) << c;
  }
  EXPECT_FALSE(window.Item(CmdCoTrim)->isEnabled()) << "MIUG3 has no CoTrimControl";
  // The driver table's entry decides, not the model: MIUG3 is still bound, and a function put here
  // enables the item at the next update.
  TheDriverTable().CoTrimControl = [](int) { return 1; };
  window.UpdateMenuStates(false);
  EXPECT_TRUE(window.Item(CmdCoTrim)->isEnabled());

  TheSettings().port.clear();
  window.UpdateMenuStates(true);
  EXPECT_FALSE(window.Item(CmdConnect)->isEnabled());
  EXPECT_FALSE(window.Item(CmdEcuRead)->isEnabled());
}

TEST_F(WindowTest, QuickCoTrimNeedsTheLinkAndCoTrimControl) {
  MainWindow window(1.0f);
  window.ApplyLanguage();
  window.show();
  Bind("MIUG3");
  // linkState 1 is a link that is up; 0 and -1 both count as none. coTrim says whether the driver
  // offers CoTrimControl. The last two are the expected states: faults for buttons 3 and 4, which
  // need only the link, and coTrimButton for button 5, which needs both.
  struct Case {
    int linkState;
    bool coTrim;
    bool faults, coTrimButton;
  };
  for (const Case& c : {Case{0, true, false, false}, Case{1, false, true, false},
                        Case{1, true, true, true}, Case{-1, true, false, false}}) {
    // Link and driver are set before the panel opens, and UpdateMenuStates is not called between
    // the cases: the quick buttons have to pick up the change without it.
    TheLink().SetLinkState(c.linkState);
    TheDriverTable().CoTrimControl = c.coTrim ? [](int) { return 1; } : std::function<int(int)>();
    LeftClick(window.LogoImage());
    ASSERT_TRUE(window.QuickPanel()->isVisible());
    EXPECT_EQ(window.QuickButton(3)->isEnabled(), c.faults);
    EXPECT_EQ(window.QuickButton(4)->isEnabled(), c.faults);
    EXPECT_EQ(window.QuickButton(5)->isEnabled(), c.coTrimButton) << c.linkState << " " << c.coTrim;
    // Closing the panel brings the logo back, which the next case has to click.
    LeftClick(window.QuickButton(6));
    EXPECT_FALSE(window.QuickPanel()->isVisible());
  }
  TheLink().SetLinkState(0);
}

TEST_F(WindowTest, LogoLeftClickOpensThePanelRightClickTheForum) {
  MainWindow window(1.0f);
  window.ApplyLanguage();
  // isVisible() is false for every child of a window that is not shown, so without this the
  // visibility checks would say nothing about the panel.
  window.show();
  LeftClick(window.LogoImage(), Qt::RightButton);
  EXPECT_FALSE(window.QuickPanel()->isVisible());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], kForumAddress);

  LeftClick(window.LogoImage());
  EXPECT_EQ(opened.size(), 1u) << "a left click never opens the forum";
  EXPECT_TRUE(window.QuickPanel()->isVisible());
  EXPECT_FALSE(window.InfoText()->isVisible());
  EXPECT_FALSE(window.LogoImage()->isVisible());
  EXPECT_FALSE(window.Measurements()->EcuInfoText()->isVisible());
  EXPECT_EQ(window.QuickButton(0)->text(), "Connect");
  EXPECT_EQ(window.QuickButton(2)->text(), "Measurements");
  EXPECT_EQ(window.QuickButton(6)->text(), "X");

  LeftClick(window.QuickButton(6));
  EXPECT_FALSE(window.QuickPanel()->isVisible());
  EXPECT_TRUE(window.InfoText()->isVisible());
  EXPECT_TRUE(window.LogoImage()->isVisible());
  EXPECT_TRUE(window.Measurements()->EcuInfoText()->isVisible());
}

TEST_F(WindowTest, QuickButtonsPostTheirCommands) {
  MainWindow window(1.0f);
  window.ApplyLanguage();
  window.show();
  Bind("MIUG3");
  // The menu item has to be enabled as well as the quick button, since a posted command whose item
  // is disabled is not run.
  window.UpdateMenuStates(false);
  TheLink().SetLinkState(1);
  LeftClick(window.LogoImage());
  LeftClick(window.QuickButton(3));  // faults
  EXPECT_FALSE(window.QuickPanel()->isVisible());
  EXPECT_EQ(CurrentView().load(), ViewMeasurements) << "posted, not run at once";
  ASSERT_TRUE(WaitFor([] { return CurrentView().load() == ViewFaults; }));
  EXPECT_TRUE(window.Item(CmdFaults)->isChecked());
  TheLink().SetLinkState(0);
}

TEST_F(WindowTest, ViewCommandsSwitchAreasAndCheckMarks) {
  MainWindow window(1.0f);
  window.show();
  Bind("MIUG3");
  // A warm engine, so that the CO trim view lets the user in.
  DriverTable& table = TheDriverTable();
  table.CoTrimControl = [](int) { return 1; };
  table.ReadEngineTemp = [](MeasurementRecord& record) {
    record.valueText = "80";
    return 1;
  };
  table.ReadCoTrim = [](MeasurementRecord& record) {
    record.raw = 0;
    return 1;
  };
  // Comes after CoTrimControl is set: trigger() does nothing on a disabled action, so the CO trim
  // view would never open.
  window.UpdateMenuStates(false);
  window.Item(CmdDiagram)->trigger();
  EXPECT_TRUE(window.Diagram()->isVisible());
  EXPECT_TRUE(window.Item(CmdDiagram)->isChecked());

  // Whether a view's area (or its own first gadget) is on the screen.
  const auto shown = [&window](int view) {
    if (view == CmdFaults) return window.Faults()->CurrentList()->isVisible();
    if (view == CmdReport) return window.Report()->List()->isVisible();
    return window.ViewArea(view)->isVisible();
  };
  // The command's number is also the view's number, which is why it can be compared with
  // CurrentView and passed to ViewArea.
  for (Command view : {CmdFaults, CmdActuators, CmdCoTrim, CmdReport}) {
    window.Item(view)->trigger();
    EXPECT_EQ(CurrentView().load(), view);
    EXPECT_TRUE(shown(view)) << view;
    EXPECT_TRUE(window.Item(view)->isChecked()) << view;
    EXPECT_FALSE(window.Item(CmdMeasurements)->isChecked());
    EXPECT_FALSE(window.Measurements()->ValueSelector(0)->isVisible());
    // The diagram was opened before the loop; leaving the measurements has to hide it and lock its
    // item.
    EXPECT_FALSE(window.Diagram()->isVisible());
    EXPECT_FALSE(window.Item(CmdDiagram)->isEnabled());
    for (Command other : {CmdFaults, CmdActuators, CmdCoTrim, CmdReport}) {
      if (other != view) {
        EXPECT_FALSE(shown(other)) << other;
      }
    }
  }
  window.Item(CmdMeasurements)->trigger();
  EXPECT_EQ(CurrentView().load(), ViewMeasurements);
  EXPECT_TRUE(window.Item(CmdMeasurements)->isChecked());
  EXPECT_FALSE(window.Item(CmdReport)->isChecked());
  EXPECT_TRUE(window.Measurements()->ValueSelector(0)->isVisible());
  EXPECT_TRUE(window.Item(CmdDiagram)->isEnabled());

  // The first trigger opens the diagram and the second closes it. This ends closed only if the
  // return to the measurements did not reopen it by itself.
  window.Item(CmdDiagram)->trigger();
  window.Item(CmdDiagram)->trigger();
  EXPECT_FALSE(window.Diagram()->isVisible());
  EXPECT_FALSE(window.Item(CmdDiagram)->isChecked());
}

TEST_F(WindowTest, ACommandTheMenuHasDisabledIsNotRunWhenPosted) {
  MainWindow window(1.0f);
  window.UpdateMenuStates(true);
  ASSERT_FALSE(window.Item(CmdFaults)->isEnabled());
  // Posting goes past the menu item, where Qt itself would ignore a trigger, so the window's own
  // check is what gets tested.
  window.PostCommand(CmdFaults);
  QApplication::sendPostedEvents(&window, EventMenuCommand);
  EXPECT_EQ(CurrentView().load(), ViewMeasurements);
}

TEST_F(WindowTest, AboutListsTheAboutTextsInOrder) {
  MainWindow window(1.0f);
  window.Item(CmdAbout)->trigger();
  ASSERT_EQ(messages.size(), 1u);
  // The version is part of the title here and in the thread message test; a new version changes
  // both.
  EXPECT_EQ(messages[0].title, "Korvex V0.52");
  EXPECT_TRUE(messages[0].text.startsWith(
      "Korvex is a tool for motorbikes\nwith IAW injection\nIt shows values delivered from the "
      "ECU\nand so it helps at fault finding\n\nAn USB KKL interface is needed\n\n"))
      << messages[0].text.toStdString();
}

TEST_F(WindowTest, TheDonateButtonOpensThePageWithTheLanguagesCountry) {
  MainWindow window(1.0f);
  window.show();
  for (const auto& [language, country] :
       {std::pair{"Deutsch", ""}, std::pair{"Suomi", "&country=US"},
        std::pair{"Français", "&country=FR"}}) {
    // The window stays the same for all languages, so the address has to be built from the setting
    // at the click.
    TheSettings().language = language;
    opened.clear();
    window.Measurements()->DonateButton()->click();
    ASSERT_EQ(opened.size(), 1u) << language;
    EXPECT_EQ(opened[0], std::string(kDonationAddress) + country) << language;
  }
}

TEST_F(WindowTest, AMissingToolIsToldUnderInfo) {
  MainWindow window(1.0f);
  window.show();
  Bind("59M PF09");
  window.UpdateMenuStates(true);
  window.Item(CmdEcuWrite)->trigger();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "Info");
  EXPECT_EQ(messages[0].text, "KorvexTool5xWrite not found");
  EXPECT_TRUE(window.isVisible());
  window.Item(CmdEcuRead)->trigger();
  // The message about the write tool is still in the list, so the new one is the last.
  EXPECT_EQ(messages.back().text, "KorvexToolRead not found");
}

TEST_F(WindowTest, AToolGetsThePortAsArgumentsAndTheWindowComesBack) {
#ifdef _WIN32
  GTEST_SKIP() << "the stand-in tool is a shell script";
#endif
  namespace fs = std::filesystem;
  const std::string out = dir.File("args.txt");
  // The script writes the folder it runs in, then each argument in brackets on a line of its own,
  // so an argument that was split or joined shows.
  const std::string tool = dir.Write(
      "KorvexToolMIUG3Eeprom-2",
      "#!/bin/sh\npwd > '" + out + "'\nfor a in \"$@\"; do echo \"[$a]\" >> '" + out + "'; done\n");
  fs::permissions(tool, fs::perms::owner_all);
  // The space and the semicolon would split the port in two and run "true" if the call were put
  // together as a shell command line; it has to arrive as one argument.
  TheSettings().port = "/dev/tty USB0;true";
  MainWindow window(1.0f);
  window.show();
  Bind("MIUG3");
  window.UpdateMenuStates(true);
  window.Item(CmdEeprom)->trigger();
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.isEnabled());
  // The file is read without waiting, so the trigger above has to return only after the tool has
  // ended.
  std::ifstream in(out);
  std::string folder, first, second;
  std::getline(in, folder);
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(fs::path(folder), fs::path(ThePaths().exeFolder).parent_path());
  EXPECT_EQ(first, "[-c]");
  EXPECT_EQ(second, "[/dev/tty USB0;true]");
}

TEST_F(WindowTest, AThreadMessageIsShownAndReleasesTheWaitingThread) {
  MainWindow window(1.0f);
  QApplication::postEvent(&window, new ShellEvent(EventThreadMessage, 0, "Switch on"));
  // The semaphore must still be empty while the message is only queued; a thread waiting for the
  // user would otherwise go on too early.
  EXPECT_FALSE(ThePrompt().promptSemaphore.try_acquire());
  QApplication::sendPostedEvents(&window, EventThreadMessage);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Switch on");
  EXPECT_EQ(messages[0].title, "Korvex V0.52");
  // Succeeds only through the release that follows the message, and takes it back so that the
  // count is zero again.
  EXPECT_TRUE(ThePrompt().promptSemaphore.try_acquire());
}

TEST_F(WindowTest, TheIgnitionPromptClosesOnceAndDisconnectsWhenTheLinkEnded) {
  MainWindow window(1.0f);
  window.ApplyLanguage();
  window.show();
  QApplication::postEvent(&window, new ShellEvent(EventShowIgnitionPrompt));
  QApplication::sendPostedEvents(&window, EventShowIgnitionPrompt);
  ASSERT_NE(window.IgnitionPrompt(), nullptr);
  EXPECT_TRUE(window.IgnitionPrompt()->isVisible());
  EXPECT_EQ(window.IgnitionPrompt()->size(), QSize(200, 100));
  EXPECT_EQ(window.IgnitionPrompt()->findChild<QLabel*>()->text(), "Switch on ignition!");

  QApplication::postEvent(&window, new ShellEvent(EventCloseIgnitionPrompt, 1));
  // Both events are queued before either is handled, so the second finds the prompt already
  // closed.
  QApplication::postEvent(&window, new ShellEvent(EventCloseIgnitionPrompt, 1));
  QApplication::sendPostedEvents(&window, EventCloseIgnitionPrompt);
  // Closing hides the prompt but keeps the object, so the pointer may still be asked.
  EXPECT_FALSE(window.IgnitionPrompt()->isVisible());
  EXPECT_EQ(CountMessages("Ignition off"), 1) << "an already closed prompt does nothing";
  EXPECT_TRUE(TheLink().StopRequested());
}

}  // namespace
}  // namespace korvex
