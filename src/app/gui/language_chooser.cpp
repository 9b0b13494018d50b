/*
 * Asks the user to pick a language from a combo box and stores the answer. The names come from the
 * language sections of the settings file, exec() holds the caller until Ok accepts the dialog, and
 * the picked text goes back into the same file. If the file does not load, the list stays empty
 * and so does the answer.
 */
#include "app/gui/language_chooser.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QPushButton>
#include <cmath>

#include "base/ini_file.h"
#include "base/language.h"
#include "base/settings.h"
#include "views/window_style.h"

namespace korvex {

LanguageChooser::LanguageChooser(const std::vector<std::string>& languages, float windowFactor) {
  const auto scaled = [windowFactor](int v) {
    // Rounds to the nearest pixel: at a factor of 1.5 a height of 25 gives 37.5 and becomes 38.
    return static_cast<int>(std::lround(v * windowFactor));
  };
  setWindowTitle(kWindowTitle);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  SetBackground(this, kBackgroundColour);
  setFixedSize(scaled(200), scaled(90));
  combo_ = new QComboBox(this);
  combo_->setGeometry(scaled(10), scaled(10), scaled(180), scaled(25));
  for (const auto& name : languages) combo_->addItem(QString::fromStdString(name));
  auto* ok = new QPushButton(QStringLiteral("Ok"), this);
  ok->setGeometry(scaled(70), scaled(50), scaled(60), scaled(25));
  ok->setDefault(true);  // Return acts as the button
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void LanguageChooser::closeEvent(QCloseEvent* event) {
  // Since reject() does nothing, only accept() sets the result that lets a close through.
  if (result() != QDialog::Accepted) event->ignore();
}

std::string LanguageChooser::Chosen() const {
  return combo_->currentText().toStdString();
}

std::string RunLanguageChooser(const std::string& path, float windowFactor) {
  std::vector<std::string> languages;
  if (const auto ini = IniFile::Load(path)) languages = LanguageSections(*ini);
  LanguageChooser chooser(languages, windowFactor);
  chooser.exec();
  const std::string chosen = chooser.Chosen();
  WriteSettingsKey(path, "Language", chosen);
  return chosen;
}

}  // namespace korvex
