// The main window on fixture program folders: start-up, the tree, opening a
// meter, panels, tables that cannot be opened, and rows a writer appends
// while the meter is shown.
#include "ArchiveTableModel.h"
#include "ArchiveTime.h"
#include "TChartPanel.h"
#include "TFMain.h"
#include "TGridPanel.h"
#include "ViewerHelp.h"
#include "ViewerHome.h"
#include "ViewerMessages.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineSeries>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Collects each error as "caption: text" instead of showing it, so tests can match a prefix with
// startsWith or a file name with contains. An empty list proves a run raised no error.
struct RecordedMessages : ViewerMessages {
    QStringList shown;
    void Error(const QString& caption, const QString& text) override { shown << caption + QStringLiteral(": ") + text; }
};

// Encodes midnight-aligned hours, with minutes and seconds at zero. The result of EncodeTime is
// dereferenced unchecked, so every date passed here must be one it can encode.
uint32_t At(int day, int month, int year, int hour)
{
    return *Oldk57::EncodeTime({0, 0, uint8_t(hour), uint8_t(day), uint8_t(month), uint16_t(year)});
}

// Each test gets its own home, message sink and window. The window is built only by Shown, so a
// test can change the folder before the viewer reads it.
class Window : public testing::Test {
protected:
    // A heat meter 1049 with archives, a water meter 1050 (Type 6, version
    // 1.75, second channel of 1049) with archives, and 77 without plug-in.
    void SetUp() override
    {
        // Keys are written in the order 1049, 77, 1050, and TreeFromTheProgramFolder expects the
        // nodes in that same order.
        home.AddMeter(QStringLiteral("1049"));
        // Type "9" with library false: no plug-in file is created, so this node opens nothing when
        // selected.
        home.AddMeter(QStringLiteral("77"), QStringLiteral("9"), 1, false);
        home.AddMeter(QStringLiteral("1050"), QStringLiteral("1"), 2);
        home.SetDevice1(QStringLiteral("1049"), QStringLiteral("DeviceType"), QStringLiteral("1"));
        home.SetDevice1(QStringLiteral("1049"), QStringLiteral("Version"), QStringLiteral("1.7"));
        // Only 1049's section sets FirstDevice. OpeningAMeter checks that 1050, which has none,
        // keeps this value.
        home.SetDevice1(QStringLiteral("1049"), QStringLiteral("FirstDevice"), QStringLiteral("1049"));
        home.SetDevice1(QStringLiteral("1050"), QStringLiteral("DeviceType"), QStringLiteral("3"));
        home.SetDevice1(QStringLiteral("1050"), QStringLiteral("Type"), QStringLiteral("6"));
        home.SetDevice1(QStringLiteral("1050"), QStringLiteral("Version"), QStringLiteral("1.75"));
        home.SetDevice1(QStringLiteral("1050"), QStringLiteral("Channel"), QStringLiteral("2"));
        for (const QString& s : {QStringLiteral("1049"), QStringLiteral("1050")}) {
            home.CreateTables(s);
            home.AppendCurrent(s, 3);
            // Two days of hourly rows from 1 Dec 2010 00:00, one hour apart, give 48 rows. The
            // daily table gets 5 rows one day apart.
            home.AppendSeries(s, "H.dbf", 48, At(1, 12, 2010, 0), 3600);
            home.AppendSeries(s, "D.dbf", 5, At(1, 12, 2010, 0), 86400);
            // Row 1 of the events table is the type 133 event, whose Even text OpeningAMeter
            // checks.
            home.AppendEvents(s, {{At(1, 12, 2010, 5), 2, 0, 0, 0}, {At(1, 12, 2010, 6), 133, 0, 0, 0}});
        }
    }

    // Assigning a new window destroys any earlier one first. Tests that call Shown twice use this
    // to see a second start read what the first one saved in the same folder.
    TFMain& Shown()
    {
        window = std::make_unique<TFMain>(home.Path(), &messages);
        window->show();
        return *window;
    }

    // Children of the single root node; valid only after Shown has built the tree.
    QTreeWidgetItem* Node(int i) { return window->TreeView1()->topLevelItem(0)->child(i); }

    ViewerHome home;
    RecordedMessages messages;
    std::unique_ptr<TFMain> window;
};

