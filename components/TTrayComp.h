// TTrayComp: the program's icon in the desktop's notification area. While
// the icon is shown and Hide is on, minimising the window takes it off the
// task bar; the chosen mouse action on the icon brings it back. It can also
// open a popup menu and cycle the icon through a list of pictures. Where the
// desktop has no notification area the window minimises normally: the
// program never ends for want of a tray.
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

enum TTrayCompButtonClick {
    arLeftClick,
    arLeftDblClick,
    arLeftClickUp,
    arRightClick,
    arRightDblClick,
    arRightClickUp,
    arNone
};

// The mouse notifications of the icon.
enum class TrayMouse { LButtonDown, LButtonUp, LButtonDblClick, RButtonDown, RButtonUp, RButtonDblClick };

class TTrayComp : public QObject {
    Q_OBJECT
public:
    // window: the main window that is minimised and restored. trayAvailable:
    // whether the desktop shows notification icons (tests pass their own).
    explicit TTrayComp(QWidget* window, bool trayAvailable = TrayAvailable());
    ~TTrayComp() override;

    static bool TrayAvailable();

    bool GetVisible() const { return m_visible; }
    void SetVisible(bool visible);
    const QString& GetHint() const { return m_hint; }
    void SetHint(const QString& hint);
    QMenu* GetPopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(QMenu* menu) { m_popupMenu = menu; }
    bool GetHide() const { return m_hide; }
    void SetHide(bool hide) { m_hide = hide; }
    TTrayCompButtonClick GetRestoreOn() const { return m_restoreOn; }
    void SetRestoreOn(TTrayCompButtonClick on) { m_restoreOn = on; }
    TTrayCompButtonClick GetPopupMenuOn() const { return m_popupMenuOn; }
    void SetPopupMenuOn(TTrayCompButtonClick on) { m_popupMenuOn = on; }
    const QList<QIcon>* GetIcons() const { return m_icons; }
    // The pictures; null for none. The list must outlive the component.
    void SetIcons(const QList<QIcon>* icons);
    int GetIconIndex() const { return m_iconIndex; }
    void SetIconIndex(int index);
    int GetInterval() const { return m_timer.interval(); }
    void SetInterval(int milliseconds) { m_timer.setInterval(milliseconds); }
    bool GetAnimate() const { return m_timer.isActive(); }
    void SetAnimate(bool animate);

    // The picture shown and whether the tooltip is on (what the shell is handed).
    QIcon CurrentIcon() const { return m_icon; }
    bool TipShown() const { return !m_hint.isEmpty(); }
    // The icon is in the notification area.
    bool Shown() const;

    void Minimize();
    void Restore();
    void SetDefaultIcon();
    // Desktops that speak the StatusNotifier protocol report a single
    // activation and never a double click: with this on, an activation (a
    // click) restores the window whatever RestoreOn says.
    bool GetRestoreOnActivation() const { return m_restoreOnActivation; }
    void SetRestoreOnActivation(bool on) { m_restoreOnActivation = on; }
    // The menu the desktop opens from the icon itself (its context click).
    void SetContextMenu(QMenu* menu);
    // What the desktop reports of the icon, as mouse notifications.
    void Activated(QSystemTrayIcon::ActivationReason reason);
    // One mouse notification of the icon.
    void MouseNotification(TrayMouse mouse);

    // Events, each with the component as sender; unassigned ones are skipped.
    std::function<void(TTrayComp*)> OnMinimize, OnRestore, OnLButtonDblClick, OnLButtonDown, OnLButtonUp,
        OnRButtonDblClick, OnRButtonDown, OnRButtonUp;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateIcon();
    void AnimationTick();
    bool HidesTaskBarButton() const;

    QWidget* m_window;
    const bool m_trayAvailable;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QTimer m_timer;
    QIcon m_icon;
    bool m_visible = false;
    QString m_hint;
    QMenu* m_popupMenu = nullptr;
    bool m_hide = true;
    TTrayCompButtonClick m_restoreOn = arLeftDblClick;
    TTrayCompButtonClick m_popupMenuOn = arNone;
    const QList<QIcon>* m_icons = nullptr;
    int m_iconIndex = 0;
    bool m_minimizing = false;
    bool m_restoreOnActivation = false;
};
