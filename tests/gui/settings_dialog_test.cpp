/*
 * Runs program start, the settings dialog and shutdown with real widgets and checks the outcome in
 * the widgets, in the global settings and in the settings file on disk. The StartUp tests let
 * StartKorvex build the window from whatever file they prepared; the Dialog tests build the window
 * themselves on the default file and change one option at a time. Both rely on the shared fixture
 * for empty globals, a pretended port list and captured messages. Dialogs that block their caller
 * are answered by a timer, which has to be armed before the blocking call.
 */
#include "app/gui/settings_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <cmath>
#include <filesystem>

#include "app/gui/language_chooser.h"
#include "app/gui/main_window.h"
#include "app/gui/qt_translations.h"
#include "app/gui/startup.h"
#include "app/gui/window_size_dialog.h"
#include "base/ini_file.h"
#include "shell_fixture.h"
#include "views/measurement_view.h"
#include "views/window_style.h"

namespace korvex {
namespace {

// Calls `act` with the first visible top-level widget of type T once there is one.
template <typename T>
void WhenShown(std::function<void(T*)> act) {
  // Arm this before the call that opens the dialog. That call does not return until the dialog is
  // answered, but its event loop still fires the timer, so `act` runs from inside the blocked
  // call.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) {
        // Stopped before `act` runs, because `act` may process events itself and a running timer
        // would then answer the same dialog twice. The deletion is deferred since this lambda
        // belongs to the timer whose signal is just being delivered.
        timer->stop();
        timer->deleteLater();
        act(t);
        return;
      }
    }
  });
  timer->start();
}

// Counts hidden windows too, so false means that no main window has been built, not merely that
// none is shown.
bool AnyMainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<MainWindow*>(w)) return true;
  }
  return false;
}

// Loads the file anew on each call, so it proves what was written to disk and not what
// TheSettings() holds. A missing key yields "<missing>", which fails a comparison with a readable
// text. The file itself has to be loadable, as the result is dereferenced unchecked.
std::string Entry(const std::string& section, const std::string& key) {
  return IniFile::Load(ThePaths().settingsFile)->Get(section, key).value_or("<missing>");
}

class StartUp : public testing::ShellTest {
 protected:
  // The window goes before the base class clears the message hook, the port lister, the registry
  // and the link.
  void TearDown() override {
    window.reset();
    ShellTest::TearDown();
  }
  std::unique_ptr<MainWindow> window;
};

TEST_F(StartUp, FirstStartWritesTheFileAsksForTheLanguageAndThenForTheModel) {
  // Starts as true so that the check below also fails if the chooser never appears.
  bool mainWindowBeforeChooser = true;
  WhenShown<LanguageChooser>([&](LanguageChooser* chooser) {
    mainWindowBeforeChooser = AnyMainWindow();
    chooser->findChild<QComboBox*>()->setCurrentText("English");
    chooser->findChild<QPushButton*>()->click();
  });
  // The settings file does not exist yet, which is what makes start-up ask for the language. The
  // answer comes from the timer armed above.
  window = StartKorvex();
  EXPECT_FALSE(mainWindowBeforeChooser);
  EXPECT_TRUE(std::filesystem::exists(ThePaths().settingsFile));
  EXPECT_EQ(Entry("Settings", "Language"), "English");
  EXPECT_EQ(window->Title(0)->title(), "File");
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->ModelMissingAtStart());
  ASSERT_NE(window->SettingsWindow(), nullptr);
  EXPECT_TRUE(window->SettingsWindow()->isVisible());
  EXPECT_FALSE(window->Item(CmdConnect)->isEnabled()) << "no connection while choosing";
  EXPECT_EQ(TheSettings().port, "Simulator");
  EXPECT_EQ(window->SettingsWindow()->ModelList()->currentText(), "P7 PF09");
  // An empty LinkThread is the sign that no driver is bound: the list displays a model, but nobody
  // has chosen it.
  EXPECT_FALSE(TheDriverTable().LinkThread) << "shown, not bound yet";

  // Choosing binds the model; closing the dialog then ends the "model missing" state and enables
  // the menu items for the connection.
  window->SettingsWindow()->ModelList()->setCurrentText("MIUG3");
  window->SettingsWindow()->close();
  EXPECT_EQ(window->SettingsWindow(), nullptr);
  EXPECT_FALSE(window->ModelMissingAtStart());
  EXPECT_EQ(TheCurrentModel().modelIndex, kModelMIUG3);
  EXPECT_EQ(TheSettings().modell, "MIUG3");
  EXPECT_EQ(window->StatusField(0)->text(), "MIUG3");
  EXPECT_TRUE(window->Item(CmdConnect)->isEnabled());
  EXPECT_TRUE(window->Item(CmdEcuRead)->isEnabled());
  EXPECT_FLOAT_EQ(TheSettings().windowFactor, 1.0f) << "the default file has MaxWindow 0";
  // The four measurements a fresh installation shows.
  EXPECT_EQ(TheRowRecords()[0].id, 9);
  EXPECT_EQ(TheRowRecords()[3].id, 5);

  // The result tells whether the program is to start again. Here it is false; the test that
  // changes the size option gets true.
  EXPECT_FALSE(ShutDownKorvex(*window));
  EXPECT_EQ(Entry("Settings", "Modell"), "MIUG3");
  EXPECT_EQ(Entry("Settings", "Port"), "Simulator");
}

