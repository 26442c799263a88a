// The chart panel: supply and return temperature, flow quantity and heat
// energy of the daily or the hourly archive as four line series over TIME,
// with the archive choice, a check box per series and the print button.
#pragma once

#include "ArchiveColumns.h"
#include "ChartData.h"

#include <QWidget>
#include <array>

class ArchiveTableModel;
class QCategoryAxis;
class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QLineSeries;
class QPrinter;
class QToolButton;
class QValueAxis;

class TChartPanel : public QWidget {
    Q_OBJECT
public:
    TChartPanel(ArchiveTableModel* daily, ArchiveTableModel* hourly, QWidget* parent = nullptr);

    // Fills the four series from the table; the check boxes stay as they are.
    // The series are drawn up when the panel is shown or asked for, so
    // opening a meter on a grid panel pays nothing for the chart; a row that
    // cannot be read is reported through ReadFailed.
    void FillFrom(ArchiveKind kind);
    // Fills again from the table drawn last (after new rows came in).
    void Refill();
    ArchiveKind FilledFrom() const { return m_filled; }
    // A water meter has no return temperature and no energy: those two
    // boxes are unchecked; for other kinds they are checked.
    void ApplyDeviceType(int deviceType);
    // The meter named on the printout.
    void SetSerial(const QString& serial) { m_serial = serial; }
    void Clear();

    QComboBox* ComboBox1() const { return m_combo; }
    QCheckBox* CheckBox(int i) const { return m_checks[size_t(i)]; }  // 0..3 for CheckBox1..4
    QLineSeries* Series(int i);
    const QStringList& Labels();
    QChartView* ChartView() const { return m_view; }
    // The vertical axis of series i: temperatures on the left, flow and
    // energy each on a right-hand axis of its own.
    QValueAxis* AxisOf(int i);
    const QStringList& AxisLabels();  // the horizontal axis's label texts
    // The line above the chart on paper: meter, archive and period shown.
    QString PrintTitle();

    // One landscape page: the title line, then the chart filling the rest
    // of the printable area.
    void Print(QPrinter& printer);

signals:
    // A fill asked by the user or by opening a meter: the grid of that table
    // goes to its last row.
    void TableFilled(ArchiveKind kind);
    void ReadFailed(const QString& message);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Update();
    void ComboBox1Click(int index);
    void SpeedButton7Click();
    void Show(const ChartData& data);
    void Rescale();
    void ShowTip(int series, const QPointF& point, bool state);
    QValueAxis* Axis(int i) const;

    ArchiveTableModel* m_daily;
    ArchiveTableModel* m_hourly;
    ArchiveKind m_filled = ArchiveKind::Daily;
    bool m_stale = false;  // the series do not show the filled table yet
    QComboBox* m_combo;
    std::array<QCheckBox*, ChartData::kSeries> m_checks{};
    std::array<QLineSeries*, ChartData::kSeries> m_series{};
    QStringList m_labels;
    QStringList m_axisLabels;
    QString m_serial;
    QChart* m_chart;
    QChartView* m_view;
    QCategoryAxis* m_axisX;
    QValueAxis* m_axisT;
    QValueAxis* m_axisFlow;
    QValueAxis* m_axisEnergy;
};
