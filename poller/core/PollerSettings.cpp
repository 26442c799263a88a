#include "PollerSettings.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTime>

#include <algorithm>

namespace {

// A profile file holds text lines; a control byte (other than a tab or a line
// end) is data no editor or program wrote there. Lines that are not blank and
// not comments, none of them a section, are not a profile either.
QString ProfileDamage(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    int line = 1;
    bool section = false, content = false;
    for (const QByteArray& text : file.readAll().split('\n')) {
        for (const char c : text)
            if (uchar(c) < 0x20 && c != '\t' && c != '\r')
                return QStringLiteral("Файл %1 повреждён: в строке %2 двоичные данные, это не файл настроек.")
                    .arg(fileName, QString::number(line));
        const QByteArray t = text.trimmed();
        section |= t.startsWith('[');
        content |= !t.isEmpty() && !t.startsWith(';');
        ++line;
    }
    if (content && !section)
        return QStringLiteral("Файл %1 повреждён: в нём нет ни одного раздела [...], это не файл настроек.")
            .arg(fileName);
    return {};
}

const QString kMain = QStringLiteral("Adjustments Main");
const QString kRemoved = QStringLiteral("Adjustments RemovedConnection");
const QString kFolderDefault = QStringLiteral("C:");

}  // namespace

PollerSettings::PollerSettings(const QString& programFolder)
    : m_programFolder(programFolder),
      m_settings(programFolder + QStringLiteral("/VgNetk57.ini")),
      m_register(programFolder + QStringLiteral("/VgDevices.ini")),
      m_device1(programFolder + QStringLiteral("/Device_1.ini"))
{
}

bool PollerSettings::Open()
{
    if (QFileInfo::exists(m_settings.FileName())) {
        PathBaza = m_settings.ReadString(kMain, QStringLiteral("PathBaza"), kFolderDefault);
        PathLib = m_settings.ReadString(kMain, QStringLiteral("PathLib"), kFolderDefault);
        PathHTML = m_settings.ReadString(kMain, QStringLiteral("PathHTML"), kFolderDefault);
        return false;
    }
    PathHTML = m_programFolder + QStringLiteral("/Html");
    PathBaza = m_programFolder + QStringLiteral("/Baza");
    PathLib = m_programFolder + QStringLiteral("/Lib");
    const QLocale locale = QLocale::system();
    const QString created = QStringLiteral("Date of creation");
    m_settings.WriteString(created, QStringLiteral("Date"), locale.toString(QDate::currentDate(), QLocale::ShortFormat));
    m_settings.WriteString(created, QStringLiteral("Time"), locale.toString(QTime::currentTime(), QLocale::LongFormat));
    m_settings.WriteString(kMain, QStringLiteral("PathLib"), PathLib);
    m_settings.WriteString(kMain, QStringLiteral("PathBaza"), PathBaza);
    m_settings.WriteString(kMain, QStringLiteral("PathHTML"), PathHTML);
    m_settings.WriteString(kMain, QStringLiteral("NetMasterAddress"), QStringLiteral("240"));
    m_settings.WriteString(kRemoved, QStringLiteral("ModemString"), QStringLiteral("ATD"));
    return true;
}

void PollerSettings::WriteBack(int netMasterAddress)
{
    m_settings.WriteString(kMain, QStringLiteral("PathLib"), PathLib);
    m_settings.WriteString(kMain, QStringLiteral("PathBaza"), PathBaza);
    m_settings.WriteString(kMain, QStringLiteral("PathHTML"), PathHTML);
    m_settings.WriteInteger(kMain, QStringLiteral("NetMasterAddress"), netMasterAddress);
}

int PollerSettings::NetMasterAddress() const
{
    return m_settings.ReadInteger(kMain, QStringLiteral("NetMasterAddress"), 240);
}

QString PollerSettings::ModemString() const
{
    return m_settings.ReadString(kRemoved, QStringLiteral("ModemString"), QStringLiteral("ATD"));
}

QStringList PollerSettings::TelephoneNumbers() const
{
    return m_settings.ReadSection(QStringLiteral("Telephone numbers"));
}

QStringList PollerSettings::MappedPorts() const
{
    QStringList names = m_settings.ReadSection(QStringLiteral("Ports"));
    names.removeIf([](const QString& key) { return key.compare(QStringLiteral("ConnectTimeOut"), Qt::CaseInsensitive) == 0; });
    return names;
}

int PollerSettings::Delay() const
{
    const QString text = m_settings.ReadString(kRemoved, QStringLiteral("Delay"), QStringLiteral("150"));
    int delay = 0;
    if (!TIniFile::ParseInteger(text, &delay))
        throw PollerConfigError(QStringLiteral("%1: [%2] Delay=%3 не является числом")
                                    .arg(m_settings.FileName(), kRemoved, text)
                                    .toStdString());
    return delay;
}

int PollerSettings::NoReplyLimit() const
{
    return std::max(0, m_settings.ReadInteger(kMain, QStringLiteral("NoReplyLimit"), 10));
}

int PollerSettings::MaxLines() const
{
    return std::max(0, m_settings.ReadInteger(kMain, QStringLiteral("MaxLines"), 0));
}

QStringList PollerSettings::Devises() const
{
    return m_settings.ReadSection(QStringLiteral("Devises"));
}

QString PollerSettings::Damage() const
{
    for (const TIniFile* file : {&m_settings, &m_register})
        if (const QString damage = ProfileDamage(file->FileName()); !damage.isEmpty())
            return damage;
    return {};
}
