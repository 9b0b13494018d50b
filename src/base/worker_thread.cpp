/*
 * Runs one body at a time on a named thread and signals its end through a Completion that thread
 * and owner share. Start makes a fresh Completion for each body; Running and WaitForEnd copy the
 * pointer under the mutex and query it outside the lock. Release joins a thread whose Completion
 * is set and detaches one that still runs.
 */
#include "base/worker_thread.h"

#include <system_error>
#include <utility>

#include "base/clock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace korvex {

namespace {

constexpr std::size_t kMaxNameLength = 15;  // Linux keeps 15 characters and the NUL

}  // namespace

void NameThisThread(const std::string& name) {
  const std::string shortName = name.substr(0, kMaxNameLength);
#ifdef _WIN32
  // SetThreadDescription is missing before Windows 10: looked up, not linked.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto set = kernel ? reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
                                GetProcAddress(kernel, "SetThreadDescription")))
                          : nullptr;
  if (set) {
    const std::wstring wide(shortName.begin(), shortName.end());
    set(GetCurrentThread(), wide.c_str());
  }
#elif defined(__APPLE__)
  pthread_setname_np(shortName.c_str());
#else
  pthread_setname_np(pthread_self(), shortName.c_str());
#endif
}

WorkerThread::WorkerThread(std::string name) : name_(std::move(name)) {}

WorkerThread::~WorkerThread() {
  Release();
}

bool WorkerThread::Start(std::function<void()> body) {
  // Release clears away the ended thread first: assigning to a std::thread that is still joinable
  // would terminate the program.
  if (Running() || !Release()) return false;
  // The thread gets its own reference and a copy of the name, never `this`, so a detached one can
  // finish after this object is gone.
  auto ended = std::make_shared<Completion>();
  // Held until thread_ is set, so a body asking OnThisThread at once gets the right answer.
  const std::lock_guard lock(mutex_);
  try {
    thread_ = std::thread([ended, name = name_, body = std::move(body)] {
      NameThisThread(name);
      try {
        body();
      } catch (...) {
        // A failing allocation deep in a driver ends this thread's work, not the program.
      }
      // Reached after an exception too; otherwise waiters would take a dead body for a running
      // one.
      ended->Set();
    });
  } catch (const std::system_error&) {
    return false;
  }
  ended_ = std::move(ended);
  return true;
}

bool WorkerThread::Running() const {
  const std::shared_ptr<Completion> ended = Ended();
  return ended && !ended->IsSet();
}

std::shared_ptr<Completion> WorkerThread::Ended() const {
  const std::lock_guard lock(mutex_);
  return ended_;
}

bool WorkerThread::OnThisThread() const {
  const std::lock_guard lock(mutex_);
  return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
}

std::thread::native_handle_type WorkerThread::NativeHandle() {
  const std::lock_guard lock(mutex_);
  return thread_.native_handle();
}

bool WorkerThread::WaitForEnd(int timeoutMs) const {
  const std::shared_ptr<Completion> ended = Ended();
  if (!ended) return true;
  return Await(*ended, NowMs() + timeoutMs);
}

bool WorkerThread::Release() {
  std::thread ending;
  {
    const std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return true;
    const bool running = ended_ && !ended_->IsSet();
    ended_.reset();
    if (running) {
      thread_.detach();
      return false;
    }
    // Moved out so that the join happens without the mutex, and others can go on asking meanwhile.
    ending = std::move(thread_);
  }
  ending.join();
  return true;
}

}  // namespace korvex
