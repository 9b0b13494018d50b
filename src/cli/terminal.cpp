#include "cli/terminal.h"

#include "base/worker_thread.h"
#include "cli/cli_options.h"
#include "jobs/report.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>

#include <condition_variable>
#include <thread>

#ifdef _WIN32
#include <string>
#else
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace korvex {

namespace {

// Written by the signal watcher (on Windows the console's handler), read by every thread.
std::atomic<int> interruptSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> outputBroken{false};
std::string outputError;  // written once, before outputBroken is set
std::mutex stderrLock;

std::mutex notifierLock;
std::function<void()> interruptNotifier;

// Under the lock: once SetInterruptNotifier({}) has returned, no notification is still running
// on what the notifier pointed at (the shell, about to go).
void NotifyInterrupt() {
  std::lock_guard guard(notifierLock);
  if (interruptNotifier) interruptNotifier();
}

#ifdef _WIN32

// The console runs the handler on a thread of its own: it may wake the waiters itself.
std::mutex inputLock;
std::condition_variable inputChanged;

extern "C" void OnInterrupt(int signal) {
  interruptSignal.store(signal);
  std::signal(signal, OnInterrupt);
  { std::lock_guard guard(inputLock); }
  inputChanged.notify_all();
  NotifyInterrupt();
}

#else

// Readable for good once a signal has come: the watcher writes it, nobody reads it, so every
// poll() that watches it ends at once from then on.
int interruptPipe[2] = {-1, -1};

sigset_t InterruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
  return set;
}

// The signals are blocked in every thread and taken here by sigwait: no handler runs in the
// middle of another thread's work, and this thread may wake the waiters as any thread would.
void WatchInterrupts() {
  NameThisThread("korvex-signals");
  const sigset_t set = InterruptSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    interruptSignal.store(signal);
    const char b = 1;
    [[maybe_unused]] const ssize_t written = write(interruptPipe[1], &b, 1);
    NotifyInterrupt();
  }
}

#endif

}  // namespace

void SetInterruptNotifier(std::function<void()> notifier) {
  std::lock_guard guard(notifierLock);
  interruptNotifier = std::move(notifier);
}

void InstallInterruptHandlers() {
#ifdef _WIN32
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  std::signal(SIGBREAK, OnInterrupt);
#else
  if (interruptPipe[0] < 0 && pipe(interruptPipe) == 0) {
    for (int fd : interruptPipe) {
      fcntl(fd, F_SETFD, FD_CLOEXEC);
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    // Before any other thread is made: each one inherits the mask.
    const sigset_t set = InterruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(WatchInterrupts).detach();
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
#endif
}

int InterruptSignal() {
  return interruptSignal.load();
}

int InterruptExitStatus() {
  // SIGINT is 2 and gives 130. With no signal recorded this would be 128, so callers test
  // Interrupted() first.
  return 128 + interruptSignal.load();
}

bool WriteResultLine(const std::string& line) {
  if (outputBroken.load()) return false;
  // Clearing errno keeps a leftover from an earlier call from being reported as the reason for
  // this failure.
  errno = 0;
  std::cout << line << '\n';
  std::cout.flush();
  if (!std::cout) {
    outputError = errno != 0 ? std::strerror(errno) : "write error";
    outputBroken.store(true);
  }
  return !outputBroken.load();
}

bool OutputBroken() {
  return outputBroken.load();
}

int OutputFailedStatus() {
  TellUser("korvex-cli: standard output could not be written (" + outputError + ")");
  return kExitOutputFailed;
}

void TellUser(const std::string& text) {
  std::string out = text;
  if (out.empty() || out.back() != '\n') out += '\n';
  std::lock_guard guard(stderrLock);
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

#ifdef _WIN32

// The console offers no wait that an interrupt ends, so one reader thread counts the lines.
namespace {
long linesRead = 0;
bool inputEnded = false;
std::once_flag readerStarted;
}  // namespace

bool WaitForEnter() {
  std::call_once(readerStarted, [] {
    std::thread([] {
      NameThisThread("korvex-stdin");
      std::string line;
      while (std::getline(std::cin, line)) {
        std::lock_guard guard(inputLock);
        ++linesRead;
        inputChanged.notify_all();
      }
      std::lock_guard guard(inputLock);
      inputEnded = true;
      inputChanged.notify_all();
    }).detach();
  });
  std::unique_lock guard(inputLock);
  const long before = linesRead;
  inputChanged.wait(guard, [&] { return linesRead != before || inputEnded || Interrupted(); });
  return !Interrupted() || linesRead != before;
}

#else

bool WaitForEnter() {
  for (;;) {
    if (Interrupted()) return false;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {interruptPipe[0], POLLIN, 0}};
    const int ready = poll(fds, interruptPipe[0] >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno != EINTR) return true;  // no usable input: nobody can press Enter
    if (ready <= 0 || Interrupted()) continue;
    pollfd& input = fds[0];
    if (!(input.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') return true;
  }
}

#endif

std::string ResultField(const std::string& text) {
  std::string field = text;
  for (char& c : field) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return ControlsShown(field, false);
}

}  // namespace korvex
