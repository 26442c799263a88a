// One grid panel of the archive area: a read-only grid over an archive model
// and, in a bar below it, a navigator with first, previous, next and last.
#pragma once

#include <QWidget>

class ArchiveTableModel;
class QTableView;
class QToolButton;

class TGridPanel : public QWidget {
    Q_OBJECT
public:
    TGridPanel(ArchiveTableModel* model, int number, QWidget* parent = nullptr);

    QTableView* Grid() const { return m_grid; }
    ArchiveTableModel* Model() const { return m_model; }

    int CurrentRow() const;  // -1 when none
    void GoFirst();
    void GoPrior();
    void GoNext();
    void GoLast();

private:
    void GoTo(int row);
    void ApplyColumns();

    ArchiveTableModel* m_model;
    QTableView* m_grid;
};
