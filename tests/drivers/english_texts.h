#pragma once
// The English texts of the keys the drivers under test use, as the default settings file has them.

namespace korvex::testing {

void LoadEnglishTexts();

}  // namespace korvex::testing
