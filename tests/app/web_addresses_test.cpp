/*
 * Compares the donation address for each language name with the base address plus a country
 * suffix, and checks the form of the web addresses.
 */
#include "app/web_addresses.h"

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(DonationAddress, CountryByLanguage) {
  const std::string base = kDonationAddress;
  // Suomi shares US with English. A name without a country, an empty one or a lower-case english
  // leaves the base address unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"English", "&country=US"},
      {"Español", "&country=ES"},
      {"Français", "&country=FR"},
      {"Italiano", "&country=IT"},
      {"Nederlands", "&country=NL"},
      {"Suomi", "&country=US"},
      {"Deutsch", ""},
      {"Česky", ""},
      {"", ""},
      {"english", ""},
  };
  for (const auto& [language, suffix] : cases) {
    EXPECT_EQ(DonationAddress(language), base + suffix) << language;
  }
}

TEST(WebAddresses, AreWebPagesWithoutLineBreaks) {
  for (const std::string& address : {std::string(kForumAddress), DonationAddress("Deutsch")}) {
    EXPECT_EQ(address.rfind("https://", 0), 0u) << address;
    EXPECT_EQ(address.find_first_of("\r\n "), std::string::npos) << address;
  }
}

}  // namespace
}  // namespace korvex
