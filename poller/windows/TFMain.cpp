/*
 * Main window of the poller: a toolbar, the tree of meters and a two-line status panel, plus a
 * tray icon and the scan, remote network, modem and setup dialogs it owns. Construction runs
 * Create, then gives the session its modem connection and opens the session; the first show pushes
 * settings into the dialogs and applies the session. The toolbar scans stop the schedule or the
 * poll starts, disable the tree, run a modal dialog and finish in AfterScan, which refreshes
 * everything through FormShow. Tree nodes arrive through TreeChanged, and MarkHealth marks meters
 * from their stored poll state, also each time the poller frees the line.
 */
#include "TFMain.h"

#include "MeterState.h"

#include "DialogParts.h"
#include "HelpPages.h"
#include "TFCreateNetReestr.h"
#include "TFRemNet.h"
#include "TFRemovedConnection.h"
#include "TFSetup.h"
#include "TTrayComp.h"
#include "TreeImages.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A toolbar button with a style icon; checkable ones show a pressed state while their action runs.
QToolButton* SpeedButton(QWidget* parent, const char* name, QStyle::StandardPixmap pixmap, const QString& hint,
                         bool toggle)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(parent->style()->standardIcon(pixmap));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(hint);
    button->setCheckable(toggle);
    button->setAutoRaise(true);
    return button;
}

QLabel* StatusText(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

}  // namespace

// Without a modem connection, the third constructor makes the modem dialog serve as the
// connection.
TFMain::TFMain(const QString& programFolder, PollerQuestions& questions, QWidget* parent)
    : TFMain(programFolder, questions, nullptr, parent)
{
}

TFMain::TFMain(const QString& programFolder, PollerQuestions& questions, ModemConnection& modem, QWidget* parent)
    : TFMain(programFolder, questions, &modem, parent)
{
}

TFMain::TFMain(const QString& programFolder, PollerQuestions& questions, ModemConnection* modem, QWidget* parent)
    : QMainWindow(parent),
      Session(programFolder, *this, questions, PollerSession::Dialling::Window),
      Settings(Session.Settings()),
      Poller(Session.Poller()),
      Discovery(Poller, questions),
      m_questions(questions),
      ImageList1(TreeImages()),
      ImageList2{ProgramIcon()},
      FormStatus1(TFormStatus::PlacementFile(programFolder, QCoreApplication::applicationFilePath()))
{
    Create();
    // Must follow Create, because FRemovedConnection is built in CreateDialogs; a null modem falls
    // back to that dialog as the connection.
    Session.UseModem(modem ? *modem : *FRemovedConnection, FRemovedConnection->Dialer);
    // The session is opened only once its modem is set.
    FormCreate();
    // After the poll's own handlers: its state file is written by then.
    connect(&Poller, &TNetPoller::lineFreed, this, [this] {
        // With no root yet there is nothing to mark.
        if (Poller.Root())
            MarkHealth(Poller.Root());
    });
}

void TFMain::Create()
{
    // In front of the window the key was typed or the button pressed in.
    OpenUrl = [](const QUrl& url) { return ShowHelp(url, QApplication::focusWidget()); };
    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(QStringLiteral("VgNet K57"));
    setWindowIcon(ImageList2.first());
    setWindowFlag(Qt::WindowStaysOnTopHint);
    SetHelpContext(this, kHelpMainWindow);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(CreateToolbar(central));
    layout->addWidget(CreateTree(central), 1);
    layout->addWidget(CreateStatusPanel(central));
    setCentralWidget(central);
    CreateTreeMenu();
    CreateTray();
    FormStatus1.SetAll(true);
    // Dialogs come after the tray, and the tray menu comes after both, because its actions use
    // TrayComp1.
    CreateDialogs();
    CreateTrayMenu();
    resize(340, 420);
}

