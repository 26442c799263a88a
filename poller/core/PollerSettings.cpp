/*
 * Reads and writes the poller's settings through the ProgramSettings base. Open fills the three
 * folder fields, and writes the first-start keys when the file does not exist yet. WriteBack
 * stores the folders and the master address. The accessors each read one key with a default.
 * Damage scans the settings file and the register as raw bytes, so that a file that is no profile
 * text is named in a message.
 */
#include "PollerSettings.h"

#include <QDate>
#include <QFile>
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
    // A file that cannot be opened counts as undamaged, so a missing file reads as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    int line = 1;
    bool section = false, content = false;
    // Splitting on '\n' leaves a '\r' at the end of each Windows line, which is why the byte check
    // lets '\r' through. Lines are counted from 1.
    for (const QByteArray& text : file.readAll().split('\n')) {
        for (const char c : text)
            if (uchar(c) < 0x20 && c != '\t' && c != '\r')
                return QStringLiteral("Файл %1 повреждён: в строке %2 двоичные данные, это не файл настроек.")
                    .arg(fileName, QString::number(line));
        const QByteArray t = text.trimmed();
        // For example, a file holding only "; note" and "Key=1" sets content but never section, so
        // the second message is returned.
        section |= t.startsWith('[');
        content |= !t.isEmpty() && !t.startsWith(';');
        ++line;
    }
    if (content && !section)
        return QStringLiteral("Файл %1 повреждён: в нём нет ни одного раздела [...], это не файл настроек.")
            .arg(fileName);
    return {};
}

const QString kRemoved = QStringLiteral("Adjustments RemovedConnection");

}  // namespace

bool PollerSettings::Open()
{
    // For an existing file, the folder values come from it and nothing is written, so a user's
    // edits stay as they are.
    if (Exists()) {
        PathBaza = ArchiveFolder();
        PathLib = LibraryFolder();
        PathHTML = HtmlFolder();
        return false;
    }
    PathHTML = ProgramFolder() + QStringLiteral("/Html");
    PathBaza = ProgramFolder() + QStringLiteral("/Baza");
    PathLib = ProgramFolder() + QStringLiteral("/Lib");
    TIniFile& settings = Settings();
    const QLocale locale = QLocale::system();
    const QString created = QStringLiteral("Date of creation");
    // The date and time are formatted with the system locale's short and long formats, so the
    // stored text depends on the machine's language.
    settings.WriteString(created, QStringLiteral("Date"), locale.toString(QDate::currentDate(), QLocale::ShortFormat));
    settings.WriteString(created, QStringLiteral("Time"), locale.toString(QTime::currentTime(), QLocale::LongFormat));
    WriteFolders(PathLib, PathBaza, PathHTML);
    settings.WriteString(MainSection(), QStringLiteral("NetMasterAddress"), QStringLiteral("240"));
    settings.WriteString(kRemoved, QStringLiteral("ModemString"), QStringLiteral("ATD"));
    return true;
}

void PollerSettings::WriteBack(int netMasterAddress)
{
    WriteFolders(PathLib, PathBaza, PathHTML);
    Settings().WriteInteger(MainSection(), QStringLiteral("NetMasterAddress"), netMasterAddress);
}

int PollerSettings::NetMasterAddress() const
{
    return Settings().ReadInteger(MainSection(), QStringLiteral("NetMasterAddress"), 240);
}

QString PollerSettings::ModemString() const
{
    return Settings().ReadString(kRemoved, QStringLiteral("ModemString"), QStringLiteral("ATD"));
}

QStringList PollerSettings::TelephoneNumbers() const
{
    return Settings().ReadSection(QStringLiteral("Telephone numbers"));
}

QStringList PollerSettings::MappedPorts() const
{
    QStringList names = Settings().ReadSection(QStringLiteral("Ports"));
    // The comparison ignores case, so "connecttimeout" in any spelling is dropped and only port
    // names remain.
    names.removeIf([](const QString& key) { return key.compare(QStringLiteral("ConnectTimeOut"), Qt::CaseInsensitive) == 0; });
    return names;
}

int PollerSettings::Delay() const
{
    const QString text = Settings().ReadString(kRemoved, QStringLiteral("Delay"), QStringLiteral("150"));
    int delay = 0;
    // A missing key gives "150". A key that is present but not a number throws PollerConfigError
    // naming the file, the section and the text.
    if (!TIniFile::ParseInteger(text, &delay))
        throw PollerConfigError(QStringLiteral("%1: [%2] Delay=%3 не является числом")
                                    .arg(Settings().FileName(), kRemoved, text)
                                    .toStdString());
    return delay;
}

int PollerSettings::NoReplyLimit() const
{
    // Negative values are clamped to 0. For example, NoReplyLimit=-3 gives 0.
    return std::max(0, Settings().ReadInteger(MainSection(), QStringLiteral("NoReplyLimit"), 10));
}

int PollerSettings::MaxLines() const
{
    return std::max(0, Settings().ReadInteger(MainSection(), QStringLiteral("MaxLines"), 0));
}

QString PollerSettings::Damage() const
{
    // The settings file is checked before the register, and only the first damage found is
    // returned.
    for (const TIniFile* file : {&Settings(), &Register()})
        if (const QString damage = ProfileDamage(file->FileName()); !damage.isEmpty())
            return damage;
    return {};
}
