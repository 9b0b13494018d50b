#pragma once
// One KWP2000 request through the connection, for the drivers.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "link/link_connection.h"

namespace korvex {

// While one lives on a thread (and is on), the KWP2000 exchanges of that thread answer a request
// already answered during its life from that answer: the slots of one measurement cycle that
// send the same request cost one exchange.
class ExchangeMemo {
 public:
  explicit ExchangeMemo(bool on);
  ~ExchangeMemo();
  ExchangeMemo(const ExchangeMemo&) = delete;
  ExchangeMemo& operator=(const ExchangeMemo&) = delete;

  const LinkAnswer* Find(const LinkRequest& request) const;
  void Keep(const LinkRequest& request, const LinkAnswer& answer);

 private:
  struct Entry {
    LinkRequest request;
    LinkAnswer answer;
  };
  bool on_;
  ExchangeMemo* outer_;
  std::vector<Entry> entries_;
};

// Sends the service bytes and waits for the link's answer: its result is the count of data
// bytes in the response, or a negative result code. headerMode -1 sends the default header.
LinkAnswer KwpExchange(const uint8_t* request, int length, int headerMode = -1);
inline LinkAnswer KwpExchange(std::initializer_list<uint8_t> request, int headerMode = -1) {
  return KwpExchange(request.begin(), static_cast<int>(request.size()), headerMode);
}

}  // namespace korvex
