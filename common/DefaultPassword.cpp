/*
 * Reads the integer setting DefaultPassword from the main section of the program settings, falling
 * back to kFactoryPassword, and returns it as unsigned.
 */
#include "DefaultPassword.h"

#include "ProgramSettings.h"
#include "TIniFile.h"

uint32_t DefaultPassword(const QString& programFolder)
{
    const TIniFile settings(ProgramSettings::SettingsPath(programFolder));
    return uint32_t(settings.ReadInteger(ProgramSettings::MainSection(), QStringLiteral("DefaultPassword"),
                                         int(kFactoryPassword)));
}
