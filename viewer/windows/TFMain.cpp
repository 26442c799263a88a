/*
 * Main window of the viewer: a tree of meters on the left, and on the right a toolbar over a stack
 * of four table grids and the chart panel. At the first show it checks the settings file and
 * builds the tree. Picking a meter node opens its four archive tables, fills the chart from the
 * daily table and starts watching the files; a file change refreshes the tables and, when needed,
 * the chart. Stack page, panel button id and table index agree: 0 current, 1 hourly, 2 daily, 3
 * events, 4 chart. The report button turns the shown grid into a request for the period or events
 * dialog, and window size and tree width go to and from the placement file.
 */
#include "TFMain.h"

#include "ArchiveTableModel.h"
#include "ArchiveTime.h"
#include "ArchiveWatcher.h"
#include "DbfError.h"
#include "DeviceTree.h"
#include "ProgramFolder.h"
#include "ProgramSettings.h"
#include "ReportRequests.h"
#include "SecretFiles.h"
#include "SerialText.h"
#include "TChartPanel.h"
#include "TFEvents.h"
#include "TFReportsCHD.h"
#include "TGridPanel.h"
#include "TIniFile.h"
#include "ToolIcons.h"
#include "TreeImages.h"
#include "ViewerHelp.h"
#include "ViewerMessages.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The design width; FitTreeToNames caps a grown window to the screen only on screens at least this
// wide.
constexpr int kWindowWidth = 1164;
constexpr int kTreeWidth = 209;
// Smallest tree width, and also the smallest stored width that resizeEvent restores.
constexpr int kMinTreeWidth = 80;
const QString kTreeWidthKey = QStringLiteral("TreeWidth");  // in the window's section of the placement file
constexpr int kToolbarHeight = 31;
constexpr int kButton = 27;
constexpr int kImageRole = Qt::UserRole + 1;  // the node's image index
// Set only on nodes that carry meter info; the root and nodes without it open nothing.
constexpr int kRecordRole = Qt::UserRole;  // index into the records, for meter nodes

const QString kError = QStringLiteral("Ошибка");

}  // namespace

