#include "app/gui/qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace korvex {

namespace {

struct SectionCode {
  const char* section;
  const char* code;
};
constexpr SectionCode kSectionCodes[] = {
    {"Deutsch", "de"},  {"English", "en"},    {"Español", "es"}, {"Français", "fr"},
    {"Italiano", "it"}, {"Nederlands", "nl"}, {"Suomi", "fi"},   {"Česky", "cs"},
};

// Qt's own texts are written in English: no file to load for it.
constexpr const char* kQtsOwnLanguage = "en";

// Where Qt's installation keeps them (Debian: qt6-translations-l10n), and a "translations"
// folder beside the program, as a Windows installation lays them out.
QStringList TranslationFolders() {
  return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
          QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
}

QTranslator& Installed() {
  static QTranslator translator;
  return translator;
}

}  // namespace

QString QtLanguageCode(const std::string& section) {
  for (const SectionCode& entry : kSectionCodes) {
    if (section == entry.section) return QString::fromLatin1(entry.code);
  }
  return {};
}

bool InstallQtTranslation(const std::string& section) {
  QTranslator& translator = Installed();
  QCoreApplication::removeTranslator(&translator);
  const QString code = QtLanguageCode(section);
  if (code.isEmpty() || code == QLatin1String(kQtsOwnLanguage)) return false;
  for (const QString& folder : TranslationFolders()) {
    if (translator.load(QStringLiteral("qtbase_") + code, folder)) {
      return QCoreApplication::installTranslator(&translator);
    }
  }
  return false;
}

}  // namespace korvex
