// A meter node's TTreeInfo together with the strings it points to: the
// poller owns both for as long as the node lives, as the plug-in contract asks.
#pragma once

#include "VgDeviceApi.h"

#include <QByteArray>
#include <QString>

class MeterRecord {
public:
    struct Fields {
        uint8_t DeviceType = 0;
        uint8_t NetAddress = 0;
        QString Serial;
        QString PcPort;
        QString PathBaza;
        TOnTreeEnable OnTreeEnable{};
        int32_t ConnectType = 1;
        QString TelephoneNumber;
        QString WindowsClass;
        QString WindowsName;
        bool HourLog = false;
        QLabel* StatusLabel = nullptr;
    };

    explicit MeterRecord(const Fields& fields);
    MeterRecord(const MeterRecord&) = delete;
    MeterRecord& operator=(const MeterRecord&) = delete;

    const TTreeInfo& Info() const { return m_info; }
    TTreeInfo& Info() { return m_info; }
    QString Serial() const { return m_fields.Serial; }
    QString PcPort() const { return m_fields.PcPort; }
    QString TelephoneNumber() const { return m_fields.TelephoneNumber; }
    void SetHourLog(bool hourLog) { m_info.HourLog = hourLog ? 1 : 0; }

private:
    Fields m_fields;
    QByteArray m_serial, m_pcPort, m_pathBaza, m_telephone, m_windowsClass, m_windowsName;
    TTreeInfo m_info{};
};

// The record attached to a node, or null.
MeterRecord* RecordOf(const QTreeWidgetItem* node);
void AttachRecord(QTreeWidgetItem* node, MeterRecord* record);
