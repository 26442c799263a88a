// Symbol export of libVgLink.so: the poller and the plug-in link against one
// implementation of the link, so only its public interface is exported.
#pragma once

#include <QtCore/qglobal.h>

#if defined(VGLINK_BUILDING)
#define VGLINK_EXPORT Q_DECL_EXPORT
#else
#define VGLINK_EXPORT Q_DECL_IMPORT
#endif
