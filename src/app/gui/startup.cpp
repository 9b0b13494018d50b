#include "app/gui/startup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <cstdlib>

#include "app/connection.h"
#include "app/gui/fonts.h"
#include "app/gui/language_chooser.h"
#include "app/gui/main_window.h"
#include "app/gui/message_box.h"
#include "app/window_geometry.h"
#include "base/paths.h"
#include "base/settings.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "link/link_connection.h"
#include "sim/install.h"
#include "views/window_style.h"

namespace korvex {

namespace {

DesktopArea PrimaryDesktop() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {0, 0, kBaseWidth, kBaseHeight};
  const QRect r = screen->availableGeometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

void BindSavedModel(const Settings& settings) {
  RowRecords& records = TheRowRecords();
  if (settings.firstRun) {
    for (int slot = 0; slot < kValueSlots; ++slot) records[slot].id = settings.presetIds[slot];
  }
  // A key that is no longer listed leaves no model code: the settings dialog asks for one.
  if (const ModelEntry* entry = FindModelEntry(settings, settings.modell)) {
    BindModelEntry(*entry);
  }
}

// WindowX and WindowY are the client area's corner, set and read alike: a frame's corner read
// at exit but set as the client's at start (the window system does that for a window created
// before its frame is known) moves the window by the title bar at every start.
void PlaceWindow(MainWindow& window, const WindowPosition& position) {
  window.setGeometry(QRect(QPoint(position.x, position.y), window.size()));
}

QPoint WindowPlace(const MainWindow& window) {
  return window.geometry().topLeft();
}

}  // namespace

QStringList LogsOnCommandLine(const QStringList& arguments) {
  QStringList logs;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (!arguments[i].startsWith(QLatin1Char('-'))) logs << arguments[i];
  }
  return logs;
}

std::unique_ptr<MainWindow> StartKorvex() {
  ResetLink();
  sim::InstallSimulator();
  Settings& settings = TheSettings();
  const ProgramPaths& paths = ThePaths();
  LoadSettings(settings, paths.settingsFile, paths.dataFolder);
  BindSavedModel(settings);

  const DesktopArea desktop = PrimaryDesktop();
  settings.windowFactor = ClampWindowFactor(settings.windowFactor, desktop);
  const float factor = settings.windowFactor;
  QApplication::setFont(FitShellFonts(factor).normal);
  const WindowPosition position =
      StartPosition(settings.windowX, settings.windowY, factor, desktop);

  if (settings.firstRun) settings.language = RunLanguageChooser(paths.settingsFile, factor);

  auto window = std::make_unique<MainWindow>(factor);
  PlaceWindow(*window, position);
  window->ApplyLanguage(settings.language);
  if (!TheCurrentModel().modelCode.empty()) RebuildLists(false);
  window->UpdateMenuStates(true);
  window->show();
  window->ShowModelOrAskForIt();
  return window;
}

bool ShutDownKorvex(MainWindow& window) {
  // Quitting while connected writes the rows here; rows that did not arrive must be told.
  if (const std::string problem = CloseConnectionLogs(); !problem.empty()) {
    TellUser(&window, Qs(problem));
  }
  Settings& settings = TheSettings();
  const bool restart = window.RestartRequested();
  const QPoint place = WindowPlace(window);
  settings.windowX = restart ? 0 : place.x();
  settings.windowY = restart ? 0 : place.y();
  // Without a driver the selectors are empty; the saved names stay for when it is back.
  if (TheDriverTable().BuildLists) {
    for (int slot = 0; slot < kValueSlots; ++slot)
      settings.valueNames[slot] = SelectedValueName(slot);
  }
  SaveSettings(settings, ThePaths().settingsFile);
  return restart;
}

int RunKorvex(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ThePaths() = FindProgramPaths();
  std::unique_ptr<MainWindow> window = StartKorvex();
  for (const QString& log : LogsOnCommandLine(QCoreApplication::arguments()))
    window->OpenLogViewer(log);
  QObject::connect(window.get(), &MainWindow::quitRequested, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  QApplication::exec();

  if (ShutDownKorvex(*window)) {
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
  }
  // A thread that did not end in time may still use what the window and the globals hold;
  // the settings are saved, so end without tearing them down under it.
  if (!TheConnectionThreads().Release()) std::_Exit(0);
  window.reset();
  return 0;
}

}  // namespace korvex
