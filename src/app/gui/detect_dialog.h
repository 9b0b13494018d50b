#pragma once
// The settings dialog's ECU detection: it runs on a worker thread while this dialog shows a
// line per model family, and ends with the models found. Cancel (or closing) ends the family
// under way with its goodbye first.

#include <QDialog>
#include <QString>
#include <memory>
#include <string>

#include "app/ecu_detection.h"
#include "base/worker_thread.h"

class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;

namespace korvex {

class DetectDialog : public QDialog {
  Q_OBJECT
 public:
  // Starts the detection on `port` at once.
  DetectDialog(QWidget* parent, float windowFactor, const std::string& port);
  ~DetectDialog() override;

  bool Running() const { return running_; }
  const DetectionResult& Result() const { return *result_; }
  QPlainTextEdit* Lines() const { return lines_; }
  QDialogButtonBox* Buttons() const { return buttons_; }

 signals:
  // The detection has ended (found, or not); not after a cancel.
  void detected(const DetectionResult& result);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void AddLine(const QString& line);
  void Finish();
  void Cancel();

  QLabel* intro_ = nullptr;
  QPlainTextEdit* lines_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
  // Shared with the worker, which may write into them until it has ended.
  std::shared_ptr<EcuDetection> detection_ = std::make_shared<EcuDetection>();
  std::shared_ptr<DetectionResult> result_ = std::make_shared<DetectionResult>();
  WorkerThread worker_{"korvex-detect"};
  bool running_ = false;
};

}  // namespace korvex