// One text for the WindowFactor key and the factor expected from it. An expected value of 0 means
// that only the limits are checked, because the largest factor for "50" depends on the desktop of
// the machine running the test.
struct BadFile {
  const char* factor;
  float expected;
};

TEST_F(StartUp, ABrokenSettingsFileStillStartsWithSaneValues) {
  ports = {"/dev/ttyUSB0"};
  for (const BadFile& c : {BadFile{"0", 1.0f}, BadFile{"NaN", 1.0f}, BadFile{"-3.5", 1.0f},
                           BadFile{"50", 0.0f}, BadFile{"+Infinity", 1.0f}}) {
    // Creates the file in the first round, so start-up finds one and does not ask for the
    // language. The three bad keys are written anew in each round, since the start before may have
    // replaced them.
    LoadDefaultSettings();
    WriteSettingsKey(ThePaths().settingsFile, "WindowFactor", c.factor);
    WriteSettingsKey(ThePaths().settingsFile, "Modell", "Gone PF99");
    WriteSettingsKey(ThePaths().settingsFile, "Port", "/dev/ttyVANISHED");
    // Forgets the good values just loaded, so that what the checks see has come from the broken
    // file through StartKorvex.
    TheSettings() = Settings{};
    ResetRegistry();
    window = StartKorvex();
    const float factor = TheSettings().windowFactor;
    EXPECT_TRUE(std::isfinite(factor)) << c.factor;
    EXPECT_GE(factor, 1.0f) << c.factor;
    if (c.expected > 0) {
      EXPECT_FLOAT_EQ(factor, c.expected) << c.factor;
    }
    const QRect desktop = window->screen()->availableGeometry();
    // At factor 1 the window is 800 wide, and a larger factor must not make it wider than the
    // desktop: with 1920 available pixels, 800 * 2.4 = 1920 is the limit. The max() keeps factor 1
    // valid on a desktop narrower than 800.
    EXPECT_LE(std::lround(800 * factor), std::max(800, desktop.width())) << c.factor;
    EXPECT_FLOAT_EQ(window->WindowFactor(), factor);
    EXPECT_TRUE(window->ModelMissingAtStart()) << "a key no longer listed is no model";
    ASSERT_NE(window->SettingsWindow(), nullptr);
    EXPECT_EQ(window->SettingsWindow()->PortList()->currentText(), "/dev/ttyUSB0");
    EXPECT_EQ(TheSettings().port, "/dev/ttyUSB0") << "the vanished port gives way";
    // Destroyed inside the loop, before the next round resets the settings and the registry.
    window.reset();
  }
}

TEST_F(StartUp, ALanguageTheFileLacksStartsInEnglishAndSaysSo) {
  LoadDefaultSettings();
  WriteSettingsKey(ThePaths().settingsFile, "Language", "Klingon");
  WriteSettingsKey(ThePaths().settingsFile, "Modell", "MIUG3");
  TheSettings() = Settings{};
  // LoadDefaultSettings has filled the table with the English texts. Left there, they would let
  // the title check pass even if start-up did not fall back to English.
  ClearLanguageTable();
  ResetRegistry();
  window = StartKorvex();
  EXPECT_EQ(window->Title(0)->title(), "File");
  EXPECT_EQ(CountMessages("This language is missing from the settings file, English is used: "
                          "Klingon"),
            1);
  EXPECT_EQ(TheSettings().language, "English");
  EXPECT_EQ(Entry("Settings", "Language"), "English");
  // Counts the entries with a positive id and a name, so a fallback that left the names empty
  // gives fewer than 85.
  int named = 0;
  for (const ValueSelectorItem& item : TheValueSelectors()[0].items) {
    named += item.id > 0 && !item.name.empty() ? 1 : 0;
  }
  EXPECT_EQ(named, 85) << "every MIUG3 measurement has its name";
}

