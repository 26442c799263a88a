// The meter tree's images, drawn once for the poller and the viewer: 0
// network, 1 meter without its plug-in, 2/3 local/modem meter polled
// automatically, 4/5 the same not polled automatically (the viewer shows the
// first four); and the poller's icon for the notification area.
#pragma once

#include <QIcon>
#include <QList>

QList<QIcon> TreeImages();
QIcon ProgramIcon();