QWidget* TFMain::CreateToolbar(QWidget* central)
{
    auto* toolbar = new QWidget(central);
    toolbar->setObjectName(QStringLiteral("Panel1"));
    SetHelpContext(toolbar, kHelpMainParts);
    // The first three buttons toggle, so they show as pressed while their dialogs run.
    MainSpeedB1 = SpeedButton(toolbar, "MainSpeedB1", QStyle::SP_FileIcon, QStringLiteral("Создать файл конфигурации."), true);
    MainSpeedB2 = SpeedButton(toolbar, "MainSpeedB2", QStyle::SP_FileDialogNewFolder,
                              QStringLiteral("Добавить прибор в файл конфигурации."), true);
    MainSpeedB3 = SpeedButton(toolbar, "MainSpeedB3", QStyle::SP_DriveNetIcon, QStringLiteral("добавить удаленную сеть"), true);
    MainSpeedB4 = SpeedButton(toolbar, "MainSpeedB4", QStyle::SP_ComputerIcon, QStringLiteral("Удаленное соединение"), false);
    SpeedButton1 = SpeedButton(toolbar, "SpeedButton1", QStyle::SP_FileDialogContentsView, QStringLiteral("Просмотр баз"), false);
    MainSpeedB9 = SpeedButton(toolbar, "MainSpeedB9", QStyle::SP_MessageBoxQuestion, QStringLiteral("Справка."), false);
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(2, 2, 2, 2);
    tools->setSpacing(1);
    for (QToolButton* b : {MainSpeedB1, MainSpeedB2, MainSpeedB3, MainSpeedB4, SpeedButton1, MainSpeedB9})
        tools->addWidget(b);
    tools->addStretch();
    connect(MainSpeedB1, &QToolButton::clicked, this, &TFMain::MainSpeedB1Click);
    connect(MainSpeedB2, &QToolButton::clicked, this, &TFMain::MainSpeedB2Click);
    connect(MainSpeedB3, &QToolButton::clicked, this, &TFMain::MainSpeedB3Click);
    connect(MainSpeedB4, &QToolButton::clicked, this, &TFMain::MainSpeedB4Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFMain::SpeedButton1Click);
    connect(MainSpeedB9, &QToolButton::clicked, this, &TFMain::MainSpeedB9Click);
    return toolbar;
}

QWidget* TFMain::CreateTree(QWidget* central)
{
    TreeView1 = new QTreeWidget(central);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    // One column as wide as its longest text; the view scrolls sideways past the window's edge.
    TreeView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TreeView1->header()->setStretchLastSection(false);
    TreeView1->setIndentation(22);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Context-menu events are suppressed, so the popup comes only from TreeView1MouseDown through
    // the viewport filter installed next.
    TreeView1->setContextMenuPolicy(Qt::PreventContextMenu);
    TreeView1->viewport()->installEventFilter(this);
    SetHelpContext(TreeView1, kHelpMainParts);
    return TreeView1;
}

QWidget* TFMain::CreateStatusPanel(QWidget* central)
{
    auto* status = new QWidget(central);
    status->setObjectName(QStringLiteral("Panel2"));
    SetHelpContext(status, kHelpMainParts);
    Label1 = StatusText(status, "Label1", QStringLiteral("Состояние :"));
    VgNetCondition = StatusText(status, "VgNetCondition", QStringLiteral("ОК"));
    Label2 = StatusText(status, "Label2", QStringLiteral("Модем : "));
    LStatusModem = StatusText(status, "LStatusModem", QStringLiteral("OK"));
    for (QLabel* l : {VgNetCondition, LStatusModem})
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // long texts must not widen the window
    auto* lines = new QGridLayout(status);
    lines->setContentsMargins(4, 2, 4, 4);
    lines->addWidget(Label1, 0, 0);
    lines->addWidget(VgNetCondition, 0, 1);
    lines->addWidget(Label2, 1, 0);
    lines->addWidget(LStatusModem, 1, 1);
    lines->setColumnStretch(1, 1);
    return status;
}

void TFMain::CreateTreeMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Which of the three actions show is set per node each time the menu opens.
    N1 = PopupMenu1->addAction(QStringLiteral("Удалить"), this, &TFMain::N1Click);
    N2 = PopupMenu1->addAction(QStringLiteral("Настройка"), this, &TFMain::N2Click);
    N3 = PopupMenu1->addAction(QStringLiteral("Обновить базы"), this, &TFMain::N3Click);
    N1->setObjectName(QStringLiteral("N1"));
    N2->setObjectName(QStringLiteral("N2"));
    N3->setObjectName(QStringLiteral("N3"));
}

