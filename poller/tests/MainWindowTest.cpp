// The main window: its controls and texts, the context menu from a right
// click, delete and settings through their questions and dialog, the viewer
// call, help and F1, placement memory at close.
#include "HelpPages.h"
#include "MeterState.h"
#include "ArchiveFiles.h"
#include "DbfTable.h"
#include "PollerHome.h"
#include "SimLine.h"
#include "TFMain.h"
#include "TFCreateNetReestr.h"
#include "TFPassword.h"
#include "TFRemNet.h"
#include "TFRemovedConnection.h"
#include "TFSetup.h"
#include "TEditDigital.h"
#include "TTrayComp.h"
#include "WaitUntil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLibrary>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The window of a program folder; messages and questions answered in code.
struct Window {
    // Replaces the window's URL opener with one that records each URL in opened, so tests can read
    // every help request. The window gets true back from this opener.
    explicit Window(PollerHome& home) : home(home), window(home.Path(), home.frontEnd, home.modem)
    {
        window.OpenUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        // Shown before the tree is looked up, so that RightClick and the width checks work on a
        // laid-out, visible tree whose item rectangles and viewport have real sizes.
        window.show();
        // Found by object name; every test uses tree without a null check, so it relies on TFMain
        // naming its tree TreeView1.
        tree = window.findChild<QTreeWidget*>("TreeView1");
    }
    // Closes any context menu a test left open, so no visible QMenu outlives the window it belongs
    // to. The main window itself is excluded from the sweep.
    ~Window()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != &window && w->inherits("QMenu"))
                w->close();
    }
    // A right click on the tree at the node's row.
    void RightClick(QTreeWidgetItem* node)
    {
        // visualItemRect is in viewport coordinates, which is why the click goes to the viewport
        // rather than the tree, at the centre of the node's row.
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->visualItemRect(node).center());
    }
    // Returns the texts of the context menu's visible actions in menu order. Hidden actions are
    // skipped because the window tailors the menu to each node by hiding items, not by removing
    // them.
    QStringList VisibleItems() const
    {
        QStringList items;
        for (QAction* a : window.ContextMenu()->actions())
            if (a->isVisible())
                items << a->text();
        return items;
    }

    PollerHome& home;
    TFMain window;
    QTreeWidget* tree = nullptr;
    // Each URL handed to OpenUrl, in call order.
    std::vector<QUrl> opened;
};

// Looks a child up by type and object name. If it is missing, this records a non-fatal failure
// naming it and returns null.
template <class T>
T* Named(QWidget& parent, const char* name)
{
    T* w = parent.findChild<T*>(name);
    if (!w)
        ADD_FAILURE() << "no " << name;
    return w;
}

}  // namespace

TEST(MainWindow, ControlsCarryTheirTextsAndHints)
{
    PollerHome home;
    home.WriteSettings({});
    Window w(home);
    EXPECT_EQ(w.window.windowTitle(), "VgNet K57");
    EXPECT_TRUE(w.window.windowFlags() & Qt::WindowStaysOnTopHint);
    // Pairs of object name and expected tool tip; the hints are UTF-8 literals and are converted
    // with fromUtf8 before they are compared.
    const std::vector<std::pair<const char*, const char*>> hints = {
        {"MainSpeedB1", "Создать файл конфигурации."}, {"MainSpeedB2", "Добавить прибор в файл конфигурации."},
        {"MainSpeedB3", "добавить удаленную сеть"},     {"MainSpeedB4", "Удаленное соединение"},
        {"SpeedButton1", "Просмотр баз"},               {"MainSpeedB9", "Справка."}};
    for (const auto& [name, hint] : hints)
        EXPECT_EQ(Named<QToolButton>(w.window, name)->toolTip(), QString::fromUtf8(hint)) << name;
    EXPECT_EQ(Named<QLabel>(w.window, "Label1")->text(), "Состояние :");
    EXPECT_EQ(Named<QLabel>(w.window, "VgNetCondition")->text(), "ОК");
    EXPECT_EQ(Named<QLabel>(w.window, "Label2")->text(), "Модем : ");
    EXPECT_EQ(Named<QLabel>(w.window, "LStatusModem")->text(), "OK");
    EXPECT_EQ(w.tree->indentation(), 22);
    EXPECT_EQ(w.tree->topLevelItem(0)->text(0), "Сеть");
    EXPECT_EQ(w.window.Tray()->GetHint(), "VgNet_K57");
    EXPECT_TRUE(w.window.Tray()->GetVisible());
    EXPECT_EQ(w.window.Tray()->GetRestoreOn(), arLeftDblClick);
    EXPECT_EQ(w.window.Tray()->GetPopupMenuOn(), arNone);
}

