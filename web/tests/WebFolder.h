// A program folder for the web view's tests: meter 1049 with 300 hourly rows
// from 01.12.2010 00:00, 30 daily rows, three events and five current
// readings, written with the table engine; secrets in the settings files
// that no answer may show.
#pragma once

#include "ArchiveTime.h"
#include "TIniFile.h"
#include "ViewerHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>

inline const QString kSecretPassword = QStringLiteral("40617395");
inline const QString kBrokerPassword = QStringLiteral("broker-s3cret");

inline uint32_t Moment(int day, int month, int year, int hour)
{
    Oldk57::TK57DateTime m{};
    m.Year = uint16_t(year);
    m.Month = uint8_t(month);
    m.Day = uint8_t(day);
    m.Hour = uint8_t(hour);
    return *Oldk57::EncodeTime(m);
}

struct WebFolder {
    ViewerHome home;
    WebFolder()
    {
        home.AddMeter(QStringLiteral("1049"));
        home.SetRegister(QStringLiteral("1049"), QStringLiteral("PC Port"), QStringLiteral("COM1"));
        home.SetDevice1(QStringLiteral("1049"), QStringLiteral("Password"), kSecretPassword);
        home.SetDevice1(QStringLiteral("1049"), QStringLiteral("Version"), QStringLiteral("1.75"));
        TIniFile(home.File(QStringLiteral("VgNetk57.ini"))).WriteString(QStringLiteral("Publish"), QStringLiteral("MqttPassword"), kBrokerPassword);
        home.CreateTables(QStringLiteral("1049"));
        home.AppendSeries(QStringLiteral("1049"), "H.dbf", 300, Moment(1, 12, 2010, 0), 3600);
        home.AppendSeries(QStringLiteral("1049"), "D.dbf", 30, Moment(1, 11, 2010, 0), 86400);
        home.AppendEvents(QStringLiteral("1049"), {{Moment(1, 12, 2010, 5), 2, 0, 0, 0},
                                                   {Moment(2, 12, 2010, 6), 2, 0, 0, 0},
                                                   {Moment(3, 12, 2010, 7), 2, 0, 0, 0}});
        home.AppendCurrent(QStringLiteral("1049"), 5);
    }
    QString Path() const { return home.Path(); }

    // Every file with its size and change time: what a read-only program leaves as it was.
    QMap<QString, QString> Snapshot() const
    {
        QMap<QString, QString> files;
        QDirIterator it(home.Path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            files.insert(info.filePath(), QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch()));
        }
        return files;
    }
};
