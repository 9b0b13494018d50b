#pragma once
// The two web pages the program opens in the browser. Both addresses live here and nowhere
// else.

#include <string>

namespace korvex {

inline constexpr const char* kForumAddress = "https://forum.example.org/korvex";
inline constexpr const char* kDonationAddress =
    "https://donate.example.org/korvex?item=Korvex%20V0.52";

// The country code the donation page gets for a language section name, or "".
std::string DonationCountry(const std::string& language);
// The donation address with "&country=" + code appended when the language has one.
std::string DonationAddress(const std::string& language);

}  // namespace korvex
