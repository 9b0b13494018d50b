#include "drivers/kwp_exchange.h"

#include <algorithm>

namespace korvex {

LinkAnswer KwpExchange(const uint8_t* request, int length, int headerMode) {
  return Transceive(request, std::clamp(length, 0, kRequestCapacity), headerMode);
}

}  // namespace korvex
