#pragma once
// The one thread helper of the program: the link and identification threads of a connection,
// the measurement thread, the report thread, the fault and actuator workers. Each is named (a
// debugger and /proc show which is which), and its end is a Completion that others wait for.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/completion.h"

namespace korvex {

// A thread that has ended is joined when the next one starts or this object goes; one that never
// ends is left behind rather than waited for forever.
class WorkerThread {
 public:
  // `name`: at most 15 characters ("korvex-link", "korvex-measure", ...).
  explicit WorkerThread(std::string name);
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts `body`. False (nothing started) while the last body still runs or when the OS
  // refuses a thread. An exception out of the body ends the body, not the program.
  bool Start(std::function<void()> body);
  bool Running() const;
  // True on the worker itself, which must never wait for its own end.
  bool OnThisThread() const;
  // Waits until the body has ended, at most `timeoutMs` (the window's main thread with its
  // event loop running). True when it has ended, or when nothing was started.
  bool WaitForEnd(int timeoutMs) const;
  // Set once the body has ended; a fresh one for every start.
  std::shared_ptr<Completion> Ended() const;
  // Joins a thread that has ended; detaches one that still runs. True when none was left behind.
  bool Release();

  std::thread::native_handle_type NativeHandle();
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  // Others ask whether it runs while the owner starts or releases it.
  mutable std::mutex mutex_;
  std::thread thread_;
  std::shared_ptr<Completion> ended_;
};

// Names the calling thread for debuggers and the process list.
void NameThisThread(const std::string& name);

}  // namespace korvex
