#include "TIniFile.h"

#include "Cp1251.h"

#include <QSaveFile>
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION  // Debian ships the parser template bodies behind this switch
#include <SimpleIni.h>

#include <cmath>
#include <fstream>
#include <sys/stat.h>

// Section and key names compare like the Windows profile functions: case folded
// in the ANSI code page, so Cyrillic names match too.
struct Cp1251NoCase {  // outside the anonymous namespace: it instantiates the parser template
    bool operator()(const char* left, const char* right) const
    {
        const auto* a = reinterpret_cast<const unsigned char*>(left);
        const auto* b = reinterpret_cast<const unsigned char*>(right);
        for (;; ++a, ++b) {
            const unsigned char ca = Cp1251::ToLower(*a), cb = Cp1251::ToLower(*b);
            if (ca != cb)
                return ca < cb;
            if (ca == 0)
                return false;
        }
    }
};

using Ini = CSimpleIniTempl<char, Cp1251NoCase, SI_ConvertA<char>>;

namespace {

struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileStamp Stamp(const QByteArray& path)
{
    FileStamp s;
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        s.exists = true;
        s.device = st.st_dev;
        s.inode = st.st_ino;
        s.size = st.st_size;
        s.modified = st.st_mtim;
    }
    return s;
}

QByteArray Bytes(const QString& text) { return Cp1251::Encode(text); }

}  // namespace

class TIniFile::Store {
public:
    Ini ini{false, false, false};
    FileStamp stamp;
    bool loaded = false;
};

TIniFile::TIniFile(const QString& fileName) : m_fileName(fileName), m_store(std::make_unique<Store>()) {}

TIniFile::~TIniFile() = default;

TIniFile::Store& TIniFile::Load() const
{
    const QByteArray path = m_fileName.toLocal8Bit();
    const FileStamp now = Stamp(path);
    if (m_store->loaded && now == m_store->stamp)
        return *m_store;
    m_store->ini.Reset();
    if (now.exists) {
        std::ifstream in(path.constData(), std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        m_store->ini.LoadData(data);
    }
    m_store->stamp = now;
    m_store->loaded = true;
    return *m_store;
}

namespace {

void AppendLine(std::string& out, const char* text)
{
    out += text;
    out += "\r\n";
}

// Comment blocks keep their own lines; only the line ends become CRLF.
void AppendComment(std::string& out, const char* comment)
{
    if (!comment)
        return;
    for (const char* p = comment; *p; ++p) {
        if (*p == '\r')
            continue;
        if (*p == '\n')
            out += '\r';
        out += *p;
    }
    out += "\r\n";
}

// The layout the Windows profile functions write: "[Section]", "key=value",
// one blank line between sections, CRLF everywhere.
std::string Format(const Ini& ini)
{
    std::string out;
    Ini::TNamesDepend sections;
    ini.GetAllSections(sections);
    sections.sort(Ini::Entry::LoadOrder());
    bool first = true;
    for (const auto& section : sections) {
        if (!first)
            out += "\r\n";
        first = false;
        AppendComment(out, section.pComment);
        out += '[';
        out += section.pItem;
        AppendLine(out, "]");
        Ini::TNamesDepend keys;
        ini.GetAllKeys(section.pItem, keys);
        keys.sort(Ini::Entry::LoadOrder());
        for (const auto& key : keys) {
            AppendComment(out, key.pComment);
            out += key.pItem;
            out += '=';
            AppendLine(out, ini.GetValue(section.pItem, key.pItem, ""));
        }
    }
    return out;
}

}  // namespace

void TIniFile::Save()
{
    const std::string data = Format(m_store->ini);
    // The old file stays whole until the new one is complete on disk.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data.data(), qint64(data.size())) != qint64(data.size()) ||
        !file.commit())
        throw TIniError("cannot write profile file " + m_fileName.toStdString() + ": " +
                        file.errorString().toStdString());
    m_store->stamp = Stamp(m_fileName.toLocal8Bit());
}

QString TIniFile::ReadString(const QString& section, const QString& ident, const QString& def) const
{
    const char* value = Load().ini.GetValue(Bytes(section).constData(), Bytes(ident).constData(), nullptr);
    return value ? Cp1251::Decode(value, qsizetype(std::strlen(value))) : def;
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
    Load().ini.SetValue(Bytes(section).constData(), Bytes(ident).constData(), Bytes(value).constData());
    Save();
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

namespace {

QStringList NamesInFileOrder(Ini::TNamesDepend names)
{
    names.sort(Ini::Entry::LoadOrder());
    QStringList result;
    for (const auto& n : names)
        result << Cp1251::Decode(n.pItem, qsizetype(std::strlen(n.pItem)));
    return result;
}

}  // namespace

QStringList TIniFile::ReadSections() const
{
    Ini::TNamesDepend names;
    Load().ini.GetAllSections(names);
    return NamesInFileOrder(names);
}

QStringList TIniFile::ReadSection(const QString& section) const
{
    Ini::TNamesDepend names;
    Load().ini.GetAllKeys(Bytes(section).constData(), names);
    return NamesInFileOrder(names);
}

bool TIniFile::SectionExists(const QString& section) const
{
    return Load().ini.GetSection(Bytes(section).constData()) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& ident) const
{
    return Load().ini.GetValue(Bytes(section).constData(), Bytes(ident).constData(), nullptr) != nullptr;
}

void TIniFile::EraseSection(const QString& section)
{
    if (Load().ini.Delete(Bytes(section).constData(), nullptr))
        Save();
}

void TIniFile::DeleteKey(const QString& section, const QString& ident)
{
    if (Load().ini.Delete(Bytes(section).constData(), Bytes(ident).constData()))
        Save();
}
