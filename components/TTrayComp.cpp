/*
 * Wraps a QSystemTrayIcon for one main window. The icon object exists only when the tray is
 * available, and every setter still stores its value without it. Activated turns desktop
 * activations into mouse notifications. MouseNotification matches them against RestoreOn and
 * PopupMenuOn and calls the assigned callbacks. Minimising, by Minimize or by the window manager
 * as seen in eventFilter, hides the window when HidesTaskBarButton holds, and Restore shows it
 * again. A timer steps through the icon list while animation is on.
 */
#include "TTrayComp.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace {

constexpr int kHintLimit = 64;  // a hint of 64 characters or more is ignored

// Gives the action value compared with RestoreOn and PopupMenuOn. arNone is reached only for a
// value outside the enum.
TTrayCompButtonClick ActionOf(TrayMouse mouse)
{
    switch (mouse) {
    case TrayMouse::LButtonDown: return arLeftClick;
    case TrayMouse::LButtonUp: return arLeftClickUp;
    case TrayMouse::LButtonDblClick: return arLeftDblClick;
    case TrayMouse::RButtonDown: return arRightClick;
    case TrayMouse::RButtonUp: return arRightClickUp;
    case TrayMouse::RButtonDblClick: return arRightDblClick;
    }
    return arNone;
}

}  // namespace

bool TTrayComp::TrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

TTrayComp::TTrayComp(QWidget* window, bool trayAvailable)
    : QObject(window), m_window(window), m_trayAvailable(trayAvailable)
{
    // Until icons are set, the tray shows the application's window icon.
    m_icon = QApplication::windowIcon();
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TTrayComp::AnimationTick);
    if (m_trayAvailable) {
        // m_tray stays null without a tray, and each use of it checks for that.
        m_tray = std::make_unique<QSystemTrayIcon>();
        connect(m_tray.get(), &QSystemTrayIcon::activated, this, &TTrayComp::Activated);
    }
    // Minimising the window goes through Minimize.
    m_window->installEventFilter(this);
    UpdateIcon();
}

TTrayComp::~TTrayComp() = default;  // the icon leaves the notification area with its object

// The desktop reports clicks, double clicks and the context click; a click
// stands for a press and a release.
void TTrayComp::Activated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        MouseNotification(TrayMouse::LButtonDown);
        MouseNotification(TrayMouse::LButtonUp);
        // When RestoreOn is a left click, the notifications above have already restored the
        // window. This check keeps a click from restoring it twice. With the default
        // arLeftDblClick, the click restores here.
        if (m_restoreOnActivation && m_restoreOn != arLeftClick && m_restoreOn != arLeftClickUp)
            Restore();
        break;
    case QSystemTrayIcon::DoubleClick: MouseNotification(TrayMouse::LButtonDblClick); break;
    case QSystemTrayIcon::Context:
        MouseNotification(TrayMouse::RButtonDown);
        MouseNotification(TrayMouse::RButtonUp);
        break;
    default: break;
    }
}

void TTrayComp::SetContextMenu(QMenu* menu)
{
    if (m_tray)
        m_tray->setContextMenu(menu);
}

// False whenever no tray icon was created.
bool TTrayComp::Shown() const { return m_tray && m_tray->isVisible(); }

void TTrayComp::SetVisible(bool visible)
{
    m_visible = visible;
    if (m_tray)
        m_tray->setVisible(visible);
    // Setting visibility also sets Hide to the same value.
    m_hide = visible;
}

void TTrayComp::SetHint(const QString& hint)
{
    // An unchanged hint is ignored. So is a long one: 63 characters are taken, 64 are not.
    if (hint == m_hint || hint.size() >= kHintLimit)
        return;
    m_hint = hint;
    if (m_tray)
        m_tray->setToolTip(hint);
    UpdateIcon();
}

void TTrayComp::SetIcons(const QList<QIcon>* icons)
{
    m_icons = icons;
    // Without a list, or with an index outside it, the picture falls back to the window icon.
    if (m_icons && m_iconIndex >= 0 && m_iconIndex < m_icons->size())
        m_icon = m_icons->at(m_iconIndex);
    else
        m_icon = QApplication::windowIcon();
    UpdateIcon();
}

void TTrayComp::SetIconIndex(int index)
{
    m_iconIndex = index;
    // An out-of-range index is stored, but the current picture stays.
    if (m_icons && index >= 0 && index < m_icons->size())
        m_icon = m_icons->at(index);
    UpdateIcon();
}

void TTrayComp::SetAnimate(bool animate)
{
    // Turning animation on without a list leaves the timer as it was.
    if (animate && m_icons)
        m_timer.start();
    else if (!animate)
        m_timer.stop();
}

void TTrayComp::AnimationTick()
{
    if (!m_icons || m_icons->isEmpty())
        return;
    // Wraps around: with three icons, index 2 steps to 0.
    SetIconIndex(m_iconIndex + 1 < m_icons->size() ? m_iconIndex + 1 : 0);
}

void TTrayComp::SetDefaultIcon()
{
    m_icon = QApplication::windowIcon();
    UpdateIcon();
}

void TTrayComp::UpdateIcon()
{
    if (m_tray)
        m_tray->setIcon(m_icon);
}

// The window leaves the task bar only when Hide and Visible are on and the icon is actually shown.
bool TTrayComp::HidesTaskBarButton() const { return m_hide && m_visible && Shown(); }

void TTrayComp::Minimize()
{
    // The flag makes eventFilter ignore the state change that showMinimized causes, so OnMinimize
    // fires once.
    m_minimizing = true;
    m_window->showMinimized();
    if (HidesTaskBarButton())
        m_window->hide();
    m_minimizing = false;
    if (OnMinimize)
        OnMinimize(this);
}

void TTrayComp::Restore()
{
    // showNormal also brings back a window taken off the task bar.
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    if (OnRestore)
        OnRestore(this);
}

void TTrayComp::MouseNotification(TrayMouse mouse)
{
    const TTrayCompButtonClick action = ActionOf(mouse);
    // Restore and the popup can both be bound to the same action, and then both happen.
    if (m_restoreOn == action)
        Restore();
    if (m_popupMenuOn == action && m_popupMenu)
        m_popupMenu->popup(QCursor::pos());
    // The switch covers every enumerator, so event is set before it is dereferenced.
    const std::function<void(TTrayComp*)>* event = nullptr;
    switch (mouse) {
    case TrayMouse::LButtonDown: event = &OnLButtonDown; break;
    case TrayMouse::LButtonUp: event = &OnLButtonUp; break;
    case TrayMouse::LButtonDblClick: event = &OnLButtonDblClick; break;
    case TrayMouse::RButtonDown: event = &OnRButtonDown; break;
    case TrayMouse::RButtonUp: event = &OnRButtonUp; break;
    case TrayMouse::RButtonDblClick: event = &OnRButtonDblClick; break;
    }
    if (*event)
        (*event)(this);
}

bool TTrayComp::eventFilter(QObject* watched, QEvent* event)
{
    // The window manager minimised the window (its button, a shortcut): take
    // the same road as Minimize, once.
    if (watched == m_window && event->type() == QEvent::WindowStateChange && !m_minimizing &&
        m_window->isMinimized()) {
        m_minimizing = true;
        if (HidesTaskBarButton())
            QTimer::singleShot(0, m_window, &QWidget::hide);
        m_minimizing = false;
        if (OnMinimize)
            OnMinimize(this);
    }
    // The filter never consumes the event.
    return QObject::eventFilter(watched, event);
}
