// The record unit shared by the plug-in, the viewer and the reports:
// archive time codec and event texts, pure functions without state.
#pragma once

#include "ArchiveTime.h"
#include "EventText.h"
