// The meter password that password fields offer and a headless meter test
// tries: setting "DefaultPassword" of section "Adjustments Main" in the
// settings file VgNetk57.ini of the program folder.
#pragma once

#include <QString>
#include <cstdint>

constexpr uint32_t kFactoryPassword = 40617395;  // used while the setting is missing

uint32_t DefaultPassword(const QString& programFolder);
