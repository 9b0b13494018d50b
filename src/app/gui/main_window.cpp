/*
 * Builds the main window's gadgets, relabels them for a language and keeps its menu items and
 * quick panel in step with the connection state. The constructor creates the menu first, because
 * the views set check marks on its items, and installs the shell and the foreground waiter last,
 * once there are widgets for them to reach. Gadgets are created without texts where these depend
 * on the language; ApplyLanguage fills them in from the language table. Menu clicks go straight to
 * RunCommand, while quick buttons post the same command as an event. The enabled states derive
 * from the phase, the port, the model, the driver table and whether the settings dialog is open.
 */
#include "app/gui/main_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <functional>

#include "app/connection.h"
#include "app/gui/about.h"
#include "app/gui/foreground_wait.h"
#include "app/gui/gui_shell.h"
#include "app/gui/message_box.h"
#include "app/gui/qt_translations.h"
#include "app/gui/settings_dialog.h"
#include "app/gui/shell_events.h"
#include "app/window_geometry.h"
#include "base/language.h"
#include "base/paths.h"
#include "base/settings.h"
#include "drivers/registry.h"
#include "jobs/current_view.h"
#include "link/link_connection.h"
#include "views/actuator_view.h"
#include "views/co_trim_view.h"
#include "views/diagram_window.h"
#include "views/fault_view.h"
#include "views/log_viewer.h"
#include "views/measurement_view.h"
#include "views/report_view.h"
#include "views/window_style.h"

// Resources of a static library must be registered by name, outside any namespace.
static void InitShellResources() {
  Q_INIT_RESOURCE(korvex);
}

namespace korvex {

namespace {

// One row of the menu. The table below gives the order within each title, and BuildMenu files the
// resulting action in items_ under its command, so a command may have one row only.
struct MenuItem {
  int title;  // index into the menu titles
  Command command;
  const char* key;
  bool separatorBefore;
  bool checkable;
};

// Menu order; title keys Menu_1, Menu_2, Menu_4, Menu_3.
constexpr const char* kTitleKeys[] = {"Menu_1", "Menu_2", "Menu_4", "Menu_3"};
// The first number indexes titles_ and kTitleKeys alike, so 2 is the title labelled Menu_4 and its
// items have the keys Menu_41 to Menu_43.
constexpr MenuItem kMenuItems[] = {
    {0, CmdConnect, "Menu_11a", false, false}, {0, CmdSettings, "Menu_12", true, false},
    {0, CmdQuit, "Menu_13", true, false},      {1, CmdMeasurements, "Menu_21", false, true},
    {1, CmdDiagram, "Menu_23", false, true},   {1, CmdFaults, "Menu_22", false, true},
    {1, CmdActuators, "Menu_24", false, true}, {1, CmdCoTrim, "Menu_25", false, true},
    {1, CmdReport, "Menu_26", false, true},    {2, CmdEcuRead, "Menu_41", false, false},
    {2, CmdEcuWrite, "Menu_42", false, false}, {2, CmdEeprom, "Menu_43", false, false},
    {3, CmdAbout, "Menu_31", false, false},
};

// The views that have no widgets of their own yet: an empty area each, so that the routing is
// in place.
constexpr int kPlainViews[] = {ViewActuators, ViewCoTrim};

// Commands index items_ and so cannot be negative, which leaves -1 free for this.
constexpr int kNoCommand = -1;
struct QuickButtonRow {
  int x;
  int command;      // kNoCommand: the button only closes the panel
  const char* key;  // nullptr: the CmdConnect item's text, or the fixed text
  const char* fixedText;
};
// The row's position is also its index in quickButtons_, which has seven entries; a new row needs
// a larger array and a look at the three indices below. Row 0 has neither key nor text, so
// OpenQuickPanel must treat it apart from the others.
constexpr QuickButtonRow kQuickButtons[] = {
    {10, CmdConnect, nullptr, nullptr},
    {110, CmdQuit, "Menu_13", nullptr},
    {230, CmdMeasurements, "Menu_21", nullptr},
    {330, CmdFaults, "Menu_22", nullptr},
    {430, CmdActuators, "Menu_24", nullptr},
    {530, CmdCoTrim, "Menu_25", nullptr},
    {680, kNoCommand, nullptr, "X"},
};
// Positions in kQuickButtons counted from 0: Connect 0, Quit 1, Measurements 2, then these three.
// Moving a row means changing them too.
constexpr int kQuickFaults = 3, kQuickActuators = 4, kQuickCoTrim = 5;

struct Box {
  int x, y, width, height;
};
// In base units this spans y 460 to 490 and the panel below 420 to 540, so the panel would cover
// the text; the logo, starting at 360, would be covered in part. OpenQuickPanel therefore hides
// both.
constexpr Box kInfoTextBox{250, 460, 370, 30};
constexpr Box kQuickPanelBox{0, 420, 800, 120};
constexpr int kQuickButtonY = 10, kQuickButtonSize = 100;
constexpr int kLogoX = 590, kLogoY = 360;
constexpr int kLogoWidth = 195, kLogoHeight = 150;     // pixels, not scaled
constexpr int kStatusFieldWidths[] = {150, 100, 350};  // pixels, not scaled

// A picture that tells which mouse button was pressed on it.
class ClickableLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void(Qt::MouseButton)> onPress;

