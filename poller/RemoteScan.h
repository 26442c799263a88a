// The remote-network scan of the dialog "Удаленная сеть": dial the remote
// line through the modem, and once the modem reports CONNECT ask every
// address of the range for its state; meters that answer go through the
// discovery chain of the main window. NO CARRIER holds the scan until a new
// CONNECT. The dialog shows the texts; the scan itself needs no window.
#pragma once

#include "MeterDiscovery.h"

#include <QObject>

#include <optional>

class ModemDialer;
class TNetPoller;

class RemoteScan : public QObject, public ScanContext {
    Q_OBJECT
public:
    RemoteScan(TNetPoller& poller, ModemDialer& dialer);
    // The dialog shows: the scan takes the link's error event until the
    // dialog hides (FormDeactivate) or the scan ends.
    void FormActivate();
    void FormDeactivate();
    // BitBtn1Click with the dialog's values; false when dialling did not start.
    bool Start(const QString& port, const QString& number, bool save, int first, int last);
    // BitBtn2Click: hangs up; true when the dialog should close (no scan running).
    bool Cancel();
    void RemoteScanStep();
    void VgNetCommunicationError(int namber);

    bool Scanning() const override { return m_scanning; }
    FoundMeter Place() const override;
    void ContinueScan() override { RemoteScanStep(); }
    void StopScan() override;

    int Current() const { return m_current; }

signals:
    void StatusChanged(const QString& text);
    // BitBtn1 is disabled while the scan runs.
    void ScanningChanged(bool scanning);

private:
    void SetScanning(bool scanning);
    void RemoteConnected();
    void RemoteDisconnected();
    void RemoteCommand(const QString& text);
    void Error();

    TNetPoller& m_poller;
    ModemDialer& m_dialer;
    QString m_port;
    QString m_number;
    bool m_save = true;
    uint8_t m_first = 0;
    uint8_t m_last = 0;
    uint8_t m_current = 0;
    bool m_scanning = false;
    std::optional<LinkLease> m_lease;
};