TEST_F(Window, LayoutAndToolbar)
{
    TFMain& w = Shown();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("VgView K57"));
    // The design width, or wider when the names need it (1050's does).
    EXPECT_GE(w.TreeView1()->width(), 209);
    const char* hints[] = {"База текущих значений", "Почасовой архив", "Суточный архив", "Архив событий",
                           "Графики", "Отчеты"};
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(w.SpeedButton(n)->toolTip(), QString::fromUtf8(hints[n - 1]));
        // Each of the six toolbar buttons keeps a fixed size of 27 by 27.
        EXPECT_EQ(w.SpeedButton(n)->size(), QSize(27, 27));
    }
    EXPECT_EQ(w.SpeedButton(9)->toolTip(), QStringLiteral("Справка."));
    EXPECT_TRUE(w.SpeedButton(1)->isChecked());
    EXPECT_EQ(w.ShownPanel(), 0);
    // The clicks go out of order so each one must uncheck whichever button was checked before.
    // Button n shows panel n − 1.
    for (int n : {3, 5, 2, 4, 1}) {
        w.SpeedButton(n)->click();
        EXPECT_EQ(w.ShownPanel(), n - 1);
        for (int m = 1; m <= 5; ++m)
            EXPECT_EQ(w.SpeedButton(m)->isChecked(), m == n);
    }
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Window, TreeFromTheProgramFolder)
{
    Shown();
    QTreeWidget* tree = window->TreeView1();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Сеть"));
    const QStringList texts = {QStringLiteral("№1049 Тепловодосчетчик K57"), QStringLiteral("№77"),
                               QStringLiteral("№1050 Водосчетчик K57 Первый канал №(Не определен)")};
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Node(i)->text(0), texts[i]);
    EXPECT_EQ(Node(1)->data(0, Qt::UserRole + 1).toInt(), 1);
    EXPECT_EQ(Node(2)->data(0, Qt::UserRole + 1).toInt(), 3);

    // The root and a meter without plug-in open nothing; what was shown stays.
    tree->setCurrentItem(Node(0));
    EXPECT_EQ(window->Serial(), QStringLiteral("1049"));
    tree->setCurrentItem(Node(1));
    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_EQ(window->Serial(), QStringLiteral("1049"));
    EXPECT_EQ(window->Table(1)->rowCount(), 48);
}

TEST_F(Window, KeyThatIsNotANumberStopsTheTree)
{
    // "12a" comes after the three fixture keys and 1051 after it. The tree stops at the bad key
    // with one error, so 1051 never appears and three children remain.
    home.AddMeter(QStringLiteral("12a"));
    home.AddMeter(QStringLiteral("1051"));
    Shown();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].startsWith(QStringLiteral("Ошибка: \"12a\""))) << messages.shown[0].toStdString();
    EXPECT_EQ(window->TreeView1()->topLevelItem(0)->childCount(), 3);  // the nodes before it stay
}

TEST_F(Window, MissingSettingsFileEndsTheProgram)
{
    QFile::remove(home.File(QStringLiteral("VgNetk57.ini")));
    Shown();
    EXPECT_EQ(messages.shown,
              QStringList{QStringLiteral("Ошибка: Не найден файл настроек %1.").arg(home.File(QStringLiteral("VgNetk57.ini")))});
    // The window reports the missing file and then closes itself later, so the test waits up to 2
    // s instead of checking at once.
    EXPECT_TRUE(WaitUntil([&] { return !window->isVisible(); }, 2000));
}

