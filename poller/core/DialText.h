// The characters a telephone number may hold on its way to the modem: digits,
// the dial modifiers and the letters P R S T W. Typed numbers are filtered by
// them key by key; numbers from the files are checked whole before dialling,
// so that no other text (a line end, a second AT command) reaches the modem.
#pragma once

#include <QString>

bool IsDialCharacter(QChar c);
// Not empty and made of dial characters only.
bool IsDialNumber(const QString& number);
