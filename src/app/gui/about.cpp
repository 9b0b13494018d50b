/*
 * Builds and shows the about text and opens the two web pages. Both pages go through Open, which
 * prefers the opener set by SetUrlOpener and otherwise asks the desktop.
 */
#include "app/gui/about.h"

#include <QApplication>
#include <QDesktopServices>
#include <utility>

#include "app/gui/message_box.h"
#include "app/web_addresses.h"
#include "base/settings.h"
#include "views/window_style.h"

namespace korvex {

namespace {

// Created empty on first use; SetUrlOpener replaces it through this reference.
UrlOpener& Opener() {
  static UrlOpener opener;
  return opener;
}

// Without a browser the user can still type the address into one.
void Open(const QUrl& address) {
  const bool opened = Opener() ? Opener()(address) : QDesktopServices::openUrl(address);
  // The encoded form is plain ASCII, so it can be typed exactly as shown.
  if (!opened) TellUser(QApplication::activeWindow(), QString::fromUtf8(address.toEncoded()));
}

}  // namespace

QString AboutText() {
  const QChar lf('\n');
  // qVersion gives the Qt version loaded at run time, which can differ from the one built against.
  return TextQ("About_1") + lf + TextQ("About_2") + lf + TextQ("About_3") + lf + TextQ("About_4") +
         lf + lf + TextQ("About_5") + lf + lf +
         QStringLiteral("%1 (Qt %2)").arg(QString::fromLatin1(kWindowTitle), qVersion());
}

void ShowAbout(QWidget* parent) {
  TellUser(parent, AboutText());
}

void OpenDonationPage() {
  Open(QUrl(Qs(DonationAddress(TheSettings().language))));
}

void OpenForumPage() {
  Open(QUrl(QString::fromLatin1(kForumAddress)));
}

void SetUrlOpener(UrlOpener opener) {
  Opener() = std::move(opener);
}

}  // namespace korvex
