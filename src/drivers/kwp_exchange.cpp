/*
 * Clamps a request to the mailbox field, cutting an overlong one instead of refusing it, and gives
 * access to the link's single shared response buffer.
 */
#include "drivers/kwp_exchange.h"

#include <algorithm>

#include "link/mailbox.h"

namespace korvex {

int KwpExchange(const uint8_t* request, int length, int headerMode) {
  const int n = std::clamp(length, 0, static_cast<int>(sizeof TheLink().mailbox.request));
  return Exchange(request, n, headerMode);
}

const uint8_t* ResponseBytes() {
  return TheLink().mailbox.response;
}

int ReadableBytes(int result) {
  return std::clamp(result, 0, kResponseSize);
}

}  // namespace korvex
