/*
 * ModemConnectionStub never dials: each Connect logs the number and port and returns false, which
 * a poll treats as a cancelled connection.
 */
#include "ModemConnection.h"

#include <QDebug>

bool ModemConnectionStub::Connect(const QString& port, const QString& telephoneNumber, const QString&)
{
    qWarning().noquote() << QStringLiteral("Модемное соединение %1 через %2: диалог соединения не подключен")
                                .arg(telephoneNumber, port);
    return false;
}
