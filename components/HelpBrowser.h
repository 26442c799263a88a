// The help of both programs: the pages in help/ beside the executable, one
// anchor per help context ("context-2"), shown in the programs' own help
// window. The window comes up in front of the window the user asked from
// (a modal dialog or a main window kept on top alike) and scrolled to the
// section; a system browser would be started behind an on-top window, and
// xdg-open drops the section of a file address.
#pragma once

#include <QString>
#include <QUrl>

class QTextBrowser;
class QWidget;

// The page, with the anchor of the context when it is not 0.
QUrl HelpUrl(const QString& helpFile, int context);
// The help context of a widget: its own "helpContext" property or its nearest parent's; 0 if none.
int HelpContextOf(const QWidget* widget);
void SetHelpContext(QWidget* widget, int context);
// F1 in `window` shows `helpFile` at the context of the focused control (or of the window).
void AddHelpKey(QWidget* window, const QString& helpFile);

// Shows the page at its anchor in the help window, in front of the window of
// `from` (by default the active modal dialog, else the active window); false
// when the page does not exist.
bool ShowHelp(const QUrl& page, QWidget* from = nullptr);
// The help window once shown (tests), or null.
QTextBrowser* HelpWindow();
