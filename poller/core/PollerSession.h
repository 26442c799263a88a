// One poller as the window, the headless poll (--poll) and the daemon
// (--daemon) each run it: the settings and register of a program folder,
// the TNetPoller built from them, the modem dialer its link dials through,
// and the steps of its life (open, apply, reload, give up, stop). Without
// windows a modem meter is dialled in the automatic form; the window dials
// through its modem connection dialog.
#pragma once

#include "PollerSettings.h"
#include "TNetPoller.h"

#include <QObject>

#include <memory>

class AutoModemConnection;
class ModemConnection;
class ModemDialer;

class PollerSession : public QObject {
    Q_OBJECT
public:
    enum class Dialling { Automatic, Window };
    PollerSession(const QString& programFolder, PollerFrontEnd& frontEnd, PollerQuestions& questions,
                  Dialling dialling);
    ~PollerSession() override;

    PollerSettings& Settings() { return m_settings; }
    TNetPoller& Poller() { return m_poller; }
    // The window's modem connection and the dialer inside it.
    void UseModem(ModemConnection& modem, ModemDialer& dialer);

    // The start of the program: the settings file read (first-start keys),
    // the tree built from the register.
    bool Open();
    // The showing of the main window and every change of the register: the
    // settings the link and the dialer take, the tree built again. False
    // (reported) on a settings or register error.
    bool Apply();
    // Open, then Apply: the start without windows.
    bool Start();
    // Reads the settings and the register again once the line is free;
    // reloaded() tells whether the new tree stands.
    void Reload();
    // Gives up the poll in progress (the deadline of --poll).
    void GiveUp() { m_poller.GiveUp(); }
    // No poll starts any more; one in progress is given up between two
    // exchanges with the meter. stopped() comes when the line is free.
    void Stop();
    bool Stopping() const { return m_stopping; }
    // Waits up to limitMs, in the event loop, for the rows published at the
    // end of the last poll to leave the process (broker, store, command).
    void PublishBeforeExit(int limitMs);

signals:
    void reloaded(bool ok);
    void stopped();

private:
    void LineFreed();
    void FinishStop();

    PollerSettings m_settings;
    TNetPoller m_poller;
    std::unique_ptr<ModemDialer> m_ownDialer;
    std::unique_ptr<AutoModemConnection> m_autoModem;
    ModemDialer* m_dialer = nullptr;
    bool m_withoutWindows = false;
    bool m_reloadPending = false;
    bool m_stopping = false;
    bool m_stopped = false;
};