TEST(MainWindow, ARightClickOffersTheItemsOfTheNodeAndDeleteAsksFirst)
{
    PollerHome home;
    home.WriteSettings({"1049", "2002"});
    // Meter 1049 is automatic (Auto=1) and 2002 is not (Auto=0); the two right clicks below expect
    // different menus for exactly that difference.
    home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"Auto=1"}) + MeterSection("2002", "COM1", 8, 1, {"Auto=0"}));
    Window w(home);
    QTreeWidgetItem* root = w.tree->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_FALSE(root->child(0)->icon(0).isNull());

    // The right click also makes the node current, and N1Click and N2Click act on the current
    // node.
    w.RightClick(root->child(0));
    EXPECT_EQ(w.window.CurrentNode(), root->child(0));
    EXPECT_EQ(w.VisibleItems(), QStringList{"Настройка"});
    EXPECT_TRUE(w.window.ContextMenu()->isVisible());
    w.window.ContextMenu()->close();

    w.RightClick(root->child(1));
    // After this click 2002 stays current, so the N1Click calls below delete 2002, not 1049.
    EXPECT_EQ(w.VisibleItems(), (QStringList{"Удалить", "Настройка", "Обновить базы"}));
    w.window.ContextMenu()->close();

    // With the question answered no, the delete must stop at its question.
    home.frontEnd.answer = false;
    w.window.N1Click();
    EXPECT_EQ(home.frontEnd.questions.back(), (std::pair<QString, QString>{"Удалить ?", "Внимание"}));
    EXPECT_EQ(home.settings ? 0 : PollerSettings(home.Path()).Devises().size(), 2);

    // Answered yes: the meter leaves the settings list and its register section, and the tree is
    // rebuilt with one child.
    home.frontEnd.answer = true;
    w.window.N1Click();
    EXPECT_EQ(PollerSettings(home.Path()).Devises(), QStringList{"1049"});
    EXPECT_FALSE(TIniFile(home.File("VgDevices.ini")).SectionExists("2002"));
    EXPECT_EQ(w.tree->topLevelItem(0)->childCount(), 1) << "the window is rebuilt";
}

TEST(MainWindow, TheSettingsDialogEnablesItsFieldsAndWritesWhatTheUserConfirmed)
{
    PollerHome home;
    home.WriteSettings({"1049"});
    home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"Auto=0"}));
    Window w(home);
    QTreeWidgetItem* node = w.tree->topLevelItem(0)->child(0);
    w.window.SetCurrentNode(node);
    TFSetup* setup = w.window.Setup();

    bool checked = false;
    // N2Click returns only once the dialog is closed, so the checks are queued before it and run
    // inside its event loop; checked proves they ran before N2Click returned.
    QTimer::singleShot(0, [&] {
        WaitUntil([&] { return setup->isVisible(); }, 5000);
        EXPECT_EQ(setup->windowTitle(), "Настройка");
        // Opened with Auto=0: the first box is off, which keeps the group and both number fields
        // disabled.
        EXPECT_FALSE(setup->CheckBox1->isChecked());
        EXPECT_FALSE(setup->GroupBox1->isEnabled());
        EXPECT_FALSE(setup->EditDigital1->isEnabled());
        EXPECT_FALSE(setup->EditDigital3->isEnabled());
        EXPECT_TRUE(setup->CheckBox2->isChecked());
        // Switching the first box on enables the group and the hourly field; RadioButton2 then
        // moves the choice to EditDigital3.
        setup->CheckBox1->click();
        EXPECT_TRUE(setup->GroupBox1->isEnabled());
        EXPECT_TRUE(setup->EditDigital1->isEnabled());
        EXPECT_FALSE(setup->EditDigital3->isEnabled());
        setup->RadioButton2->click();
        EXPECT_FALSE(setup->EditDigital1->isEnabled());
        EXPECT_TRUE(setup->EditDigital3->isEnabled());
        setup->EditDigital3->setText("");
        QTest::keyClicks(setup->EditDigital3, "2x5");  // digits only, clamped to 0..23
        setup->CheckBox3->click();
        checked = true;
        // BitBtn2 confirms and writes; BitBtn1 below cancels.
        setup->BitBtn2->click();
    });
    w.window.N2Click();
    ASSERT_TRUE(checked);
    const TIniFile reg(home.File("VgDevices.ini"));
    EXPECT_EQ(reg.ReadString("1049", "Auto", ""), "1");
    // RadioButton2 chose the daily step, so StepHour is written 0 and StepDay 1.
    EXPECT_EQ(reg.ReadString("1049", "StepHour", ""), "0");
    EXPECT_EQ(reg.ReadString("1049", "StepDay", ""), "1");
    // The hour is compared with whatever the field ended up holding, not a fixed number; only its
    // upper bound is asserted.
    EXPECT_EQ(reg.ReadString("1049", "DayHour", ""), setup->EditDigital3->text());
    EXPECT_LE(setup->EditDigital3->text().toInt(), 23);
    EXPECT_EQ(reg.ReadString("1049", "HourLog", ""), "1");
    // Writing the settings also reaches the poller's first device timer, whose interval is read
    // back as 0.
    EXPECT_EQ(w.window.Poller.DeviceTimers()[0].Interval, 0);
    EXPECT_EQ(NodeImage(node), 2);

    // Cancel writes nothing.
    QTimer::singleShot(0, [&] {
        WaitUntil([&] { return setup->isVisible(); }, 5000);
        // The first box is switched off again, but Cancel must discard that change.
        setup->CheckBox1->click();
        setup->BitBtn1->click();
    });
    w.window.N2Click();
    EXPECT_EQ(TIniFile(home.File("VgDevices.ini")).ReadString("1049", "Auto", ""), "1");
}

