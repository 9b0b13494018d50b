#pragma once
// Message boxes on the main thread: titled "Korvex V0.52" (or a title of their own), with an
// OK button.

#include <QString>
#include <functional>

class QWidget;

namespace korvex {

void TellUser(QWidget* parent, const QString& text);
void TellUserTitled(QWidget* parent, const QString& title, const QString& text);
// A message with a button for `action` beside OK; true when the user chose it.
bool TellUserWithAction(QWidget* parent, const QString& text, const QString& action);

// Tests see the messages instead of boxes waiting for a click; an empty hook shows boxes again.
using MessageHook = std::function<void(const QString& title, const QString& text)>;
void SetMessageHook(MessageHook hook);
// Tests choose the action (true) or OK; the message reaches the message hook as well.
using ActionHook = std::function<bool(const QString& text, const QString& action)>;
void SetActionHook(ActionHook hook);

}  // namespace korvex
