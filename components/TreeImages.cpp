/*
 * Paints the tree images and the program icon at run time onto transparent 32-pixel pixmaps. A
 * shared meter drawing (a case, a white dial and a pointer) is tinted by Meter according to
 * polling mode, with a handset badge added for modem meters. MissingPlugin greys the same meter
 * and crosses it out in red. TreeImages returns the pictures in a fixed order that callers use as
 * indexes.
 */
#include "TreeImages.h"

#include <QPainter>
#include <QPixmap>

namespace {

// All coordinates below assume this 32×32 canvas.
constexpr int kSize = 32;  // drawn large, scaled down by the views

QPixmap Canvas()
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A meter: a case with a dial and a pointer.
void DrawMeter(QPainter& p, const QColor& body)
{
    p.setPen(QPen(body.darker(160), 2));
    p.setBrush(body);
    // The case spans (4,5) to (28,27), its border a darker shade of the body colour.
    p.drawRoundedRect(QRectF(4, 5, 24, 22), 4, 4);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(9, 9, 14, 14));
    p.setPen(QPen(Qt::black, 2));
    // The pointer runs from the dial's centre at (16,16) up and to the right.
    p.drawLine(QPointF(16, 16), QPointF(21, 11));
}

// A telephone handset in the corner: the meter is reached through a modem.
void DrawModemMark(QPainter& p)
{
    p.setPen(QPen(QColor(30, 30, 30), 1));
    p.setBrush(QColor(250, 200, 40));
    // The badge sits in the bottom-right corner, drawn over the meter.
    p.drawEllipse(QRectF(18, 18, 13, 13));
    p.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arc angles in sixteenths of a degree: the arc starts at 200° and spans 140°.
    p.drawArc(QRectF(21, 21, 7, 7), 200 * 16, 140 * 16);
}

QIcon Network()
{
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 60, 120), 2));
    p.drawLine(QPointF(16, 8), QPointF(7, 24));
    p.drawLine(QPointF(16, 8), QPointF(25, 24));
    p.drawLine(QPointF(7, 24), QPointF(25, 24));
    p.setBrush(QColor(70, 120, 220));
    // The nodes are drawn after the lines, so they cover the line ends.
    for (const QPointF c : {QPointF(16, 8), QPointF(7, 24), QPointF(25, 24)})
        p.drawEllipse(c, 5, 5);
    return QIcon(pixmap);
}

QIcon MissingPlugin()
{
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawMeter(p, QColor(200, 200, 200));
    p.setPen(QPen(QColor(210, 30, 30), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6, 6), QPointF(26, 26));
    p.drawLine(QPointF(26, 6), QPointF(6, 26));
    return QIcon(pixmap);
}

QIcon Meter(bool automatic, bool modem)
{
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawMeter(p, automatic ? QColor(60, 170, 80) : QColor(160, 160, 160));
    if (modem)
        DrawModemMark(p);
    return QIcon(pixmap);
}

}  // namespace

QList<QIcon> TreeImages()
{
    return {Network(), MissingPlugin(), Meter(true, false), Meter(true, true), Meter(false, false), Meter(false, true)};
}

QIcon ProgramIcon()
{
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The program icon is the bare meter in red, with no badge.
    DrawMeter(p, QColor(200, 60, 40));
    return QIcon(pixmap);
}
