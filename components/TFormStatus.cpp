#include "TFormStatus.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>
#include <QSpinBox>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>

#include "TEditDigital.h"

namespace {

const char kNull[] = "NULL";
const char kSecret[] = "vgNeverSave";

bool Secret(const QWidget* w) { return w->property(kSecret).toBool(); }

// The controls a window owns, in creation order: a control of a dialog the
// window created belongs to that dialog's section. The class test is exact: a
// subclass of a remembered kind is not remembered.
template <class T>
QList<T*> OwnedExactly(QWidget* window, const char* className)
{
    QList<T*> found;
    for (T* w : window->findChildren<T*>()) {
        if (!w->objectName().isEmpty() && w->window() == window && qstrcmp(w->metaObject()->className(), className) == 0)
            found.append(w);
    }
    return found;
}

// A saved place whose title bar is on no screen now (a monitor removed, a
// smaller desktop) is moved onto the nearest screen, wholly where it fits.
QRect OnScreen(const QRect& frame)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return frame;
    const QRect title(frame.left(), frame.top(), frame.width(), 24);
    const int enough = std::min(frame.width(), 100);
    for (const QScreen* screen : screens) {
        const QRect hit = screen->availableGeometry().intersected(title);
        if (hit.width() >= enough && hit.top() == frame.top())
            return frame;
    }
    const QScreen* nearest = screens.first();
    qint64 best = std::numeric_limits<qint64>::max();
    for (const QScreen* screen : screens) {
        const QPoint d = screen->availableGeometry().center() - frame.center();
        const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (distance < best) {
            best = distance;
            nearest = screen;
        }
    }
    const QRect area = nearest->availableGeometry();
    QRect placed = frame;
    placed.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    placed.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    return placed;
}

// Where the window's frame is now. A widget's own frame geometry is a copy
// taken at its last move or resize: one taken before the window manager framed
// the window stays frameless until the window moves again, so the native
// window, which asks the platform, is asked instead once there is one.
QPoint FramePosition(const QWidget* window)
{
    const QWindow* native = window->windowHandle();
    if (window->testAttribute(Qt::WA_WState_Created) && native)
        return native->framePosition();
    return window->pos();
}

// A window made but not yet on the screen (the first resize comes then) is
// placed by its client area, its frame a title bar higher than saved, at every
// start: once the window is exposed and its frame known, the frame is moved
// where it was saved.
class FrameCorrection : public QObject {
public:
    FrameCorrection(QWidget* window, QPoint framePos) : QObject(window), m_window(window), m_framePos(framePos)
    {
        window->windowHandle()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && m_window->windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            // Moved by the difference: move() adds the frame the widget
            // believes it has to both places alike, and renews that belief.
            const QPoint off = m_framePos - FramePosition(m_window);
            if (!off.isNull())
                m_window->move(m_window->pos() + off);
            deleteLater();
        }
        return false;
    }

private:
    QWidget* m_window;
    QPoint m_framePos;
};

// Puts the window's frame at `framePos`: move() of a window is its frame's place.
void Place(QWidget* window, const QPoint& framePos, const QSize& size)
{
    if (size != window->size())
        window->resize(size);
    if (framePos != window->pos())
        window->move(framePos);
    const QWindow* native = window->windowHandle();
    if (window->testAttribute(Qt::WA_WState_Created) && native && !native->isExposed())
        new FrameCorrection(window, framePos);
}

}  // namespace

QString TFormStatus::PlacementFile(const QString& programFolder, const QString& programFile)
{
    QString name = QFileInfo(programFile).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return QDir(programFolder).filePath(name + QStringLiteral("_SP.ini"));
}

TFormStatus::TFormStatus(const QString& placementFile) : m_ini(placementFile) {}

void TFormStatus::SetAll(bool on)
{
    SP_Left = SP_Top = SP_Width = SP_Height = on;
    Value_CSpinEdit = Text_EditDigital = Text_ComboBox = on;
}

void TFormStatus::SetWindows(const QList<QWidget*>& windows)
{
    m_windows.clear();
    for (QWidget* w : windows)
        m_windows.append(w);
    m_listed = true;
}

void TFormStatus::NeverSave(QWidget* field) { field->setProperty(kSecret, true); }

