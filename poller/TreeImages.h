// The pictures of the poller: the six tree images (0 network, 1 meter without
// its plug-in, 2/3 local/modem meter polled automatically, 4/5 the same not
// polled automatically) and the program's icon for the notification area.
#pragma once

#include <QIcon>
#include <QList>

QList<QIcon> TreeImages();
QIcon ProgramIcon();