 protected:
  // Accepting the press ends it here; an ignored one would go on to the content area behind the
  // picture.
  void mousePressEvent(QMouseEvent* event) override {
    if (onPress) onPress(event->button());
    event->accept();
  }
};

}  // namespace

MainWindow::MainWindow(float windowFactor)
    : windowFactor_(windowFactor), fonts_(FitShellFonts(windowFactor)) {
  // Must come before BuildInfoAndLogo, which loads the logo from these resources; an unregistered
  // path would give an empty picture.
  InitShellResources();
  setWindowTitle(QString::fromLatin1(kWindowTitle) + QStringLiteral(" - IAW ECU diagnostics"));
  // CustomizeWindowHint drops the default title bar buttons, so only those named here appear.
  // There is no maximize button, in keeping with the fixed size set below.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(fonts_.normal);
  SetBackground(this, kBackgroundColour);

  area_ = new QWidget(this);
  area_->setFixedSize(Scaled(kBaseWidth), Scaled(kBaseHeight));
  SetBackground(area_, kBackgroundColour);
  setCentralWidget(area_);
  // The area holds the keyboard focus until a gadget is clicked or tabbed to (and takes it back
  // on a click beside the gadgets): a value selector that got it by itself would jump to another
  // measurement at the next typed letter or Alt shortcut.
  area_->setFocusPolicy(Qt::ClickFocus);
  area_->setFocus();

  BuildMenu();
  BuildViews();
  BuildStatusBar();
  BuildInfoAndLogo();
  BuildQuickPanel();
  InstallRegistryHooks();
  // The layout has to take in the menu bar, area and status bar before its size hint is used as
  // the window's final size.
  layout()->activate();
  setFixedSize(sizeHint());

  shell_ = std::make_unique<GuiShell>(*this);
  InstallShell(shell_.get());
  foregroundWait_ = std::make_unique<ForegroundWaitInstaller>([this] { PostDeferredEvents(); });
}

// The waiter goes first, as its callback posts the events of deferred_. Events still held there
// belong to this window, since Qt owns an event only once it is posted, so they are deleted here.
// The shell is uninstalled while shell_ still exists, and the hooks are emptied because they
// capture this window.
MainWindow::~MainWindow() {
  foregroundWait_.reset();
  for (QEvent* event : deferred_) delete event;
  InstallShell(nullptr);
  TheRegistry().hooks = RegistryHooks{};
}

int MainWindow::Scaled(int base) const {
  // The qualifier is needed: inside the class the member's name hides the free function.
  return korvex::Scaled(base, windowFactor_);
}

void MainWindow::BuildMenu() {
  for (int i = 0; i < 4; ++i) titles_[i] = menuBar()->addMenu(QString());
  for (const MenuItem& item : kMenuItems) {
    // The log viewer stands in the File menu above Quit and its separator.
    if (item.command == CmdQuit) {
      // Quit's own row then adds the separator, so the File menu reads Connect, separator,
      // Settings, log viewer, separator, Quit.
      logViewerItem_ = titles_[item.title]->addAction(QString());
      connect(logViewerItem_, &QAction::triggered, this, &MainWindow::AskAndOpenLog);
    }
    if (item.separatorBefore) titles_[item.title]->addSeparator();
    QAction* action = titles_[item.title]->addAction(QString());
    action->setCheckable(item.checkable);
    // Qt has already toggled a checkable action when triggered arrives, so toggling it once more
    // restores the mark. setChecked does not emit triggered, so this does not call itself again.
    connect(action, &QAction::triggered, this, [this, action, c = item.command] {
      // The check marks belong to the views' show and hide steps, not to the click.
      if (action->isCheckable()) action->setChecked(!action->isChecked());
      RunCommand(c);
    });
    items_[item.command] = action;
  }
  // The cable check ends the ECU menu.
  titles_[2]->addSeparator();
  cableCheckItem_ = titles_[2]->addAction(QString());
  connect(cableCheckItem_, &QAction::triggered, this, &MainWindow::RunCableCheck);
}