TEST_F(StartUp, AnUnreadableSettingsFileStartsWithoutTexts) {
  std::filesystem::create_directory(ThePaths().settingsFile);  // a folder where the file was
  // No answer for the language chooser is armed, so start-up has to get through without asking.
  // With no texts to load, the menu items stay blank.
  window = StartKorvex();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FLOAT_EQ(TheSettings().windowFactor, 1.0f);
  EXPECT_TRUE(window->ModelMissingAtStart());
  EXPECT_EQ(window->Item(CmdConnect)->text(), "");
  EXPECT_FALSE(ShutDownKorvex(*window)) << "nothing to save, no restart";
}

class Dialog : public testing::ShellTest {
 protected:
  // The settings and texts are loaded before the window is built, because ApplyLanguage takes them
  // from there. If the dialog is missing, the fatal check in SetUp keeps the test body from
  // running with a null pointer.
  void SetUp() override {
    ShellTest::SetUp();
    LoadDefaultSettings();
    window = std::make_unique<MainWindow>(1.0f);
    window->ApplyLanguage();
    window->show();
    window->OpenSettings();
    dialog = window->SettingsWindow();
    ASSERT_NE(dialog, nullptr);
  }
  void TearDown() override {
    window.reset();
    ShellTest::TearDown();
  }
  std::unique_ptr<MainWindow> window;
  // Valid until the dialog is closed or the window is replaced; SettingsWindow() is null after
  // closing. Tests that open the dialog again fetch the pointer anew.
  SettingsDialog* dialog = nullptr;
};

TEST_F(Dialog, SwitchingTheLanguageRelabelsTheMenuAndTheDialogAtOnce) {
  EXPECT_EQ(dialog->Tabs()->tabText(0), "General");
  EXPECT_EQ(dialog->LanguageList()->currentText(), "English");
  dialog->LanguageList()->setCurrentText("Deutsch");
  // Takes the expected text from the Deutsch section of the file, so rewording a translation needs
  // no change here.
  const auto german = [](const char* key) { return Qs(Entry("Deutsch", key)); };
  EXPECT_EQ(window->Title(0)->title(), german("Menu_1"));
  EXPECT_EQ(window->Item(CmdSettings)->text(), german("Menu_12"));
  EXPECT_EQ(window->InfoText()->text(), german("Info_1"));
  EXPECT_EQ(window->StatusField(1)->text(), german("PStatus_2"));
  EXPECT_EQ(window->LogoImage()->toolTip(), german("Tip_2"));
  EXPECT_EQ(dialog->Tabs()->tabText(0), german("Settings_2"));
  EXPECT_EQ(dialog->Tabs()->tabText(1), german("Settings_7"));
  EXPECT_EQ(dialog->Label(0)->text(), german("Settings_11"));
  EXPECT_EQ(dialog->Label(3)->text(), german("Settings_12"));
  EXPECT_EQ(dialog->DebugBox()->text(), german("Settings_8"));
  EXPECT_EQ(dialog->CsvBox()->text(), german("Settings_10"));
  EXPECT_EQ(dialog->windowTitle(), "Korvex " + german("Settings_1"));
  // Makes sure the German text differs from the English one; with equal texts the comparisons
  // above would prove nothing.
  EXPECT_NE(german("Menu_1"), "File");
  EXPECT_EQ(Entry("Settings", "Language"), "Deutsch") << "written at once";
  EXPECT_EQ(TheSettings().language, "Deutsch");
}

