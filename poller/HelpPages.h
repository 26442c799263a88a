// The help pages: help/Vgnet.html beside the program, one anchor per help
// context ("context-2" for the main window), opened in the system browser.
#pragma once

#include <QString>
#include <QUrl>

class QWidget;

constexpr int kHelpMainWindow = 2;
constexpr int kHelpMainParts = 1;  // tree, toolbar, status area; the local scan dialog
constexpr int kHelpSchedule = 3;   // "Настройка": the schedule and the register keys
constexpr int kHelpRemoteNetwork = 9;
constexpr int kHelpModemConnection = 10;

// The page, with the anchor of the context when it is not 0.
QUrl HelpUrl(const QString& helpFile, int context);
// The help context of a widget: its own "helpContext" property or its nearest parent's; 0 if none.
int HelpContextOf(const QWidget* widget);
void SetHelpContext(QWidget* widget, int context);