// Without a given message sink, the window creates its own message boxes and uses those.
TFMain::TFMain(const QString& programFolder, ViewerMessages* messages, QWidget* parent)
    : QWidget(parent), m_files(programFolder),
      m_ownMessages(messages ? nullptr : std::make_unique<TMessageBoxes>(this)),
      m_messages(messages ? messages : m_ownMessages.get()),
      m_formStatus(TFormStatus::PlacementFile(programFolder, QCoreApplication::applicationFilePath())),
      m_tree(new QTreeWidget(this)), m_panelButtons(new QButtonGroup(this)), m_stack(new QStackedWidget(this)),
      m_watcher(new ArchiveWatcher(this))
{
    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(QStringLiteral("VgView K57"));
    resize(kWindowWidth, 612);
    SetHelpContext(this, kHelpViewerWindow);
    AddHelpKey(this, kViewerHelpFile);
    m_formStatus.SetAll(true);

    m_tree->setObjectName(QStringLiteral("TreeView1"));
    m_tree->setHeaderHidden(true);
    m_tree->setMinimumWidth(kMinTreeWidth);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long node texts scroll sideways instead of being cut.
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_tree->header()->setStretchLastSection(false);
    // A right click selects the node under the mouse like a left click:
    // QTreeWidget does so already.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) { TreeView1Change(current); });

    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("PanelToolbar"));
    toolbar->setFixedHeight(kToolbarHeight);
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(2, 2, 2, 2);
    tools->setSpacing(1);
    const struct {
        const char* name;
        const char* hint;
        ToolIcons::Button icon;
    } buttons[] = {
        {"SpeedButton1", "База текущих значений", ToolIcons::Button::Current},
        {"SpeedButton2", "Почасовой архив", ToolIcons::Button::Hourly},
        {"SpeedButton3", "Суточный архив", ToolIcons::Button::Daily},
        {"SpeedButton4", "Архив событий", ToolIcons::Button::Events},
        {"SpeedButton5", "Графики", ToolIcons::Button::Charts},
        {"SpeedButton6", "Отчеты", ToolIcons::Button::Reports},
        {"MainSpeedB9", "Справка.", ToolIcons::Button::Help},
    };
    // Seven buttons: the first five are checkable and join the exclusive group with ids 0..4,
    // which ShowPanel uses directly as stack indexes; the reports and help buttons act on click
    // only.
    for (int i = 0; i < 7; ++i) {
        auto* b = new QToolButton(toolbar);
        b->setObjectName(QLatin1String(buttons[i].name));
        b->setToolTip(QString::fromUtf8(buttons[i].hint));
        b->setIcon(ToolIcons::ButtonIcon(buttons[i].icon));
        b->setIconSize(QSize(20, 20));
        b->setFixedSize(kButton, kButton);
        b->setAutoRaise(true);
        if (i < 5) {
            b->setCheckable(true);
            m_panelButtons->addButton(b, i);
        }
        if (i == 6)
            tools->addSpacing(kButton);  // the help button stands apart
        tools->addWidget(b);
        m_buttons[size_t(i)] = b;
    }
    tools->addStretch();
    m_panelButtons->setExclusive(true);
    // The current-values grid is stack page 0, the page shown first, so its button starts checked.
    m_buttons[0]->setChecked(true);
    connect(m_panelButtons, &QButtonGroup::idClicked, this, &TFMain::ShowPanel);
    connect(m_buttons[5], &QToolButton::clicked, this, &TFMain::SpeedButton6Click);
    connect(m_buttons[6], &QToolButton::clicked, this, &TFMain::MainSpeedB9Click);

    // Order matters: table i, grid i and stack page i line up with panel button i and with the
    // sources in SpeedButton6Click.
    const ArchiveKind kinds[] = {ArchiveKind::Current, ArchiveKind::Hourly, ArchiveKind::Daily, ArchiveKind::Events};
    for (int i = 0; i < 4; ++i) {
        m_tables[size_t(i)] = new ArchiveTableModel(kinds[i], this);
        m_tables[size_t(i)]->setObjectName(QStringLiteral("Table%1").arg(i + 1));
        // Queued: a row that fails while the grid paints is reported after the paint.
        connect(m_tables[size_t(i)], &ArchiveTableModel::ReadFailed, this, &TFMain::ReportReadError, Qt::QueuedConnection);
        m_grids[size_t(i)] = new TGridPanel(m_tables[size_t(i)], i + 1, m_stack);
        SetHelpContext(m_grids[size_t(i)], kHelpViewerTables);
        m_stack->addWidget(m_grids[size_t(i)]);
    }
    // The chart takes the daily table first and the hourly table second.
    m_chart = new TChartPanel(m_tables[2], m_tables[1], m_stack);
    SetHelpContext(m_chart, kHelpViewerCharts);
    m_stack->addWidget(m_chart);
    connect(m_chart, &TChartPanel::TableFilled, this,
            [this](ArchiveKind kind) { m_grids[kind == ArchiveKind::Hourly ? 1 : 2]->GoLast(); });
    connect(m_chart, &TChartPanel::ReadFailed, this, &TFMain::ReportReadError);
    connect(m_watcher, &ArchiveWatcher::Changed, this, &TFMain::TablesChanged);
    m_reportsCHD = new TFReportsCHD(m_messages, this);
    m_events = new TFEvents(m_messages, this);

    auto* rightSide = new QWidget(this);
    auto* right = new QVBoxLayout(rightSide);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(toolbar);
    right->addWidget(m_stack, 1);
    // The tree's width is the user's to change; the placement file keeps it.
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_tree);
    m_splitter->addWidget(rightSide);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // Initial split; a stored width in resizeEvent or FitTreeToNames may change it.
    m_splitter->setSizes({kTreeWidth, width() - kTreeWidth});
    // Only a drag by the user marks the width as set, which stops FitTreeToNames and lets
    // closeEvent save it.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { m_treeWidthSet = true; });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_splitter);
}

