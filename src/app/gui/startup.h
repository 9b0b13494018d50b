#pragma once
// The program from start to end: start-up builds the main window, the event loop runs, and
// shutdown saves the settings and restarts the program when asked to.

#include <QStringList>
#include <memory>

namespace korvex {

class MainWindow;

// Start-up with ThePaths() already set: loads (or first writes) the settings, asks for the
// language on a first run, builds and shows the main window, and opens the settings dialog
// when no model is configured.
std::unique_ptr<MainWindow> StartKorvex();

// After the event loop: closes the logs and saves the settings. Returns whether the program
// is to start again.
bool ShutDownKorvex(MainWindow& window);

// `korvex ride.csv`: the arguments after the program that are not options, each a log for a
// log viewer of its own.
QStringList LogsOnCommandLine(const QStringList& arguments);

// The whole program; the exit code.
int RunKorvex(int argc, char** argv);

}  // namespace korvex
