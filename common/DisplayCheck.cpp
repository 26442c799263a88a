/*
 * True when any of QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY is set and non-empty.
 */
#include "DisplayCheck.h"

#include <QtGlobal>

bool HasDisplay()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