TEST_F(Window, OpeningAMeter)
{
    Shown();
    ASSERT_TRUE(window->SelectSerial(QStringLiteral("1049")));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Архивы №1049"));
    // Row counts follow SetUp: 3 current rows, 48 hourly, 5 daily and 2 events.
    EXPECT_EQ(window->Table(0)->rowCount(), 3);
    EXPECT_EQ(window->Table(1)->rowCount(), 48);
    EXPECT_EQ(window->Table(2)->rowCount(), 5);
    EXPECT_EQ(window->Table(3)->rowCount(), 2);
    QTableView* current = window->GridPanel(0)->Grid();
    EXPECT_FALSE(current->isColumnHidden(window->Table(0)->ColumnOf(QStringLiteral("T"))));
    EXPECT_FALSE(current->isColumnHidden(window->Table(0)->ColumnOf(QStringLiteral("WORKTIME"))));
    EXPECT_TRUE(window->GridPanel(1)->Grid()->isColumnHidden(window->Table(1)->ColumnOf(QStringLiteral("TIME"))));
    EXPECT_EQ(window->Table(3)->Text(1, QStringLiteral("Even")), QStringLiteral("Труба пуста (переход в режим энергосбережения)"));
    // The chart is filled from the daily table, whose grid is on its last row.
    EXPECT_EQ(window->ChartPanel()->Series(0)->count(), 5);
    // The daily grid's current row is 4, the last of its 5 rows.
    EXPECT_EQ(window->GridPanel(2)->CurrentRow(), 4);

    // The water meter: Type 6 labels, no T2 and energies, no case temperature.
    window->ChartPanel()->ComboBox1()->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the test emits it as a user's pick would. Index
    // 1 selects the hourly archive, which has 48 points.
    emit window->ChartPanel()->ComboBox1()->activated(1);
    EXPECT_EQ(window->ChartPanel()->Series(0)->count(), 48);
    window->SpeedButton(3)->click();
    // The meter changes while the daily panel is shown. `current` still refers to the panel-0
    // grid, which is reused for 1050.
    ASSERT_TRUE(window->SelectSerial(QStringLiteral("1050")));
    EXPECT_EQ(window->ShownPanel(), 2);  // the panel stays
    for (const char* name : {"T", "T2", "E", "ALLE"})
        EXPECT_TRUE(current->isColumnHidden(window->Table(0)->ColumnOf(QLatin1String(name)))) << name;
    EXPECT_EQ(window->Table(0)->headerData(window->Table(0)->ColumnOf(QStringLiteral("UM")), Qt::Horizontal).toString(),
              QStringLiteral("Объем (м3)"));
    for (int t : {1, 2}) {
        for (const char* name : {"T2", "EV"})
            EXPECT_TRUE(window->GridPanel(t)->Grid()->isColumnHidden(window->Table(t)->ColumnOf(QLatin1String(name))));
        EXPECT_EQ(window->Table(t)->headerData(window->Table(t)->ColumnOf(QStringLiteral("EV")), Qt::Horizontal).toString(),
                  QStringLiteral("Теп.энер(ГКал)"));
    }
    EXPECT_FALSE(window->ChartPanel()->CheckBox(1)->isChecked());
    EXPECT_FALSE(window->ChartPanel()->CheckBox(3)->isChecked());
    // Daily values again, and the combo box says so.
    EXPECT_EQ(window->ChartPanel()->Series(0)->count(), 5);
    EXPECT_EQ(window->ChartPanel()->ComboBox1()->currentText(), QStringLiteral("Суточный архив"));
    // FirstDevice: 1050 has none in its section and keeps 1049's.
    EXPECT_EQ(window->DeviceSettings().FirstDevice, QStringLiteral("1049"));
    EXPECT_EQ(window->DeviceSettings().Channel, 2);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Window, MissingTableStopsTheOpening)
{
    // Removing D.dbf and its D.cdx makes the third table fail. The tables opened before it stay
    // open, and the events table after it is never opened.
    QFile::remove(home.Table(QStringLiteral("1049"), "D.dbf"));
    QFile::remove(home.Table(QStringLiteral("1049"), "D.cdx"));
    Shown();
    window->SelectSerial(QStringLiteral("1049"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].contains(QStringLiteral("1049D.dbf"))) << messages.shown[0].toStdString();
    EXPECT_EQ(window->Table(0)->rowCount(), 3);
    EXPECT_EQ(window->Table(1)->rowCount(), 48);
    EXPECT_FALSE(window->Table(2)->IsOpen());
    EXPECT_FALSE(window->Table(3)->IsOpen());
    // The chart draws from the daily table, so it stays empty.
    EXPECT_EQ(window->ChartPanel()->Series(0)->count(), 0);
    // The tables that opened still take in new rows.
    home.AppendSeries(QStringLiteral("1049"), "H.dbf", 1, At(3, 12, 2010, 0), 3600);
    EXPECT_TRUE(WaitUntil([&] { return window->Table(1)->rowCount() == 49; }, 5000));
}

