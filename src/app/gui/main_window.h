#pragma once
// The main window: menu, status bar and the area the views share.

#include <QMainWindow>
#include <array>

class QAction;
class QMenu;

namespace korvex {

// Command numbers of the menu items.
enum Command : int {
  CmdConnect = 0,
  CmdSettings = 1,
  CmdQuit = 2,
  CmdMeasurements = 3,
  CmdFaults = 4,
  CmdDiagram = 5,
  CmdActuators = 6,
  CmdCoTrim = 7,
  CmdEcuRead = 8,
  CmdEcuWrite = 9,
  CmdEeprom = 10,
  CmdReport = 11,
  CmdAbout = 12,
  kCommandCount
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(float windowFactor);

  // Relabels menus and texts from the language table.
  void ApplyLanguage();
  QAction* Item(Command command) const { return items_[command]; }
  QMenu* Title(int index) const { return titles_[index]; }

 signals:
  void CommandChosen(int command);

 private:
  void BuildMenu();
  int Scaled(int base) const;

  float windowFactor_;
  std::array<QMenu*, 4> titles_{};
  std::array<QAction*, kCommandCount> items_{};
};

}  // namespace korvex
