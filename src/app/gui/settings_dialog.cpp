/*
 * Builds the two-tab settings dialog and writes what the user picks into the shared settings and
 * the current model. Construction creates the widgets, fills the lists from the settings and only
 * then connects the signals; the texts stay blank until ApplyLanguage runs. Language, model, fast
 * link, folder, debug, logging and CSV choices take effect as they are made, while the port and
 * the maximised window wait for closeEvent. That handler also binds the selected model again and
 * emits closedByUser, which tells the owner whether a restart is needed.
 */
#include "app/gui/settings_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <utility>

#include "app/gui/detect_dialog.h"
#include "app/gui/message_box.h"
#include "app/window_geometry.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "base/paths.h"
#include "base/settings.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "link/serial_port.h"
#include "views/window_style.h"

namespace korvex {

namespace {

// Positions and sizes in unscaled units, multiplied by the window factor when placed. Boxes of
// controls on a tab count from that tab's page, not from the dialog.
struct Box {
  int x, y, width, height;
};
// 30 units taller than before the fast link, for its check box.
constexpr Box kDialogBox{0, 0, 300, 250};
constexpr Box kTabsBox{10, 10, 280, 230};

// Tab 0.
constexpr Box kLanguageLabel{10, 15, 80, 20};
constexpr Box kLanguageList{100, 10, 160, 25};
constexpr Box kPortLabel{10, 45, 80, 20};
constexpr Box kPortList{100, 40, 160, 25};
constexpr Box kModelLabel{10, 75, 80, 20};
constexpr Box kModelList{100, 70, 97, 25};
constexpr Box kDetectButton{201, 70, 71, 25};
constexpr Box kMaxWindowBox{10, 110, 280, 20};
// Tab 1.
constexpr Box kDebugBox{10, 10, 260, 20};
constexpr Box kLoggingBox{10, 40, 260, 20};
constexpr Box kCsvBox{10, 70, 260, 20};
constexpr Box kFolderLabel{10, 100, 200, 20};
constexpr Box kFolderField{10, 130, 210, 20};
constexpr Box kFolderButton{230, 130, 30, 20};
constexpr Box kFastLinkBox{10, 165, 260, 20};

// Indexes both labels_ and kLabelKeys, so the two must keep this order. The first three labels are
// made in a loop on tab 0, the last one on tab 1.
enum LabelIndex { kLanguageLabelIndex, kPortLabelIndex, kModelLabelIndex, kFolderLabelIndex };
constexpr const char* kLabelKeys[] = {"Settings_11", "Settings_3", "Settings_4", "Settings_12"};

// Empty until SetPortLister fills it; PortChoices then falls back to the system's serial ports.
SettingsDialog::PortLister& Lister() {
  static SettingsDialog::PortLister lister;
  return lister;
}

// The folder label ends with a colon ("Logging Directory:", "Dossier des journaux :"); a
// window title does not.
QString WithoutTrailingColon(QString text) {
  // Trimming comes first so that trailing blanks can't hide the colon, and again afterwards for
  // the blank French puts before it: "Dossier des journaux :" becomes "Dossier des journaux".
  text = text.trimmed();
  if (text.endsWith(QLatin1Char(':'))) text.chop(1);
  return text.trimmed();
}

// A folder that already ends with a separator, such as the root "/", does not get a second one.
QString WithSeparator(const QString& folder) {
  QString f = QDir::toNativeSeparators(folder);
  if (!f.endsWith(QDir::separator())) f += QDir::separator();
  return f;
}

}  // namespace

std::vector<std::string> PortChoices() {
  std::vector<std::string> ports = Lister() ? Lister()() : ListSerialPorts();
  // Appended last, so a real port comes before it and the list has an entry even when no port is
  // found. FillPorts relies on that when it falls back to index 0.
  ports.emplace_back(kSimulatorPortName);
  return ports;
}

void SettingsDialog::SetPortLister(PortLister lister) {
  Lister() = std::move(lister);
}

SettingsDialog::SettingsDialog(QWidget* owner, float windowFactor)
    : QDialog(owner), windowFactor_(windowFactor) {
  // The dialog deletes itself once closed, so an owner must drop its pointer when closedByUser
  // arrives.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(Scaled(kDialogBox.width), Scaled(kDialogBox.height));
  askFolder_ = [this](const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(this, title, start);
  };

  tabs_ = new QTabWidget(this);
  tabs_->setGeometry(Scaled(kTabsBox.x), Scaled(kTabsBox.y), Scaled(kTabsBox.width),
                     Scaled(kTabsBox.height));
  auto* general = new QWidget;
  auto* extras = new QWidget;
  tabs_->addTab(general, QString());
  tabs_->addTab(extras, QString());
  BuildGeneralTab(general);
  BuildExtrasTab(extras);

  if (owner) {
    // Centres on the owner's frame: with its centre at (800, 500), a dialog of 300 by 250 goes to
    // (650, 375).
    const QPoint centre = owner->frameGeometry().center();
    move(centre - QPoint(width() / 2, height() / 2));
  }
}

int SettingsDialog::Scaled(int base) const {
  // The qualification is needed because this member hides the free function of the same name.
  return korvex::Scaled(base, windowFactor_);
}

void SettingsDialog::BuildGeneralTab(QWidget* tab) {
  const auto place = [this](QWidget* w, const Box& b) {
    w->setGeometry(Scaled(b.x), Scaled(b.y), Scaled(b.width), Scaled(b.height));
  };
  const Box labelBoxes[] = {kLanguageLabel, kPortLabel, kModelLabel};
  for (int i = 0; i < 3; ++i) {
    labels_[i] = new QLabel(tab);
    place(labels_[i], labelBoxes[i]);
  }
  languages_ = new QComboBox(tab);
  place(languages_, kLanguageList);
  ports_ = new QComboBox(tab);
  place(ports_, kPortList);
  models_ = new QComboBox(tab);
  place(models_, kModelList);
  detect_ = new QPushButton(tab);
  place(detect_, kDetectButton);
  maxWindow_ = new QCheckBox(tab);
  place(maxWindow_, kMaxWindowBox);
  maxWindow_->setChecked(TheSettings().maxWindow == 1);

  // Filled before the connections below, so showing the saved choices neither emits languageChosen
  // nor binds a model.
  FillLanguages();
  FillPorts();
  FillModels();

  connect(languages_, &QComboBox::currentIndexChanged, this, [this] {
    TheSettings().language = languages_->currentText().toStdString();
    emit languageChosen(languages_->currentText());
  });
  connect(models_, &QComboBox::currentIndexChanged, this, &SettingsDialog::OnModelChanged);
  connect(detect_, &QPushButton::clicked, this, &SettingsDialog::OnDetect);
}

void SettingsDialog::BuildExtrasTab(QWidget* tab) {
  const auto place = [this](QWidget* w, const Box& b) {
    w->setGeometry(Scaled(b.x), Scaled(b.y), Scaled(b.width), Scaled(b.height));
  };
  // The boxes get their saved state before toggled is connected; otherwise opening the dialog
  // would already announce changes.
  Settings& settings = TheSettings();
  debug_ = new QCheckBox(tab);
  place(debug_, kDebugBox);
  debug_->setChecked(settings.debug == 1);
  logging_ = new QCheckBox(tab);
  place(logging_, kLoggingBox);
  logging_->setChecked(settings.logging == 1);
  csv_ = new QCheckBox(tab);
  place(csv_, kCsvBox);
  csv_->setChecked(settings.csv == 1);
  labels_[kFolderLabelIndex] = new QLabel(tab);
  place(labels_[kFolderLabelIndex], kFolderLabel);
  folder_ = new QLineEdit(tab);
  place(folder_, kFolderField);
  folder_->setText(Qs(settings.loggingDirectory));
  folderButton_ = new QPushButton(QStringLiteral("..."), tab);
  place(folderButton_, kFolderButton);
  fastLink_ = new QCheckBox(tab);
  place(fastLink_, kFastLinkBox);
  fastLink_->setChecked(settings.fastLink == 1);

  connect(debug_, &QCheckBox::toggled, this, [this](bool on) {
    // Stored before the signal goes out, because the receivers read the settings and not an
    // argument.
    TheSettings().debug = on ? 1 : 0;
    emit debugChanged();
  });
  connect(logging_, &QCheckBox::toggled, this, [this](bool on) {
    TheSettings().logging = on ? 1 : 0;
    emit debugLoggingChanged();
  });
  connect(csv_, &QCheckBox::toggled, this, [](bool on) { TheSettings().csv = on ? 1 : 0; });
  // For the next connection: the model is bound again when the dialog closes.
  connect(fastLink_, &QCheckBox::toggled, this, [](bool on) {
    TheSettings().fastLink = on ? 1 : 0;
    TheCurrentModel().fastLink = on ? 1 : 0;
  });
  connect(folderButton_, &QPushButton::clicked, this, &SettingsDialog::OnFolderButton);
}

void SettingsDialog::FillLanguages() {
  std::vector<std::string> names;
  if (const auto ini = IniFile::Load(ThePaths().settingsFile)) names = LanguageSections(*ini);
  const QSignalBlocker blocker(languages_);
  for (const std::string& name : names) languages_->addItem(Qs(name));
  // With an unreadable settings file, or a language it has no section for, findText gives -1: the
  // list shows no selection and the stored language stays as it is.
  languages_->setCurrentIndex(languages_->findText(Qs(TheSettings().language)));
}

void SettingsDialog::FillPorts() {
  Settings& settings = TheSettings();
  for (const std::string& port : PortChoices()) ports_->addItem(Qs(port));
  const int saved = ports_->findText(Qs(settings.port));
  // A port that is gone (unplugged, renamed) gives way to the first one found.
  ports_->setCurrentIndex(saved >= 0 ? saved : 0);
  // Written back at once, so the setting matches the list even if the saved port was replaced.
  settings.port = ports_->currentText().toStdString();
}

void SettingsDialog::FillModels() {
  const QSignalBlocker blocker(models_);
  // Rows follow the order of settings.models, because TakeSelectedModel uses the row number as an
  // index into it.
  for (const ModelEntry& entry : TheSettings().models) models_->addItem(Qs(entry.key));
  const int saved = models_->findText(Qs(TheCurrentModel().modelKey));
  if (saved >= 0) {
    models_->setCurrentIndex(saved);
  } else if (models_->count() > 0) {
    models_->setCurrentIndex(0);
    // The current model's key was not in the list, so its key and codes are set to those of the
    // row now shown, without binding a driver yet.
    TakeSelectedModel(false);
  }
}

void SettingsDialog::TakeSelectedModel(bool bind) {
  const int index = models_->currentIndex();
  const auto& models = TheSettings().models;
  // An empty list has index -1; the current model is then left alone.
  if (index < 0 || index >= static_cast<int>(models.size())) return;
  const ModelEntry& entry = models[index];
  if (bind) {
    BindModelEntry(entry);
    return;
  }
  CurrentModel& model = TheCurrentModel();
  model.modelKey = entry.key;
  model.modelCode = entry.modelCode;
  model.variantCode = entry.variantCode;
}

void SettingsDialog::OnModelChanged(int) {
  TakeSelectedModel(true);
  // Runs after the binding, so the lists are built from the table of the newly bound model, and
  // before modelChosen, whose receivers show that model. The entry may be null.
  if (const DriverTable& table = TheDriverTable(); table.BuildLists) table.BuildLists(0);
  emit modelChosen();
}

void SettingsDialog::OnDetect() {
  // Read from the list, since settings.port does not follow a new selection until the dialog
  // closes.
  const std::string port = ports_->currentText().toStdString();
  if (port.empty()) return;
  TellUser(this, TextQ("Thread_2") + QStringLiteral("\n") + TextQ("Thread_3"));
  auto* dialog = new DetectDialog(this, windowFactor_, port);
  connect(dialog, &DetectDialog::detected, this, [this](const DetectionResult& result) {
    if (result.verdict != DetectionVerdict::Found) return;
    // The best fit first; the others stay a choice away in the list.
    const int index = models_->findText(Qs(result.models.front().key));
    // Moving the selection runs OnModelChanged, which binds the model. If that row is already
    // selected, no signal comes and nothing is bound again.
    if (index >= 0) models_->setCurrentIndex(index);
  });
  detect_->setEnabled(false);
  // Keeps a second detection from starting while one is open. With the button as context, the
  // connection ends with it, so the lambda can't touch a button destroyed earlier.
  connect(dialog, &QObject::destroyed, detect_, [button = detect_] { button->setEnabled(true); });
  dialog->show();
}

void SettingsDialog::OnFolderButton() {
  Settings& settings = TheSettings();
  const QString chosen =
      askFolder_(WithoutTrailingColon(TextQ("Settings_12")), Qs(settings.loggingDirectory));
  // An empty result means the user cancelled; the old folder stays.
  if (chosen.isEmpty()) return;
  const QString folder = WithSeparator(chosen);
  settings.loggingDirectory = folder.toStdString();
  folder_->setText(folder);
  // The folder matters to the log display only while logging is on.
  if (settings.logging) emit debugLoggingChanged();
}

void SettingsDialog::ApplyLanguage() {
  setWindowTitle(QStringLiteral("Korvex ") + TextQ("Settings_1"));
  tabs_->setTabText(0, TextQ("Settings_2"));
  tabs_->setTabText(1, TextQ("Settings_7"));
  // Covers labels of both tabs, so both must be built before this is called.
  for (int i = 0; i < 4; ++i) labels_[i]->setText(TextQ(kLabelKeys[i]));
  detect_->setText(TextQ("Settings_16"));
  maxWindow_->setText(TextQ("Settings_13"));
  debug_->setText(TextQ("Settings_8"));
  logging_->setText(TextQ("Settings_9"));
  csv_->setText(TextQ("Settings_10"));
  fastLink_->setText(TextQ("Settings_19"));
  // As rich text the tip wraps instead of running across the screen.
  fastLink_->setToolTip("<p>" + TextQ("Settings_20").toHtmlEscaped() + "</p>");
}

void SettingsDialog::closeEvent(QCloseEvent* event) {
  // A second close event must not store the choices or emit closedByUser again.
  if (closed_) {
    event->accept();
    return;
  }
  closed_ = true;
  Settings& settings = TheSettings();
  const int maxWindow = maxWindow_->isChecked() ? 1 : 0;
  // Compared before the setting is overwritten: stored 0 with the box now checked gives 1 != 0, so
  // a restart is asked for.
  const bool restart = maxWindow != settings.maxWindow;
  settings.maxWindow = maxWindow;
  settings.port = ports_->currentText().toStdString();
  settings.slowInit = 0;
  TakeSelectedModel(true);
  // Without a selected model the previously saved name is kept.
  if (!TheCurrentModel().modelKey.empty()) settings.modell = TheCurrentModel().modelKey;
  event->accept();
  // Comes last because the owner reads the settings and the bound model in its handler, and may
  // quit the program from there.
  emit closedByUser(restart);
}

void SettingsDialog::reject() {
  // Escape arrives here; going through close() makes it store the choices just as the title bar
  // button does. closeEvent does not call the base class, whose version would call reject again.
  close();
}

}  // namespace korvex
