#pragma once
// The window-size question: the user drags a big window to the size the main window is to
// have, and the smaller of its two ratios to 800 x 540 becomes the WindowFactor.

#include <QDialog>

class QFont;
class QLabel;
class QPushButton;

namespace korvex {

class WindowSizeDialog : public QDialog {
  Q_OBJECT
 public:
  explicit WindowSizeDialog(const QFont& largeFont, QWidget* parent = nullptr);

  // The factor for the size the dialog has now.
  float Factor() const;
  QLabel* Prompt() const { return text_; }
  QPushButton* FinishButton() const { return button_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* text_ = nullptr;
  QPushButton* button_ = nullptr;
  int width_;
  int height_;
};

// Hides and disables `mainWindow` while the dialog is open; returns the chosen factor.
float AskWindowSize(QWidget* mainWindow, const QFont& largeFont);

}  // namespace korvex
