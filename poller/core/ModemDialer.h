// The modem side of the poller: the dial sequence (AT, raise DTR, raise RTS,
// dial prefix + number) and the handlers of the link's three modem events,
// with the hooks a remote-network scan installs. The modem connection dialog
// and the remote-network dialog both dial through it; without windows the
// headless poll does too. The link's modem events are handed on to the event
// loop before they are handled, because a connect closes a modal dialog and
// the hooks start requests.
#pragma once

#include "LinkLease.h"
#include "TVgNetCommunication.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class TIniFile;

class ModemDialer : public QObject {
    Q_OBJECT
public:
    ModemDialer(TVgNetCommunication& link, TIniFile& settings);

    // Who dials: the modem connection dialog (1000 ms steps, saves the link's
    // work type, remembers port and number) or the remote-network scan (1 ms
    // steps; it has set the work type and its hooks itself).
    enum class Caller { ModemDialog, RemoteScan };

    // The link's modem events go here (at every showing of the main window).
    void AttachEvents();
    // Step 1 to 3 of the dial sequence; the timer does the rest. An empty
    // text when dialling started, otherwise why it did not.
    QString Dial(const QString& port, const QString& number, bool save, Caller caller);
    // Drops RTS and DTR when the link is open.
    void HangUp();
    // The dialog's "Отменить ": not connected any more, hung up.
    void Cancel();

    // Connected on this port to the number last dialled from the modem dialog.
    bool Ready(const QString& number, const QString& port) const;
    // A closed port has hung the modem up (it drops DTR), though no NO CARRIER
    // could arrive.
    bool Connected() const { return m_connected && m_link.GetOpened(); }
    bool Dialling() const { return Timer1.isActive(); }
    const QString& LastNumber() const { return m_lastNumber; }

    void RemoveHooks();
    std::function<void()> OnConnectHook;
    std::function<void()> OnDisconnectHook;
    std::function<void(const QString&)> OnCommandHook;

    QString ModemString = QStringLiteral("ATD");  // the dial prefix
    QTimer Timer1;

    void OnExternalModemConnect(QObject* sender);
    void OnExternalModemDisconnect(QObject* sender);
    void OnExternalModemCommand(const char* buf, int size);

signals:
    // A text for the modem dialog's status and the main window's LStatusModem.
    void ModemText(const QString& text);
    void ConnectedChanged(bool connected);
    // The number and port boxes of the modem dialog are disabled while dialling.
    void BoxesDisabled();

private:
    void Timer1Timer();
    void Connect();
    void Disconnect();
    void Command(const QString& text);
    void Send(const QByteArray& text);

    TVgNetCommunication& m_link;
    TIniFile& m_settings;
    Caller m_caller = Caller::ModemDialog;
    TypeConnect m_savedWorkType = tcK57;
    bool m_dtr = false;
    bool m_rts = false;
    bool m_connected = false;
    QString m_number;
    QString m_lastNumber;
    QString m_connectionPort;
    std::optional<LinkLease> m_lease;  // the modem events, from AttachEvents on
};
