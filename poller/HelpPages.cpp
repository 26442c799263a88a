/*
 * Builds help page URLs under help/ beside the executable, and keeps a help context on each widget
 * as a dynamic property that is looked up through the widget's parents.
 */
#include "HelpPages.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace {
const char kProperty[] = "helpContext";
}

QUrl HelpUrl(const QString& helpFile, int context)
{
    QUrl url = QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/help/") + helpFile);
    // Example: file "Vgnet.html" with context 2 gives .../help/Vgnet.html#context-2; context 0
    // adds no fragment.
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
