// The viewer's help contexts in help/VgView.html: F1 in a window opens the
// section of its focused control.
#pragma once

#include "HelpBrowser.h"

inline const QString kViewerHelpFile = QStringLiteral("VgView.html");
constexpr int kHelpViewerWindow = 1;  // tree and toolbar
constexpr int kHelpViewerTables = 2;  // the grids: columns and their units
constexpr int kHelpViewerCharts = 3;
constexpr int kHelpViewerPeriod = 4;  // the period dialog and the preview
constexpr int kHelpViewerEvents = 5;  // the events dialog: record numbers