TEST(MainWindow, TheViewerLibraryIsLoadedOnceAndCalledEachTime)
{
    PollerHome home;
    // The library folder is set through the third argument of WriteSettings; it is read back as
    // PathLib in the next test.
    const QString lib = home.dir.filePath("LibCounting");
    QDir().mkpath(lib);
    // A fake viewer built with the tests, copied under the name the window loads; it exports a
    // ShowViewCalls counter.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VG_TESTS_DIR "/libvg_fake_viewer.so"), lib + "/VgView_K57.so"));
    home.WriteSettings({}, {}, lib);
    Window w(home);
    w.window.SpeedButton1Click();
    w.window.SpeedButton1Click();
    // No message means the library and its entry were both found.
    EXPECT_TRUE(home.frontEnd.messages.empty());
    // Loading the same path in the test reaches the same loaded library, so the counter the window
    // raised is read here: two clicks give 2.
    QLibrary viewer(lib + "/VgView_K57.so");
    ASSERT_TRUE(viewer.load());
    EXPECT_EQ(*reinterpret_cast<int*>(viewer.resolve("ShowViewCalls")), 2);
    w.window.close();  // closing calls it too
    EXPECT_EQ(*reinterpret_cast<int*>(viewer.resolve("ShowViewCalls")), 3);
}

