#include "app/gui/message_box.h"

#include <QMessageBox>
#include <utility>

#include "views/window_style.h"

namespace korvex {

namespace {

MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}

}  // namespace

void TellUser(QWidget* parent, const QString& text) {
  TellUserTitled(parent, QString::fromLatin1(kWindowTitle), text);
}

void TellUserTitled(QWidget* parent, const QString& title, const QString& text) {
  if (Hook()) {
    Hook()(title, text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

void SetMessageHook(MessageHook hook) {
  Hook() = std::move(hook);
}

}  // namespace korvex
