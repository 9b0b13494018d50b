#pragma once
// The about box and the two web pages: the donation page (with the user's country) and the
// user forum, opened in the desktop's browser.

#include <QUrl>
#include <functional>

class QWidget;

namespace korvex {

QString AboutText();
void ShowAbout(QWidget* parent);

void OpenDonationPage();
void OpenForumPage();

// Tests see the address instead of a browser starting; an empty opener uses the desktop's.
// An opener returns whether the browser started; if not, the user is told the address.
using UrlOpener = std::function<bool(const QUrl&)>;
void SetUrlOpener(UrlOpener opener);

}  // namespace korvex