TEST_F(Dialog, ChoosingAModelBindsItAtOnce) {
  dialog->ModelList()->setCurrentText("15RC PF1C");
  EXPECT_EQ(TheCurrentModel().modelIndex, kModel15RC);
  EXPECT_EQ(VariantIndex(), kVariantPF1C);
  EXPECT_EQ(window->Measurements()->EcuInfoText()->toPlainText(), "IAW 15RC PF1C");
  EXPECT_EQ(window->StatusField(0)->text(), "15RC PF1C");
  EXPECT_FALSE(window->Item(CmdCoTrim)->isEnabled());
  // The info text joins model and variant with a blank. This key has no variant, hence the blank
  // at the end of the expected text. The second choice also shows that a model can be rebound
  // while the dialog stays open.
  dialog->ModelList()->setCurrentText("5DM");
  EXPECT_EQ(window->Measurements()->EcuInfoText()->toPlainText(), "IAW 5DM ");
}

TEST_F(Dialog, AVanishedPortGivesWayToTheFirstOneFound) {
  // The dialog from SetUp was opened with an empty port list, so it is closed and opened again to
  // show the new one.
  dialog->close();
  ports = {"/dev/ttyUSB0", "/dev/ttyACM0"};
  TheSettings().port = "/dev/ttyUSB3";
  window->OpenSettings();
  QComboBox* list = window->SettingsWindow()->PortList();
  // The two ports found plus "Simulator", which comes last.
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->itemText(2), "Simulator");
  EXPECT_EQ(list->currentText(), "/dev/ttyUSB0");
  EXPECT_EQ(TheSettings().port, "/dev/ttyUSB0");
  window->SettingsWindow()->close();
  // A saved port that is still present is kept, although it is not the first in the list.
  TheSettings().port = "/dev/ttyACM0";
  window->OpenSettings();
  EXPECT_EQ(window->SettingsWindow()->PortList()->currentText(), "/dev/ttyACM0");
}

TEST_F(Dialog, LoggingSwitchesAndTheFolderTakeEffectAtOnce) {
  // Set before the box is checked, because the log path in the status bar is made from this
  // folder.
  TheSettings().loggingDirectory = "/tmp/logs/";
  dialog->LoggingBox()->setChecked(true);
  EXPECT_EQ(TheSettings().logging, 1);
  EXPECT_EQ(window->StatusField(2)->text(), "/tmp/logs/korvex_xxx.log");
  dialog->CsvBox()->setChecked(true);
  EXPECT_EQ(TheSettings().csv, 1);

  dialog->FolderField()->setText("/typed/");
  EXPECT_EQ(TheSettings().loggingDirectory, "/tmp/logs/") << "typed text is not taken";
  QString askedTitle, askedStart;
  // Stands in for the folder dialog: it receives the title and the start folder and returns the
  // choice. The answer has no slash at the end, but the setting gets one, since the log file name
  // is appended to it directly.
  dialog->SetFolderAsker([&](const QString& title, const QString& start) {
    askedTitle = title;
    askedStart = start;
    return QStringLiteral("/srv/bike");
  });
  dialog->FolderButton()->click();
  EXPECT_EQ(askedTitle, "Logging Directory");
  EXPECT_EQ(askedStart, "/tmp/logs/");
  EXPECT_EQ(TheSettings().loggingDirectory, "/srv/bike/");
  EXPECT_EQ(dialog->FolderField()->text(), "/srv/bike/");
  EXPECT_EQ(window->StatusField(2)->text(), "/srv/bike/korvex_xxx.log");
  // An empty string is the answer of a cancelled dialog, as with Qt's own folder dialog.
  dialog->SetFolderAsker([](const QString&, const QString&) { return QString(); });
  dialog->FolderButton()->click();
  EXPECT_EQ(TheSettings().loggingDirectory, "/srv/bike/") << "a cancelled choice changes nothing";

  dialog->LoggingBox()->setChecked(false);
  EXPECT_EQ(window->StatusField(2)->text(), "");
}

// The folder label ends with a colon (in French after a blank); the dialog's title does not.
TEST_F(Dialog, TheFolderDialogIsTitledWithTheLabelsTextWithoutItsColon) {
  const std::pair<const char*, const char*> titles[] = {{"English", "Logging Directory"},
                                                        {"Deutsch", "Protokollordner"},
                                                        {"Français", "Dossier des journaux"},
                                                        {"Česky", "Složka záznamů"}};
  for (const auto& [language, title] : titles) {
    dialog->LanguageList()->setCurrentText(language);
    QString asked;
    dialog->SetFolderAsker([&](const QString& t, const QString&) {
      asked = t;
      // Answers as if cancelled, so the logging folder stays the same through all four languages.
      return QString();
    });
    dialog->FolderButton()->click();
    EXPECT_EQ(asked, QString::fromUtf8(title)) << language;
    EXPECT_TRUE(dialog->Label(3)->text().endsWith(':')) << language << ": the label keeps it";
  }
}

