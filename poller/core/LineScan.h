// What the local and the remote scan share: the running state and status
// texts their dialog shows, the address range, and the link's error event,
// taken while the dialog shows.
#pragma once

#include "LinkLease.h"
#include "MeterDiscovery.h"

#include <QObject>

#include <cstdint>
#include <optional>

class TNetPoller;

class LineScan : public QObject, public ScanContext {
    Q_OBJECT
public:
    explicit LineScan(TNetPoller& poller);

    // The dialog shows: the scan takes the link's error event until the
    // dialog hides.
    void FormActivate();
    void FormDeactivate();

    bool Scanning() const override { return m_scanning; }
    int Current() const { return m_current; }

signals:
    void StatusChanged(const QString& text);
    // BitBtn1 is disabled while the scan runs.
    void ScanningChanged(bool scanning);

protected:
    void SetScanning(bool scanning);
    // A time-out or fault of the scan's request, raised from the link.
    virtual void VgNetCommunicationError(int namber) = 0;

    TNetPoller& m_poller;
    uint8_t m_first = 0;
    uint8_t m_last = 0;
    uint8_t m_current = 0;
    bool m_scanning = false;

private:
    std::optional<LinkLease> m_lease;
};
