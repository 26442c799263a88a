/*
 * Holds the state both scans share, and leases the link's error event while the dialog shows,
 * dropping it when the dialog hides.
 */
#include "LineScan.h"

#include "TNetPoller.h"

LineScan::LineScan(TNetPoller& poller) : m_poller(poller) {}

void LineScan::FormActivate()
{
    TVgNetCommunication& link = m_poller.Link();
    m_lease.emplace(link).Set(link.OnError, {this, &LineScan::VgNetCommunicationError});
    emit StatusChanged(QStringLiteral("OK"));
}

void LineScan::FormDeactivate() { m_lease.reset(); }

void LineScan::SetScanning(bool scanning)
{
    m_scanning = scanning;
    emit ScanningChanged(scanning);
}
