#include "app/gui/message_box.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <utility>

#include "views/window_style.h"

namespace korvex {

namespace {

// Room in the title bar besides the title: the window system's icon and buttons.
constexpr int kTitleBarExtraPx = 150;

MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}

ActionHook& ActionChoice() {
  static ActionHook hook;
  return hook;
}

// A box only as wide as a short text gets its title shortened by the window system ("Ignition
// off" under "Kor... .52"); it is made wide enough for the title in a bold title font.
void WidenForTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  QFont font = box.font();
  font.setBold(true);
  const int width = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + kTitleBarExtraPx;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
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
  WidenForTitle(box);
  box.exec();
}

bool TellUserWithAction(QWidget* parent, const QString& text, const QString& action) {
  const QString title = QString::fromLatin1(kWindowTitle);
  if (Hook() || ActionChoice()) {
    if (Hook()) Hook()(title, text);
    return ActionChoice() && ActionChoice()(text, action);
  }
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  QPushButton* chosen = box.addButton(action, QMessageBox::ActionRole);
  WidenForTitle(box);
  box.exec();
  return box.clickedButton() == chosen;
}

void SetMessageHook(MessageHook hook) {
  Hook() = std::move(hook);
}

void SetActionHook(ActionHook hook) {
  ActionChoice() = std::move(hook);
}

}  // namespace korvex