void TFMain::CreateTray()
{
    TrayComp1 = new TTrayComp(this);
    TrayComp1->setObjectName(QStringLiteral("TrayComp1"));
    TrayComp1->SetIcons(&ImageList2);
    TrayComp1->SetIconIndex(0);
    TrayComp1->SetHint(QStringLiteral("VgNet_K57"));
    TrayComp1->SetVisible(true);
    TrayComp1->SetRestoreOn(arLeftDblClick);
    // Double-click restores the window; the icon's menu is set later in CreateTrayMenu rather than
    // through this switch.
    TrayComp1->SetPopupMenuOn(arNone);
}

void TFMain::CreateDialogs()
{
    // The dialogs in the order the program has always created them.
    FRemovedConnection = new TFRemovedConnection(Poller.Link(), Settings.Settings(), this);
    FCreateNetReestr = new TFCreateNetReestr(Poller, m_questions, this);
    // Made after FRemovedConnection because it shares that dialog's Dialer.
    FRemNet = new TFRemNet(Poller, FRemovedConnection->Dialer, this);
    // Lets the remote network dialog close the modem dialog when that dialog is open.
    FRemNet->CloseModemDialog = [this] {
        if (FRemovedConnection->isVisible())
            FRemovedConnection->close();
    };
    FSetup = new TFSetup(this);
    // F1 in each window opens the page at the context of its focused control.
    for (QWidget* window : std::initializer_list<QWidget*>{this, FRemovedConnection, FCreateNetReestr, FRemNet, FSetup})
        connect(new QShortcut(QKeySequence::HelpContents, window), &QShortcut::activated, this, &TFMain::HelpForFocus);
    // Placement memory covers the program's own windows only: not the
    // plug-in's, which are made in its library, nor the menus.
    FormStatus1.SetWindows({this, FRemovedConnection, FCreateNetReestr, FRemNet, FSetup});
}

void TFMain::CreateTrayMenu()
{
    // Desktops whose notification area reports only a click, and offers only
    // the icon's menu, must be able to bring the window back too.
    TrayComp1->SetRestoreOnActivation(true);
    TrayMenu = new QMenu(this);
    TrayMenu->addAction(QStringLiteral("Развернуть окно"), TrayComp1, &TTrayComp::Restore);
    // Quits through the window's own close, so FormClose saves as it does for any other close; the
    // window is restored first.
    TrayMenu->addAction(QStringLiteral("Выход"), this, [this] {
        TrayComp1->Restore();
        close();
    });
    TrayComp1->SetContextMenu(TrayMenu);
}

// The tree's items go with the poller, before the tree widget.
TFMain::~TFMain() = default;

void TFMain::FormCreate() { Session.Open(); }

void TFMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show runs FormShow, so showing the window again from the tray does not repeat
    // it.
    if (m_shown)
        return;
    m_shown = true;
    FormShow();
}

void TFMain::FormShow()
{
    // Runs again after every scan and deletion, so each step here refreshes what the dialogs hold
    // rather than building it once.
    FRemovedConnection->SetStatusLabel(LStatusModem);
    const QStringList numbers = Settings.TelephoneNumbers();
    FRemovedConnection->SetTelephoneNumbers(numbers);
    FRemNet->SetTelephoneNumbers(numbers);
    const QStringList ports = Settings.MappedPorts();
    // The three port boxes all get the same mapped names.
    for (QComboBox* box : {FRemovedConnection->ComboBox1, FCreateNetReestr->ComboBox1, FRemNet->ComboBox1})
        SetPortNames(box, ports);
    Session.Apply();
}

