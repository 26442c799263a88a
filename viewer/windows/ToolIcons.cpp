/*
 * Draws every toolbar and navigator icon with QPainter onto transparent pixmaps at run time: 20
 * pixels for the toolbar and 16 for the navigator arrows. ButtonIcon maps each Button to one
 * helper. The four table buttons share Grid with a different heading colour; Reports and Print
 * share Page; the four navigator buttons share Arrow with two flags. No pixmap is cached, so each
 * call paints anew.
 */
#include "ToolIcons.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace ToolIcons {

namespace {

QPixmap Canvas(int size = 16)
{
    QPixmap p(size, size);
    // A QPixmap starts with undefined contents, so it is filled transparent and only the painted
    // shapes show.
    p.fill(Qt::transparent);
    return p;
}

// A grid of rows with a coloured heading, one colour per table.
QPixmap Grid(const QColor& heading)
{
    QPixmap p = Canvas(20);
    QPainter g(&p);
    g.setPen(Qt::black);
    g.setBrush(Qt::white);
    g.drawRect(1, 2, 17, 15);
    // The coloured heading band is four pixels tall at the top, inside the black frame.
    g.fillRect(2, 3, 16, 4, heading);
    // Row lines are drawn at y 10, 13 and 16, below the heading; the vertical line at x 8 splits
    // the rows into two columns.
    for (int y = 10; y < 17; y += 3)
        g.drawLine(2, y, 17, y);
    g.drawLine(8, 7, 8, 16);
    return p;
}

QPixmap Chart()
{
    QPixmap p = Canvas(20);
    QPainter g(&p);
    // Antialiasing smooths the diagonal series lines.
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::black);
    g.drawLine(2, 17, 18, 17);
    g.drawLine(2, 2, 2, 17);
    g.setPen(QPen(Qt::red, 1.5));
    // Pixmap y grows downward, so the red series, with its smaller y values, is drawn above the
    // blue one.
    g.drawPolyline(QPolygonF({QPointF(3, 12), QPointF(7, 6), QPointF(11, 9), QPointF(17, 3)}));
    g.setPen(QPen(Qt::blue, 1.5));
    g.drawPolyline(QPolygonF({QPointF(3, 15), QPointF(8, 12), QPointF(12, 14), QPointF(17, 10)}));
    return p;
}

QPixmap Page(bool printer)
{
    QPixmap p = Canvas(20);
    QPainter g(&p);
    g.setPen(Qt::black);
    // The printer is a grey body with a sheet sticking out above and below. The plain page instead
    // gets text lines at y 5, 8, 11 and 14.
    if (printer) {
        g.setBrush(QColor(160, 160, 160));
        g.drawRect(1, 8, 17, 7);
        g.setBrush(Qt::white);
        g.drawRect(5, 2, 9, 6);
        g.drawRect(5, 13, 9, 5);
    } else {
        g.setBrush(Qt::white);
        g.drawRect(4, 1, 12, 17);
        for (int y = 5; y < 16; y += 3)
            g.drawLine(6, y, 14, y);
    }
    return p;
}

QPixmap Help()
{
    QPixmap p = Canvas(20);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0, 96, 192));
    g.drawEllipse(1, 1, 18, 18);
    g.setPen(Qt::white);
    QFont font = g.font();
    font.setBold(true);
    font.setPixelSize(14);
    g.setFont(font);
    g.drawText(QRect(1, 1, 18, 18), Qt::AlignCenter, QStringLiteral("?"));
    return p;
}

// Navigator arrows: a bar at the far end for first and last.
QPixmap Arrow(bool left, bool bar)
{
    QPixmap p = Canvas(16);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(Qt::black);
    // Both triangles span x 5 to 11. The end bar sits just beyond the tip: at x 3 for a left arrow
    // and at x 11.5 for a right one.
    const QPolygonF right({QPointF(5, 3), QPointF(11, 8), QPointF(5, 13)});
    const QPolygonF leftward({QPointF(11, 3), QPointF(5, 8), QPointF(11, 13)});
    g.drawPolygon(left ? leftward : right);
    if (bar)
        g.drawRect(left ? QRectF(3, 3, 1.5, 10) : QRectF(11.5, 3, 1.5, 10));
    return p;
}

}  // namespace

QIcon ButtonIcon(Button button)
{
    switch (button) {
    case Button::Current:
        return QIcon(Grid(QColor(0, 160, 0)));
    case Button::Hourly:
        return QIcon(Grid(QColor(0, 96, 224)));
    case Button::Daily:
        return QIcon(Grid(QColor(128, 0, 160)));
    case Button::Events:
        return QIcon(Grid(QColor(224, 0, 0)));
    case Button::Charts:
        return QIcon(Chart());
    case Button::Reports:
        return QIcon(Page(false));
    case Button::Help:
        return QIcon(Help());
    case Button::Print:
        return QIcon(Page(true));
    case Button::First:
        return QIcon(Arrow(true, true));
    case Button::Prior:
        return QIcon(Arrow(true, false));
    case Button::Next:
        return QIcon(Arrow(false, false));
    case Button::Last:
        return QIcon(Arrow(false, true));
    }
    // This is reached only for a value outside the enum, which gets an empty icon.
    return {};
}

}  // namespace ToolIcons
