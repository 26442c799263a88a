// The small pictures of the viewer, drawn at run time: the four tree images
// (network, meter without plug-in, meter on a local line, meter behind a
// modem) and the toolbar and navigator buttons.
#pragma once

#include <QIcon>

namespace ToolIcons {

QIcon TreeImage(int index);  // 0..3
enum class Button { Current, Hourly, Daily, Events, Charts, Reports, Help, Print, First, Prior, Next, Last };
QIcon ButtonIcon(Button button);

}  // namespace ToolIcons