void TFMain::MainSpeedB1Click()
{
    // Held pressed while the question and the scan run, and released on every way out.
    MainSpeedB1->setChecked(true);
    if (!m_questions.AskYesNo(QStringLiteral("Прежняя конфигурация будет утеряна\nПродолжить?"),
                              QStringLiteral("Предупреждение."))) {
        MainSpeedB1->setChecked(false);
        return;
    }
    Poller.StopSchedule();
    TreeEnable(false);
    try {
        // A failed erase is reported, but the scan still runs afterwards.
        Poller.EraseRegister();
    } catch (const TIniError& e) {
        m_questions.ShowMessage(QString::fromUtf8(e.what()), QStringLiteral("Ошибка"));
    }
    RunLocalScan(false);
    MainSpeedB1->setChecked(false);
}

void TFMain::MainSpeedB2Click()
{
    MainSpeedB2->setChecked(true);
    TreeEnable(false);
    // A scan does not mark the line busy: scheduled polls wait until the dialog closes.
    Poller.StopPollStarts();
    RunLocalScan(true);
    MainSpeedB2->setChecked(false);
}

void TFMain::RunLocalScan(bool singleAddress)
{
    TVgNetCommunication& link = Poller.Link();
    // For this run, discovery reports go to this dialog's scan.
    Discovery.Attach(&FCreateNetReestr->Scan);
    link.SetRepetition(false);
    FCreateNetReestr->SetStatus(QStringLiteral("OK"));
    FCreateNetReestr->SetSingleAddress(singleAddress);
    // The dialog always starts with the link closed.
    if (link.GetOpened())
        link.Close();
    // Modal: returns only when the dialog closes, after which AfterScan re-enables the tree and
    // refreshes.
    FCreateNetReestr->exec();
    AfterScan();
}

void TFMain::AfterScan()
{
    TVgNetCommunication& link = Poller.Link();
    // Whatever the scan left open is closed before the tree comes back.
    if (link.GetOpened())
        link.Close();
    TreeEnable(true);
    FormShow();
}

void TFMain::MainSpeedB3Click()
{
    MainSpeedB3->setChecked(true);
    // The same steps as RunLocalScan, but for the remote network dialog, which has no
    // single-address mode.
    Poller.StopSchedule();
    TreeEnable(false);
    TVgNetCommunication& link = Poller.Link();
    Discovery.Attach(&FRemNet->Scan);
    link.SetRepetition(false);
    FRemNet->SetStatus(QStringLiteral("OK"));
    if (link.GetOpened())
        link.Close();
    FRemNet->exec();
    AfterScan();
    MainSpeedB3->setChecked(false);
}

void TFMain::MainSpeedB4Click() { FRemovedConnection->ShowFromToolbar(); }

void TFMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TFMain::FormResize()
{
    // Only the first resize applies the stored placement; later resizes are the user's own and are
    // left alone.
    if (m_resized)
        return;
    m_resized = true;
    try {
        FormStatus1.SetSizePosition();
    } catch (const TFormStatusError& e) {
        m_questions.ShowMessage(QString::fromStdString(e.what()), QStringLiteral("Ошибка"));
    }
}

void TFMain::closeEvent(QCloseEvent* event)
{
    FormClose();
    QMainWindow::closeEvent(event);
}

void TFMain::FormClose()
{
    // Each apart: folders that cannot be written do not cost the placement.
    try {
        Poller.WriteBack();
    } catch (const TIniError& e) {
        m_questions.ShowMessage(QString::fromUtf8(e.what()), QStringLiteral("Ошибка"));
    }
    try {
        FormStatus1.SaveSizePosition();
        // Earlier versions wrote the meter password of the password and meter
        // test dialogs in the clear, in their sections and again under FMain.
        for (const char* section : {"FPassword", "FTest", "FMain"})
            FormStatus1.Forget(QLatin1String(section), QStringLiteral("EditDigital1"));
    } catch (const TIniError& e) {
        m_questions.ShowMessage(QString::fromUtf8(e.what()), QStringLiteral("Ошибка"));
    }
    // After saving, the viewer plug-in is shown without minimising to the tray.
    ShowView(false);
}

bool TFMain::eventFilter(QObject* watched, QEvent* event)
{
    // Reacts only to presses on the tree's viewport; returning the base result lets the press
    // still reach the tree.
    if (watched == TreeView1->viewport() && event->type() == QEvent::MouseButtonPress)
        TreeView1MouseDown(static_cast<QMouseEvent*>(event));
    return QMainWindow::eventFilter(watched, event);
}