int TFMain::TreeWidth() const
{
    return m_splitter->sizes().value(0);
}

void TFMain::SetTreeWidth(int width)
{
    m_treeWidthSet = true;
    SplitAt(width);
}

void TFMain::SplitAt(int width)
{
    // The total is kept: with sizes 209 and 955, SplitAt(300) gives 300 and 864; a width above the
    // total leaves the right side at 0.
    const int total = m_splitter->sizes().value(0) + m_splitter->sizes().value(1);
    m_splitter->setSizes({width, std::max(0, total - width)});
}

TFMain::~TFMain() = default;

QToolButton* TFMain::SpeedButton(int n) const
{
    // Numbers 1..6 map to buttons 0..5 and 9 to the help button; any other number gives null.
    if (n == 9)
        return m_buttons[6];
    return n >= 1 && n <= 6 ? m_buttons[size_t(n - 1)] : nullptr;
}

int TFMain::ShownPanel() const
{
    return m_stack->currentIndex();
}

void TFMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // FormShow runs at the first show only.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The placement is restored at the first resize only; later resizes leave it alone.
    if (m_placementRestored)
        return;
    m_placementRestored = true;
    try {
        m_formStatus.SetSizePosition();
        const TIniFile placement(m_formStatus.FileName());
        // A stored width above zero means a saved window size exists, so FitTreeToNames will not
        // grow the window.
        m_sizeSaved = placement.ReadInteger(objectName(), QStringLiteral("Width"), 0) > 0;
        const int tree = placement.ReadInteger(objectName(), kTreeWidthKey, 0);
        // Widths below the minimum are ignored, including a missing key read as 0; a restored
        // width counts as set, so it is saved again and not refit.
        if (tree >= kMinTreeWidth)
            SetTreeWidth(tree);
    } catch (const std::exception& e) {
        // Any std::exception from the placement file is shown, and startup goes on.
        m_messages->Error(kError, QString::fromStdString(e.what()));
    }
}

void TFMain::closeEvent(QCloseEvent* event)
{
    try {
        m_formStatus.SaveSizePosition();
        // A width the user set is kept; until then the tree fits its names at each start.
        if (m_treeWidthSet)
            TIniFile(m_formStatus.FileName()).WriteInteger(objectName(), kTreeWidthKey, TreeWidth());
    } catch (const std::exception& e) {
        // An error while saving is shown, and the window still closes.
        m_messages->Error(kError, QString::fromStdString(e.what()));
    }
    QWidget::closeEvent(event);
}

