#include "FixedDialog.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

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
    // A fixed-size dialog narrower than its title gets the title cut by the
    // window manager: a zero-height row as wide as the title and the title
    // bar's buttons keeps it whole.
    const int titleWidth = dialog->fontMetrics().horizontalAdvance(dialog->windowTitle()) * 6 / 5 + 110;
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0), grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    else if (auto* box = qobject_cast<QBoxLayout*>(dialog->layout()))
        box->addItem(new QSpacerItem(titleWidth, 0));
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
