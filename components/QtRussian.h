// Qt's own texts (standard buttons, print and preview dialogs, input
// validation) in Russian, like the rest of the programs, whatever the
// system's locale; dates and numbers formatted by the default locale too.
#pragma once

// Installs Qt's Russian translations into the running application and makes
// Russian the default locale. False when the translation files are missing
// (Debian's qt6-translations-l10n not installed); the texts stay English then.
bool LoadQtRussian();
