#pragma once
// A communication debug log served back: the virtual ECU answers each request with the bytes
// the real one answered in the log, so that a log sent in by a user can be connected to
// offline. The peers keep doing the wake-ups (the log holds the tester's side of them only);
// the replay gives the answers to the requests after it.

#include <cstdint>
#include <istream>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvex::sim {

struct ReplayExchange {
  std::vector<uint8_t> request;  // a KWP2000 frame, or one byte of the older protocol
  std::vector<uint8_t> answer;   // what the tester received after it, up to its next request
  int line = 0;                  // the log line of its first byte
};

struct ReplayProblem {
  int line = 0;
  std::string what;
};

struct ReplayLog {
  std::string modelCode;  // of the first line that could be read
  bool kwp = true;        // KWP2000 frames; false: the older byte protocol
  std::vector<ReplayExchange> exchanges;
  std::vector<ReplayProblem> problems;  // the lines that could not be read, and why
  int problemLines = 0;                 // all of them; `problems` keeps the first few
};

// Reads a debug log. What cannot be read is named by its line and left out; a file that is no
// debug log at all gives no exchanges and no model code.
ReplayLog ReadReplayLog(std::istream& in);

class Replay {
 public:
  explicit Replay(ReplayLog log);

  // The answer to a request: that of the next exchange with these bytes from where the last
  // one served left off (the log's order), else the first answer the log has to them. Nothing
  // when the log never had the request; it is remembered as unanswered then. Any thread.
  std::optional<std::vector<uint8_t>> Answer(std::span<const uint8_t> request);
  // The requests the log had no answer to, each once, in the order first asked.
  std::vector<std::vector<uint8_t>> Unanswered() const;

  const ReplayLog& log() const { return log_; }

 private:
  const ReplayLog log_;
  mutable std::mutex mutex_;
  std::size_t next_ = 0;
  std::vector<std::vector<uint8_t>> unanswered_;
};

}  // namespace korvex::sim
