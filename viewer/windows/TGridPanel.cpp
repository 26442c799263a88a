/*
 * A panel holding a read-only, single-row-selection QTableView over an ArchiveTableModel, with a
 * bar of four navigator buttons below it. ApplyColumns hides and sizes the columns; it runs once
 * at construction and again whenever the model changes its columns, resets or gains rows. Every
 * navigator button goes through GoTo, which clamps the target row and keeps the cursor on a
 * visible column.
 */
#include "TGridPanel.h"

#include "ArchiveTableModel.h"
#include "DbfError.h"
#include "ToolIcons.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The narrowest a label gets in at most two lines broken at a space.
int TwoLineWidth(const QFontMetrics& metrics, const QString& label)
{
    // The whole label on one line is the starting width. Each space is then tried as the break
    // point, a break costing the wider of its two halves, and the smallest cost is kept. For
    // "Total heat kWh", breaking after "heat" costs the width of "Total heat".
    int best = metrics.horizontalAdvance(label);
    for (qsizetype at = label.indexOf(QLatin1Char(' ')); at > 0; at = label.indexOf(QLatin1Char(' '), at + 1))
        best = std::min(best, std::max(metrics.horizontalAdvance(label.left(at)),
                                       metrics.horizontalAdvance(label.mid(at + 1).trimmed())));
    return best;
}

constexpr int kNavigatorBar = 40;
constexpr int kSampleRows = 50;
constexpr int kCellMargin = 10;  // the cell's padding and grid line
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
    // The row height is the font height plus 6 pixels of padding.
    rows->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    rows->setVisible(false);
    // Labels may take two lines, so a column is as wide as its values need.
    QHeaderView* header = m_grid->horizontalHeader();
    header->setHighlightSections(false);
    // TextWordWrap lets a label use the second line that TwoLineWidth allows for. The minimum
    // height keeps room for two lines even when no label wraps.
    header->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    header->setMinimumHeight(2 * header->fontMetrics().lineSpacing() + 8);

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
        // Only the previous and next buttons repeat while held; first and last act once per click.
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

    connect(model, &ArchiveTableModel::ColumnsChanged, this, &TGridPanel::ApplyColumns);
    connect(model, &QAbstractItemModel::modelReset, this, &TGridPanel::ApplyColumns);
    // New rows can be wider than the old ones and move the sample taken from the end of the table,
    // so each insert sizes the columns again.
    connect(model, &QAbstractItemModel::rowsInserted, this, &TGridPanel::ApplyColumns);
    ApplyColumns();
}

void TGridPanel::ApplyColumns()
{
    const QFontMetrics metrics = m_grid->fontMetrics();
    const QFontMetrics header = m_grid->horizontalHeader()->fontMetrics();
    const ArchiveColumns& columns = m_model->Columns();
    // Rows are read lazily: the widths come from the first and the last rows, not the whole archive.
    const int rows = m_model->rowCount();
    std::vector<int> sample;
    // The sample is the first 50 rows plus the last 50, the tail starting no earlier than row 50
    // so no row is read twice. With 120 rows that is 0..49 and 70..119; with 60 rows, 0..49 and
    // 50..59; with 30 rows the tail loop is empty.
    for (int r = 0; r < std::min(rows, kSampleRows); ++r)
        sample.push_back(r);
    for (int r = std::max(kSampleRows, rows - kSampleRows); r < rows; ++r)
        sample.push_back(r);
    for (size_t i = 0; i < columns.size(); ++i) {
        const int c = int(i);
        // A column's hidden state is set before its visibility is checked, so a column that turns
        // invisible is hidden, not just skipped.
        m_grid->setColumnHidden(c, !columns[i].visible);
        if (!columns[i].visible)
            continue;
        int width = TwoLineWidth(header, columns[i].label);
        if (sample.empty()) {
            // An empty table has no values to measure, so the width of a '0' is multiplied by the
            // column's declared width, capped at 10. A declared width of 14 gives ten digits.
            width = std::max(width, metrics.horizontalAdvance(QLatin1Char('0')) * std::min(columns[i].width, 10));
        } else {
            // If a row cannot be read, the width measured up to that row is kept and the rest of
            // the sample is skipped for this column only.
            try {
                for (int r : sample)
                    width = std::max(width, metrics.horizontalAdvance(m_model->Text(r, c)));
            } catch (const DbfError&) {
                // The grid reports an unreadable row when it shows it.
            }
        }
        // kCellMargin is added to the measured text width.
        m_grid->setColumnWidth(c, width + kCellMargin);
    }
}

int TGridPanel::CurrentRow() const
{
    const QModelIndex current = m_grid->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TGridPanel::GoTo(int row)
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    // Clamping keeps the edges in range: GoNext on the last row targets rows and lands on rows -
    // 1. With no current row, GoNext targets 0 and GoPrior targets max(0, -2) = 0.
    row = std::clamp(row, 0, rows - 1);
    // The cursor stays in the current column, moving right past hidden ones. The walk stops at the
    // last column even if that one is hidden.
    int column = m_grid->currentIndex().isValid() ? m_grid->currentIndex().column() : 0;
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
    GoTo(std::max(0, CurrentRow() - 1));
}

void TGridPanel::GoNext()
{
    GoTo(CurrentRow() + 1);
}

void TGridPanel::GoLast()
{
    // On an empty table this asks for row -1, and GoTo returns at its empty check.
    GoTo(m_model->rowCount() - 1);
}
