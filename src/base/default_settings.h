#pragma once
// The built-in default settings file, carried byte for byte.

#include <string_view>

namespace korvex {

std::string_view DefaultSettingsText();

}  // namespace korvex
