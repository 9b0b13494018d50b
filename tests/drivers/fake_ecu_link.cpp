#include "fake_ecu_link.h"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "link/link_connection.h"

namespace korvex::testing {

FakeEcuLink::FakeEcuLink() {
  ResetLink();
  LinkGlobals& link = TheLink();
  {
    std::lock_guard guard(link.mailboxLock);
    link.mailbox.requestLength = 0;
    link.mailbox.headerMode = -1;
  }
  link.linkState = 1;
  thread_ = std::thread([this] { Serve(); });
}

FakeEcuLink::~FakeEcuLink() {
  stop_ = true;
  thread_.join();
  ResetLink();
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

void FakeEcuLink::Serve() {
  LinkGlobals& link = TheLink();
  while (!stop_) {
    {
      std::lock_guard mailboxGuard(link.mailboxLock);
      LinkMailbox& mailbox = link.mailbox;
      if (mailbox.requestLength > 0) {
        Exchange exchange{Bytes(mailbox.request, mailbox.request + mailbox.requestLength),
                          mailbox.headerMode, std::chrono::steady_clock::now()};
        Reply reply{ResultTimeout, {}};
        {
          std::lock_guard guard(lock_);
          auto it = script_.find(exchange.request);
          if (it != script_.end() && !it->second.empty()) {
            reply = it->second.front();
            if (it->second.size() > 1) it->second.pop_front();
          }
          seen_.push_back(std::move(exchange));
        }
        // Bytes past the answer are garbage, as after a shorter frame on the real link.
        std::fill(std::begin(mailbox.response), std::end(mailbox.response), 0xA5);
        std::copy_n(reply.response.begin(),
                    std::min(reply.response.size(), sizeof mailbox.response), mailbox.response);
        mailbox.result = reply.result;
        mailbox.headerMode = -1;
        mailbox.requestLength = 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace korvex::testing
