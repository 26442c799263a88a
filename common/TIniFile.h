// Profile (INI) files with the semantics the settings, register and per-meter
// files were written with, shared with Windows programs: Windows-1251 text, CRLF
// line ends, sections and keys matched without regard to case, the first of
// duplicate sections and keys wins, keys kept in file order, a missing file
// reads as empty. A write changes only its own line, under a lock every writer
// of the file takes, and reaches the disk at once (temporary file + rename) or
// throws and leaves the file as it was.
// Every call sees the file as it is on disk now (another program's edit counts),
// unless the file is read once.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

class ProfileText;

class TIniError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TIniFile {
public:
    // Once: the file is read at the first call and that text answers every later
    // read (writes still go to the file as it is): for a reader that takes many
    // values of one moment, such as a status report, and lives no longer than that.
    enum class Reading { Live, Once };
    explicit TIniFile(const QString& fileName, Reading reading = Reading::Live);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const QString& FileName() const { return m_fileName; }

    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    // Decimal or 0x-hexadecimal text; the default for anything else.
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    // A non-zero integer is true.
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    // Either '.' or ',' as the decimal separator.
    double ReadFloat(const QString& section, const QString& ident, double def) const;

    // Writes throw TIniError naming the file when it cannot be written.
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteBool(const QString& section, const QString& ident, bool value);
    void WriteFloat(const QString& section, const QString& ident, double value);

    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;  // key names, file order
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& ident);

    // Parsing helpers shared with other readers of settings text.
    static bool ParseInteger(const QString& text, int* value);
    static bool ParseFloat(const QString& text, double* value);
    static QString FloatText(double value);

private:
    class Store;
    Store& Load() const;
    void Change(const std::function<bool(ProfileText&)>& edit);

    QString m_fileName;
    Reading m_reading;
    std::unique_ptr<Store> m_store;
};