TEST(MainWindow, ClosingWithoutTheViewerLibraryOrItsEntrySaysSoAndStillSaves)
{
    struct Case {
        const char* name;
        const char* file;  // copied as VgView_K57.so; null: none
        const char* message;
    };
    // The first case leaves the folder empty. The second copies a device plug-in as the viewer,
    // which the expected message treats as having no viewer entry.
    const std::vector<Case> cases = {
        {"no library", nullptr, "Не найдена библиотека "},
        {"no entry", VG_BIN_DIR "/Lib/VgDevice_1.so", "В библиотеке не найдена функция. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollerHome home;
        // A library stays loaded in the process under its path: each case its own folder.
        const QString lib = home.dir.filePath(QString("Lib-") + (c.file ? "entry" : "none"));
        QDir().mkpath(lib);
        if (c.file) {
            ASSERT_TRUE(QFile::copy(QString::fromUtf8(c.file), lib + "/VgView_K57.so"));
        }
        home.WriteSettings({}, {}, lib);
        {
            Window w(home);
            w.window.move(150, 160);
            w.window.close();
        }
        ASSERT_EQ(home.frontEnd.messages.size(), 1u);
        // The message is the fixed prefix followed by the full path of the library that was tried.
        EXPECT_EQ(home.frontEnd.messages[0].first, QString::fromUtf8(c.message) + lib + "/VgView_K57.so");
        EXPECT_EQ(home.frontEnd.messages[0].second, "Ошибка.");
        // Settings and placement were written before the viewer call.
        const QString placement = home.File("poller_tests_SP.ini");
        // The window was only moved, not resized, so the width it was built with (340) is what the
        // placement file holds.
        EXPECT_EQ(TIniFile(placement).ReadInteger("FMain", "Width", 0), 340);
        EXPECT_EQ(TIniFile(home.File("VgNetk57.ini")).ReadString("Adjustments Main", "PathLib", ""), lib);
    }
}

TEST(MainWindow, HelpOpensThePageAtTheContextOfTheFocusedControl)
{
    PollerHome home;
    home.WriteSettings({});
    Window w(home);
    // The help button opens the page at context 0; the URL is a local file under the help folder.
    w.window.MainSpeedB9Click();
    ASSERT_EQ(w.opened.size(), 1u);
    EXPECT_EQ(w.opened[0], HelpUrl("Vgnet.html", 0));
    EXPECT_TRUE(w.opened[0].toLocalFile().endsWith("/help/Vgnet.html"));

    // The window is activated and the tree focused, because help follows whichever control has
    // focus.
    QApplication::setActiveWindow(&w.window);
    w.tree->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == w.tree; }, 2000));
    w.window.HelpForFocus();
    EXPECT_EQ(w.opened.back().fragment(), "context-1");
    // The window's own context is 2, yet the request used the tree's context 1: the focused
    // control's context wins over its window's.
    EXPECT_EQ(HelpContextOf(&w.window), 2);

    // The page holds an anchor for every context the programs ask for.
    QFile page(QStringLiteral(VG_SOURCE_DIR "/help/Vgnet.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    // Each anchor is searched for as the UTF-8 bytes of id="context-N" in the raw page.
    for (int context : {kHelpMainParts, kHelpMainWindow, kHelpSchedule, kHelpRemoteNetwork, kHelpModemConnection})
        EXPECT_TRUE(html.contains(QStringLiteral("id=\"context-%1\"").arg(context).toUtf8())) << context;
}

TEST(MainWindow, PlacementIsRestoredAtTheFirstResize)
{
    PollerHome home;
    home.WriteSettings({});
    // The file holds a left edge, but only the size and the top edge are checked after the
    // restore.
    WriteLegacyFile(home.File("poller_tests_SP.ini"), {"[FMain]", "Left=0", "Top=90", "Width=410", "Height=520"});
    Window w(home);
    EXPECT_EQ(w.window.size(), QSize(410, 520));
    EXPECT_EQ(w.window.y(), 90);
}

TEST(MainWindow, UpdateFromTheMenuReadsTheMeterAndThePlugInWritesIntoTheStatusLine)
{
    PollerHome home;
    k57sim::MeterConfig meter;
    meter.clock = 602535138u;
    // Four daily records on the simulated meter make the four records expected in the D.dbf table
    // after the update.
    meter.daily.count = 4;
    k57sim::SimLine line(k57sim::Scenario().AddMeter(meter));
    home.WriteSettings({"1049"}, {"[Ports]", "COM1=" + line.Start()});
    home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"Auto=0"}));
    // The plug-in's device file for 1049, written before the window is opened.
    home.WriteDevice1({"[1049]", "DeviceSerial=1049", "Version=1.75", "Type=26", "DeviceType=1", "Password=40617395"});
    Window w(home);
    QTreeWidgetItem* node = w.tree->topLevelItem(0)->child(0);
    w.RightClick(node);
    // The third menu action; for this manual meter all three are visible in the order checked
    // earlier, so it is the update.
    QAction* update = w.window.ContextMenu()->actions().at(2);
    ASSERT_TRUE(update->isVisible());
    w.window.ContextMenu()->close();
    update->trigger();  // interactive: returns when the plug-in's progress dialog has closed
    // After the update the line is free again (NetAccess 1), and the plug-in's last status text is
    // shown in the condition label.
    EXPECT_EQ(w.window.Poller.NetAccess(), 1);
    EXPECT_EQ(Named<QLabel>(w.window, "VgNetCondition")->text(), "Чтение завершено");
    EXPECT_EQ(DbfTable(ArchiveFiles::TablePath(home.Baza(), "1049", "D.dbf")).RecordCount(), 4u);
    // The link is closed and the event loop turned for 20 ms before teardown, the same as the scan
    // fixture's destructor; the window is destroyed before the simulated line it used.
    w.window.Poller.Link().Close();
    WaitUntil([] { return false; }, 20);
}