void TFMain::SetCurrentNode(QTreeWidgetItem* node)
{
    // Null clears the menu target and leaves the tree's selection as it was.
    m_currentNode = node;
    if (node)
        TreeView1->setCurrentItem(node);
}

void TFMain::TreeView1MouseDown(QMouseEvent* event)
{
    // A right click selects the node under the mouse; every press makes the
    // selected node the one the menu items act on.
    QTreeWidgetItem* under = TreeView1->itemAt(event->position().toPoint());
    if (event->button() == Qt::RightButton && under)
        TreeView1->setCurrentItem(under);
    // A right press takes the item under the mouse, or null on empty space; other presses take the
    // item under the mouse or else the current item, so a left click on blank space keeps the last
    // node.
    m_currentNode = event->button() == Qt::RightButton ? under : (under ? under : TreeView1->currentItem());
    if (event->button() != Qt::RightButton || !m_currentNode)
        return;
    // The poller decides which actions this node offers and whether a menu appears at all.
    const MenuItems items = Poller.MenuFor(m_currentNode);
    N1->setVisible(items.Delete);
    N2->setVisible(items.Setup);
    N3->setVisible(items.Update);
    if (items.Popup)
        PopupMenu1->popup(TreeView1->viewport()->mapToGlobal(event->position().toPoint()) + QPoint(5, 0));
}

void TFMain::N1Click()
{
    // If nothing is selected or the user declines, nothing is deleted.
    if (!m_currentNode || !m_questions.AskYesNo(QStringLiteral("Удалить ?"), QStringLiteral("Внимание")))
        return;
    try {
        Poller.DeleteMeter(m_currentNode);
    } catch (const TIniError& e) {
        m_questions.ShowMessage(QString::fromUtf8(e.what()), QStringLiteral("Ошибка"));
    }
    // The node may no longer exist after the delete, so it is not kept as the target; FormShow
    // then refreshes the dialogs.
    m_currentNode = nullptr;
    FormShow();
}

void TFMain::N2Click()
{
    // Only nodes whose image index is above 1 have a setup to edit.
    if (NodeImage(m_currentNode) <= 1)
        return;
    FSetup->Fill(Poller.ReadSetup(m_currentNode));
    // The values are written back only when the dialog is accepted.
    if (FSetup->exec() != QDialog::Accepted)
        return;
    try {
        Poller.WriteSetup(m_currentNode, FSetup->Values());
    } catch (const TIniError& e) {
        m_questions.ShowMessage(QString::fromUtf8(e.what()), QStringLiteral("Ошибка"));
    }
}

void TFMain::N3Click()
{
    if (m_currentNode)
        Poller.N3Click(m_currentNode, true);
}

void TFMain::ShowView(bool minimise)
{
    const QString path = Settings.PathLib + QStringLiteral("/VgView_K57.so");
    // The library is loaded once and kept, so later calls find it already loaded.
    if (!Poller.Libraries().Loaded(PluginLibraries::kViewer))
        Poller.Libraries().Load(PluginLibraries::kViewer, path);
    if (!Poller.Libraries().Loaded(PluginLibraries::kViewer)) {
        m_questions.ShowMessage(QStringLiteral("Не найдена библиотека ") + path, QStringLiteral("Ошибка."));
        return;
    }
    // A library without _ShowView is reported, and nothing is shown.
    auto showView = Poller.Libraries().Resolve(PluginLibraries::kViewer, "_ShowView");
    if (!showView) {
        m_questions.ShowMessage(QStringLiteral("В библиотеке не найдена функция. ") + path, QStringLiteral("Ошибка."));
        return;
    }
    // The toolbar path hides the window to the tray before the viewer opens.
    if (minimise)
        TrayComp1->Minimize();
    showView();
}

void TFMain::SpeedButton1Click() { ShowView(true); }

// Uses context 0, not the focused control's context.
void TFMain::MainSpeedB9Click() { OpenUrl(HelpUrl(QStringLiteral("Vgnet.html"), 0)); }

