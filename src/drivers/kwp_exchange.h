#pragma once
// One KWP2000 request through the connection, for the drivers.

#include <cstdint>
#include <initializer_list>

#include "link/link_connection.h"

namespace korvex {

// Sends the service bytes and waits for the link's answer: its result is the count of data
// bytes in the response, or a negative result code. headerMode -1 sends the default header.
LinkAnswer KwpExchange(const uint8_t* request, int length, int headerMode = -1);
inline LinkAnswer KwpExchange(std::initializer_list<uint8_t> request, int headerMode = -1) {
  return KwpExchange(request.begin(), static_cast<int>(request.size()), headerMode);
}

}  // namespace korvex
