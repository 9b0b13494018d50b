/*
 * Holds the process-wide terminal state, an interrupt number and a broken-output flag, and the
 * console input and output around it. The signal handler just records its number, and loops
 * elsewhere poll it through Interrupted(), so work ends at points the program chooses. Results
 * pass through WriteResultLine to standard output, while TellUser writes messages to standard
 * error. WaitForEnter has two versions, because the wait with a time-out is done differently on
 * Windows and POSIX.
 */
#include "cli/terminal.h"

#include "cli/cli_options.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>

#ifdef _WIN32
#include <chrono>
#include <string>
#include <thread>
#else
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace korvex {

namespace {

// Written by the signal handler, read by every thread: a lock-free atomic is safe for both.
std::atomic<int> interruptSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> outputBroken{false};
std::string outputError;  // written once, before outputBroken is set
std::mutex stderrLock;

// A later signal overwrites the number of an earlier one, so the exit status reflects the last
// signal received.
extern "C" void OnInterrupt(int signal) {
  interruptSignal.store(signal);
}

constexpr int kPollMs = 50;

}  // namespace

void InstallInterruptHandlers() {
#ifdef _WIN32
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  std::signal(SIGBREAK, OnInterrupt);
#else
  struct sigaction action = {};
  // Without SA_RESTART a signal breaks off a blocking read with EINTR, which lets WaitForEnter get
  // back to its interrupt check.
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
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

// The console offers no portable wait with a time-out, so one reader thread counts the lines.
namespace {
std::atomic<long> linesRead{0};
std::atomic<bool> inputEnded{false};
std::once_flag readerStarted;
}  // namespace

bool WaitForEnter() {
  // Lines counted before this call do not satisfy it: with 2 read so far, the wait ends at 3 or at
  // the end of input.
  const long before = linesRead.load();
  std::call_once(readerStarted, [] {
    std::thread([] {
      std::string line;
      while (std::getline(std::cin, line)) ++linesRead;
      inputEnded.store(true);
    }).detach();
  });
  while (linesRead.load() == before && !inputEnded.load()) {
    if (Interrupted()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return true;
}

#else

bool WaitForEnter() {
  for (;;) {
    if (Interrupted()) return false;
    // Input is taken byte by byte up to the line feed, so whatever follows it remains for the next
    // call.
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, kPollMs);
    if (ready < 0 && errno != EINTR) return true;  // no usable input: nobody can press Enter
    if (ready <= 0) continue;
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
  return field;
}

}  // namespace korvex
