/*
 * Builds the line-fault status text from the link's last error, with a no-reply reason when that
 * error is empty.
 */
#include "LineErrorText.h"

QString LineErrorText(const TVgNetCommunication& link)
{
    const QString why = link.GetLastError();
    return QStringLiteral("Ошибка линии: %1").arg(why.isEmpty() ? QStringLiteral("нет ответа прибора") : why);
}
