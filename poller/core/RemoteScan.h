// The remote-network scan of the dialog "Удаленная сеть": dial the remote
// line through the modem, and once the modem reports CONNECT ask every
// address of the range for its state; meters that answer go through the
// discovery chain of the main window. NO CARRIER holds the scan until a new
// CONNECT. The dialog shows the texts; the scan itself needs no window.
#pragma once

#include "LineScan.h"

class ModemDialer;
class RemoteScan : public LineScan {
    Q_OBJECT
public:
    RemoteScan(TNetPoller& poller, ModemDialer& dialer);
    // BitBtn1Click with the dialog's values; false when dialling did not start.
    bool Start(const QString& port, const QString& number, bool save, int first, int last);
    // BitBtn2Click: hangs up; true when the dialog should close (no scan running).
    bool Cancel();
    void RemoteScanStep();

    FoundMeter Place() const override;
    void ContinueScan() override { RemoteScanStep(); }
    void StopScan() override;

private:
    void VgNetCommunicationError(int namber) override;
    void RemoteConnected();
    void RemoteDisconnected();
    void RemoteCommand(const QString& text);
    void Error();

    ModemDialer& m_dialer;
    QString m_port;
    QString m_number;
    bool m_save = true;
};