QList<QWidget*> TFormStatus::Windows() const
{
    QList<QWidget*> windows;
    if (m_listed) {
        for (const QPointer<QWidget>& w : m_windows)
            if (w && !w->objectName().isEmpty())
                windows.append(w);
        return windows;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Menus and other popups are no windows a user places.
        if (!w->objectName().isEmpty() && w->windowType() != Qt::Popup && !qobject_cast<QMenu*>(w))
            windows.append(w);
    }
    return windows;
}

void TFormStatus::SetSizePosition()
{
    for (QWidget* window : Windows())
        Restore(window);
}

void TFormStatus::SaveSizePosition()
{
    for (QWidget* window : Windows())
        Save(window);
}

void TFormStatus::Restore(QWidget* window)
{
    const QString section = window->objectName();
    // Only a positive value is applied: a window saved at 0 or off the left or
    // top edge keeps its designed place.
    const auto positive = [&](bool on, const char* key, int current) {
        if (!on)
            return current;
        const int v = m_ini.ReadInteger(section, QString::fromLatin1(key), 0);
        return v > 0 ? v : current;
    };
    const QRect frame = window->frameGeometry();
    const QPoint pos(positive(SP_Left, "Left", frame.x()), positive(SP_Top, "Top", frame.y()));
    const QSize size(positive(SP_Width, "Width", window->width()),
                     positive(SP_Height, "Height", window->height()));
    const QRect saved(pos, size);
    if (saved != QRect(frame.topLeft(), window->size()))
        Place(window, OnScreen(saved).topLeft(), size);

    if (Value_CSpinEdit) {
        for (QSpinBox* spin : OwnedExactly<QSpinBox>(window, "QSpinBox")) {
            const QString text = m_ini.ReadString(section, spin->objectName(), kNull);
            if (text == kNull)
                continue;
            int value = 0;
            if (!TIniFile::ParseInteger(text, &value))
                throw TFormStatusError(QStringLiteral("%1: [%2] %3=%4 is not an integer")
                                           .arg(m_ini.FileName(), section, spin->objectName(), text)
                                           .toStdString());
            spin->setValue(value);
        }
    }
    if (Text_EditDigital) {
        for (TEditDigital* edit : OwnedExactly<TEditDigital>(window, "TEditDigital")) {
            if (Secret(edit))
                continue;
            const QString text = m_ini.ReadString(section, edit->objectName(), kNull);
            if (text != kNull)
                edit->setText(text);  // no range check: the user left it so
        }
    }
    if (Text_ComboBox) {
        for (QComboBox* combo : OwnedExactly<QComboBox>(window, "QComboBox")) {
            if (Secret(combo))
                continue;
            const QString text = m_ini.ReadString(section, combo->objectName(), kNull);
            if (text == kNull)
                continue;
            const int index = combo->findText(text);
            if (index >= 0)
                combo->setCurrentIndex(index);
            else if (combo->isEditable())
                combo->setEditText(text);
            else {
                // A text that is not one of the items is still shown.
                combo->addItem(text);
                combo->setCurrentIndex(combo->count() - 1);
            }
        }
    }
}

void TFormStatus::Save(QWidget* window)
{
    const QString section = window->objectName();
    const QPoint frame = FramePosition(window);
    if (SP_Left)
        m_ini.WriteInteger(section, QStringLiteral("Left"), frame.x());
    if (SP_Top)
        m_ini.WriteInteger(section, QStringLiteral("Top"), frame.y());
    if (SP_Width)
        m_ini.WriteInteger(section, QStringLiteral("Width"), window->width());
    if (SP_Height)
        m_ini.WriteInteger(section, QStringLiteral("Height"), window->height());
    if (Value_CSpinEdit) {
        for (QSpinBox* spin : OwnedExactly<QSpinBox>(window, "QSpinBox"))
            m_ini.WriteInteger(section, spin->objectName(), spin->value());
    }
    if (Text_EditDigital) {
        for (TEditDigital* edit : OwnedExactly<TEditDigital>(window, "TEditDigital")) {
            if (Secret(edit))
                m_ini.DeleteKey(section, edit->objectName());  // one an earlier version wrote
            else
                m_ini.WriteString(section, edit->objectName(), edit->text());
        }
    }
    if (Text_ComboBox) {
        for (QComboBox* combo : OwnedExactly<QComboBox>(window, "QComboBox")) {
            if (Secret(combo))
                m_ini.DeleteKey(section, combo->objectName());
            else
                m_ini.WriteString(section, combo->objectName(), combo->currentText());
        }
    }
}
