/*
 * Keeps the state of a serial line in one object and gives the link thread a port that works on
 * it. A write puts the echo, any extra bytes and the scripted reply into one receive queue, which
 * the port's reads and waits then look at; the test can feed the same queue directly. Both sides
 * meet under one mutex, and whatever can end a wait also signals the condition variable. The line
 * is held by shared_ptr, so its records outlive the ports.
 */
#pragma once
// A scripted legacy ECU behind an in-memory port: every byte written is echoed (unless told
// otherwise) and answered from a table. The link thread makes its port through the simulator
// factory; the test keeps the shared line to script it and to look at what happened.

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "link/serial_port.h"

namespace korvex::test {

class LegacyLine {
 public:
  struct Written {
    uint8_t byte;
    int baud;
    int64_t atMs;
  };

  // The reply to a byte; unscripted bytes get none.
  void Answer(uint8_t byte, uint8_t reply) {
    std::lock_guard guard(lock_);
    replies_[byte] = reply;
  }
  void Silence(uint8_t byte) {
    std::lock_guard guard(lock_);
    replies_.erase(byte);
  }
  // Bytes sent ahead of the next reply only (a wrong echo, junk on the line).
  void ExtraBeforeNextReply(std::vector<uint8_t> bytes) {
    std::lock_guard guard(lock_);
    extra_ = std::move(bytes);
  }
  void Echo(bool on) {
    std::lock_guard guard(lock_);
    echo_ = on;
  }
  // The cable pulled: the port reports an error from now on.
  void Unplug() {
    std::lock_guard guard(lock_);
    unplugged_ = true;
    changed_.notify_all();
  }
  // Bytes that arrive on their own.
  void Arrive(const std::vector<uint8_t>& bytes) {
    std::lock_guard guard(lock_);
    // Bytes for a closed port are lost, so a test has to wait until the link has opened it.
    if (open_) rx_.insert(rx_.end(), bytes.begin(), bytes.end());
    changed_.notify_all();
  }

  std::vector<int> Opens() const {
    std::lock_guard guard(lock_);
    return opens_;
  }
  int Closes() const {
    std::lock_guard guard(lock_);
    return closes_;
  }
  bool IsOpen() const {
    std::lock_guard guard(lock_);
    return open_;
  }
  std::vector<Written> Writes() const {
    std::lock_guard guard(lock_);
    return writes_;
  }

 private:
  // The port locks the mutex and uses the fields directly. The mutex is not recursive, so the
  // line's own locking methods must not be called while it is held.
  friend class LegacyLinePort;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  // Stays set until ClearInterrupt, so an interrupt that comes before a wait still ends that wait.
  // Opening the port does not clear it.
  bool interrupted_ = false;
  std::map<uint8_t, uint8_t> replies_;
  std::vector<uint8_t> extra_;
  bool echo_ = true;
  bool open_ = false;
  bool unplugged_ = false;
  int baud_ = 0;
  std::deque<uint8_t> rx_;
  std::vector<int> opens_;
  int closes_ = 0;
  std::vector<Written> writes_;
};

class LegacyLinePort final : public SerialPort {
 public:
  explicit LegacyLinePort(std::shared_ptr<LegacyLine> line) : line_(std::move(line)) {}

  bool Open(const std::string&, int baud, int, int) override {
    std::lock_guard guard(line_->lock_);
    line_->open_ = true;
    line_->baud_ = baud;
    // What was left unread before is dropped, so a reopen at another rate starts with an empty
    // queue.
    line_->rx_.clear();
    line_->opens_.push_back(baud);
    return true;
  }
  bool IsOpen() const override { return line_->IsOpen(); }
  bool SetBaudRate(int baud) override {
    std::lock_guard guard(line_->lock_);
    line_->baud_ = baud;
    return true;
  }
  int BytesWaiting() override {
    std::lock_guard guard(line_->lock_);
    return line_->open_ && !line_->unplugged_ ? static_cast<int>(line_->rx_.size()) : -1;
  }
  int Read(uint8_t* data, int n) override {
    std::lock_guard guard(line_->lock_);
    int count = 0;
    while (count < n && !line_->rx_.empty()) {
      data[count++] = line_->rx_.front();
      line_->rx_.pop_front();
    }
    return count;
  }
  int Write(const uint8_t* data, int n) override {
    std::lock_guard guard(line_->lock_);
    if (!line_->open_ || line_->unplugged_) return -1;
    for (int i = 0; i < n; ++i) {
      line_->writes_.push_back({data[i], line_->baud_, NowMs()});
      if (line_->echo_) line_->rx_.push_back(data[i]);
      const auto it = line_->replies_.find(data[i]);
      // A byte without a scripted reply leaves the extra bytes for a later one. With 0x0A answered
      // by 0xDD and 0xF0 as extra, writing 0x0A queues 0A F0 DD.
      if (it == line_->replies_.end()) continue;
      line_->rx_.insert(line_->rx_.end(), line_->extra_.begin(), line_->extra_.end());
      line_->extra_.clear();
      line_->rx_.push_back(it->second);
    }
    line_->changed_.notify_all();
    return n;
  }
  int OutputPending() override { return 0; }
  bool SetBreak(bool) override { return true; }
  // Returns the number of bytes waiting once count is reached, an interrupt comes, or the gap or
  // the deadline runs out, so the caller must compare it with count. -1 means closed or unplugged.
  int WaitForInput(int count, int gapMs, int64_t deadlineMs) override {
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    std::unique_lock guard(line_->lock_);
    Clock::time_point gapStart = Clock::now();
    size_t seen = line_->rx_.size();
    for (;;) {
      if (!line_->open_ || line_->unplugged_) return -1;
      if (static_cast<int>(line_->rx_.size()) >= count || line_->interrupted_) break;
      if (line_->rx_.size() > seen) {
        seen = line_->rx_.size();
        gapStart = Clock::now();
      }
      // The deadline is an absolute time in milliseconds on the steady clock; 0 or less means
      // none.
      Clock::time_point until =
          deadlineMs > 0 ? Clock::time_point(milliseconds(deadlineMs)) : Clock::time_point::max();
      // The gap also runs from the call itself, so silence ends the wait too. With gapMs 20 and
      // bytes after 5 and 15 ms, it ends at 35 ms.
      if (gapMs > 0) until = std::min(until, gapStart + milliseconds(gapMs));
      if (Clock::now() >= until) break;
      if (until == Clock::time_point::max()) {
        line_->changed_.wait(guard);
      } else {
        line_->changed_.wait_until(guard, until);
      }
    }
    return static_cast<int>(line_->rx_.size());
  }
  int WaitForOutputSent(int64_t) override { return 0; }
  void Interrupt() override {
    std::lock_guard guard(line_->lock_);
    line_->interrupted_ = true;
    line_->changed_.notify_all();
  }
  void ClearInterrupt() override {
    std::lock_guard guard(line_->lock_);
    line_->interrupted_ = false;
  }
  void Close() override {
    std::lock_guard guard(line_->lock_);
    // Signalled under the lock, so a waiter looks again only after open_ has turned false.
    line_->changed_.notify_all();
    if (!line_->open_) return;
    line_->open_ = false;
    ++line_->closes_;
  }
  std::string LastError() const override { return ""; }

 private:
  std::shared_ptr<LegacyLine> line_;
};

}  // namespace korvex::test
