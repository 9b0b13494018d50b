#pragma once
// Serves the connection's requests the way the link thread does, from a script of answers, and
// records every request it picks up.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../base/recording_shell.h"
#include "../base/scripted_link.h"

namespace korvex::testing {

using Bytes = std::vector<uint8_t>;

class FakeEcuLink {
 public:
  struct Exchange {
    Bytes request;
    int headerMode;
    std::chrono::steady_clock::time_point pickedUp;
  };

  // Resets the connection and brings its link up.
  FakeEcuLink();
  ~FakeEcuLink();
  FakeEcuLink(const FakeEcuLink&) = delete;
  FakeEcuLink& operator=(const FakeEcuLink&) = delete;

  // Queues a positive answer: `response` are the bytes after the service id. Each request
  // takes the next queued reply; the last one repeats. Unscripted requests time out.
  void Answer(const Bytes& request, const Bytes& response);
  // Queues a failed exchange with a negative result code.
  void Fail(const Bytes& request, int resultCode);

  std::vector<Exchange> Exchanges() const;
  std::vector<Bytes> Requests() const;
  void ClearExchanges();

 private:
  struct Reply {
    int result;
    Bytes response;
  };
  LinkAnswer Serve(const LinkRequest& request);
  void Queue(const Bytes& request, Reply reply);

  mutable std::mutex lock_;
  std::map<Bytes, std::deque<Reply>> script_;
  std::vector<Exchange> seen_;
  std::unique_ptr<ScriptedLink> link_;
};

}  // namespace korvex::testing
