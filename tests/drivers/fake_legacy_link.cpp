/*
 * Plays an ECU with the one-byte protocol. Serve takes a request as either a byte or a collect,
 * records it and returns the next reply from the matching queue as the result, or kSilent if there
 * is none. One mutex guards the queues and the record against the test's own calls.
 */
#include "fake_legacy_link.h"

#include "link/link_connection.h"

namespace korvex::testing {

FakeLegacyLink::FakeLegacyLink() {
  link_ = std::make_unique<ScriptedLink>([this](const LinkRequest& r) { return Serve(r); });
}

FakeLegacyLink::~FakeLegacyLink() {
  link_.reset();
}

void FakeLegacyLink::Reply(uint8_t address, std::vector<int> replies) {
  std::lock_guard guard(lock_);
  script_[address] = std::deque<int>(replies.begin(), replies.end());
}

void FakeLegacyLink::Replies(const std::map<uint8_t, int>& replies) {
  for (const auto& [address, reply] : replies) Reply(address, {reply});
}

void FakeLegacyLink::Collects(std::vector<int> bytes) {
  std::lock_guard guard(lock_);
  collects_.assign(bytes.begin(), bytes.end());
}

std::vector<int> FakeLegacyLink::Requests() const {
  std::lock_guard guard(lock_);
  return seen_;
}

std::vector<int> FakeLegacyLink::SentBytes() const {
  std::vector<int> bytes;
  for (int request : Requests()) {
    if (request != kCollect) bytes.push_back(request);
  }
  return bytes;
}

void FakeLegacyLink::ClearRequests() {
  std::lock_guard guard(lock_);
  seen_.clear();
}

LinkAnswer FakeLegacyLink::Serve(const LinkRequest& r) {
  const int request = r.collect ? kCollect : r.bytes[0];
  int reply = kSilent;
  std::lock_guard guard(lock_);
  seen_.push_back(request);
  std::deque<int>* queue = nullptr;
  if (request == kCollect) {
    queue = &collects_;
  } else if (auto it = script_.find(static_cast<uint8_t>(request)); it != script_.end()) {
    queue = &it->second;
  }
  if (queue && !queue->empty()) {
    reply = queue->front();
    // Collected bytes are used up, down to an empty queue, whereas the last reply to an address
    // stays and repeats. A test can thus script a register once and read it often.
    if (request == kCollect || queue->size() > 1) queue->pop_front();
  }
  LinkAnswer answer;
  answer.result = reply;
  return answer;
}

}  // namespace korvex::testing
