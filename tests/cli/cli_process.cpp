/*
 * Starts a program with fork and execv and talks to it on one thread, with no reader in the
 * background. Output moves into out_ and err_ only while WaitFor or Finish runs: both loop over
 * Pump, which polls the two output pipes, and Running, which asks Reap for the exit status. These
 * steps share the descriptors and status_, where -1 means closed and not yet reaped. The functions
 * after the class run the CLI in one call and split or look up text.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "base/default_settings.h"
#include "base/ini_file.h"

namespace korvex::testing {

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The reset to -1 makes a second close harmless; otherwise it could hit a descriptor opened since
// under the same number.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::string& input, bool keepInputOpen, const ChildSetup& setup) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(inPipe[0], STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    // The child must drop its own copy of the input's writing end too, or it would never see the
    // end of its input.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      close(fd);
    }
    if (!setup.stdoutFile.empty()) {
      const int out = open(setup.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) _exit(126);
      dup2(out, STDOUT_FILENO);
      close(out);
    }
    // Comes after the redirections, which would open the streams again.
    for (const int fd : setup.closedStreams) close(fd);
    if (setup.fileSizeLimit > 0) {
      // An ignored signal stays ignored across execv, so a write past the limit fails with an
      // error instead of ending the child.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit),
                         static_cast<rlim_t>(setup.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(inPipe[0]);
  // While the parent held a writing end, read could not report the end of the output.
  close(outPipe[1]);
  close(errPipe[1]);
  in_ = inPipe[1];
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  fcntl(outFd_, F_SETFL, O_NONBLOCK);
  fcntl(errFd_, F_SETFL, O_NONBLOCK);
  // Must precede Write: if the child has already closed its input, write then fails instead of
  // ending the test program.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) Write(input);
  if (!keepInputOpen) CloseInput();
}

Process::~Process() {
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  CloseFd(in_);
  CloseFd(outFd_);
  CloseFd(errFd_);
}

void Process::Pump(int timeoutMs) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (outFd_ < 0 && errFd_ < 0) {
    // Nothing is left to poll; the sleep keeps the callers' loops from spinning until the child
    // ends.
    usleep(static_cast<useconds_t>(timeoutMs) * 1000);
    return;
  }
  if (poll(fds, 2, timeoutMs) <= 0) return;
  int* targets[2] = {&outFd_, &errFd_};
  std::string* buffers[2] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    if (*targets[i] < 0 || fds[i].revents == 0) continue;
    char chunk[4096];
    const ssize_t n = read(*targets[i], chunk, sizeof chunk);
    if (n > 0) {
      buffers[i]->append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      CloseFd(*targets[i]);
    }
  }
}

// A child can be reaped just once, so the first result is kept in status_. An exit with 2 gives 2;
// an end by SIGKILL, signal 9, gives 128 + 9 = 137.
bool Process::Reap(bool block) {
  if (status_ >= 0) return true;
  int raw = 0;
  const pid_t r = waitpid(pid_, &raw, block ? 0 : WNOHANG);
  if (r != pid_) return false;
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return true;
}

bool Process::WaitFor(const std::function<bool(const Process&)>& done, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  while (!done(*this)) {
    if (NowMs() > deadline) return false;
    // No more output can come, but `done` may look at something the child changed just before it
    // ended, so it is asked once more.
    if (outFd_ < 0 && errFd_ < 0 && !Running()) return done(*this);
    Pump(20);
  }
  return true;
}

bool Process::WaitForErr(const std::string& text, int timeoutMs) {
  return WaitFor([&](const Process& p) { return p.err().find(text) != std::string::npos; },
                 timeoutMs);
}

void Process::Write(const std::string& text) {
  if (in_ < 0) return;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(in_, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void Process::CloseInput() {
  CloseFd(in_);
}

void Process::CloseOutput() {
  CloseFd(outFd_);
}

void Process::Signal(int signal) {
  // After reaping, the number may belong to another process.
  if (status_ < 0) kill(pid_, signal);
}

bool Process::Running() {
  return !Reap(false);
}

ProcessResult Process::Finish(int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  // The exit alone is not enough, as output may still wait in the pipes.
  while (outFd_ >= 0 || errFd_ >= 0 || Running()) {
    if (NowMs() > deadline) {
      kill(pid_, SIGKILL);
      Reap(true);
      ProcessResult killed{-1, out_, err_ + "\n[killed: no end within the time limit]"};
      return killed;
    }
    Pump(20);
  }
  Reap(true);
  return {status_, out_, err_};
}

ProcessResult RunCli(const std::vector<std::string>& args, const std::string& input, int timeoutMs,
                     const ChildSetup& setup) {
  Process process(CliPath(), args, input, false, setup);
  return process.Finish(timeoutMs);
}

std::string CliPath() {
  return KORVEX_CLI;
}

// "a\n\nb\n" gives "a", "" and "b": a final line feed adds no empty line, and an empty text gives
// no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Unlike Lines, this keeps an empty last field: "a\t" gives "a" and "", and an empty line gives
// one empty field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find('\t', start);
    fields.push_back(line.substr(start, end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

std::string EnglishText(const std::string& key) {
  return IniFile::Parse(DefaultSettingsText()).Get("English", key).value_or("");
}

}  // namespace korvex::testing
