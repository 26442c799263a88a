/*
 * Shows an ArchiveTableModel in a read-only grid with single-row selection and a bar of four step
 * buttons below it. Column visibility and widths come from the model's Columns and are set again
 * after every column change or model reset. Each button moves the current row through GoTo, which
 * clamps the row and keeps the cursor off hidden columns.
 */
#include "TGridPanel.h"

#include "ArchiveTableModel.h"
#include "ToolIcons.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The fixed height of the bar that holds the step buttons, in pixels.
constexpr int kNavigatorBar = 40;
}

TGridPanel::TGridPanel(ArchiveTableModel* model, int number, QWidget* parent)
    : QWidget(parent), m_model(model), m_grid(new QTableView(this))
{
    setObjectName(QStringLiteral("Panel%1").arg(number));
    m_grid->setObjectName(QStringLiteral("DBGrid%1").arg(number));
    m_grid->setModel(model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setWordWrap(false);
    m_grid->setAlternatingRowColors(true);
    // Fixed row heights: the view never measures rows, so a long table
    // costs nothing until its rows are shown.
    QHeaderView* rows = m_grid->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    rows->setVisible(false);
    m_grid->horizontalHeader()->setHighlightSections(false);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("Bevel%1").arg(number));
    bar->setFixedHeight(kNavigatorBar);
    auto* navigator = new QWidget(bar);
    navigator->setObjectName(QStringLiteral("DBNavigator%1").arg(number));
    auto* buttons = new QHBoxLayout(navigator);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    const struct {
        ToolIcons::Button icon;
        const char* name;
        // Member pointers let one loop build all four buttons and connect each to its handler.
        void (TGridPanel::*go)();
    } steps[] = {{ToolIcons::Button::First, "First", &TGridPanel::GoFirst},
                 {ToolIcons::Button::Prior, "Prior", &TGridPanel::GoPrior},
                 {ToolIcons::Button::Next, "Next", &TGridPanel::GoNext},
                 {ToolIcons::Button::Last, "Last", &TGridPanel::GoLast}};
    for (const auto& step : steps) {
        auto* b = new QToolButton(navigator);
        b->setObjectName(QLatin1String(step.name));
        b->setIcon(ToolIcons::ButtonIcon(step.icon));
        b->setFixedSize(30, 26);
        // Only Prior and Next repeat while held down; First and Last act once per click.
        b->setAutoRepeat(step.icon == ToolIcons::Button::Prior || step.icon == ToolIcons::Button::Next);
        connect(b, &QToolButton::clicked, this, step.go);
        buttons->addWidget(b);
    }
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(6, 6, 6, 6);
    barLayout->addWidget(navigator);
    barLayout->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_grid);
    layout->addWidget(bar);

    // A reset can bring new columns, so the hidden flags and widths are applied again after
    // ColumnsChanged and after modelReset alike.
    connect(model, &ArchiveTableModel::ColumnsChanged, this, &TGridPanel::ApplyColumns);
    connect(model, &QAbstractItemModel::modelReset, this, &TGridPanel::ApplyColumns);
    ApplyColumns();
}

void TGridPanel::ApplyColumns()
{
    const QFontMetrics metrics = m_grid->fontMetrics();
    const ArchiveColumns& columns = m_model->Columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        const int c = int(i);
        m_grid->setColumnHidden(c, !columns[i].visible);
        // Widths count digit characters. A width of 10 with a '0' of 7 px gives 70 px; a label of
        // 50 px still leaves 70, and with the 16 px margin the column is 86 px.
        const int text = metrics.horizontalAdvance(QLatin1Char('0')) * columns[i].width;
        const int label = metrics.horizontalAdvance(columns[i].label);
        m_grid->setColumnWidth(c, std::max(text, label) + 16);
    }
}

int TGridPanel::CurrentRow() const
{
    const QModelIndex current = m_grid->currentIndex();
    // -1 means no row is current.
    return current.isValid() ? current.row() : -1;
}

void TGridPanel::GoTo(int row)
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    // An out-of-range row moves to the nearest end; an empty table leaves the cursor alone.
    row = std::clamp(row, 0, rows - 1);
    int column = m_grid->currentIndex().isValid() ? m_grid->currentIndex().column() : 0;
    // The cursor moves right past hidden columns but stops at the last column even if that one is
    // hidden too.
    while (column < m_model->columnCount() - 1 && m_grid->isColumnHidden(column))
        ++column;
    const QModelIndex index = m_model->index(row, column);
    m_grid->setCurrentIndex(index);
    m_grid->scrollTo(index);
}

void TGridPanel::GoFirst()
{
    GoTo(0);
}

void TGridPanel::GoPrior()
{
    // With no current row this gives max(0, -2) = 0, the first row.
    GoTo(std::max(0, CurrentRow() - 1));
}

void TGridPanel::GoNext()
{
    // With no current row this gives GoTo(0).
    GoTo(CurrentRow() + 1);
}

void TGridPanel::GoLast()
{
    // An empty table gives GoTo(-1), which returns without a move.
    GoTo(m_model->rowCount() - 1);
}
