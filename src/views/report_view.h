#pragma once
// The report view: everything the program can read from the ECU in one four-column list,
// filled row by row by the report thread, and saved as a text file with fixed columns. The
// thread never touches the list: it queues its rows, and the main thread adds them.

#include <QObject>
#include <functional>
#include <string>

#include "jobs/report.h"
#include "jobs/report_thread.h"

class QFont;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace korvex {

class ReportView : public QObject {
  Q_OBJECT
 public:
  // `area` is the main window's content widget (800 x 540 base units scaled by windowFactor).
  ReportView(QWidget* area, float windowFactor);
  ~ReportView() override;

  void Show();
  // A report still running is cancelled and waited for: nothing else may use the link
  // meanwhile.
  void Hide();
  void ApplyLanguage();
  // The list's columns grow with the window factor; the shell gives it the font that grows
  // with them, so that their texts still fit.
  void SetListFont(const QFont& font);
  // EventReportDone: an empty list after a cancel (or a link that went away), else the save
  // button is enabled and the first row selected.
  void OnReportDone();
  bool Busy() const { return reading_; }

  // The text of the EcuInfoText, which the identification rows are split from.
  void SetEcuInfoSource(std::function<std::string()> source) { ecuInfo_ = std::move(source); }

  // The read button: starts a report, or cancels the one running.
  void ReadOrCancel();
  // The save button: the file in the data folder, and the message whether it was written.
  void Save();

  QTreeWidget* List() const { return list_; }
  QPushButton* ReadButton() const { return readButton_; }
  QPushButton* SaveButton() const { return saveButton_; }
  const ReportRows& Rows() const { return rows_; }
  bool IsShown() const { return shown_; }
  // The path of the last file written, "" before.
  const std::string& SavedPath() const { return savedPath_; }

 private:
  void StartReport();
  void TakeChanges();
  void AddRow(const ReportRow& row);
  void SetReading(bool reading);
  void EmptyList();
  void SelectFirstRow();
  void Finish();

  float windowFactor_;
  QTreeWidget* list_ = nullptr;
  QPushButton* readButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  ReportThread thread_;
  ReportRows rows_;
  std::function<std::string()> ecuInfo_;
  std::string savedPath_;
  bool shown_ = false;
  bool reading_ = false;  // the read button's state: 0 idle, 1 reading
};

}  // namespace korvex
