/*
 * Plays the ECU for driver tests by answering link requests from a script. Tests queue replies per
 * exact request; the ScriptedLink calls Serve, which looks the request up, records it and fills
 * the answer. Script and record share one mutex, as tests may use them while requests are being
 * served. An unknown request yields ResultTimeout.
 */
#include "fake_ecu_link.h"

#include <algorithm>
#include <chrono>

#include "link/link_connection.h"

namespace korvex::testing {

FakeEcuLink::FakeEcuLink() {
  link_ = std::make_unique<ScriptedLink>([this](const LinkRequest& r) { return Serve(r); });
}

FakeEcuLink::~FakeEcuLink() {
  // The link's callback uses this object, so it has to go before the script and the record do.
  link_.reset();
}

void FakeEcuLink::Answer(const Bytes& request, const Bytes& response) {
  Queue(request, {static_cast<int>(response.size()), response});
}

void FakeEcuLink::Fail(const Bytes& request, int resultCode) {
  Queue(request, {resultCode, {}});
}

void FakeEcuLink::Queue(const Bytes& request, Reply reply) {
  std::lock_guard guard(lock_);
  script_[request].push_back(std::move(reply));
}

std::vector<FakeEcuLink::Exchange> FakeEcuLink::Exchanges() const {
  std::lock_guard guard(lock_);
  return seen_;
}

std::vector<Bytes> FakeEcuLink::Requests() const {
  std::vector<Bytes> requests;
  for (const Exchange& exchange : Exchanges()) requests.push_back(exchange.request);
  return requests;
}

void FakeEcuLink::ClearExchanges() {
  std::lock_guard guard(lock_);
  seen_.clear();
}

LinkAnswer FakeEcuLink::Serve(const LinkRequest& request) {
  Exchange exchange{Bytes(request.bytes.begin(), request.bytes.begin() + request.length),
                    request.headerMode, std::chrono::steady_clock::now()};
  Reply reply{ResultTimeout, {}};
  {
    std::lock_guard guard(lock_);
    auto it = script_.find(exchange.request);
    if (it != script_.end() && !it->second.empty()) {
      reply = it->second.front();
      // The last reply stays queued and therefore repeats; earlier ones are used once.
      if (it->second.size() > 1) it->second.pop_front();
    }
    seen_.push_back(std::move(exchange));
  }
  LinkAnswer answer;
  // Bytes past the answer are garbage, as after a shorter frame on the real link.
  answer.response.fill(0xA5);
  std::copy_n(reply.response.begin(), std::min(reply.response.size(), answer.response.size()),
              answer.response.begin());
  answer.result = reply.result;
  return answer;
}

}  // namespace korvex::testing
