#include "FixedDialog.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

// The host's window: the top of the active window's chain, else the first
// visible main window of the application.
QWidget* HostWindow(const QDialog* dialog)
{
    QWidget* host = QApplication::activeWindow();
    while (host && host->parentWidget())
        host = host->parentWidget()->window();
    if (host && host != dialog)
        return host;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != dialog && w->isVisible() && !w->parentWidget() && w->windowType() == Qt::Window)
            return w;
    return nullptr;
}

// Raises and activates a dialog once it is on the screen.
class RaiseWhenShown : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            QPointer<QWidget> dialog = static_cast<QWidget*>(watched);
            QTimer::singleShot(0, dialog, [dialog] {
                dialog->raise();
                dialog->activateWindow();
            });
        }
        return false;
    }
};

}  // namespace

void MakeFixedCentredDialog(QDialog* dialog)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                           | Qt::WindowCloseButtonHint);
    dialog->layout()->setSizeConstraint(QLayout::SetFixedSize);
    dialog->adjustSize();
    if (const QScreen* screen = dialog->screen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
}

void ShowAboveHost(QDialog* dialog)
{
    if (!dialog->property("vgRaiseWhenShown").toBool()) {
        dialog->installEventFilter(new RaiseWhenShown(dialog));
        dialog->setProperty("vgRaiseWhenShown", true);
    }
    QWidget* host = HostWindow(dialog);
    if (!host)
        return;
    const bool onTop = host->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop)
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);  // before the native window is made
    dialog->winId();
    host->winId();
    dialog->windowHandle()->setTransientParent(host->windowHandle());
}
