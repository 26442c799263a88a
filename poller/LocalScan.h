// The local network scan of the dialog "Сканирование сети": every address of
// a range on one port is asked for its state; a meter that answers goes
// through the discovery chain of the main window. The dialog shows the
// status texts and the running state; the scan itself needs no window.
#pragma once

#include "MeterDiscovery.h"

#include <QObject>

#include <optional>

class PollerQuestions;
class TNetPoller;

class LocalScan : public QObject, public ScanContext {
    Q_OBJECT
public:
    LocalScan(TNetPoller& poller, PollerQuestions& questions);
    // The dialog shows: the scan takes the link's error event until the
    // dialog hides (FormDeactivate) or the scan ends.
    void FormActivate();
    void FormDeactivate();
    // BitBtn1Click with the dialog's port text and address range.
    void Start(const QString& portText, int first, int last);
    // BitBtn2Click while a scan runs: a later start begins at the first address again.
    void Stop();
    // FormClose.
    void Close();
    void ScanStep();
    void VgNetCommunicationError(int namber);

    bool Scanning() const override { return m_scanning; }
    FoundMeter Place() const override;
    void ContinueScan() override { ScanStep(); }
    void StopScan() override { Stop(); }

    const QString& Port() const { return m_port; }
    int Current() const { return m_current; }

signals:
    void StatusChanged(const QString& text);
    // BitBtn1 is disabled while the scan runs.
    void ScanningChanged(bool scanning);

private:
    void SetScanning(bool scanning);
    void Error();

    TNetPoller& m_poller;
    PollerQuestions& m_questions;
    QString m_port;  // empty before the first start
    uint8_t m_first = 0;
    uint8_t m_last = 0;
    uint8_t m_current = 0;
    bool m_scanning = false;
    std::optional<LinkLease> m_lease;
};