TEST_F(Window, NewRowsComeInWithoutReopening)
{
    Shown();
    window->SelectSerial(QStringLiteral("1049"));
    TGridPanel* hourly = window->GridPanel(1);
    window->SpeedButton(2)->click();
    // GoFirst then GoNext puts the cursor on row 1, which must survive the append.
    hourly->GoFirst();
    hourly->GoNext();
    // 24 more hourly rows make 72. The last one, row 71, is 3 Dec 23:00, so its Date reads
    // 03.12.2010. One daily row for 6 Dec makes 6 daily rows.
    home.AppendSeries(QStringLiteral("1049"), "H.dbf", 24, At(3, 12, 2010, 0), 3600);
    home.AppendSeries(QStringLiteral("1049"), "D.dbf", 1, At(6, 12, 2010, 0), 86400);
    EXPECT_TRUE(WaitUntil([&] { return window->Table(1)->rowCount() == 72 && window->Table(2)->rowCount() == 6; }, 5000));
    EXPECT_EQ(hourly->CurrentRow(), 1);  // the selected row stays
    EXPECT_EQ(window->Table(1)->Text(71, QStringLiteral("Date")), QStringLiteral("03.12.2010"));
    // The chart shows the daily table: it takes the new day.
    EXPECT_TRUE(WaitUntil([&] { return window->ChartPanel()->Series(0)->count() == 6; }, 5000));
}

TEST_F(Window, UnsafeSerialOpensNothing)
{
    // The register's Serial for 1049 becomes a path that climbs out of Baza. Opening it must give
    // one error and leave the current-values table closed.
    home.SetRegister(QStringLiteral("1049"), QStringLiteral("Serial"), QStringLiteral("../1050"));
    Shown();
    window->SelectSerial(QStringLiteral("../1050"));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_FALSE(window->Table(0)->IsOpen());
}

// The current-values grid fits the window as it opens: each column as wide
// as its values and its label (in two lines at most) need, no wider.
TEST_F(Window, CurrentGridFitsTheDefaultWindow)
{
    home.SetDevice1(QStringLiteral("1049"), QStringLiteral("Version"), QStringLiteral("1.9"));
    Shown();
    ASSERT_TRUE(window->SelectSerial(QStringLiteral("1049")));
    // Lets the layout and the column fitting run before any widths are measured.
    QCoreApplication::processEvents();
    auto* grid = window->findChild<QTableView*>(QStringLiteral("DBGrid1"));
    ASSERT_NE(grid, nullptr);
    const ArchiveTableModel* model = window->Table(0);
    const QFontMetrics header = grid->horizontalHeader()->fontMetrics();
    int total = 0;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (grid->isColumnHidden(c))
            continue;
        const int width = grid->columnWidth(c);
        total += width;
        const QString label = model->headerData(c, Qt::Horizontal).toString();
        // The label is wrapped at the column's width in a 1000 px tall box. A height of at most
        // two line spacings means it fits in two lines.
        const QRect wrapped = header.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, label);
        EXPECT_LE(wrapped.height(), 2 * header.lineSpacing()) << qPrintable(label);
        int widest = 0;
        for (int r = 0; r < model->rowCount(); ++r) {
            const int text = grid->fontMetrics().horizontalAdvance(model->Text(r, c));
            EXPECT_LT(text, width) << qPrintable(label);
            widest = std::max(widest, text);
        }
        // No column may be 30 px or more wider than the larger of its widest value and its
        // one-line label.
        EXPECT_LT(width, std::max(widest, header.horizontalAdvance(label)) + 30) << qPrintable(label);  // no padding to spare
    }
    // The visible columns together fit in the viewport, so the grid needs no horizontal scrolling.
    EXPECT_LE(total, grid->viewport()->width());
}

