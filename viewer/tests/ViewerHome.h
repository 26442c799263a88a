// A program folder for the viewer, written with our own files: the settings
// file with its folders, the register, Device_1.ini, plug-in library files
// (their presence is all the viewer looks at) and the meters' archive tables
// written through the table engine.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <vector>

class TIniFile;

struct ArchiveRow {
    int64_t time;
    double t1, t2, muv, ev;
    int64_t pflash = 0;
};

struct EventRow {
    int64_t time;
    int type, p1, p2, p3;
    int64_t pflash = 0;
};

class ViewerHome {
public:
    // A fresh temporary folder, or the given one.
    explicit ViewerHome(const QString& folder = {});

    QString Path() const { return m_path; }
    QString Baza() const;
    QString Lib() const;
    QString File(const QString& name) const;

    // A "Devises" key and its register section. An empty type text leaves
    // "DeviseTipe" out; the plug-in file of the type is created unless told not.
    void AddMeter(const QString& key, const QString& type = QStringLiteral("1"), int connectType = 1,
                  bool library = true);
    void SetRegister(const QString& section, const QString& key, const QString& value);
    void SetDevice1(const QString& serial, const QString& key, const QString& value);

    // The four empty tables and the memory image of a meter.
    void CreateTables(const QString& serial);
    QString Table(const QString& serial, const char* suffix) const;  // "H.dbf", ...
    void AppendArchive(const QString& serial, const char* suffix, const std::vector<ArchiveRow>& rows);
    // `count` hourly or daily rows from `first`, `step` seconds apart, in batches.
    void AppendSeries(const QString& serial, const char* suffix, int count, uint32_t first, uint32_t step);
    void AppendEvents(const QString& serial, const std::vector<EventRow>& rows);
    void AppendCurrent(const QString& serial, int count);

private:
    QTemporaryDir m_temp;
    QString m_path;
};
