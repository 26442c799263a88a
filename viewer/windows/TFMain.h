// The viewer's main window: the meter tree on the left; on the right a
// toolbar (five panel buttons, reports, help) over one of five panels: the
// grids of the current, hourly, daily and event tables and the charts.
#pragma once

#include "ProgramSettings.h"
#include "SDeviceSettings.h"
#include "TFormStatus.h"
#include "MeterNodeInfo.h"

#include <QWidget>
#include <array>
#include <memory>

class ArchiveTableModel;
class ArchiveWatcher;
class QButtonGroup;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QSplitter;
class TChartPanel;
class TFEvents;
class TFReportsCHD;
class TGridPanel;
class ViewerMessages;

class TFMain : public QWidget {
    Q_OBJECT
public:
    // Without messages, errors are shown in message boxes.
    explicit TFMain(const QString& programFolder, ViewerMessages* messages = nullptr, QWidget* parent = nullptr);
    ~TFMain() override;

    // Folders, the settings-file check and the tree; run once, when first shown.
    void FormShow();
    // Selects the node of the meter with this serial, which opens it; false when there is none.
    bool SelectSerial(const QString& serial);
    // Opens a meter's four tables, its settings and the chart.
    void OpenMeter(const MeterNodeInfo& info);

    QTreeWidget* TreeView1() const { return m_tree; }
    // Width of the tree beside the archive panels, in pixels.
    int TreeWidth() const;
    void SetTreeWidth(int width);
    TGridPanel* GridPanel(int i) const { return m_grids[size_t(i)]; }  // 0..3: current, hourly, daily, events
    ArchiveTableModel* Table(int i) const { return m_tables[size_t(i)]; }
    TChartPanel* ChartPanel() const { return m_chart; }
    QToolButton* SpeedButton(int n) const;  // 1..6, and 9 for help
    int ShownPanel() const;  // 0..4
    const SDeviceSettings& DeviceSettings() const { return m_settings; }
    const QString& ArchiveFolder() const { return m_archiveFolder; }
    const QString& Serial() const { return m_serial; }
    // Reports: the dialog of the first shown table panel; nothing on the chart panel.
    void SpeedButton6Click();
    TFReportsCHD* FReportsCHD() const { return m_reportsCHD; }
    TFEvents* FEvents() const { return m_events; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildTree();
    void FitTreeToNames();
    void SplitAt(int treeWidth);
    void TreeView1Change(QTreeWidgetItem* current);
    void ShowPanel(int index);
    void MainSpeedB9Click();
    void TablesChanged();
    void ReportReadError(const QString& message);

    ProgramSettings m_files;
    std::unique_ptr<ViewerMessages> m_ownMessages;
    ViewerMessages* m_messages;
    TFormStatus m_formStatus;
    bool m_placementRestored = false;
    bool m_shown = false;
    bool m_readErrorShown = false;
    bool m_treeWidthSet = false;  // by the user, now or at an earlier start
    bool m_sizeSaved = false;  // the placement file had the window's size

    QString m_archiveFolder;
    QString m_libraryFolder;
    std::vector<MeterNodeInfo> m_records;  // live as long as the tree
    QString m_serial;
    SDeviceSettings m_settings;

    QTreeWidget* m_tree;
    QSplitter* m_splitter;
    QButtonGroup* m_panelButtons;
    std::array<QToolButton*, 7> m_buttons{};
    QStackedWidget* m_stack;
    std::array<ArchiveTableModel*, 4> m_tables{};
    std::array<TGridPanel*, 4> m_grids{};
    TChartPanel* m_chart;
    ArchiveWatcher* m_watcher;
    TFReportsCHD* m_reportsCHD;  // the dialogs live as long as the window
    TFEvents* m_events;
};
