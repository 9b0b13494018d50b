#pragma once
// The custom events by which worker threads reach the main window. The window system's first
// custom event number stands for 65536.

#include <QEvent>
#include <QString>
#include <functional>
#include <utility>

namespace korvex {

enum ShellEventType : int {
  EventShowIgnitionPrompt = QEvent::User + 0,
  EventCloseIgnitionPrompt = QEvent::User + 1,  // data 0: ECU answered, 1: link ended
  EventThreadMessage = QEvent::User + 2,        // text to show, then promptSemaphore
  EventMeasurementsDone = QEvent::User + 3,
  EventReportDone = QEvent::User + 4,
  // A menu command posted by the program itself (quick panel, Disconnect, diagram window).
  EventMenuCommand = QEvent::User + 16,  // data: the command
  // A step a worker queued for the main thread (GoOnline, the widget steps of a Disconnect).
  EventRunStep = QEvent::User + 17,
};

class ShellEvent : public QEvent {
 public:
  explicit ShellEvent(ShellEventType type, int data = 0, QString text = {},
                      std::function<void()> step = {})
      : QEvent(static_cast<QEvent::Type>(type)),
        data_(data),
        text_(std::move(text)),
        step_(std::move(step)) {}
  int Data() const { return data_; }
  const QString& Text() const { return text_; }
  const std::function<void()>& Step() const { return step_; }
  // The same event again, to be posted later.
  ShellEvent* Copy() const {
    return new ShellEvent(static_cast<ShellEventType>(type()), data_, text_, step_);
  }

 private:
  int data_;
  QString text_;  // a copy: the sender's text may be gone when the event is handled
  std::function<void()> step_;
};

}  // namespace korvex
