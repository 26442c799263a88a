// Programs started without a login session (systemd, cron, ssh without one)
// have no XDG_RUNTIME_DIR; Qt then falls back to a folder of its own and says
// so on standard error at every start. The headless programs set it first,
// to the folder Qt would take, made as Qt wants it (the user's own, mode 700).
#pragma once

// Sets XDG_RUNTIME_DIR when it is unset or empty; call before the application object.
void SetRuntimeFolder();