void TFMain::HelpForFocus()
{
    QWidget* focus = QApplication::focusWidget();
    // With no focused widget, the main window's own help context is used.
    OpenUrl(HelpUrl(QStringLiteral("Vgnet.html"), HelpContextOf(focus ? focus : this)));
}

void TFMain::SetStatus(const QString& text) { VgNetCondition->setText(text); }

void TFMain::SetBusyCursor(bool busy)
{
    // The flag keeps the override-cursor stack balanced: true, true, false pushes one wait cursor
    // and pops it exactly once.
    if (busy == m_busyCursor)
        return;
    m_busyCursor = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TFMain::TreeEnable(bool enable) { TreeView1->setEnabled(enable); }

void TFMain::FocusMain()
{
    activateWindow();
    raise();
}

void TFMain::TreeChanged(QTreeWidgetItem* root)
{
    if (!root)
        return;
    // A root already shown as the first item is only repainted; a new root is added and the old
    // target is cleared, since it pointed into the previous tree.
    if (TreeView1->topLevelItemCount() == 0 || TreeView1->topLevelItem(0) != root) {
        m_currentNode = nullptr;
        TreeView1->addTopLevelItem(root);
        root->setExpanded(true);
    }
    const auto paint = [this](QTreeWidgetItem* item) {
        const int image = NodeImage(item);
        // An image index outside ImageList1 leaves the icon as it was; only the root and its
        // direct children are painted.
        if (image >= 0 && image < ImageList1.size())
            item->setIcon(0, ImageList1.at(image));
    };
    paint(root);
    for (int i = 0; i < root->childCount(); ++i)
        paint(root->child(i));
    MarkHealth(root);
}

void TFMain::MarkHealth(QTreeWidgetItem* root)
{
    const int grace = OverdueGraceMinutes(Settings.Settings());
    const QDateTime now = Poller.Clock();
    const auto& timers = Poller.DeviceTimers();
    // Children and DeviceTimers are paired by index, and the loop stops at the shorter of the two.
    for (int i = 0; i < root->childCount() && size_t(i) < timers.size(); ++i) {
        const QString& serial = timers[size_t(i)].Serial;
        if (serial.isEmpty())
            continue;  // a refused entry keeps its own tool tip
        QTreeWidgetItem* node = root->child(i);
        // A meter with no stored state is neither failing nor overdue, so it gets plain text and
        // an empty tool tip.
        const std::optional<MeterState> state = ReadMeterState(Settings.ProgramFolder(), serial);
        QStringList why;
        const bool failing = state && Failing(*state);
        const bool overdue = state && Overdue(*state, PlanOf(Settings.Register(), serial), now, grace);
        // The three-string .arg fills %1..%3 and the last .arg fills %4; the reason gets its comma
        // only when it is not empty, so 3 failures with reason R end in ", R" followed by the
        // count 3.
        if (failing)
            why << QStringLiteral("Последняя попытка %1: %2%3 (ошибок подряд: %4)")
                       .arg(state->lastAttempt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                            PollResultText(state->lastResult),
                            state->reason.isEmpty() ? QString() : QStringLiteral(", ") + state->reason)
                       .arg(state->failuresInRow);
        if (overdue)
            why << QStringLiteral("Просрочен: последний завершенный опрос %1")
                       .arg(state->lastCompleted.isValid()
                                ? state->lastCompleted.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"))
                                : QStringLiteral("не завершался"));
        // Empty when the meter is healthy, which clears any earlier tool tip.
        node->setToolTip(0, why.join(QLatin1Char('\n')));
        // Failing takes the first colour and wins over overdue, which takes the second; a healthy
        // meter gets the default brush back.
        node->setForeground(0, failing ? QBrush(QColor(0xB0, 0x00, 0x20)) : overdue ? QBrush(QColor(0xB3, 0x6B, 0x00)) : QBrush());
        QFont font = node->font(0);
        // Bold when either mark applies, and plain again once both clear.
        font.setBold(failing || overdue);
        node->setFont(0, font);
    }
}