// Qt's own dialogs and buttons (the folder dialog, Cancel) speak the chosen language, from the
// start and after a change in the dialog; a language Qt has no texts for leaves them English.
TEST_F(Dialog, QtsOwnTextsFollowTheLanguage) {
  struct Case {
    const char* language;
    const char* lookIn;
    const char* cancel;
  };
  // English comes last, so it has to replace another translation instead of meeting the untouched
  // start state.
  const Case cases[] = {{"Deutsch", "Suchen in:", "Abbrechen"},
                        {"Česky", "Hledat v:", "Zrušit"},
                        {"Français", "Voir dans :", "Annuler"},
                        {"English", "Look in:", "Cancel"}};
  for (const Case& c : cases) {
    dialog->LanguageList()->setCurrentText(QString::fromUtf8(c.language));
    QFileDialog folders;
    // A native dialog would take its labels from the desktop and not from Qt's translation.
    folders.setOption(QFileDialog::DontUseNativeDialog);
    folders.setFileMode(QFileDialog::Directory);
    EXPECT_EQ(folders.labelText(QFileDialog::LookIn), QString::fromUtf8(c.lookIn)) << c.language;
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(c.cancel))
        << c.language;
  }

  // At start-up the window applies the saved language.
  window.reset();
  LoadDefaultSettings("Česky");
  window = std::make_unique<MainWindow>(1.0f);
  window->ApplyLanguage(std::string("Česky"));
  EXPECT_EQ(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(),
            "Zrušit");
  // German is installed first so that the failing call has something to remove: the button must
  // read "Cancel" afterwards, not "Abbrechen".
  EXPECT_TRUE(InstallQtTranslation("Deutsch"));
  EXPECT_FALSE(InstallQtTranslation("Plattdüütsch")) << "a section the user added";
  EXPECT_EQ(QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text(),
            "Cancel");
}

TEST_F(Dialog, TheDebugSwitchShowsTheRawValues) {
  // isVisible() also depends on the parents, so this pair of checks needs the window that SetUp
  // has shown.
  EXPECT_FALSE(window->Measurements()->RawText(0)->isVisible());
  dialog->DebugBox()->setChecked(true);
  EXPECT_EQ(TheSettings().debug, 1);
  EXPECT_TRUE(window->Measurements()->RawText(0)->isVisible());
}

// For the next connection: the model is bound with it, the settings file gets it at exit.
TEST_F(Dialog, TheFastLinkSwitchTakesEffectAtOnce) {
  EXPECT_FALSE(dialog->FastLinkBox()->isChecked());
  dialog->FastLinkBox()->setChecked(true);
  EXPECT_EQ(TheSettings().fastLink, 1);
  EXPECT_EQ(TheCurrentModel().fastLink, 1);
  dialog->FastLinkBox()->setChecked(false);
  EXPECT_EQ(TheSettings().fastLink, 0);
  EXPECT_EQ(TheCurrentModel().fastLink, 0);
  // Left switched on before closing, so the "1" read from the file can be told from the unchecked
  // start state.
  dialog->FastLinkBox()->setChecked(true);
  dialog->close();
  ShutDownKorvex(*window);
  EXPECT_EQ(Entry("Settings", "FastLink"), "1");
}

// The check boxes of the Extras tab show their whole texts in every language and size.
TEST_F(Dialog, TheExtrasTextsFitInEveryLanguage) {
  for (const float factor : {1.0f, 1.5f}) {
    // The factor is fixed when a window is built, so each size needs a new window, and the old
    // dialog pointer is replaced with it.
    window.reset();
    window = std::make_unique<MainWindow>(factor);
    window->ApplyLanguage();
    window->show();
    window->OpenSettings();
    dialog = window->SettingsWindow();
    ASSERT_NE(dialog, nullptr);
    for (int i = 0; i < dialog->LanguageList()->count(); ++i) {
      dialog->LanguageList()->setCurrentIndex(i);
      for (QCheckBox* box :
           {dialog->DebugBox(), dialog->LoggingBox(), dialog->CsvBox(), dialog->FastLinkBox()}) {
        // The size hint is the width the box needs for its text in the current font and style; a
        // larger value than the real width would mean a cut-off text.
        EXPECT_LE(box->sizeHint().width(), box->width())
            << factor << " " << dialog->LanguageList()->currentText().toStdString() << ": "
            << box->text().toStdString();
      }
    }
  }
}

