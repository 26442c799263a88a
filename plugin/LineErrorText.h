// The status text of a run or a meter test that a line fault ended: the
// port or endpoint and the reason, as the link reported them.
#pragma once

#include "TVgNetCommunication.h"

#include <QString>

QString LineErrorText(const TVgNetCommunication& link);
