/*
 * Binds the program folder's three profile files to TIniFile objects, and reads and writes the
 * settings file's folder keys and register list through them. Each path is joined to the folder
 * given, so it is absolute only if that folder is.
 */
#include "ProgramSettings.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Returned for any folder key the settings file lacks.
const QString kFolderDefault = QStringLiteral("C:");
const QString kPathLib = QStringLiteral("PathLib");
const QString kPathBaza = QStringLiteral("PathBaza");
const QString kPathHtml = QStringLiteral("PathHTML");

}  // namespace

// SettingsPath and Device1Path are static, so callers can name those files before any object
// exists.
ProgramSettings::ProgramSettings(const QString& programFolder)
    : m_programFolder(programFolder), m_settings(SettingsPath(programFolder)),
      m_register(QDir(programFolder).filePath(QStringLiteral("VgDevices.ini"))), m_device1(Device1Path(programFolder))
{
}

QString ProgramSettings::SettingsPath(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("VgNetk57.ini"));
}

QString ProgramSettings::Device1Path(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("Device_1.ini"));
}

// A folder of that name is no settings file either.
bool ProgramSettings::Exists() const
{
    return QFileInfo(m_settings.FileName()).isFile();
}

QString ProgramSettings::ArchiveFolder() const
{
    return m_settings.ReadString(MainSection(), kPathBaza, kFolderDefault);
}

QString ProgramSettings::LibraryFolder() const
{
    return m_settings.ReadString(MainSection(), kPathLib, kFolderDefault);
}

QString ProgramSettings::HtmlFolder() const
{
    return m_settings.ReadString(MainSection(), kPathHtml, kFolderDefault);
}

// Each WriteString is its own locked read and replace, so these lines may replace the file up to
// three times; a value already in the file causes no write.
void ProgramSettings::WriteFolders(const QString& library, const QString& archive, const QString& html)
{
    m_settings.WriteString(MainSection(), kPathLib, library);
    m_settings.WriteString(MainSection(), kPathBaza, archive);
    m_settings.WriteString(MainSection(), kPathHtml, html);
}

QStringList ProgramSettings::Devises() const
{
    // The key names, not their values; a name repeated in another letter case is listed once.
    return m_settings.ReadSection(DevisesSection());
}
