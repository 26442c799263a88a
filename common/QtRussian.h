// Qt's own texts (standard buttons, print and preview dialogs, input
// validation) in Russian, like the rest of the programs, whatever the
// system's locale. Numbers keep the system's decimal separator.
#pragma once

#include <QLocale>

// The locale of dates the programs print (month names, short formats).
QLocale RussianLocale();

// Installs Qt's Russian translations into the running application. False when the translation files are missing
// (Debian's qt6-translations-l10n not installed); the texts stay English then.
bool LoadQtRussian();
