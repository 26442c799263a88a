#include "HelpBrowser.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QShortcut>
#include <QTextBrowser>
#include <QVariant>
#include <QWidget>

namespace {

const char kProperty[] = "helpContext";
QPointer<QTextBrowser> g_help;

}  // namespace

QUrl HelpUrl(const QString& helpFile, int context)
{
    QUrl url = QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/help/") + helpFile);
    if (context != 0)
        url.setFragment(QStringLiteral("context-%1").arg(context));
    return url;
}

int HelpContextOf(const QWidget* widget)
{
    for (; widget; widget = widget->parentWidget()) {
        const QVariant v = widget->property(kProperty);
        if (v.isValid())
            return v.toInt();
    }
    return 0;
}

void SetHelpContext(QWidget* widget, int context) { widget->setProperty(kProperty, context); }

void AddHelpKey(QWidget* window, const QString& helpFile)
{
    QObject::connect(new QShortcut(QKeySequence::HelpContents, window), &QShortcut::activated, window, [window, helpFile] {
        QWidget* focus = QApplication::focusWidget();
        ShowHelp(HelpUrl(helpFile, HelpContextOf(focus && window->isAncestorOf(focus) ? focus : window)), window);
    });
}

bool ShowHelp(const QUrl& page, QWidget* from)
{
    if (!QFileInfo(page.toLocalFile()).isFile())
        return false;
    // A child of the window asked from: a modal dialog lets its own windows
    // take input, and the window manager keeps a child above its parent.
    QWidget* over = from ? from->window() : QApplication::activeModalWidget();
    if (!over)
        over = QApplication::activeWindow();
    // A dialog of a window kept on top is on top with it: so is its help.
    Qt::WindowFlags flags = Qt::Window;
    for (const QWidget* w = over; w; w = w->parentWidget())
        if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            flags |= Qt::WindowStaysOnTopHint;
    // Made afresh for another window: the window manager learns whose child
    // it is when it is created, not when it is moved to another parent.
    QSize size(620, 560);
    const bool onTop = flags.testFlag(Qt::WindowStaysOnTopHint);
    if (g_help && (g_help->parentWidget() != over || g_help->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop)) {
        size = g_help->size();
        delete g_help;
    }
    if (!g_help) {
        g_help = new QTextBrowser(over);
        g_help->setWindowFlags(flags);
        g_help->setObjectName(QStringLiteral("HelpWindow"));
        g_help->setAttribute(Qt::WA_QuitOnClose, false);
        g_help->setOpenExternalLinks(true);
        g_help->resize(size);
    }
    g_help->setSource(page);
    g_help->setWindowTitle(QStringLiteral("Справка — ") + g_help->documentTitle());
    g_help->show();
    g_help->raise();
    g_help->activateWindow();
    return true;
}

QTextBrowser* HelpWindow() { return g_help; }
