#pragma once
// Qt's own texts (the file and folder dialogs, the standard buttons) in the language the user
// chose: the translations Qt ships, by the language section's name.

#include <QString>
#include <string>

namespace korvex {

// The language code Qt's translation files use for a section of the settings file ("de" for
// Deutsch); empty for a section Qt has no name for (a language the user added).
QString QtLanguageCode(const std::string& section);

// Replaces the Qt translation installed before with the one of `section`. English, a section
// without a code and a language whose file is not found leave Qt's own English texts. Returns
// whether a translation is installed now.
bool InstallQtTranslation(const std::string& section);

}  // namespace korvex
