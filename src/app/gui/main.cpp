// Korvex: diagnostics for motorcycles with IAW engine control units.

#include <QApplication>

#include "app/gui/language_chooser.h"
#include "app/gui/main_window.h"
#include "app/language.h"
#include "app/paths.h"
#include "app/settings.h"

int main(int argc, char* argv[]) {
  using namespace korvex;
  QApplication app(argc, argv);
  ThePaths() = FindProgramPaths();
  Settings& settings = TheSettings();
  LoadSettings(settings, ThePaths().settingsFile, ThePaths().dataFolder);
  if (settings.firstRun) {
    settings.language = RunLanguageChooser(ThePaths().settingsFile, settings.windowFactor);
  }
  LoadLanguageFromFile(ThePaths().settingsFile, settings.language);

  MainWindow window(settings.windowFactor);
  window.ApplyLanguage();
  QObject::connect(&window, &MainWindow::CommandChosen, &app, [&](int command) {
    if (command == CmdQuit) window.close();
  });
  window.show();
  const int code = QApplication::exec();
  SaveSettings(settings, ThePaths().settingsFile);
  return code;
}
