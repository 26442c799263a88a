// The viewer's toolbar and navigator buttons, drawn at run time (the tree's
// images are the poller's, from components/TreeImages).
#pragma once

#include <QIcon>

namespace ToolIcons {

enum class Button { Current, Hourly, Daily, Events, Charts, Reports, Help, Print, First, Prior, Next, Last };
QIcon ButtonIcon(Button button);

}  // namespace ToolIcons
