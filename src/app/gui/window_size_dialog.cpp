/*
 * Lets the user answer a size question by resizing a dialog. Each resize event records the new
 * size and moves the prompt and button along with the centre, and Factor() turns the last recorded
 * size into the window factor. AskWindowSize() runs the dialog and reads the factor after it has
 * closed.
 */
#include "app/gui/window_size_dialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

#include "app/window_geometry.h"
#include "views/window_style.h"

namespace korvex {

WindowSizeDialog::WindowSizeDialog(const QFont& largeFont, QWidget* parent)
    : QDialog(parent), width_(kBaseWidth), height_(kBaseHeight) {
  setWindowTitle(QString::fromLatin1(kWindowTitle));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
  SetBackground(this, kBackgroundColour);
  setMinimumSize(kBaseWidth, kBaseHeight);
  // The dialog is still hidden, so Qt delivers the resize event only when it is shown; by then
  // text_ and button_, which resizeEvent() uses without a check, exist.
  resize(kBaseWidth, kBaseHeight);

  text_ = new QLabel(TextQ("Settings_14"), this);
  text_->setFont(largeFont);
  text_->setAlignment(Qt::AlignCenter);
  SetBackground(text_, kBackgroundColour);
  text_->setGeometry(0, 180, 800, 40);

  button_ = new QPushButton(TextQ("View_52"), this);
  button_->setFont(largeFont);
  button_->setGeometry(325, 255, 150, 80);
  connect(button_, &QPushButton::clicked, this, &QDialog::accept);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->availableGeometry();
    move(desktop.center() - QPoint(width() / 2, height() / 2));
  }
}

void WindowSizeDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  width_ = event->size().width();
  height_ = event->size().height();
  // Half the label's width of 800 and half the button's 150 are taken off, which centres both: at
  // 1600 x 1080 the label goes to (400, 465) and the button to (725, 525).
  text_->move(width_ / 2 - 400, height_ / 2 - 75);
  button_->move(width_ / 2 - 75, height_ / 2 - 15);
}

float WindowSizeDialog::Factor() const {
  return FactorForSize(width_, height_);
}

float AskWindowSize(QWidget* mainWindow, const QFont& largeFont) {
  if (mainWindow) {
    mainWindow->setEnabled(false);
    mainWindow->hide();
  }
  // Created without a parent, so hiding and disabling the main window does not affect it.
  WindowSizeDialog dialog(largeFont);
  // Closing the dialog by its close box answers with the size it has, as Finish does.
  dialog.exec();
  const float factor = dialog.Factor();
  if (mainWindow) {
    mainWindow->show();
    mainWindow->setEnabled(true);
  }
  return factor;
}

}  // namespace korvex