void MainWindow::BuildViews() {
  measurements_ = new MeasurementView(area_, windowFactor_);
  measurements_->SetLargeFont(fonts_.large);
  connect(measurements_, &MeasurementView::donateClicked, this, [] { OpenDonationPage(); });
  // The window starts in the measurement view without going through a view change, so the shown
  // flag, the check mark and CurrentView are set by hand and must agree.
  measurements_->Show();
  measurementShown_ = true;
  items_[CmdMeasurements]->setChecked(true);
  CurrentView() = ViewMeasurements;

  faults_ = new FaultView(area_, windowFactor_);
  report_ = new ReportView(area_, windowFactor_);
  report_->SetListFont(fonts_.normal);
  // A function rather than the text itself, so the report gets what the ECU info field holds at
  // the moment it asks.
  report_->SetEcuInfoSource(
      [this] { return measurements_->EcuInfoText()->toPlainText().toStdString(); });

  for (int view : kPlainViews) {
    auto* placeholder = new QWidget(area_);
    placeholder->setGeometry(0, 0, Scaled(kBaseWidth), Scaled(kBaseHeight));
    // An empty area covers the whole content area, and without this it would catch clicks meant
    // for what lies behind it. BuildTestViews takes the attribute back.
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder->hide();
    viewAreas_[view] = placeholder;
  }
  BuildTestViews();

  diagram_ = new DiagramWindow(windowFactor_, this);
  diagram_->setFont(fonts_.unscaled);
  measurements_->SetDiagram(diagram_);
  connect(diagram_, &DiagramWindow::visibilityChanged, this,
          [this](bool visible) { items_[CmdDiagram]->setChecked(visible); });
  diagram_->hide();
}

// Needs the areas that BuildViews has just made. They now carry gadgets, and the attribute would
// keep the mouse from the children as well, so it is cleared first.
void MainWindow::BuildTestViews() {
  for (int view : {ViewActuators, ViewCoTrim}) {
    viewAreas_[view]->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  }
  actuators_ = new ActuatorView(viewAreas_[ViewActuators], windowFactor_);
  actuators_->SetLargeFont(fonts_.large);
  connect(actuators_, &ActuatorView::programEndRequested, this, &MainWindow::Quit);
  coTrim_ = new CoTrimView(viewAreas_[ViewCoTrim], windowFactor_);
  coTrim_->SetLargeFont(fonts_.large);
  connect(coTrim_, &CoTrimView::programEndRequested, this, &MainWindow::Quit);
}

// Gives null for an id out of range and also for a view that has no entry in viewAreas_, such as
// the measurements, so callers must check.
QWidget* MainWindow::ViewArea(int view) const {
  return view >= 0 && view < kCommandCount ? viewAreas_[view] : nullptr;
}

void MainWindow::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setSizeGripEnabled(false);
  for (int i = 0; i < 3; ++i) {
    auto* field = new QLabel(bar);
    field->setFixedWidth(kStatusFieldWidths[i]);
    field->setFont(fonts_.unscaled);
    field->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (i < 2) field->setAlignment(Qt::AlignCenter);
    bar->addWidget(field);
    statusFields_[i] = field;
  }
  // Fields 0 and 2 show a model key and a log name, which need no translation; the text of field 1
  // comes from ApplyLanguage.
  statusFields_[0]->setText(Qs(TheCurrentModel().modelKey));
  if (TheSettings().logging) {
    statusFields_[2]->setText(Qs(DebugLogDisplayName(TheSettings(), ThePaths())));
  }
}

// Called after BuildViews because a child created later starts above its earlier siblings, which
// puts the text and the logo over the view areas.
void MainWindow::BuildInfoAndLogo() {
  infoText_ = new QLabel(area_);
  infoText_->setGeometry(Scaled(kInfoTextBox.x), Scaled(kInfoTextBox.y), Scaled(kInfoTextBox.width),
                         Scaled(kInfoTextBox.height));
  infoText_->setAlignment(Qt::AlignCenter);
  infoText_->setFont(fonts_.large);
  SetBackground(infoText_, kBackgroundColour);

  auto* logo = new ClickableLabel(area_);
  logo->setGeometry(Scaled(kLogoX), Scaled(kLogoY), kLogoWidth, kLogoHeight);
  logo->setPixmap(QPixmap(QStringLiteral(":/korvex/logo.png")));
  logo->setCursor(Qt::PointingHandCursor);
  logo->onPress = [this](Qt::MouseButton button) {
    if (button == Qt::LeftButton) OpenQuickPanel();
    if (button == Qt::RightButton) OpenForumPage();
  };
  logo_ = logo;
}

