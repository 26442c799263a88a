#include "MeterCatalog.h"

#include "MeterNode.h"
#include "SerialText.h"

#include <QDir>

namespace {

const QString kDevises = QStringLiteral("Devises");

// The serial rules of the archives, and no '[' either: a request's serial
// is never taken as anything but a plain name.
bool IsPlainSerial(const QString& serial)
{
    return IsSafeSerial(serial) && !serial.contains(QLatin1Char('['));
}

}  // namespace

MeterCatalog::MeterCatalog(const QString& programFolder)
    : m_folder(programFolder), m_settings(QDir(programFolder).filePath(QStringLiteral("VgNetk57.ini"))),
      m_registry(QDir(programFolder).filePath(QStringLiteral("VgDevices.ini"))),
      m_device1(QDir(programFolder).filePath(QStringLiteral("Device_1.ini")))
{
}

QString MeterCatalog::ArchiveFolder() const
{
    return m_settings.ReadString(QStringLiteral("Adjustments Main"), QStringLiteral("PathBaza"), QStringLiteral("C:"));
}

WebMeter MeterCatalog::Read(const QString& serial) const
{
    WebMeter m;
    m.serial = serial;
    int number = 0;
    m.name = TIniFile::ParseInteger(serial, &number) ? MeterNodeText(number, m_device1) : QStringLiteral("№") + serial;
    m.port = m_registry.ReadString(serial, QStringLiteral("PC Port"), QString());
    m.connectType = m_registry.ReadInteger(serial, QStringLiteral("ConnectType"), 1);
    m.settings.Load(m_device1, serial);
    m.settings.Password = 0;
    return m;
}

std::vector<WebMeter> MeterCatalog::Meters() const
{
    std::vector<WebMeter> meters;
    for (const QString& key : m_settings.ReadSection(kDevises))
        if (IsPlainSerial(key))
            meters.push_back(Read(key));
    return meters;
}

std::optional<WebMeter> MeterCatalog::Find(const QString& serial) const
{
    if (!IsPlainSerial(serial))
        return std::nullopt;
    for (const QString& key : m_settings.ReadSection(kDevises))
        if (key == serial)
            return Read(key);
    return std::nullopt;
}

QString MeterCatalog::TablePath(const QString& serial, ArchiveKind kind) const
{
    return ArchiveFiles::TablePath(ArchiveFolder(), serial, kind);
}
