/*
 * Dials a modem over the link in timed steps and turns the link's modem events into signals and
 * hook calls. Dial checks the number, may save it, opens the port, sends AT and starts Timer1.
 * Each timeout then does one step: apply the settings and raise DTR, raise RTS, and send the
 * prefix and number. Connect, disconnect and command events are queued onto the event loop;
 * Connect, Disconnect and Command then set m_connected, emit ModemText and ConnectedChanged, and
 * call any hooks that are set.
 */
#include "ModemDialer.h"

#include "Cp1251.h"
#include "DialText.h"
#include "TIniFile.h"

#include <QDebug>
#include <QFileInfo>

ModemDialer::ModemDialer(TVgNetCommunication& link, TIniFile& settings) : m_link(link), m_settings(settings)
{
    Timer1.setInterval(1000);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &ModemDialer::Timer1Timer);
}

void ModemDialer::AttachEvents()
{
    m_lease.emplace(m_link)
        .Set(m_link.OnExternalModemConnect, {this, &ModemDialer::OnExternalModemConnect})
        .Set(m_link.OnExternalModemDisconnect, {this, &ModemDialer::OnExternalModemDisconnect})
        .Set(m_link.OnExternalModemCommand, {this, &ModemDialer::OnExternalModemCommand});
}

void ModemDialer::RemoveHooks()
{
    OnConnectHook = nullptr;
    OnDisconnectHook = nullptr;
    OnCommandHook = nullptr;
}

QString ModemDialer::Dial(const QString& port, const QString& number, bool save, Caller caller)
{
    // The number goes to the modem as it is: only dial characters, whether
    // typed or read from the register or the settings file.
    if (!number.isEmpty() && !IsDialNumber(number))
        return QStringLiteral("Недопустимый телефонный номер \"%1\": допустимы цифры, , ; = ! @ и буквы P R S T W")
            .arg(number);
    if (save && !number.isEmpty()) {
        // The number is a key of the file: one with '=' or a leading ';' cannot
        // be stored, nor anything in a file that cannot be written.
        try {
            // The number is the key and the port its value, so saving a number again overwrites
            // its port.
            m_settings.WriteString(QStringLiteral("Telephone numbers"), number, port);
        } catch (const TIniError& e) {
            qWarning().noquote() << e.what();
            return QStringLiteral("Номер \"%1\" не удалось сохранить в файле %2. Снимите \"Сохранить в файле\" "
                                  "или исправьте номер (без = и без ; в начале).")
                .arg(number, QFileInfo(m_settings.FileName()).fileName());
        }
    }
    if (!m_link.Open(port))
        return QStringLiteral("Невозможно открыть порт ") + port;
    m_caller = caller;
    m_number = number;
    // Only the modem dialog saves the work type for Connect to restore and switches the link to
    // modem commands; the remote scan set both itself. A lease already made by AttachEvents is
    // reused, and a new one is made only when none exists.
    if (caller == Caller::ModemDialog) {
        m_connectionPort = port;
        m_link.Begin_Update();
        m_link.SetRepetition(false);
        m_savedWorkType = m_link.GetWorkType();
        m_link.SetWorkType(tcModemCommand);
        if (!m_lease)
            m_lease.emplace(m_link);
        m_lease->Set(m_link.OnExternalModemCommand, {this, &ModemDialer::OnExternalModemCommand});
        m_link.ToStop(false);
    } else {
        m_link.Begin_Update();
    }
    // With both flags clear, the first timeout starts at the End_Update step. For the modem
    // dialog, the dial string follows AT after about three 1000 ms steps.
    m_dtr = m_rts = false;
    Timer1.setInterval(caller == Caller::ModemDialog ? 1000 : 1);
    Timer1.start();
    if (caller == Caller::ModemDialog)
        emit ModemText(QStringLiteral("Попытка соединения."));
    Send("AT\r");
    return QString();
}

void ModemDialer::Timer1Timer()
{
    Timer1.stop();
    if (m_caller == Caller::ModemDialog)
        emit BoxesDisabled();
    // While End_Update fails, the same step is retried at each interval, and DTR is not raised
    // until it succeeds.
    if (!m_dtr && !m_rts) {
        if (m_link.End_Update()) {
            m_dtr = true;
            Timer1.start();
            m_link.ToggleDTR(brSet);
        } else {
            Timer1.start();  // the settings did not reach the port yet
        }
    } else if (m_dtr && !m_rts) {
        m_link.ToggleRTS(brSet);
        m_rts = true;
        Timer1.start();
    } else {
        // The last step does not restart the timer, so Dialling() turns false here. With prefix
        // "ATD" and number "123", "ATD123\r" is sent, encoded in CP1251.
        Send(Cp1251::Encode(ModemString + m_number) + '\r');
        if (m_caller == Caller::ModemDialog)
            m_lastNumber = m_number;
    }
}

void ModemDialer::Send(const QByteArray& text) { m_link.ModemReceiver(text.constData(), int(text.size())); }

void ModemDialer::HangUp()
{
    // A closed port has nothing to toggle.
    if (!m_link.GetOpened())
        return;
    m_link.ToggleRTS(brClear);
    m_link.ToggleDTR(brClear);
}

void ModemDialer::Cancel()
{
    Timer1.stop();
    m_connected = false;
    HangUp();
    emit ConnectedChanged(false);
}

bool ModemDialer::Ready(const QString& number, const QString& port) const
{
    return Connected() && m_lastNumber == number && m_connectionPort == port;
}

void ModemDialer::OnExternalModemConnect(QObject*)
{
    QMetaObject::invokeMethod(this, &ModemDialer::Connect, Qt::QueuedConnection);
}

void ModemDialer::OnExternalModemDisconnect(QObject*)
{
    QMetaObject::invokeMethod(this, &ModemDialer::Disconnect, Qt::QueuedConnection);
}

void ModemDialer::OnExternalModemCommand(const char* buf, int size)
{
    // The text is decoded now, so the queued call holds its own copy and does not read buf after
    // this handler returns.
    const QString text = Cp1251::Decode(buf, size);
    QMetaObject::invokeMethod(this, [this, text] { Command(text); }, Qt::QueuedConnection);
}

void ModemDialer::Connect()
{
    // A hook takes the place of restoring the work type. Without one, the type saved by a
    // modem-dialog Dial is restored; with no such dial it is the initial tcK57.
    if (OnConnectHook)
        OnConnectHook();
    else
        m_link.SetWorkType(m_savedWorkType);
    emit ModemText(QStringLiteral("CONNECT"));
    m_connected = true;
    emit ConnectedChanged(true);
}

void ModemDialer::Disconnect()
{
    if (OnDisconnectHook)
        OnDisconnectHook();
    emit ModemText(QStringLiteral("NO CARRIER"));
    m_connected = false;
    emit ConnectedChanged(false);
}

void ModemDialer::Command(const QString& text)
{
    // Empty text is neither shown nor passed to the hook.
    if (text.isEmpty())
        return;
    emit ModemText(text);
    if (OnCommandHook)
        OnCommandHook(text);
}
