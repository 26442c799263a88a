// FMain, the poller's main window: toolbar, meter tree, status lines, the
// context menu of a meter, the notification-area icon and placement memory.
// The polling itself is the window's PollerSession, the one the headless
// poll and the daemon run too.
#pragma once

#include "PollerFrontEnd.h"
#include "PollerSession.h"
#include "TFormStatus.h"
#include "MeterDiscovery.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QUrl>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QToolButton;
class QTreeWidget;
class TFCreateNetReestr;
class TFRemNet;
class TFRemovedConnection;
class TFSetup;
class TTrayComp;
class ModemConnection;

class TFMain : public QMainWindow, public PollerFrontEnd {
    Q_OBJECT
public:
    // Polls of modem meters dial through the window's modem connection dialog.
    TFMain(const QString& programFolder, PollerQuestions& questions, QWidget* parent = nullptr);
    // ... or through the one given.
    TFMain(const QString& programFolder, PollerQuestions& questions, ModemConnection& modem,
           QWidget* parent = nullptr);
    ~TFMain() override;

    PollerSession Session;
    PollerSettings& Settings;
    TNetPoller& Poller;

    // Start: folders, settings file (first-start keys), register.
    void FormCreate();
    // At the first showing and after every change of the register.
    void FormShow();

    void MainSpeedB1Click();  // new register by scan
    void MainSpeedB2Click();  // add one meter by scan
    void MainSpeedB3Click();  // remote network
    void MainSpeedB4Click();  // the modem connection dialog
    void N1Click();  // "Удалить"
    void N2Click();  // "Настройка"
    void N3Click();  // "Обновить базы"
    void SpeedButton1Click();
    void MainSpeedB9Click();
    // F1: the help page at the context of the focused control.
    void HelpForFocus();

    QTreeWidgetItem* CurrentNode() const { return m_currentNode; }
    void SetCurrentNode(QTreeWidgetItem* node);
    // The menu as the last right click on the tree set it up.
    QMenu* ContextMenu() const { return PopupMenu1; }
    TFSetup* Setup() const { return FSetup; }
    TFCreateNetReestr* CreateNetReestr() const { return FCreateNetReestr; }
    TFRemNet* RemNet() const { return FRemNet; }
    TFRemovedConnection* RemovedConnection() const { return FRemovedConnection; }
    MeterDiscovery Discovery;
    TTrayComp* Tray() const { return TrayComp1; }
    // Opens help pages; the system browser unless a test sets its own.
    std::function<bool(const QUrl&)> OpenUrl;

    // PollerFrontEnd
    void SetStatus(const QString& text) override;
    QLabel* StatusLabel() override { return VgNetCondition; }
    void SetBusyCursor(bool busy) override;
    void TreeEnable(bool enable) override;
    void FocusMain() override;
    void TreeChanged(QTreeWidgetItem* root) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Overdue and failing meters marked in the tree, the reason in the node's tool tip (state files).
    void MarkHealth(QTreeWidgetItem* root);
    TFMain(const QString& programFolder, PollerQuestions& questions, ModemConnection* modem, QWidget* parent);
    // The window's parts, in the order they have always been made.
    void Create();
    QWidget* CreateToolbar(QWidget* central);
    QWidget* CreateTree(QWidget* central);
    QWidget* CreateStatusPanel(QWidget* central);
    void CreateTreeMenu();
    void CreateTray();
    void CreateDialogs();
    void CreateTrayMenu();
    // The local scan dialog, modal; the register is rebuilt afterwards.
    void RunLocalScan(bool singleAddress);
    void AfterScan();
    void FormResize();
    void FormClose();
    void TreeView1MouseDown(QMouseEvent* event);
    // The viewer library's "_ShowView", from the toolbar (minimising first) or at close.
    void ShowView(bool minimise);

    PollerQuestions& m_questions;
    QList<QIcon> ImageList1;  // tree images
    QList<QIcon> ImageList2;  // tray icon
    TFormStatus FormStatus1;

    QToolButton* MainSpeedB1;
    QToolButton* MainSpeedB2;
    QToolButton* MainSpeedB3;
    QToolButton* MainSpeedB4;
    QToolButton* SpeedButton1;
    QToolButton* MainSpeedB9;
    QTreeWidget* TreeView1;
    QLabel* Label1;
    QLabel* VgNetCondition;
    QLabel* Label2;
    QLabel* LStatusModem;
    QMenu* PopupMenu1;
    QMenu* TrayMenu;  // the icon's own menu
    QAction* N1;
    QAction* N2;
    QAction* N3;
    TTrayComp* TrayComp1;
    TFSetup* FSetup;
    TFRemovedConnection* FRemovedConnection;
    TFCreateNetReestr* FCreateNetReestr;
    TFRemNet* FRemNet;

    QTreeWidgetItem* m_currentNode = nullptr;
    bool m_shown = false;
    bool m_resized = false;
    bool m_busyCursor = false;
};
