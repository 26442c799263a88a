#include "AutoModemConnection.h"

#include "ModemDialer.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>

AutoModemConnection::AutoModemConnection(ModemDialer& dialer, int limitMs) : m_dialer(dialer), m_limitMs(limitMs) {}

bool AutoModemConnection::Ready(const QString& telephoneNumber, const QString& port) const
{
    return m_dialer.Ready(telephoneNumber, port);
}

// The step first asks the dialer to dial, and a non-empty answer is a refusal that is logged
// before any wait. Then a local event loop runs until one of three things happens: the dialer
// reports a connection state, the modem prints a failure line, or the time limit passes. Each of
// these quits the loop.
bool AutoModemConnection::Connect(const QString& port, const QString& telephoneNumber, const QString&)
{
    const QString refused = m_dialer.Dial(port, telephoneNumber, false, ModemDialer::Caller::ModemDialog);
    if (!refused.isEmpty()) {
        qWarning().noquote() << refused;
        return false;
    }
    QEventLoop loop;
    bool failed = false;
    const auto connected = QObject::connect(&m_dialer, &ModemDialer::ConnectedChanged, &loop, [&](bool up) {
        failed = !up;
        loop.quit();
    });
    const auto text = QObject::connect(&m_dialer, &ModemDialer::ModemText, &loop, [&](const QString& line) {
        qWarning().noquote() << QStringLiteral("Модем: ") + line;
        for (const char* failure : {"BUSY", "NO DIALTONE", "NO ANSWER", "ERROR"})
            if (line.startsWith(QLatin1String(failure))) {
                failed = true;
                loop.quit();
            }
    });
    QTimer::singleShot(m_limitMs, &loop, [&] {
        failed = true;
        loop.quit();
    });
    loop.exec();
    QObject::disconnect(connected);
    QObject::disconnect(text);
    // Connected() is checked as well, so a wait that ends without a failure flag but also without
    // a line still cancels the dial.
    if (failed || !m_dialer.Connected()) {
        m_dialer.Cancel();
        return false;
    }
    return true;
}
