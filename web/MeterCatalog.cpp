/*
 * Lists and looks up meters from the program folder's files. Meters reads each listed device key
 * that passes the plain-serial check. Find returns the one key equal to the request, and refuses a
 * serial failing that check before any lookup. Both build each meter through Read, from the
 * register and the device settings.
 */
#include "MeterCatalog.h"

#include "MeterNode.h"
#include "SerialText.h"

namespace {

// The serial rules of the archives, and no '[' either: a request's serial
// is never taken as anything but a plain name.
bool IsPlainSerial(const QString& serial)
{
    return IsSafeSerial(serial) && !serial.contains(QLatin1Char('['));
}

}  // namespace

MeterCatalog::MeterCatalog(const QString& programFolder)
    : m_files(programFolder)
{
}

QString MeterCatalog::ArchiveFolder() const
{
    return m_files.ArchiveFolder();
}

WebMeter MeterCatalog::Read(const QString& serial) const
{
    WebMeter m;
    m.serial = serial;
    int number = 0;
    // A serial that parses as an integer is named from the device settings. Any other serial shows
    // as "№" followed by the serial.
    m.name = TIniFile::ParseInteger(serial, &number) ? MeterNodeText(number, m_files.Device1()) : QStringLiteral("№") + serial;
    m.port = m_files.Register().ReadString(serial, QStringLiteral("PC Port"), QString());
    // A meter without a ConnectType entry counts as type 1.
    m.connectType = m_files.Register().ReadInteger(serial, QStringLiteral("ConnectType"), 1);
    m.settings.Load(m_files.Device1(), serial);
    // The password is zeroed, so a meter handed out carries none.
    m.settings.Password = 0;
    return m;
}

std::vector<WebMeter> MeterCatalog::Meters() const
{
    std::vector<WebMeter> meters;
    for (const QString& key : m_files.Devises())
        if (IsPlainSerial(key))
            meters.push_back(Read(key));
    return meters;
}

std::optional<WebMeter> MeterCatalog::Find(const QString& serial) const
{
    if (!IsPlainSerial(serial))
        return std::nullopt;
    // Matching against the listed keys means only a serial in the device list is found, even when
    // it passes the plain check.
    for (const QString& key : m_files.Devises())
        if (key == serial)
            return Read(key);
    return std::nullopt;
}

QString MeterCatalog::TablePath(const QString& serial, ArchiveKind kind) const
{
    return ArchiveFiles::TablePath(ArchiveFolder(), serial, kind);
}