// The tree starts wide enough for its names; they are not cut.
TEST_F(Window, TreeFitsItsNames)
{
    // A second heat meter whose second device is 1052 gives the fixture a name longer than the 209
    // px design width.
    home.AddMeter(QStringLiteral("1051"), QStringLiteral("1"), 1);
    home.SetDevice1(QStringLiteral("1051"), QStringLiteral("DeviceType"), QStringLiteral("1"));
    home.SetDevice1(QStringLiteral("1051"), QStringLiteral("Channel"), QStringLiteral("1"));
    home.SetDevice1(QStringLiteral("1051"), QStringLiteral("SecondDevice"), QStringLiteral("1052"));
    Shown();
    QCoreApplication::processEvents();
    QTreeWidget* tree = window->TreeView1();
    tree->resizeColumnToContents(0);
    EXPECT_GT(tree->columnWidth(0), 209) << "the fixture's longest name needs more than the design width";
    EXPECT_LE(tree->columnWidth(0), tree->viewport()->width());
    EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0) << "nothing to scroll to: every name whole";
    // The tree takes at most half the window, and the panels keep at least 1164 − 209 = 955 px.
    EXPECT_LE(window->TreeWidth(), window->width() / 2);
    EXPECT_GE(window->width() - window->TreeWidth(), 1164 - 209) << "the panels keep the design's room";
}

// The tree's width is the user's to change, and kept from one start to the next.
TEST_F(Window, TreeWidthIsKept)
{
    Shown();
    QCoreApplication::processEvents();
    const int start = window->TreeWidth();
    // The new width must be saved when the window closes and read back by the second Shown.
    window->SetTreeWidth(start + 91);
    EXPECT_EQ(window->TreeWidth(), start + 91);
    window->close();
    Shown();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->TreeWidth(), start + 91);
}

TEST_F(Window, PlacementIsSavedAtClose)
{
    Shown();
    window->resize(900, 500);
    window->close();
    // Closing writes the [FMain] section with the new Width and a ComboBox1 key to this file in
    // the home folder.
    QFile placement(QDir(home.Path()).filePath(QStringLiteral("viewer_tests_SP.ini")));
    ASSERT_TRUE(placement.open(QIODevice::ReadOnly));
    const QByteArray text = placement.readAll();
    EXPECT_TRUE(text.contains("[FMain]")) << text.toStdString();
    EXPECT_TRUE(text.contains("Width=900")) << text.toStdString();
    EXPECT_TRUE(text.contains("ComboBox1=")) << text.toStdString();
    // The next start takes the size back at its first resize.
    Shown();
    EXPECT_EQ(window->size(), QSize(900, 500));
}

}  // namespace

// F1, typed into the focused control, opens the help at that part's section, over the window.
TEST_F(Window, F1OpensTheSectionOfTheFocusedPart)
{
    TFMain& w = Shown();
    ASSERT_TRUE(w.SelectSerial(QStringLiteral("1049")));
    QApplication::setActiveWindow(&w);
    // Focuses the widget and waits for the focus, then sends F1 to it. It returns the help page's
    // fragment, or an empty string when no help window is visible, so a missing window fails the
    // comparison instead of crashing.
    const auto f1 = [&](QWidget* focus) {
        focus->setFocus();
        EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == focus; }, 2000));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        return HelpWindow() && HelpWindow()->isVisible() ? HelpWindow()->source().fragment() : QString();
    };
    EXPECT_EQ(f1(w.TreeView1()), QStringLiteral("context-%1").arg(kHelpViewerWindow));
    w.SpeedButton(2)->click();
    EXPECT_EQ(f1(w.GridPanel(1)->Grid()), QStringLiteral("context-%1").arg(kHelpViewerTables));
    // The help window's parent is the main window, so it opens over that window.
    EXPECT_EQ(HelpWindow()->parentWidget(), &w);
    EXPECT_TRUE(HelpWindow()->source().toLocalFile().endsWith(QStringLiteral("/help/VgView.html")));
    w.SpeedButton(5)->click();
    EXPECT_EQ(f1(w.ChartPanel()->ComboBox1()), QStringLiteral("context-%1").arg(kHelpViewerCharts));
    HelpWindow()->close();

    // The page holds a section for every context.
    QFile page(QStringLiteral(VG_SOURCE_DIR "/help/VgView.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    for (int context : {kHelpViewerWindow, kHelpViewerTables, kHelpViewerCharts, kHelpViewerPeriod, kHelpViewerEvents})
        EXPECT_TRUE(html.contains(QStringLiteral("id=\"context-%1\"").arg(context).toUtf8())) << context;
}
