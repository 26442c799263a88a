// The poller's help contexts in help/Vgnet.html.
#pragma once

#include "HelpBrowser.h"

constexpr int kHelpMainWindow = 2;
constexpr int kHelpMainParts = 1;  // tree, toolbar, status area; the local scan dialog
constexpr int kHelpSchedule = 3;   // "Настройка": the schedule and the register keys
constexpr int kHelpRemoteNetwork = 9;
constexpr int kHelpModemConnection = 10;
