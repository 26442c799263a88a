// The help window: the page at the asked section, over the window asked from,
// also over a modal dialog; F1 takes the context of the focused control.
#include "HelpBrowser.h"

#include "WaitUntil.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A page long enough that a section far down needs scrolling to.
QString WritePage(const QTemporaryDir& dir)
{
    // The first section is at the top, and 200 paragraphs push the second one out of the first
    // screenful.
    QString html = QStringLiteral("<html><head><title>Страница</title></head><body><h2 id=\"context-1\">Первый</h2>");
    for (int i = 0; i < 200; ++i)
        html += QStringLiteral("<p>строка %1</p>").arg(i);
    html += QStringLiteral("<h2 id=\"context-2\">Второй</h2><p>конец</p></body></html>");
    const QString path = dir.filePath(QStringLiteral("page.html"));
    QFile file(path);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
    // void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(html.toUtf8());
    return path;
}

// The fragment "context-N" matches the heading ids written by WritePage.
QUrl At(const QString& path, int context)
{
    QUrl url = QUrl::fromLocalFile(path);
    url.setFragment(QStringLiteral("context-%1").arg(context));
    return url;
}

}  // namespace

TEST(HelpBrowser, ShowsTheSectionOverTheWindowAskedFrom)
{
    QTemporaryDir dir;
    const QString page = WritePage(dir);
    QMainWindow main;
    // Keeping the main window on top lets the test check that the help window takes over the hint.
    main.setWindowFlag(Qt::WindowStaysOnTopHint);
    main.show();
    // The active window is the one the help is expected to open over.
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(ShowHelp(At(page, 2)));
    QTextBrowser* help = HelpWindow();
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->isWindow());
    EXPECT_EQ(help->parentWidget(), &main) << "a child window is kept above its parent";
    EXPECT_TRUE(help->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "over a window kept on top";
    EXPECT_EQ(help->source().fragment(), QStringLiteral("context-2"));
    // Keeps the scroll position of the second section, to compare with the first section later.
    const int second = help->verticalScrollBar()->value();
    EXPECT_GT(second, 0) << "scrolled to the section";
    // The title joins a fixed prefix with the page's own title.
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Справка — Страница"));

    // A modal dialog: the help is its child, so it takes input while the dialog is up.
    QDialog dialog(&main);
    dialog.setModal(true);
    auto* edit = new QLineEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(edit);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    edit->setFocus();
    // Focus arrives asynchronously, so the test waits up to 2000 ms for it.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == edit; }, 2000));
    ASSERT_TRUE(ShowHelp(At(page, 1)));
    EXPECT_EQ(HelpWindow()->parentWidget(), &dialog);
    EXPECT_TRUE(HelpWindow()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        << "the dialog of a window kept on top is on top with it, and so must its help be";
    EXPECT_EQ(HelpWindow()->source().fragment(), QStringLiteral("context-1"));
    // A value below the one stored for the second section shows the view scrolled back up.
    EXPECT_LT(HelpWindow()->verticalScrollBar()->value(), second) << "back up at the first section";

    // A page that does not exist makes ShowHelp return false.
    EXPECT_FALSE(ShowHelp(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.html"))))) << "no page, no window";
    HelpWindow()->close();
}

TEST(HelpBrowser, ContextOfAControlIsItsOwnOrItsNearestParents)
{
    QWidget window;
    auto* inner = new QWidget(&window);
    auto* control = new QLineEdit(inner);
    // When no widget in the parent chain has a context, the result is 0.
    EXPECT_EQ(HelpContextOf(control), 0);
    SetHelpContext(&window, 2);
    // The window's context is found through the intermediate widget.
    EXPECT_EQ(HelpContextOf(control), 2);
    SetHelpContext(inner, 9);
    // The nearest parent wins: inner's 9 replaces window's 2.
    EXPECT_EQ(HelpContextOf(control), 9);
    EXPECT_EQ(HelpUrl(QStringLiteral("Vgnet.html"), 9).fragment(), QStringLiteral("context-9"));
    // Context 0 produces a URL without a fragment.
    EXPECT_FALSE(HelpUrl(QStringLiteral("Vgnet.html"), 0).hasFragment());
}
