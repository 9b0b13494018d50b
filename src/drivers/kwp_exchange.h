#pragma once
// One KWP2000 request through the mailbox, for the drivers.

#include <cstdint>
#include <initializer_list>

namespace korvex {

inline constexpr int kResponseSize = 128;

// Puts the service bytes into the mailbox and waits for the link's outcome: the count of data
// bytes in the response, or a negative result code. headerMode -1 sends the default header.
int KwpExchange(const uint8_t* request, int length, int headerMode = -1);
inline int KwpExchange(std::initializer_list<uint8_t> request, int headerMode = -1) {
  return KwpExchange(request.begin(), static_cast<int>(request.size()), headerMode);
}

// The data bytes of the last answer (byte 0 follows the service id).
const uint8_t* ResponseBytes();

// How many response bytes an outcome lets a decoder read: 0 for a failure, never more than
// the buffer holds.
int ReadableBytes(int result);

}  // namespace korvex