TEST_F(Dialog, ClosingWithTheSizeOptionOffResetsTheFactor) {
  // The option is off in the default file and stays untouched. Closing therefore drops the factor
  // 1.3 but has no reason to ask for a restart.
  TheSettings().windowFactor = 1.3f;
  dialog->close();
  EXPECT_FLOAT_EQ(TheSettings().windowFactor, 1.0f);
  EXPECT_FALSE(window->RestartRequested());
  EXPECT_FALSE(window->QuitRequested());
}

TEST_F(Dialog, ChangingTheSizeOptionAsksTheSizeAndRestarts) {
  QSignalSpy quit(window.get(), &MainWindow::quitRequested);
  bool mainWindowHidden = false;
  WhenShown<WindowSizeDialog>([&](WindowSizeDialog* size) {
    mainWindowHidden = !window->isVisible();
    // 1000 / 800 = 1.25 and 810 / 540 = 1.5; the smaller ratio becomes the factor, so the whole
    // window fits in the chosen size.
    size->resize(1000, 810);
    size->FinishButton()->click();
  });
  dialog->MaxWindowBox()->setChecked(true);
  // Blocks until the size dialog is answered by the timer armed above.
  dialog->close();
  EXPECT_TRUE(mainWindowHidden);
  EXPECT_FLOAT_EQ(TheSettings().windowFactor, 1.25f);
  EXPECT_EQ(TheSettings().maxWindow, 1);
  EXPECT_TRUE(window->RestartRequested());
  EXPECT_EQ(quit.count(), 1);
  // A position other than 0 is set on purpose: when the program restarts with a new size, the file
  // must get 0 for it.
  TheSettings().windowX = 300;
  EXPECT_TRUE(ShutDownKorvex(*window));
  EXPECT_EQ(Entry("Settings", "WindowX"), "0");
  EXPECT_EQ(Entry("Settings", "WindowY"), "0");
  EXPECT_EQ(Entry("Settings", "MaxWindow"), "1");
  EXPECT_EQ(Entry("Settings", "WindowFactor"), "1.250000");
}

TEST(WindowSizeDialog, AnswersTheSmallerRatioOfItsSize) {
  struct Case {
    QSize size;
    float factor;
    QPoint text, button;
  };
  // The factor is the smaller of width / 800 and height / 540; for 1200 x 700 that is 700 / 540,
  // about 1.3, and not 1.5. Prompt and button move by half of the extra space: (1200 - 800) / 2 =
  // 200 to the right and (700 - 540) / 2 = 80 down, so the prompt goes from (0, 195) to (200,
  // 275).
  const Case cases[] = {
      {QSize(800, 540), 1.0f, QPoint(0, 195), QPoint(325, 255)},
      {QSize(1200, 700), 700.0f / 540, QPoint(200, 275), QPoint(525, 335)},
  };
  for (const Case& c : cases) {
    bool mainHidden = false;
    QWidget main;
    main.show();
    WhenShown<WindowSizeDialog>([&](WindowSizeDialog* dialog) {
      mainHidden = !main.isVisible() && !main.isEnabled();
      // If the dialog already opens at the wanted size, it is not resized, and the positions have
      // to be right without a resize.
      if (dialog->size() != c.size) dialog->resize(c.size);
      // Lets the layout follow the new size before the positions are read.
      QApplication::processEvents();
      EXPECT_EQ(dialog->Prompt()->pos(), c.text);
      EXPECT_EQ(dialog->FinishButton()->pos(), c.button);
      dialog->FinishButton()->click();
    });
    // Returns after the click on the finish button. By then the main window has to be visible and
    // enabled again, which the checks below confirm.
    EXPECT_FLOAT_EQ(AskWindowSize(&main, QFont()), c.factor);
    EXPECT_TRUE(mainHidden);
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(main.isEnabled());
  }
}

}  // namespace
}  // namespace korvex
