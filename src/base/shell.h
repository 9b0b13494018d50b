#pragma once
// How the core reaches the user and the main window. The Qt main window implements it by
// posting events to the main thread, the CLI on the terminal, tests with a recording fake.
// Every function may be called from any thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace korvex {

class Shell {
 public:
  virtual ~Shell() = default;

  // EventThreadMessage: show `text` in a message box titled "Korvex V0.52"; when the user has
  // closed it, release promptSemaphore once. Use TellUserFromThread rather than calling this.
  virtual void PostThreadMessage(const std::string& text) = 0;
  // EventShowIgnitionPrompt / EventCloseIgnitionPrompt (data 0: ECU answered, 1: link ended).
  virtual void ShowIgnitionPrompt() = 0;
  virtual void CloseIgnitionPrompt(int data) = 0;
  // EventMeasurementsDone and EventReportDone.
  virtual void MeasurementsDone() = 0;
  virtual void ReportDone() = 0;
  // The EcuInfoText gadget's contents.
  virtual void SetEcuInfoText(const std::string& text) = 0;
  virtual void GoOnline() = 0;
  virtual void Disconnect(bool waitForLink) = 0;

  // A message box from a procedure on the main thread (actuator and CO trim procedures):
  // returns when the user has closed it. From another thread it is TellUserFromThread.
  virtual void ShowMessage(const std::string& text) { (void)text; }
  // Status bar field `field` (0, 1 or 2) shows `text`, whichever thread calls.
  virtual void SetStatusField(int field, const std::string& text) {
    (void)field;
    (void)text;
  }
  // Whether the caller runs on the thread that owns the windows, which must never wait for a
  // message of its own.
  virtual bool IsMainThread() const { return false; }
  // A connection ended because the ECU answered nothing: `text` says what to check. After the
  // Disconnect; the window offers the cable check beside it. Nothing waits for the user.
  virtual void TellEcuDidNotAnswer(const std::string& text) { (void)text; }
};

// Released once for each message the user has confirmed.
class PromptSemaphore {
 public:
  void release();
  bool try_acquire();
  // Waits for a release; false when the program began to quit first.
  bool AcquireUnlessQuitting(const std::atomic<int32_t>& quitRequested);
  // Wakes every waiter (the program quits).
  void WakeAll();

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  int count_ = 0;
};

// What a thread waiting for the user and the thread that answers share.
struct PromptGlobals {
  std::atomic<int32_t> quitRequested{0};  // the program is ending: nobody waits for the user
  PromptSemaphore promptSemaphore;
  // quitRequested, and every thread waiting for the user goes on.
  void Quit();
};
PromptGlobals& ThePrompt();
// No quit pending, no confirmation left over.
void ResetPrompt();

// The shell in use; a shell that does nothing (and confirms every message at once) until one
// is installed.
Shell& TheShell();
void InstallShell(Shell* shell);  // nullptr restores the silent one

// Tells the user `text` from a worker thread and blocks until it was confirmed, or until the
// program is quitting (so a worker can never hold up the end of the program). Called on the
// main thread by mistake (debug builds assert) it shows the message there instead of waiting for
// an event that thread would never deliver.
void TellUserFromThread(const std::string& text);

}  // namespace korvex
