#include "TIniFile.h"

#include "Cp1251.h"
#include "ProfileStorage.h"
#include "ProfileText.h"

#include <cmath>

class TIniFile::Store {
public:
    ProfileText text;
    ProfileStamp stamp;
    bool loaded = false;
};

namespace {

QByteArray Bytes(const QString& text) { return Cp1251::Encode(text); }

QString Text(const QByteArray& bytes) { return Cp1251::Decode(bytes); }

QStringList Texts(const QList<QByteArray>& names)
{
    QStringList result;
    for (const QByteArray& name : names)
        result << Text(name);
    return result;
}

// What one line of the file cannot hold without turning into other lines: a
// line break anywhere, or a key name that would read as a comment, a section
// header or a shorter key.
void CheckWritable(const QString& fileName, const QString& section, const QString& ident, const QString& value)
{
    const auto hasBreak = [](const QString& t) { return t.contains(u'\n') || t.contains(u'\r'); };
    const QString key = ident.trimmed();
    const char* fault = nullptr;
    if (hasBreak(section) || hasBreak(ident) || hasBreak(value))
        fault = "перевод строки";
    else if (key.isEmpty())
        fault = "пустое имя ключа";
    else if (key.contains(u'=') || key.startsWith(u';') || key.startsWith(u'['))
        fault = "имя ключа с '=' или начинающееся с ';' или '['";
    if (fault)
        throw TIniError(QStringLiteral("нельзя записать [%1] %2 в файл настроек %3: %4")
                            .arg(section, ident, fileName, QString::fromUtf8(fault))
                            .toStdString());
}

}  // namespace

TIniFile::TIniFile(const QString& fileName, Reading reading)
    : m_fileName(fileName), m_reading(reading), m_store(std::make_unique<Store>())
{
}

TIniFile::~TIniFile() = default;

// Reads see the file as it is now (or as it was at the first read, when read
// once); a file that cannot be read gives every default.
TIniFile::Store& TIniFile::Load() const
{
    Store& store = *m_store;
    if (store.loaded && (m_reading == Reading::Once || StatProfileFile(m_fileName) == store.stamp))
        return store;
    QByteArray bytes;
    try {
        store.stamp = ReadProfileFile(m_fileName, &bytes);
    } catch (const TIniError&) {
        store.stamp = ProfileStamp{};
        bytes.clear();
    }
    store.text = ProfileText(bytes);
    store.loaded = true;
    return store;
}

// Every change is made to the file as it is under the lock, so that keys other
// processes wrote a moment ago are kept; a file that exists but cannot be read
// is never replaced by a text that lacks its keys.
void TIniFile::Change(const std::function<bool(ProfileText&)>& edit)
{
    // A change the file already has (a value written again, a key already gone)
    // needs neither the lock nor a write: read-only folders stay usable for it.
    ProfileText probe = Load().text;
    if (!edit(probe))
        return;
    const ProfileLock lock(m_fileName);
    Store& store = *m_store;
    store.loaded = false;
    QByteArray bytes;
    const ProfileStamp read = ReadProfileFile(m_fileName, &bytes);
    ProfileText text(bytes);
    const bool changed = edit(text);
    store.stamp = changed ? ReplaceProfileFile(m_fileName, text.Bytes()) : read;
    store.text = std::move(text);
    store.loaded = true;
}

QString TIniFile::ReadString(const QString& section, const QString& ident, const QString& def) const
{
    const auto value = Load().text.Value(Bytes(section), Bytes(ident));
    return value ? Text(*value) : def;
}

bool TIniFile::ParseInteger(const QString& text, int* value)
{
    const QString t = text.trimmed();
    bool ok = false;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const uint hex = t.mid(2).toUInt(&ok, 16);
        if (ok)
            *value = int(hex);
        return ok;
    }
    const int dec = t.toInt(&ok, 10);
    if (ok)
        *value = dec;
    return ok;
}

bool TIniFile::ParseFloat(const QString& text, double* value)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

QString TIniFile::FloatText(double value) { return QString::number(value, 'g', 15); }

int TIniFile::ReadInteger(const QString& section, const QString& ident, int def) const
{
    int value = def;
    return ParseInteger(ReadString(section, ident, QString()), &value) ? value : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& ident, bool def) const
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString& section, const QString& ident, double def) const
{
    double value = def;
    return ParseFloat(ReadString(section, ident, QString()), &value) ? value : def;
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    CheckWritable(m_fileName, section, ident, value);
    Change([&](ProfileText& text) { return text.Set(Bytes(section), Bytes(ident), Bytes(value)); });
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::WriteFloat(const QString& section, const QString& ident, double value)
{
    WriteString(section, ident, FloatText(value));
}

QStringList TIniFile::ReadSections() const { return Texts(Load().text.Sections()); }

QStringList TIniFile::ReadSection(const QString& section) const { return Texts(Load().text.Keys(Bytes(section))); }

bool TIniFile::SectionExists(const QString& section) const { return Load().text.HasSection(Bytes(section)); }

bool TIniFile::ValueExists(const QString& section, const QString& ident) const
{
    return Load().text.Value(Bytes(section), Bytes(ident)).has_value();
}

void TIniFile::EraseSection(const QString& section)
{
    Change([&](ProfileText& text) { return text.EraseSection(Bytes(section)); });
}

void TIniFile::DeleteKey(const QString& section, const QString& ident)
{
    Change([&](ProfileText& text) { return text.DeleteKey(Bytes(section), Bytes(ident)); });
}
