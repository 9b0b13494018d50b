#pragma once
// Serves the connection's requests the way the legacy link thread does: a byte request gets its
// scripted reply byte, a collect the next byte the ECU "sent by itself". Records every request.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../base/scripted_link.h"

namespace korvex::testing {

class FakeLegacyLink {
 public:
  static constexpr int kCollect = -3;
  static constexpr int kSilent = -99;

  // Resets the connection and brings its link up.
  FakeLegacyLink();
  ~FakeLegacyLink();
  FakeLegacyLink(const FakeLegacyLink&) = delete;
  FakeLegacyLink& operator=(const FakeLegacyLink&) = delete;

  // Queues the replies to `address` (kSilent: no reply); the last one repeats. Unscripted
  // addresses are not answered.
  void Reply(uint8_t address, std::vector<int> replies);
  // Sets several addresses at once: {address, reply byte}.
  void Replies(const std::map<uint8_t, int>& replies);
  // Collects take these in turn; kSilent: nothing had come yet. Once used up, nothing comes.
  void Collects(std::vector<int> bytes);

  // The requests served so far: bytes 0..255, or kCollect.
  std::vector<int> Requests() const;
  // The same without the collects.
  std::vector<int> SentBytes() const;
  void ClearRequests();

 private:
  LinkAnswer Serve(const LinkRequest& request);

  mutable std::mutex lock_;
  std::map<uint8_t, std::deque<int>> script_;
  std::deque<int> collects_;
  std::vector<int> seen_;
  std::unique_ptr<ScriptedLink> link_;
};

}  // namespace korvex::testing
