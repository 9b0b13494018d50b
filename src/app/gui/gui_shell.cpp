#include "app/gui/gui_shell.h"

#include <QCoreApplication>
#include <QLabel>
#include <QThread>
#include <utility>

#include "app/connection.h"
#include "app/gui/main_window.h"
#include "app/gui/shell_events.h"
#include "app/gui/window_style.h"
#include "app/language.h"
#include "link/mailbox.h"

namespace korvex {

bool OnMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void GuiShell::OnMain(std::function<void()> step) {
  if (OnMainThread()) {
    step();
  } else {
    QMetaObject::invokeMethod(&window_, std::move(step), Qt::QueuedConnection);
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

// The calling thread decides, not viaMainThread: a worker must never touch a widget, and the
// main thread must never wait for the event that would show its own message box.
void GuiShell::Disconnect(bool waitForLink, bool /*viaMainThread*/) {
  if (OnMainThread()) {
    window_.Disconnect(waitForLink);
  } else {
    DisconnectFromWorker(waitForLink);
  }
}

// The order of the steps is that of the main thread's Disconnect; the widget steps are queued,
// and the worker goes on only once the user has confirmed "Ignition off".
void GuiShell::DisconnectFromWorker(bool waitForLink) {
  RequestStop();
  if (window_.disconnecting_.exchange(true)) return;
  MainWindow* w = &window_;
  OnMain([w] { w->ShowDisconnectedValues(); });
  ConnectionThreads& threads = TheConnectionThreads();
  if (waitForLink && !threads.OnLinkThread()) threads.WaitForLink(1, kLinkStopTimeoutMs);
  ResetMailboxAfterLink();
  OnMain([w] { w->StatusField(1)->setText(TextQ("PStatus_2")); });
  TellUserFromThread(DisconnectMessage());
  OnMain([w] { w->ShowDisconnectedState(); });
  // At quit nobody confirms a thread's message any more: the shutdown closes the logs then,
  // and it can still tell the user about rows that did not reach the file.
  if (!TheLink().quitRequested.load()) {
    if (const std::string problem = CloseConnectionLogs(); !problem.empty()) {
      TellUserFromThread(problem);
    }
  }
  OnMain([w] {
    w->disconnecting_ = false;
    w->PostCommand(CmdMeasurements);
  });
}

}  // namespace korvex
