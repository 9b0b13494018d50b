#include "app/gui/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "app/language.h"

namespace korvex {
namespace {

TEST(MainWindow, MenuTextsComeFromTheLanguageTable) {
  ClearLanguageTable();
  SetText("Menu_1", "File");
  SetText("Menu_4", "ECU");
  SetText("Menu_11a", "Connect");
  SetText("Menu_26", "Report");
  MainWindow window(1.0f);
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
  ClearLanguageTable();
}

TEST(MainWindow, ScaledByTheWindowFactor) {
  MainWindow normal(1.0f);
  MainWindow large(1.5f);
  EXPECT_EQ(large.width(), 1200);
  EXPECT_EQ(normal.width(), 800);
}

}  // namespace
}  // namespace korvex
