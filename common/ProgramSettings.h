// The files of a program folder as the poller, the viewer and the web view
// read them: the settings file VgNetk57.ini (folders in "Adjustments Main",
// the register list in "Devises"), the register file VgDevices.ini and the
// plug-in's per-meter settings Device_1.ini. Every read sees the files as
// they are on disk now; a missing file reads as empty.
#pragma once

#include "TIniFile.h"

#include <QString>
#include <QStringList>

class ProgramSettings {
public:
    explicit ProgramSettings(const QString& programFolder);

    static QString SettingsPath(const QString& programFolder);
    static QString Device1Path(const QString& programFolder);
    // Section names the poller writes as well.
    static QString MainSection() { return QStringLiteral("Adjustments Main"); }
    static QString DevisesSection() { return QStringLiteral("Devises"); }

    const QString& ProgramFolder() const { return m_programFolder; }
    // Whether the settings file is there: without it the viewer and the web
    // view refuse the folder and the poller starts for the first time.
    bool Exists() const;

    TIniFile& Settings() { return m_settings; }
    const TIniFile& Settings() const { return m_settings; }
    TIniFile& Register() { return m_register; }
    const TIniFile& Register() const { return m_register; }
    const TIniFile& Device1() const { return m_device1; }

    // The folders; a missing key gives "C:".
    QString ArchiveFolder() const;  // PathBaza
    QString LibraryFolder() const;  // PathLib
    QString HtmlFolder() const;     // PathHTML
    // Written in this order, as the poller's first start and close do.
    void WriteFolders(const QString& library, const QString& archive, const QString& html);

    // The register list: the keys of section "Devises", in file order.
    QStringList Devises() const;

private:
    QString m_programFolder;
    TIniFile m_settings;
    TIniFile m_register;
    TIniFile m_device1;
};
