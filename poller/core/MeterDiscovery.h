// The main window's discovery handlers, shared by the local and the remote
// scan: state, device type, password and serial number of the meter that
// answered, then the user's confirmation and the entry in the register. The
// link's events are handed on to the event loop before they are handled,
// because the handlers show dialogs, write files and start the next request.
#pragma once

#include "LinkLease.h"
#include "NetRegister.h"

#include <QObject>
#include <QString>

#include <optional>

class PollerQuestions;
class TNetPoller;

// The scan that runs: where an answering meter sits, and its next step.
class ScanContext {
public:
    virtual ~ScanContext() = default;
    virtual bool Scanning() const = 0;
    // Address that answered, port, connect type and number to register it with.
    virtual FoundMeter Place() const = 0;
    virtual void ContinueScan() = 0;
    // The user closed the password dialog: the scan ends here.
    virtual void StopScan() = 0;
};

class MeterDiscovery : public QObject {
    Q_OBJECT
public:
    MeterDiscovery(TNetPoller& poller, PollerQuestions& questions);
    // Attaches the four discovery handlers to the link for this scan and
    // detaches OnReceiver; they stay attached until the next Attach or until
    // this object ends.
    void Attach(ScanContext* scan);

    // Discovery state of the last meter.
    QString StateText;
    int TypeNumber = 0;
    QString DeviceName;
    QString SerialText;

    void OnCondition(const char* text);
    void OnDeviceType(char type);
    void OnSetPassword(bool accepted);
    void OnSerialNumber(const char* text);

private:
    void Condition(const QString& text);
    void DeviceType(char type);
    void SetPassword(bool accepted);
    void SerialNumber(const QString& text);
    bool Running() const;

    TNetPoller& m_poller;
    PollerQuestions& m_questions;
    ScanContext* m_scan = nullptr;
    std::optional<LinkLease> m_lease;
};
