/*
 * Wraps the built-in settings bytes in a view of explicit length, without copying them.
 */
#include "base/default_settings.h"

#include <cstddef>

namespace korvex {

extern const unsigned char kDefaultSettings[];
extern const std::size_t kDefaultSettingsSize;

std::string_view DefaultSettingsText() {
  return {reinterpret_cast<const char*>(kDefaultSettings), kDefaultSettingsSize};
}

}  // namespace korvex
