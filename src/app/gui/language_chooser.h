#pragma once
// The first-start question for the language, asked before the main window exists.

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;

namespace korvex {

class LanguageChooser : public QDialog {
  Q_OBJECT
 public:
  LanguageChooser(const std::vector<std::string>& languages, float windowFactor);
  std::string Chosen() const;

 protected:
  // Closing the window or Escape does not count as an answer.
  void reject() override {}
  void closeEvent(QCloseEvent* event) override;

 private:
  QComboBox* combo_;
};

// Shows the chooser with the languages of the settings file at `path` and writes the answer
// as Language into it. Returns the chosen name.
std::string RunLanguageChooser(const std::string& path, float windowFactor);

}  // namespace korvex