void MainWindow::BuildQuickPanel() {
  quickPanel_ = new QWidget(area_);
  quickPanel_->setGeometry(Scaled(kQuickPanelBox.x), Scaled(kQuickPanelBox.y),
                           Scaled(kQuickPanelBox.width), Scaled(kQuickPanelBox.height));
  SetBackground(quickPanel_, kBackgroundColour);
  for (int i = 0; i < static_cast<int>(std::size(kQuickButtons)); ++i) {
    auto* button = new QPushButton(quickPanel_);
    button->setGeometry(Scaled(kQuickButtons[i].x), Scaled(kQuickButtonY), Scaled(kQuickButtonSize),
                        Scaled(kQuickButtonSize));
    connect(button, &QPushButton::clicked, this, [this, i] { OnQuickButton(i); });
    quickButtons_[i] = button;
  }
  quickPanel_->hide();
}

// The flag passed to enableToolCommands is ignored, as UpdateToolCommands works out the state from
// the current settings, model and phase. Both hooks use this window until the destructor clears
// them.
void MainWindow::InstallRegistryHooks() {
  RegistryHooks& hooks = TheRegistry().hooks;
  hooks.enableToolCommands = [this](bool) { UpdateToolCommands(); };
  hooks.listsRebuilt = [this] {
    measurements_->RefillSelectors();
    actuators_->FillList();
  };
}

// With a port but an empty model code, for example, the three tool commands are disabled while the
// cable check stays available, since it needs no model.
void MainWindow::UpdateToolCommands() {
  const bool enabled = phase_ == Phase::Disconnected && !TheSettings().port.empty() &&
                       !TheCurrentModel().modelCode.empty() &&
                       ToolCommandsAllowed(TheCurrentModel().modelIndex);
  for (Command c : {CmdEcuRead, CmdEcuWrite, CmdEeprom}) items_[c]->setEnabled(enabled);
  UpdateCableCheckItem();
}

// Not while the settings dialog is open: its port is not taken yet, and its detection may be
// using it.
void MainWindow::UpdateCableCheckItem() {
  // settings_ is a QPointer and becomes null by itself when the dialog is destroyed, but this item
  // changes only when the method is called again.
  cableCheckItem_->setEnabled(phase_ == Phase::Disconnected && !TheSettings().port.empty() &&
                              !settings_);
}

void MainWindow::ApplyLanguage(const std::string& name) {
  const std::string asked = name;  // may be the setting itself, which changes below
  std::string loaded;
  // A failed load returns before the setting or a label has changed.
  if (!LoadLanguageFromFile(ThePaths().settingsFile, asked, &loaded)) return;
  TheSettings().language = loaded;
  InstallQtTranslation(loaded);
  ApplyLanguage();
  // The loader may settle on another language than the one asked for. The message comes after the
  // relabelling, so it appears in the language that was loaded.
  if (loaded != asked) TellUser(this, TextQ("Settings_15") + ": " + Qs(asked));
}

void MainWindow::ApplyLanguage() {
  for (int i = 0; i < 4; ++i) titles_[i]->setTitle(TextQ(kTitleKeys[i]));
  for (const MenuItem& item : kMenuItems) items_[item.command]->setText(TextQ(item.key));
  logViewerItem_->setText(TextQ("Menu_14"));
  cableCheckItem_->setText(TextQ("Menu_44"));
  // The window keeps no list of its log viewers; they are found as its direct children, which
  // OpenLogViewer makes them.
  for (LogViewer* viewer : findChildren<LogViewer*>(Qt::FindDirectChildrenOnly)) {
    viewer->ApplyLanguage();
  }
  infoText_->setText(TextQ("Info_1"));
  measurements_->ApplyLanguage();
  faults_->ApplyLanguage();
  report_->ApplyLanguage();
  diagram_->ApplyLanguage();
  actuators_->ApplyLanguage();
  coTrim_->ApplyLanguage();
  statusFields_[1]->setText(TextQ("PStatus_2"));
  if (settings_) settings_->ApplyLanguage();
  logo_->setToolTip(TextQ("Tip_2"));
  // The entry may be null for a driver, hence the test before the lists are rebuilt.
  if (TheDriverTable().BuildLists) RebuildLists(true);
}

