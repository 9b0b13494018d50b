#pragma once
// A clean program state for each widget test: the settings file in a fresh folder, empty
// globals, and messages, web pages and serial ports seen by the test instead of the desktop.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../base/temp_folder.h"
#include "app/gui/about.h"
#include "app/gui/message_box.h"
#include "app/gui/qt_translations.h"
#include "app/gui/settings_dialog.h"
#include "base/language.h"
#include "base/paths.h"
#include "base/settings.h"
#include "drivers/registry.h"
#include "jobs/current_view.h"
#include "link/link_connection.h"

namespace korvex::testing {

struct Message {
  QString title;
  QString text;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLink();
    ResetRegistry();
    ClearLanguageTable();
    TheSettings() = Settings{};
    TheRowRecords() = RowRecords{};
    CurrentView() = ViewMeasurements;
    ThePaths() = ProgramPathsFor(dir.File("korvex"));
    SetMessageHook([this](const QString& title, const QString& text) {
      messages.push_back({title, text});
    });
    SetUrlOpener([this](const QUrl& url) {
      opened.push_back(url.toEncoded().toStdString());
      return browserStarts;
    });
    SettingsDialog::SetPortLister([this] { return ports; });
  }
  void TearDown() override {
    InstallQtTranslation("English");  // Qt's texts of one test's language must not reach the next
    SetMessageHook({});
    SetUrlOpener({});
    SettingsDialog::SetPortLister({});
    ResetRegistry();
    ResetLink();
  }

  // The built-in settings file, loaded, with its English texts in the table.
  void LoadDefaultSettings(const std::string& language = "English") {
    LoadSettings(TheSettings(), ThePaths().settingsFile, ThePaths().dataFolder);
    LoadLanguageFromFile(ThePaths().settingsFile, language);
    TheSettings().language = language;
  }

  // Processes events until `done` or the time is up; whether `done` came true.
  static bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > timeoutMs) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }

  int CountMessages(const QString& text) const {
    int n = 0;
    for (const Message& m : messages) n += m.text == text ? 1 : 0;
    return n;
  }

  TempFolder dir;
  std::vector<Message> messages;
  std::vector<std::string> opened;
  bool browserStarts = true;
  std::vector<std::string> ports;
};

}  // namespace korvex::testing
