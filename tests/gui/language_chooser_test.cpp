/*
 * Runs the language chooser without a user. RunLanguageChooser does not return until the dialog
 * has an answer, so a test that calls it first arms a 50 ms single-shot timer, which finds the
 * visible dialog from inside its event loop and answers it. The returned language is then checked,
 * in two tests together with what the ini file holds.
 */
#include "app/gui/language_chooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include "../base/temp_folder.h"
#include "base/ini_file.h"
#include "base/settings.h"

namespace korvex {
namespace {

// Presses Return in the chooser once it is shown.
void PressReturnSoon() {
  QTimer::singleShot(50, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* chooser = qobject_cast<LanguageChooser*>(w); chooser && chooser->isVisible()) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // A real key press goes to the widget with focus, so Return does too; the dialog itself
        // stands in when no child has focus.
        QApplication::sendEvent(chooser->focusWidget() ? chooser->focusWidget() : chooser, &press);
      }
    }
  });
}

TEST(LanguageChooser, ListsTheLanguagesInFileOrderAndWritesTheChoice) {
  testing::TempFolder dir;
  const std::string path = dir.File("korvex.ini");
  Settings settings;
  LoadSettings(settings, path, dir.Folder());  // first start: the default file

  // This dialog is not shown, so the isVisible test in PressReturnSoon passes over it and Return
  // reaches the one RunLanguageChooser opens.
  LanguageChooser probe({"Deutsch", "English"}, 1.0f);
  auto* combo = probe.findChild<QComboBox*>();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentText(), "Deutsch");

  PressReturnSoon();
  EXPECT_EQ(RunLanguageChooser(path, 1.0f), "Deutsch");
  EXPECT_EQ(IniFile::Load(path)->Get("Settings", "Language"), "Deutsch");
}

TEST(LanguageChooser, OffersEverySectionButSettingsAndModells) {
  testing::TempFolder dir;
  Settings settings;
  LoadSettings(settings, dir.File("korvex.ini"), dir.Folder());
  std::vector<std::string> seen;
  QTimer::singleShot(50, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* chooser = qobject_cast<LanguageChooser*>(w); chooser && chooser->isVisible()) {
        auto* combo = chooser->findChild<QComboBox*>();
        for (int i = 0; i < combo->count(); ++i) seen.push_back(combo->itemText(i).toStdString());
        // Index 1 is English; leaving the first entry, Deutsch, selected could not yield the
        // expected answer.
        combo->setCurrentIndex(1);
        chooser->findChild<QPushButton*>()->click();
      }
    }
  });
  EXPECT_EQ(RunLanguageChooser(dir.File("korvex.ini"), 1.0f), "English");
  EXPECT_EQ(seen, (std::vector<std::string>{"Deutsch", "English", "Español", "Français", "Italiano",
                                            "Nederlands", "Suomi", "Česky"}));
}

TEST(LanguageChooser, WithoutLanguagesOkWritesAnEmptyLanguage) {
  testing::TempFolder dir;
  // These two sections are the ones the list leaves out, so it is empty; the old value English
  // shows that the empty answer replaces it.
  const std::string path = dir.Write("k.ini", "[Settings]\r\nLanguage = English\r\n[Modells]\r\n");
  PressReturnSoon();
  EXPECT_EQ(RunLanguageChooser(path, 1.0f), "");
  EXPECT_EQ(IniFile::Load(path)->Get("Settings", "Language"), "");
}

TEST(LanguageChooser, ClosingTheWindowIsNoAnswer) {
  LanguageChooser chooser({"English"}, 1.0f);
  chooser.show();
  chooser.close();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&chooser, &escape);
  EXPECT_TRUE(chooser.isVisible());
}

}  // namespace
}  // namespace korvex