void TFMain::FormShow()
{
    if (!m_files.Exists()) {
        m_messages->Error(kError, MissingSettingsText(m_files.Settings().FileName()));
        // The close is queued to the event loop, so it happens after the current show has
        // finished.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    WarnAboutReadableSecrets({m_files.Settings().FileName(), m_files.Device1().FileName()});
    m_archiveFolder = m_files.ArchiveFolder();
    m_libraryFolder = m_files.LibraryFolder();
    BuildTree();
}

void TFMain::BuildTree()
{
    const DeviceTree tree = BuildDeviceTree({m_files, m_libraryFolder, m_archiveFolder});
    // Signals are blocked so clearing and refilling the tree does not open a meter through
    // currentItemChanged.
    const QSignalBlocker blocker(m_tree);
    m_tree->clear();
    m_records.clear();
    m_records.reserve(tree.meters.size());
    auto* root = new QTreeWidgetItem(m_tree, {QStringLiteral("Сеть")});
    const QList<QIcon> images = TreeImages();
    root->setIcon(0, images[kImageNet]);
    root->setData(0, kImageRole, int(kImageNet));
    for (const DeviceNode& node : tree.meters) {
        auto* item = new QTreeWidgetItem(root, {node.text});
        // An image index outside the list falls back to the net image.
        item->setIcon(0, images.value(node.image, images[kImageNet]));
        item->setData(0, kImageRole, node.image);
        if (node.info) {
            // The record index is stored only for nodes with info, and points into m_records at
            // the entry pushed next.
            item->setData(0, kRecordRole, int(m_records.size()));
            m_records.push_back(*node.info);
        }
    }
    root->setExpanded(true);
    // A width from the user or the placement file is kept; otherwise the tree widens to its
    // longest name.
    if (!m_treeWidthSet)
        FitTreeToNames();
    if (!tree.error.isEmpty())
        m_messages->Error(kError, tree.error);
}

// Wide enough for the longest node text, never below the design width. At a
// first start the window grows by what the tree takes beyond that, so the
// panels keep the design's room (up to the screen's width, on a screen that
// has the design's); a size the user left is kept, the tree taking at most half.
void TFMain::FitTreeToNames()
{
    m_tree->resizeColumnToContents(0);
    // Column width plus both frame edges plus room for a vertical scroll bar, so a scroll bar
    // never covers the longest name.
    const int names = m_tree->columnWidth(0) + 2 * m_tree->frameWidth() + m_tree->verticalScrollBar()->sizeHint().width();
    const int tree = std::max(kTreeWidth, names);
    if (!m_sizeSaved && tree > TreeWidth()) {
        // With the window at 1164, the tree at 209 and names needing 300, the window grows to
        // 1255, capped to the screen width on a screen at least 1164 wide; the tree then gets
        // min(300, half the width).
        int grown = width() + tree - TreeWidth();
        if (screen() && screen()->availableGeometry().width() >= kWindowWidth)
            grown = std::min(grown, screen()->availableGeometry().width());
        resize(grown, height());
    }
    SplitAt(std::min(tree, width() / 2));
}

bool TFMain::SelectSerial(const QString& serial)
{
    QTreeWidgetItem* root = m_tree->topLevelItemCount() ? m_tree->topLevelItem(0) : nullptr;
    for (int i = 0; root && i < root->childCount(); ++i) {
        const QVariant record = root->child(i)->data(0, kRecordRole);
        // Only meter nodes carry a record; the first with the serial is selected, which opens it
        // through TreeView1Change.
        if (record.isValid() && m_records[size_t(record.toInt())].Serial == serial) {
            m_tree->setCurrentItem(root->child(i));
            return true;
        }
    }
    return false;
}

void TFMain::TreeView1Change(QTreeWidgetItem* current)
{
    // A null node or one without a record, such as the root, is ignored.
    const QVariant record = current ? current->data(0, kRecordRole) : QVariant();
    if (record.isValid())
        OpenMeter(m_records[size_t(record.toInt())]);
}

void TFMain::OpenMeter(const MeterNodeInfo& info)
{
    m_serial = info.Serial;
    setWindowTitle(QStringLiteral("Архивы №") + m_serial);
    m_archiveFolder = info.PathBaza;
    // Watching stops and all tables and the chart are closed before anything opens, so a failure
    // below leaves an empty view instead of the previous meter's data.
    m_watcher->Stop();
    for (ArchiveTableModel* table : m_tables)
        table->Close();
    m_chart->Clear();
    // The one-box-per-opening limit starts over for the new meter.
    m_readErrorShown = false;
    // The serial names the table files: one that could lead out of the
    // archive folder opens nothing.
    if (!IsSafeSerial(m_serial)) {
        m_messages->Error(kError, QStringLiteral("Недопустимый серийный номер прибора: \"%1\"").arg(m_serial));
        return;
    }
    // Device settings load first, because the columns and the chart's device type below depend on
    // them.
    m_settings.Load(m_files.Device1(), m_serial);

    QStringList files;
    for (ArchiveTableModel* table : m_tables) {
        table->SetColumns(ColumnsOf(table->Kind(), &m_settings));
        files << ArchiveFiles::TablePath(m_archiveFolder, m_serial, table->Kind());
    }
    try {
        // A table that fails to open stops the loop: later tables stay closed and the chart is not
        // filled, but watching below still starts.
        for (size_t i = 0; i < m_tables.size(); ++i)
            m_tables[i]->Open(files[qsizetype(i)]);
        m_chart->ApplyDeviceType(m_settings.DeviceType);
        m_chart->SetSerial(m_serial);
        m_chart->FillFrom(ArchiveKind::Daily);
    } catch (const DbfError& e) {
        m_messages->Error(kError, e.Message());
    }
    // Watch the files as they are named on disk ("1049H.DBF" written by older builds).
    for (size_t i = 0; i < m_tables.size(); ++i)
        if (m_tables[i]->IsOpen())
            files[qsizetype(i)] = m_tables[i]->Path();
    m_watcher->Watch(files);
}

void TFMain::TablesChanged()
{
    try {
        bool chartTable = false;
        for (ArchiveTableModel* table : m_tables) {
            // Every table is refreshed even after one reports a change; only a change in the
            // charted table refills the chart.
            const bool changed = table->Refresh();
            chartTable |= changed && table->Kind() == m_chart->FilledFrom();
        }
        if (chartTable)
            m_chart->Refill();
    } catch (const DbfError& e) {
        // Goes through ReportReadError, so a refresh failure shows at most once per opening.
        ReportReadError(e.Message());
    }
}

void TFMain::ReportReadError(const QString& message)
{
    // One box per opening: a damaged table would otherwise ask at every paint.
    if (m_readErrorShown)
        return;
    m_readErrorShown = true;
    m_messages->Error(kError, message);
}

void TFMain::ShowPanel(int index)
{
    m_stack->setCurrentIndex(index);
}

void TFMain::SpeedButton6Click()
{
    const int panel = ShownPanel();
    // The chart page (index 4), or no opened meter, gives no report.
    if (panel > 3 || m_serial.isEmpty())
        return;
    const ArchiveKind sources[] = {ArchiveKind::Current, ArchiveKind::Hourly, ArchiveKind::Daily, ArchiveKind::Events};
    ReportRequest request = MakeReportRequest(sources[panel], m_archiveFolder, m_serial, m_settings, m_files.Register());
    ArchiveTableModel* table = m_tables[size_t(panel)];
    // -1 for an empty table, which leaves the period fields below unset.
    const int last = table->rowCount() - 1;
    m_grids[size_t(panel)]->GoLast();
    if (panel == 3) {
        request.firstRecord = 0;
        // For events the range is record numbers 0 to the row count, so 10 rows give 0..10.
        request.lastRecord = last + 1;
        m_events->Execute(request);
        return;
    }
    // An empty table leaves the fields empty.
    const QString date = panel == 0 ? QStringLiteral("BOARDDATE") : QStringLiteral("Date");
    const QString time = panel == 0 ? QStringLiteral("BOARDTIME") : QStringLiteral("Times");
    if (last >= 0) {
        request.startDate = table->Text(0, date);
        request.startTime = table->Text(0, time);
        request.endDate = table->Text(last, date);
        request.endTime = table->Text(last, time);
        // The daily grid shows "00:00:00", but a daily row is stamped later in
        // its day: the end bound is the last row's full moment, so the
        // default period takes the last day in.
        if (panel == 2)
            if (const auto moment = Oldk57::DecodeTime(table->Time(last)))
                request.endTime = Oldk57::TimeText(*moment);
    }
    m_reportsCHD->Execute(request);
}

void TFMain::MainSpeedB9Click() { ShowHelp(HelpUrl(kViewerHelpFile, 0)); }
