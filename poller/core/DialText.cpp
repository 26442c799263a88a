/*
 * Tells which characters may go to the modem, and whether a whole number is made of them only.
 */
#include "DialText.h"

bool IsDialCharacter(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return true;
    return QStringLiteral(",;=!@PRSTWprstw").contains(c);
}

bool IsDialNumber(const QString& number)
{
    if (number.isEmpty())
        return false;
    for (const QChar c : number)
        if (!IsDialCharacter(c))
            return false;
    return true;
}
