// Not a test: drives the poller's window through its dialogs and two polls
// and takes a picture of the whole screen at each step, for a person to look
// at: poller_screenshots HOME OUTDIR. Run it under a display with a window
// manager (scripts/with-window-manager.sh) on a program folder whose lines
// are k57sim's (scripts/run-poller.sh sets one up: 1049 direct on COM1, 2207
// behind the modem on COM2).
#include "DialogQuestions.h"
#include "HelpPages.h"
#include "QtRussian.h"
#include "TEditDigital.h"
#include "TFCreateNetReestr.h"
#include "TFMain.h"
#include "TFRemNet.h"
#include "TFRemovedConnection.h"
#include "TTrayComp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

namespace {

QString g_out;

void Shoot(const char* name)
{
    const QString file = QDir(g_out).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    std::printf("%s\n", qPrintable(file));
    std::fflush(stdout);
}

void CloseModal()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    LoadQtRussian();
    if (argc < 3) {
        std::fprintf(stderr, "usage: poller_screenshots HOME OUTDIR\n");
        return 1;
    }
    g_out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(g_out);
    DialogQuestions questions;
    TFMain window(QString::fromLocal8Bit(argv[1]), questions);
    questions.SetParent(&window);
    window.show();

    // Steps at fixed moments: each may open a modal dialog, and the later
    // steps still fire inside its loop.
    int at = 0;
    const auto step = [&](int afterMs, std::function<void()> what) {
        at += afterMs;
        QTimer::singleShot(at, &window, std::move(what));
    };
    step(1500, [] { Shoot("01-main"); });
    // F1 in the main window (kept on top): the help comes in front, at the tree's section.
    step(200, [&] {
        auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("TreeView1"));
        window.activateWindow();
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_F1);
    });
    step(1200, [] { Shoot("01b-help-over-main"); });
    step(100, [] { HelpWindow()->close(); });
    step(200, [&] { window.MainSpeedB2Click(); });
    step(1200, [] { Shoot("02-local-scan"); });
    step(100, [&] {
        window.CreateNetReestr()->ComboBox1->setCurrentText(QStringLiteral("COM1"));
        window.CreateNetReestr()->EDig1->setText(QStringLiteral("7"));
        window.CreateNetReestr()->BitBtn1->click();
    });
    step(3000, [] { Shoot("03-meter-found"); });
    step(100, [] { CloseModal(); });
    step(1000, [] { Shoot("04-scan-completed"); });
    step(100, [] { CloseModal(); });
    step(800, [] { Shoot("05-scan-status"); });
    step(100, [&] { window.CreateNetReestr()->BitBtn2->click(); });
    step(800, [&] { window.MainSpeedB3Click(); });
    step(1200, [&] {
        TFRemNet* remNet = window.RemNet();
        remNet->ComboBox2->setFocus();
        remNet->ComboBox2->setEditText(QString());
        QTest::keyClicks(remNet->ComboBox2, "555=1");
        remNet->CheckBox1->setChecked(true);
        remNet->BitBtn1->click();
    });
    step(800, [] { Shoot("06-remote-network-refused-number"); });
    step(100, [&] { QTest::keyClick(window.RemNet()->ComboBox2, Qt::Key_F1); });
    step(1200, [] { Shoot("06b-help-over-remote-network"); });
    step(100, [] { HelpWindow()->close(); });
    step(100, [&] { window.RemNet()->BitBtn2->click(); });
    step(800, [&] { window.MainSpeedB4Click(); });
    step(1000, [] { Shoot("07-modem-dialog"); });
    step(100, [&] { window.RemovedConnection()->Button2->click(); });
    step(800, [&] {
        window.SetCurrentNode(window.Poller.NodeAt(0));
        window.N2Click();
    });
    step(1200, [] { Shoot("08-setup"); });
    step(100, [] { CloseModal(); });
    step(800, [&] { questions.AskPassword(); });
    step(1000, [] { Shoot("09-password"); });
    step(100, [] { CloseModal(); });
    step(800, [&] { questions.AskYesNo(QStringLiteral("Удалить ?"), QStringLiteral("Внимание")); });
    step(1000, [] { Shoot("10-question"); });
    step(100, [] { CloseModal(); });
    // "Обновить базы" on both meters, one after the other: the modem dialog
    // dials 2207, the plug-in's meter test takes the password, its progress
    // dialog reads. Each window is photographed once and answered.
    // One timer answers the windows; a timer does not fire again while its
    // own handler waits in a poll's modal dialog.
    QTimer driver;
    QStringList shot;
    int node = 0;
    const auto once = [&](const QString& name) {
        if (!shot.contains(name)) {
            shot << name;
            Shoot(qPrintable(name));
        }
    };
    const auto pollBoth = [&] {
        driver.start(700);
        for (node = 0; node < 2; ++node) {
            window.SetCurrentNode(window.Poller.NodeAt(node));
            window.N3Click();  // returns when the poll's dialogs have closed
            QTest::qWait(3000);
        }
        driver.stop();
        Shoot("16-after-polls");
    };
    QObject::connect(&driver, &QTimer::timeout, &window, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        const QString meter = QString::number(node + 1) + QStringLiteral("-");
        if (!modal)
            return;
        const QString name = modal->objectName();
        if (name == QStringLiteral("FRemovedConnection")) {
            once(QStringLiteral("1") + meter + QStringLiteral("a-modem-dialling"));
        } else if (name == QStringLiteral("FTest")) {
            auto* accept = modal->findChild<QPushButton*>(QStringLiteral("ButtonAccept"));
            auto* ok = modal->findChild<QPushButton*>(QStringLiteral("ButtonAbort"));
            if (accept->isVisible()) {
                once(QStringLiteral("1") + meter + QStringLiteral("b-meter-test"));
                accept->click();
            } else if (ok->isVisible() && ok->text() == QStringLiteral("OK")) {
                once(QStringLiteral("1") + meter + QStringLiteral("d-meter-test-passed"));
                ok->click();
            }
        } else if (name == QStringLiteral("FPassword")) {
            once(QStringLiteral("1") + meter + QStringLiteral("c-password"));
            modal->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
        } else if (name == QStringLiteral("FUpDate")) {
            if (shot.contains(QStringLiteral("1") + meter + QStringLiteral("e-reading-wait")))
                once(QStringLiteral("1") + meter + QStringLiteral("e-reading"));
            shot << QStringLiteral("1") + meter + QStringLiteral("e-reading-wait");
        }
    });
    step(800, pollBoth);
    at += 90000;
    step(500, [&] {
        auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("TreeView1"));
        window.ContextMenu()->popup(tree->viewport()->mapToGlobal(tree->visualItemRect(window.Poller.NodeAt(0)).center()));
    });
    step(800, [] { Shoot("17-context-menu"); });
    step(200, [&] {
        window.ContextMenu()->close();
        window.Tray()->Minimize();
    });
    step(800, [] { Shoot("18-minimised-to-tray"); });
    step(500, [&] { window.close(); });
    step(3000, [] { QApplication::quit(); });
    return app.exec();
}
