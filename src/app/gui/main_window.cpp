#include "app/gui/main_window.h"

#include <QAction>
#include <QMenuBar>
#include <cmath>

#include "app/gui/window_style.h"
#include "app/language.h"

namespace korvex {

namespace {

struct MenuItem {
  int title;  // index into the menu titles
  Command command;
  const char* key;
  bool separatorBefore;
};

// Menu order; title keys Menu_1, Menu_2, Menu_4, Menu_3.
constexpr const char* kTitleKeys[] = {"Menu_1", "Menu_2", "Menu_4", "Menu_3"};
constexpr MenuItem kMenuItems[] = {
    {0, CmdConnect, "Menu_11a", false},  {0, CmdSettings, "Menu_12", true},
    {0, CmdQuit, "Menu_13", true},       {1, CmdMeasurements, "Menu_21", false},
    {1, CmdDiagram, "Menu_23", false},   {1, CmdFaults, "Menu_22", false},
    {1, CmdActuators, "Menu_24", false}, {1, CmdCoTrim, "Menu_25", false},
    {1, CmdReport, "Menu_26", false},    {2, CmdEcuRead, "Menu_41", false},
    {2, CmdEcuWrite, "Menu_42", false},  {2, CmdEeprom, "Menu_43", false},
    {3, CmdAbout, "Menu_31", false},
};

QString Qt8(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

MainWindow::MainWindow(float windowFactor) : windowFactor_(windowFactor) {
  setWindowTitle(kWindowTitle);
  SetBackground(this, kBackgroundColour);
  BuildMenu();
  setFixedSize(Scaled(800), Scaled(540) + menuBar()->sizeHint().height());
}

int MainWindow::Scaled(int base) const {
  return static_cast<int>(std::lround(base * windowFactor_));
}

void MainWindow::BuildMenu() {
  for (int i = 0; i < 4; ++i) titles_[i] = menuBar()->addMenu(QString());
  for (const MenuItem& item : kMenuItems) {
    if (item.separatorBefore) titles_[item.title]->addSeparator();
    QAction* action = titles_[item.title]->addAction(QString());
    const bool checkable = item.command == CmdMeasurements || item.command == CmdFaults ||
                           item.command == CmdDiagram || item.command == CmdActuators ||
                           item.command == CmdCoTrim || item.command == CmdReport;
    action->setCheckable(checkable);
    connect(action, &QAction::triggered, this, [this, c = item.command] { emit CommandChosen(c); });
    items_[item.command] = action;
  }
}

void MainWindow::ApplyLanguage() {
  for (int i = 0; i < 4; ++i) titles_[i]->setTitle(Qt8(Text(kTitleKeys[i])));
  for (const MenuItem& item : kMenuItems) items_[item.command]->setText(Qt8(Text(item.key)));
}

}  // namespace korvex
