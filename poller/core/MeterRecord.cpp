/*
 * Builds a meter node's TTreeInfo from UTF-8 copies of the record's strings and ties a record to a
 * tree node through two data roles. The info's char pointers point into the record's own byte
 * arrays, so they stay valid as long as the record does. AttachRecord stores the info's address
 * and the record's address on the node, and RecordOf reads the record back.
 */
#include "MeterRecord.h"

#include <QTreeWidgetItem>

namespace {

// An empty string is a null pointer in the record.
const char* Text(const QByteArray& bytes) { return bytes.isEmpty() ? nullptr : bytes.constData(); }

// The node's data holds the TTreeInfo (what the plug-in reads); this role holds its owner.
constexpr int kRecordRole = kTreeInfoRole + 2;

}  // namespace

MeterRecord::MeterRecord(const Fields& fields)
    : m_fields(fields),
      m_serial(fields.Serial.toUtf8()),
      m_pcPort(fields.PcPort.toUtf8()),
      m_pathBaza(fields.PathBaza.toUtf8()),
      m_telephone(fields.TelephoneNumber.toUtf8()),
      m_windowsClass(fields.WindowsClass.toUtf8()),
      m_windowsName(fields.WindowsName.toUtf8())
{
    m_info.DeviceType = fields.DeviceType;
    m_info.NetAddress = fields.NetAddress;
    // Points into the member byte arrays set in the initialiser list, so those must be built
    // first; an empty field becomes null rather than an empty string.
    m_info.Serial = Text(m_serial);
    m_info.PcPort = Text(m_pcPort);
    m_info.PathBaza = Text(m_pathBaza);
    m_info.OnTreeEnable = fields.OnTreeEnable;
    m_info.ConnectType = fields.ConnectType;
    m_info.TelephoneNumber = Text(m_telephone);
    m_info.WindowsClass = Text(m_windowsClass);
    m_info.WindowsName = Text(m_windowsName);
    m_info.HourLog = fields.HourLog ? 1 : 0;
    m_info.StatusLabel = fields.StatusLabel;
}

MeterRecord* RecordOf(const QTreeWidgetItem* node)
{
    // A null node gives null, and so does a node that never had a record attached, because an
    // unset role reads as 0.
    return node ? reinterpret_cast<MeterRecord*>(node->data(0, kRecordRole).value<quintptr>()) : nullptr;
}

void AttachRecord(QTreeWidgetItem* node, MeterRecord* record)
{
    node->setData(0, kTreeInfoRole, quintptr(&record->Info()));
    node->setData(0, kRecordRole, quintptr(record));
}
