#pragma once
// The English texts of the keys the KWP2000 drivers use, as the default settings file has them.

namespace korvex::testing {

void LoadEnglishTexts();

}  // namespace korvex::testing
