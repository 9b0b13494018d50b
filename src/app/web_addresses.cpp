/*
 * Turns a language name into the donation page's address: the fixed address loses its CR LF pairs,
 * then gains a country parameter when a small table knows the language.
 */
#include "app/web_addresses.h"

namespace korvex {

namespace {

struct CountryRow {
  const char* language;
  const char* code;
};

constexpr CountryRow kCountries[] = {
    {"English", "US"},  {"Español", "ES"},    {"Français", "FR"},
    {"Italiano", "IT"}, {"Nederlands", "NL"}, {"Suomi", "US"},
};

// The address may be stored with line breaks; they are not part of it.
std::string WithoutLineBreaks(std::string text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 2);
  return text;
}

}  // namespace

std::string DonationCountry(const std::string& language) {
  for (const CountryRow& row : kCountries) {
    if (language == row.language) return row.code;
  }
  return "";
}

std::string DonationAddress(const std::string& language) {
  std::string address = WithoutLineBreaks(kDonationAddress);
  if (const std::string code = DonationCountry(language); !code.empty()) {
    // Joining with "&" relies on kDonationAddress already holding a "?" and a first parameter.
    address += "&country=" + code;
  }
  return address;
}

}  // namespace korvex
