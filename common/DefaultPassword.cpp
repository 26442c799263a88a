#include "DefaultPassword.h"

#include "TIniFile.h"

uint32_t DefaultPassword(const QString& programFolder)
{
    const TIniFile settings(programFolder + QStringLiteral("/VgNetk57.ini"));
    return uint32_t(settings.ReadInteger(QStringLiteral("Adjustments Main"), QStringLiteral("DefaultPassword"),
                                         int(kFactoryPassword)));
}