// F1 in every window opens the help at its own context.
TEST(MainWindow, F1InEachDialogOpensItsOwnHelpContext)
{
    PollerHome home;
    home.WriteSettings({});
    Window w(home);
    struct Case {
        QWidget* dialog;
        QWidget* focus;
        const char* fragment;
    };
    const std::vector<Case> cases = {
        {w.window.CreateNetReestr(), w.window.CreateNetReestr()->ComboBox1, "context-1"},
        {w.window.RemNet(), w.window.RemNet()->ComboBox2, "context-9"},
        {w.window.RemovedConnection(), w.window.RemovedConnection()->ComboBox2, "context-10"},
        {&w.window, w.tree, "context-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        c.dialog->show();
        QApplication::setActiveWindow(c.dialog);
        c.focus->setFocus();
        // A combo box can hand focus to an inner child, so focus on any descendant of the chosen
        // control counts.
        ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == c.focus || c.focus->isAncestorOf(QApplication::focusWidget()); }, 2000));
        const size_t before = w.opened.size();
        // F1 goes to whichever widget actually holds focus, so each window must map it to its own
        // context.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        ASSERT_EQ(w.opened.size(), before + 1);
        EXPECT_EQ(w.opened.back().fragment(), c.fragment);
        // Each dialog is hidden again, but the main window stays up for the remaining cases.
        if (c.dialog != &w.window)
            c.dialog->hide();
    }
}

// Placement memory keeps each of the program's windows to its own fields,
// leaves out windows the plug-in made, and never writes a password.
TEST(MainWindow, PlacementKeepsTheProgramsOwnWindowsAndNoPassword)
{
    PollerHome home;
    home.WriteSettings({});
    // As an earlier version left it: the password in the clear, twice.
    WriteLegacyFile(home.File("poller_tests_SP.ini"),
                    {"[FMain]", "EditDigital1=40617395", "[FPassword]", "Left=300", "EditDigital1=40617395"});
    {
        Window w(home);
        w.window.CreateNetReestr()->EDig1->setText("5");
        TFPassword password(&w.window);  // the poller's own password dialog, typed into
        password.EditDigital1->setText("12345678");
        // A parentless dialog named as the plug-in names its window, with a digit field named like
        // the password field; placement memory must leave it out.
        QDialog pluginWindow;  // made by the plug-in's library, without a parent
        pluginWindow.setObjectName("FUpDate");
        (new TEditDigital(&pluginWindow))->setObjectName("EditDigital1");
        w.window.close();
    }
    const QString file = home.File("poller_tests_SP.ini");
    TIniFile ini(file);
    // The field is saved under its own dialog's section, never under the main window's.
    EXPECT_EQ(ini.ReadString("FCreateNetReestr", "EDig1", ""), "5");
    EXPECT_FALSE(ini.ValueExists("FMain", "EDig1"));
    EXPECT_FALSE(ini.ValueExists("FMain", "ComboBox1"));
    EXPECT_FALSE(ini.SectionExists("FUpDate"));
    EXPECT_FALSE(ini.SectionExists("PopupMenu1"));
    // Neither the newly typed password nor the legacy one may appear anywhere in the file, in any
    // section.
    EXPECT_FALSE(ReadBytes(file).contains("12345678"));
    EXPECT_FALSE(ReadBytes(file).contains("40617395"));

    // A new window reads the saved value back into the same field.
    Window again(home);
    EXPECT_EQ(again.window.CreateNetReestr()->EDig1->text(), "5");
}

// The icon brings the window back on a click too, and has a menu of its own
// to restore the window or to quit.
TEST(MainWindow, TheTrayIconRestoresOnAClickAndHasItsOwnMenu)
{
    PollerHome home;
    home.WriteSettings({});
    Window w(home);
    TTrayComp* tray = w.window.Tray();
    EXPECT_TRUE(tray->GetRestoreOnActivation());
    // Minimize followed by a plain click (Trigger) must bring the window back, since restore on
    // activation is on.
    tray->Minimize();
    tray->Activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.window.isVisible());
    EXPECT_FALSE(w.window.isMinimized());

    // The tray menu is found among the window's menus by the text of its first action.
    QMenu* menu = nullptr;
    for (QMenu* m : w.window.findChildren<QMenu*>())
        if (!m->actions().isEmpty() && m->actions().first()->text() == "Развернуть окно")
            menu = m;
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(1)->text(), "Выход");
    tray->Minimize();
    menu->actions().at(0)->trigger();
    EXPECT_TRUE(w.window.isVisible());
    tray->Minimize();
    // Quit hides the window, and the placement file gains FMain, showing that quitting went
    // through the window's close.
    menu->actions().at(1)->trigger();
    EXPECT_FALSE(w.window.isVisible());
    EXPECT_TRUE(ReadBytes(home.File("poller_tests_SP.ini")).contains("[FMain]")) << "quitting closed the window";
}

