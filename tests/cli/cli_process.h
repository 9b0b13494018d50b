#pragma once
// Runs korvex-cli (or the ECU simulator tool) as a real process with pipes on all three
// standard streams, so a test sees exactly what a script would.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace korvex::testing {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal when a signal ended it
  std::string out;
  std::string err;
};

// What the child's world is like besides its arguments.
struct ChildSetup {
  // > 0: no file the child writes may grow beyond this many bytes (RLIMIT_FSIZE, with SIGXFSZ
  // ignored), as on a disk that is full.
  long fileSizeLimit = 0;
  // Not empty: standard output goes to this file (e.g. /dev/full) instead of the pipe.
  std::string stdoutFile;
  // Standard streams (0, 1, 2) the child starts with closed, as `>&-` leaves them.
  std::vector<int> closedStreams;
};

class Process {
 public:
  // Starts `program` with `args`. With keepInputOpen the child's standard input stays open
  // (a terminal nobody types on); otherwise it reads `input` and then its end.
  Process(const std::string& program, const std::vector<std::string>& args,
          const std::string& input = "", bool keepInputOpen = false, const ChildSetup& setup = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Collects output until `done` holds (checked on every read) or timeoutMs passed; true if
  // `done` held.
  bool WaitFor(const std::function<bool(const Process&)>& done, int timeoutMs);
  bool WaitForErr(const std::string& text, int timeoutMs);

  void Write(const std::string& text);
  void CloseInput();
  // Closes the reading end of the child's standard output, as `| head -1` does.
  void CloseOutput();
  void Signal(int signal);
  bool Running();

  // Waits for the end (killing the process after timeoutMs) and returns what it left.
  ProcessResult Finish(int timeoutMs = 60000);

  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  void Pump(int timeoutMs);
  bool Reap(bool block);

  pid_t pid_ = -1;
  int in_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  int status_ = -1;
  std::string out_;
  std::string err_;
};

// Runs korvex-cli to its end.
ProcessResult RunCli(const std::vector<std::string>& args, const std::string& input = "",
                     int timeoutMs = 60000, const ChildSetup& setup = {});

// The binaries under test (compile definitions of the test program).
std::string CliPath();

// Lines of an output without their line feeds; fields of a tab-separated line.
std::vector<std::string> Lines(const std::string& text);
std::vector<std::string> Fields(const std::string& line);
// The text of a key in the English section of the built-in settings file.
std::string EnglishText(const std::string& key);

}  // namespace korvex::testing
