#pragma once
// The settings dialog: language, port, model and the maximum-size option on the first tab;
// debug mode, the two logs and the logging folder on the second. What concerns the settings
// themselves happens here; what concerns the main window is signalled to it.

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace korvex {

// The ports the dialog offers: the serial devices that open, then "Simulator".
std::vector<std::string> PortChoices();

class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  SettingsDialog(QWidget* owner, float windowFactor);

  void ApplyLanguage();

  QTabWidget* Tabs() const { return tabs_; }
  QComboBox* LanguageList() const { return languages_; }
  QComboBox* PortList() const { return ports_; }
  QComboBox* ModelList() const { return models_; }
  // Beside the model list: the ECU detection on the chosen port, which fills it in.
  QPushButton* DetectButton() const { return detect_; }
  QCheckBox* MaxWindowBox() const { return maxWindow_; }
  QCheckBox* DebugBox() const { return debug_; }
  QCheckBox* LoggingBox() const { return logging_; }
  QCheckBox* CsvBox() const { return csv_; }
  QCheckBox* FastLinkBox() const { return fastLink_; }
  QLineEdit* FolderField() const { return folder_; }
  QPushButton* FolderButton() const { return folderButton_; }
  QLabel* Label(int index) const { return labels_[index]; }  // language, port, model, folder

  // Asks for a folder (title, start folder); "" when none was chosen. Tests replace it.
  using FolderAsker = std::function<QString(const QString& title, const QString& start)>;
  void SetFolderAsker(FolderAsker asker) { askFolder_ = std::move(asker); }
  // Lists the serial ports; tests replace it.
  using PortLister = std::function<std::vector<std::string>()>;
  static void SetPortLister(PortLister lister);

 signals:
  void languageChosen(const QString& name);
  void modelChosen();  // bound, lists built: the window shows the new model
  void debugLoggingChanged();
  void debugChanged();
  void closedByUser(bool restart);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape closes as the close box does

 private:
  void BuildGeneralTab(QWidget* tab);
  void BuildExtrasTab(QWidget* tab);
  void FillLanguages();
  void FillPorts();
  void FillModels();
  void OnModelChanged(int index);
  void OnDetect();
  void OnFolderButton();
  void TakeSelectedModel(bool bind);
  int Scaled(int base) const;

  float windowFactor_;
  QTabWidget* tabs_ = nullptr;
  QComboBox* languages_ = nullptr;
  QComboBox* ports_ = nullptr;
  QComboBox* models_ = nullptr;
  QPushButton* detect_ = nullptr;
  QCheckBox* maxWindow_ = nullptr;
  QCheckBox* debug_ = nullptr;
  QCheckBox* logging_ = nullptr;
  QCheckBox* csv_ = nullptr;
  QCheckBox* fastLink_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QPushButton* folderButton_ = nullptr;
  std::array<QLabel*, 4> labels_{};
  FolderAsker askFolder_;
  bool closed_ = false;
};

}  // namespace korvex