// A narrow window does not cut the node texts: the column is as wide as its
// longest text, and the tree scrolls sideways.
TEST(MainWindow, TheTreeColumnIsAsWideAsItsTexts)
{
    PollerHome home;
    home.WriteSettings({"1049"});
    home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"Auto=0"}));
    // DeviceType=2 makes the node text name the meter type, which gives a long text.
    home.WriteDevice1({"[1049]", "DeviceType=2"});
    Window w(home);
    w.window.resize(160, 400);
    // The event loop runs for 50 ms so the resize and the column layout take effect.
    WaitUntil([] { return false; }, 50);
    QTreeWidgetItem* node = w.window.Poller.NodeAt(0);
    ASSERT_TRUE(node);
    ASSERT_TRUE(node->text(0).contains("Тепловодосчетчик")) << node->text(0).toStdString();
    // The width needed is the row's left edge plus the text's advance in the tree's font; the
    // column must reach it and exceed the viewport, which forces sideways scrolling.
    const int needed = w.tree->visualItemRect(node).left() + w.tree->fontMetrics().horizontalAdvance(node->text(0));
    EXPECT_GE(w.tree->columnWidth(0), needed);
    EXPECT_GT(w.tree->columnWidth(0), w.tree->viewport()->width());
}

// The tree marks what the meters' state files say: a failing meter and an
// overdue one, the reason in the tool tip; a meter in order is left plain.
TEST(MainWindow, OverdueAndFailingMetersAreMarkedWithTheirReason)
{
    PollerHome home;
    home.WriteSettings({"1049", "2207", "3301"});
    home.WriteRegister(MeterSection("1049", "COM1", 7, 1, {"Auto=1"}) + MeterSection("2207", "COM2", 3, 1, {"Auto=1"}) +
                       MeterSection("3301", "COM3", 4, 1, {"Auto=1"}));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char* serial;
        PollResult result;
        qint64 completedAgo;
    } meters[] = {{"1049", PollResult::Completed, 3600}, {"2207", PollResult::LineFault, 3600}, {"3301", PollResult::Completed, 3 * 86400}};
    for (const auto& m : meters) {
        MeterState s;
        s.serial = m.serial;
        s.lastResult = m.result;
        s.reason = m.result == PollResult::LineFault ? "порт COM2: не открывается" : "";
        s.failuresInRow = m.result == PollResult::LineFault ? 3 : 0;
        s.firstAttempt = now.addDays(-10);
        s.lastCompleted = now.addSecs(-m.completedAgo);
        // For the failing meter the last attempt is now; for the others it is the same moment as
        // the last completion.
        s.lastAttempt = m.result == PollResult::LineFault ? now : s.lastCompleted;
        QString error;
        // Each state is written into the program folder before the window opens, so the tree is
        // built from these files.
        ASSERT_TRUE(WriteMeterState(home.Path(), s, &error)) << error.toStdString();
    }
    Window w(home);
    QTreeWidgetItem* root = w.tree->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 3);
    // A meter in order keeps an empty tool tip and a normal font.
    EXPECT_TRUE(root->child(0)->toolTip(0).isEmpty());
    EXPECT_FALSE(root->child(0)->font(0).bold());
    EXPECT_TRUE(root->child(1)->toolTip(0).contains("ошибка линии, порт COM2: не открывается (ошибок подряд: 3)"))
        << root->child(1)->toolTip(0).toStdString();
    EXPECT_TRUE(root->child(1)->font(0).bold());
    EXPECT_TRUE(root->child(2)->toolTip(0).startsWith("Просрочен: последний завершенный опрос"))
        << root->child(2)->toolTip(0).toStdString();
    // The overdue meter gets a colour of its own, different from the failing one's, not just a
    // tool tip.
    EXPECT_NE(root->child(2)->foreground(0).color(), root->child(1)->foreground(0).color());
}
