/*
 * Records the core's calls in lists behind one mutex, or in atomic counters where a call carries
 * no data. Where a call has a callback, it runs after the recording and outside the lock, so a
 * test can read the records from inside it. Readers get copies, which stay valid while other
 * threads go on recording.
 */
#include "recording_shell.h"

#include <chrono>

namespace korvex::testing {

namespace {

// The link's clock (link/clock.h), without reaching above this folder.
int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

template <class T>
std::vector<T> Copy(std::mutex& lock, const std::vector<T>& items) {
  // The returned copy is made before the guard is destroyed, so no other thread can change the
  // list halfway.
  std::lock_guard guard(lock);
  return items;
}

}  // namespace

void RecordingShell::PostThreadMessage(const std::string& text) {
  {
    std::lock_guard guard(lock_);
    // Must come before the push, since an empty list is what marks the first message. ShowMessage
    // doesn't fill this list and so never sets the time.
    if (messages_.empty()) firstMessageMs_ = SteadyMs();
    messages_.push_back(text);
    allMessages_.push_back(text);
  }
  // The lock is already released here. A callback that calls Messages() would otherwise block on
  // the mutex its own thread holds.
  if (onMessage) onMessage(text);
  // Released once per thread message and after the callback, so a thread waiting on the semaphore
  // resumes only when onMessage has returned.
  ThePrompt().promptSemaphore.release();
}

void RecordingShell::ShowIgnitionPrompt() {
  std::lock_guard guard(lock_);
  promptEvents_.push_back({true, 0});
}

void RecordingShell::CloseIgnitionPrompt(int data) {
  std::lock_guard guard(lock_);
  promptEvents_.push_back({false, data});
}

void RecordingShell::MeasurementsDone() {
  // Counted before the callback, which therefore already sees 1 on the first call.
  ++measurementsDone_;
  if (onMeasurementsDone) onMeasurementsDone();
}

void RecordingShell::ReportDone() {
  ++reportsDone_;
  if (onReportDone) onReportDone();
}

void RecordingShell::SetEcuInfoText(const std::string& text) {
  std::lock_guard guard(lock_);
  ecuInfoTexts_.push_back(text);
}

void RecordingShell::GoOnline() {
  ++goOnlineCalls_;
  if (onGoOnline) onGoOnline();
}

void RecordingShell::Disconnect(bool waitForLink) {
  {
    std::lock_guard guard(lock_);
    disconnects_.push_back({waitForLink});
  }
  if (onDisconnect) onDisconnect();
}

void RecordingShell::ShowMessage(const std::string& text) {
  {
    std::lock_guard guard(lock_);
    mainMessages_.push_back(text);
    // Both lists grow under the same lock, so the combined order agrees with the order within each
    // kind.
    allMessages_.push_back(text);
  }
  if (onMessage) onMessage(text);
}

void RecordingShell::SetStatusField(int field, const std::string& text) {
  std::lock_guard guard(lock_);
  statusFields_.push_back({field, text});
}

std::vector<std::string> RecordingShell::AllMessages() const {
  return Copy(lock_, allMessages_);
}
std::string RecordingShell::EcuInfoText() const {
  std::lock_guard guard(lock_);
  return ecuInfoTexts_.empty() ? "" : ecuInfoTexts_.back();
}
int RecordingShell::DisconnectCalls() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(disconnects_.size());
}
std::vector<std::string> RecordingShell::Messages() const {
  return Copy(lock_, messages_);
}
std::vector<std::string> RecordingShell::MainMessages() const {
  return Copy(lock_, mainMessages_);
}
int64_t RecordingShell::FirstMessageMs() const {
  std::lock_guard guard(lock_);
  return firstMessageMs_;
}
std::vector<RecordingShell::PromptEvent> RecordingShell::PromptEvents() const {
  return Copy(lock_, promptEvents_);
}
std::vector<std::string> RecordingShell::EcuInfoTexts() const {
  return Copy(lock_, ecuInfoTexts_);
}
std::vector<RecordingShell::DisconnectCall> RecordingShell::Disconnects() const {
  return Copy(lock_, disconnects_);
}
std::vector<RecordingShell::StatusField> RecordingShell::StatusFields() const {
  return Copy(lock_, statusFields_);
}

}  // namespace korvex::testing
