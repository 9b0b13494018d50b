#pragma once
// Upper-case hexadecimal, the one form for logs, texts and codes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvex {

// `value` in upper-case hex digits, padded with zeros to `minDigits` ("0A" for 10 and 2).
std::string HexDigits(uint32_t value, int minDigits = 2);

// Two digits a byte, separated by blanks ("81 10 F1").
std::string HexBytes(const uint8_t* data, std::size_t n);

}  // namespace korvex
