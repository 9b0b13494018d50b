#include "app/gui/gui_shell.h"

#include <QCoreApplication>
#include <QLabel>
#include <QThread>
#include <utility>

#include "app/connection.h"
#include "app/gui/main_window.h"
#include "app/gui/message_box.h"
#include "app/gui/shell_events.h"
#include "base/language.h"
#include "link/link_connection.h"
#include "views/window_style.h"

namespace korvex {

bool OnMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void GuiShell::OnMain(std::function<void()> step) {
  if (OnMainThread()) {
    step();
  } else {
    QCoreApplication::postEvent(&window_, new ShellEvent(EventRunStep, 0, {}, std::move(step)));
  }
}

void GuiShell::PostThreadMessage(const std::string& text) {
  QCoreApplication::postEvent(&window_, new ShellEvent(EventThreadMessage, 0, Qs(text)));
}

void GuiShell::ShowIgnitionPrompt() {
  QCoreApplication::postEvent(&window_, new ShellEvent(EventShowIgnitionPrompt));
}

void GuiShell::CloseIgnitionPrompt(int data) {
  QCoreApplication::postEvent(&window_, new ShellEvent(EventCloseIgnitionPrompt, data));
}

void GuiShell::MeasurementsDone() {
  QCoreApplication::postEvent(&window_, new ShellEvent(EventMeasurementsDone));
}

void GuiShell::ReportDone() {
  QCoreApplication::postEvent(&window_, new ShellEvent(EventReportDone));
}

void GuiShell::SetEcuInfoText(const std::string& text) {
  OnMain([w = &window_, text = Qs(text)] { w->SetEcuInfoText(text); });
}

void GuiShell::GoOnline() {
  OnMain([w = &window_] { w->GoOnline(); });
}

void GuiShell::ShowMessage(const std::string& text) {
  if (!OnMainThread()) {
    TellUserFromThread(text);
    return;
  }
  TellUser(&window_, Qs(text));
}

void GuiShell::SetStatusField(int field, const std::string& text) {
  if (field < 0 || field > 2) return;
  OnMain([w = &window_, field, text = Qs(text)] { w->StatusField(field)->setText(text); });
}

bool GuiShell::IsMainThread() const {
  return OnMainThread();
}

void GuiShell::TellEcuDidNotAnswer(const std::string& text) {
  OnMain([w = &window_, text = Qs(text)] { w->OfferCableCheck(text); });
}

// The calling thread decides: a worker must never touch a widget, and the main thread must never
// wait for the event that would show its own message box.
void GuiShell::Disconnect(bool waitForLink) {
  if (OnMainThread()) {
    window_.Disconnect(waitForLink);
  } else {
    DisconnectFromWorker(waitForLink);
  }
}

// The order of the steps is that of the main thread's Disconnect; the widget steps are queued,
// and the worker goes on only once the user has confirmed "Ignition off".
void GuiShell::DisconnectFromWorker(bool waitForLink) {
  MainWindow* w = &window_;
  DisconnectSteps steps;
  steps.begin = [w] { return !w->disconnecting_.exchange(true); };
  steps.showNoValues = [this, w] { OnMain([w] { w->ShowDisconnectedValues(); }); };
  steps.showLinkDown = [this, w] {
    OnMain([w] { w->StatusField(1)->setText(TextQ("PStatus_2")); });
  };
  steps.tell = [](const std::string& text) { TellUserFromThread(text); };
  steps.showDisconnected = [this, w] { OnMain([w] { w->ShowDisconnectedState(); }); };
  steps.end = [this, w] { OnMain([w] { w->EndDisconnect(); }); };
  // At quit nobody confirms a thread's message any more: the shutdown closes the logs then,
  // and it can still tell the user about rows that did not reach the file.
  steps.logsStayOpenAtQuit = true;
  RunDisconnect(waitForLink, steps);
}

}  // namespace korvex
