/*
 * Turns the text of a debug log into pairs of request and answer, then serves the answers back by
 * request. ReadReplayLog parses line by line and feeds a LogReader, which gathers sent bytes until
 * a received one shows the request is over, cuts them into exchanges and adds what was received to
 * the latest exchange. The end of the log must close a request too, so EndRequest is called once
 * more after the last line. Replay then holds the log unchanged; its mutex guards only the search
 * position and the list of unanswered requests.
 */
#include "sim/replay.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "sim/kwp_frame.h"
#include "sim/kwp_model.h"

namespace korvex::sim {

namespace {

constexpr std::size_t kProblemsKept = 20;

enum class LineKind { Tx, Rx, Other };

struct LogLine {
  std::string code;
  LineKind kind = LineKind::Other;
  uint8_t byte = 0;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Takes blanks, one optional minus and then digits only; a field of blanks or a lone minus fails
// because nothing is left.
bool IsElapsed(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  if (!field.empty() && field.front() == '-') field.remove_prefix(1);
  return !field.empty() && std::all_of(field.begin(), field.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// "MIUG3     1234ms Tx: 0x81": the model code, the milliseconds, the message. `why` tells what
// is wrong with a line that is none.
bool ParseLine(std::string_view text, LogLine& line, std::string& why) {
  const std::size_t blank = text.find(' ');
  // The search starts at the first blank, so a model code that itself ends in "ms" is not taken
  // for the time. In the example above, blank is 5 and ms is 14, which leaves the 8 characters "
  // 1234" for IsElapsed.
  const std::size_t ms = text.find("ms ", blank == std::string_view::npos ? 0 : blank);
  const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 || c == '\t';
  });
  if (blank == 0 || blank == std::string_view::npos || ms == std::string_view::npos || !printable ||
      !IsElapsed(text.substr(blank + 1, ms - blank - 1))) {
    why = "not a line of a debug log";
    return false;
  }
  line.code = std::string(text.substr(0, blank));
  const std::string_view message = text.substr(ms + 3);
  const bool tx = message.starts_with("Tx: ");
  if (!tx && !message.starts_with("Rx: ")) {
    line.kind = LineKind::Other;  // the wake-up's and the port's notes
    return true;
  }
  const std::string_view hex = message.substr(4);
  // A bad length, prefix or first digit makes high -1, which forces low to -1 as well, so the one
  // test below covers every failure.
  const int high = hex.size() == 4 && hex.starts_with("0x") ? HexValue(hex[2]) : -1;
  const int low = high >= 0 ? HexValue(hex[3]) : -1;
  if (low < 0) {
    why = "not a byte (cut off?)";
    return false;
  }
  line.kind = tx ? LineKind::Tx : LineKind::Rx;
  line.byte = static_cast<uint8_t>(high << 4 | low);
  return true;
}

class LogReader {
 public:
  explicit LogReader(ReplayLog& log) : log_(log) {}

  void Take(int number, const LogLine& line) {
    // The first readable line, even a mere note, fixes the model and with it how the requests of
    // the whole log are cut up.
    if (log_.modelCode.empty()) {
      log_.modelCode = line.code;
      log_.kwp = FindKwpModel(line.code) != nullptr;
    } else if (line.code != log_.modelCode) {
      Problem(number, "a line of model " + line.code + " in a log of " + log_.modelCode);
      return;
    }
    if (line.kind == LineKind::Tx) {
      if (request_.empty()) requestLine_ = number;
      request_.push_back(line.byte);
      requestLines_.push_back(number);
    } else if (line.kind == LineKind::Rx) {
      // This has to come before the append, so that the byte lands in the exchange just asked. For
      // further bytes of the same answer it does nothing, as request_ is already empty.
      EndRequest();
      // Bytes before the first request are the ECU's wake-up, which the peers answer themselves.
      if (!log_.exchanges.empty()) log_.exchanges.back().answer.push_back(line.byte);
    }
  }

  void Problem(int number, std::string what) {
    ++log_.problemLines;
    if (log_.problems.size() < kProblemsKept) log_.problems.push_back({number, std::move(what)});
  }

  // The bytes sent since the last answer: KWP2000 frames as their headers tell, or one request
  // per byte for the older protocol.
  void EndRequest() {
    if (request_.empty()) return;
    if (!log_.kwp) {
      // When several bytes went out before a reply, each becomes an exchange, but only the last
      // one receives the answer.
      for (std::size_t i = 0; i < request_.size(); ++i) {
        log_.exchanges.push_back({{request_[i]}, {}, requestLines_[i]});
      }
    } else {
      FrameCollector collector;
      int start = requestLine_;
      for (std::size_t i = 0; i < request_.size(); ++i) {
        if (!collector.collecting()) start = requestLines_[i];
        if (collector.Add(request_[i])) log_.exchanges.push_back({collector.frame(), {}, start});
      }
      if (collector.collecting()) Problem(start, "the request is cut off");
    }
    request_.clear();
    requestLines_.clear();
  }

 private:
  ReplayLog& log_;
  std::vector<uint8_t> request_;
  std::vector<int> requestLines_;
  int requestLine_ = 0;
};

}  // namespace

ReplayLog ReadReplayLog(std::istream& in) {
  ReplayLog log;
  LogReader reader(log);
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    // Reaching the end of the stream while reading means the line had no newline; that matters
    // only if it cannot be parsed.
    const bool ended = !in.eof();
    // A carriage return left in place would make ParseLine reject the line as unprintable.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) continue;
    LogLine line;
    std::string why;
    if (ParseLine(text, line, why)) {
      reader.Take(number, line);
    } else {
      reader.Problem(number, ended ? why : "the last line is cut off");
    }
  }
  reader.EndRequest();
  return log;
}

Replay::Replay(ReplayLog log) : log_(std::move(log)) {}

std::optional<std::vector<uint8_t>> Replay::Answer(std::span<const uint8_t> request) {
  // Compares lengths as well, so a request that is only the beginning of a logged one does not
  // match.
  const auto same = [&](const ReplayExchange& e) {
    return std::equal(e.request.begin(), e.request.end(), request.begin(), request.end());
  };
  std::lock_guard lock(mutex_);
  const auto& exchanges = log_.exchanges;
  const auto next =
      std::find_if(exchanges.begin() + static_cast<std::ptrdiff_t>(next_), exchanges.end(), same);
  // The position moves on even when the exchange found has no answer. With A-x, B-y, A-z in the
  // log, asking A three times gives x, z and then x again from the search below, which leaves
  // next_ alone.
  if (next != exchanges.end()) {
    next_ = static_cast<std::size_t>(next - exchanges.begin()) + 1;
    if (!next->answer.empty()) return next->answer;
  }
  const auto first = std::find_if(exchanges.begin(), exchanges.end(), [&](const ReplayExchange& e) {
    return same(e) && !e.answer.empty();
  });
  if (first != exchanges.end()) return first->answer;
  const std::vector<uint8_t> asked(request.begin(), request.end());
  // Requests that the log has only with empty answers end up here too.
  if (std::find(unanswered_.begin(), unanswered_.end(), asked) == unanswered_.end()) {
    unanswered_.push_back(asked);
  }
  return std::nullopt;
}

std::vector<std::vector<uint8_t>> Replay::Unanswered() const {
  std::lock_guard lock(mutex_);
  return unanswered_;
}

}  // namespace korvex::sim