// The order matters: the loop may enable Connect, and the last step disables it again while the
// settings dialog is open.
void MainWindow::UpdateMenuStates(bool disconnected) {
  const MenuStates states =
      ComputeMenuStates(disconnected, TheCurrentModel(), TheDriverTable(), TheSettings().port);
  for (int c = 0; c < kCommandCount; ++c) {
    // A command without a rule keeps the state it had.
    if (states.rules[c]) items_[c]->setEnabled(states.enabled[c]);
  }
  // Offline the diagram follows the measurement view.
  items_[CmdDiagram]->setEnabled(states.enabled[CmdDiagram] || measurementShown_);
  UpdateCableCheckItem();
  // The model and port must not change under a connection.
  if (settings_) items_[CmdConnect]->setEnabled(false);
}

// Qt takes ownership of the event and deletes it after delivery.
void MainWindow::PostCommand(int command) {
  QCoreApplication::postEvent(this, new ShellEvent(EventMenuCommand, command));
}

// Texts and states are read afresh at each opening, so ApplyLanguage and UpdateMenuStates need not
// know the panel. The Connect button copies its menu item, both label and enabled state.
void MainWindow::OpenQuickPanel() {
  QPushButton* connectButton = quickButtons_[0];
  connectButton->setText(items_[CmdConnect]->text());
  connectButton->setEnabled(items_[CmdConnect]->isEnabled());
  for (int i = 1; i < static_cast<int>(std::size(kQuickButtons)); ++i) {
    const QuickButtonRow& row = kQuickButtons[i];
    quickButtons_[i]->setText(row.key ? TextQ(row.key) : QString::fromLatin1(row.fixedText));
  }
  const bool online = TheLink().LinkState() == 1;
  quickButtons_[kQuickFaults]->setEnabled(online);
  quickButtons_[kQuickActuators]->setEnabled(online);
  quickButtons_[kQuickCoTrim]->setEnabled(online && TheDriverTable().CoTrimControl);

  infoText_->hide();
  logo_->hide();
  // Remembers whether this opening hid the ECU info, so that closing shows it again only then.
  // Opened over the fault view, the flag is false and CloseQuickPanel leaves the info alone.
  quickHidEcuInfo_ = CurrentView().load() == ViewMeasurements;
  if (quickHidEcuInfo_) measurements_->SetEcuInfoVisible(false);
  faults_->SetButtonsVisible(false);
  quickPanel_->show();
  quickPanel_->raise();
}

void MainWindow::CloseQuickPanel() {
  quickPanel_->hide();
  infoText_->show();
  logo_->show();
  if (quickHidEcuInfo_) measurements_->SetEcuInfoVisible(true);
  quickHidEcuInfo_ = false;
  faults_->SetButtonsVisible(true);
}

void MainWindow::OnQuickButton(int index) {
  const int command = kQuickButtons[index].command;
  // The command is posted, so it runs only after the panel has closed and put back what it hid.
  // For Faults (index 3) the ECU info is visible again before the view changes; running the
  // command at once would restore it on top of the new view's state. The X button (index 6) posts
  // nothing.
  if (command != kNoCommand) PostCommand(command);
  CloseQuickPanel();
}

void MainWindow::SetEcuInfoText(const QString& text) {
  measurements_->SetEcuInfoText(text);
}

// Each call makes a new viewer with this window as its parent, so several logs can be open side by
// side and the caller must not delete the result.
LogViewer* MainWindow::OpenLogViewer(const QString& path) {
  auto* viewer = new LogViewer(windowFactor_, this);
  viewer->OpenLog(path);
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
  return viewer;
}

void MainWindow::AskAndOpenLog() {
  const QString file =
      QFileDialog::getOpenFileName(this, TextQ("Menu_14"), Qs(TheSettings().loggingDirectory),
                                   TextQ("LogView_8") + QStringLiteral(" (*.csv *.CSV)"));
  // The path is empty when the user cancels the file dialog.
  if (!file.isEmpty()) OpenLogViewer(file);
}

void MainWindow::ShowModelOrAskForIt() {
  const CurrentModel& model = TheCurrentModel();
  if (!model.modelCode.empty()) {
    SetEcuInfoText(Qs(EcuName(model)));
    UpdateToolCommands();
  } else {
    // A saved key that is no longer in the list counts as no model: the user picks one.
    modelMissingAtStart_ = true;
    OpenSettings();
  }
}

}  // namespace korvex
