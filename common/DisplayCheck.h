// Whether a window can be shown: a display server is named, or Qt is told
// which platform to use. Without one, creating the application object aborts.
#pragma once

bool HasDisplay();
