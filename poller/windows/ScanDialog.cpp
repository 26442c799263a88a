/*
 * Base dialog for the scans. A derived constructor lays out its own fields in a grid, calls
 * AddAddressRange for the two address edits, and then calls AddScanRows, which adds the buttons
 * and the status line and connects the LineScan's signals. ReadRange checks the typed range before
 * a scan starts. Showing and hiding the dialog activate and deactivate the scan.
 */
#include "ScanDialog.h"

#include "DialogParts.h"
#include "LineScan.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

// Only binds the reference: a derived dialog may pass a scan member that is built after this base,
// so the scan must not be used here.
ScanDialog::ScanDialog(LineScan& scan, QWidget* parent) : QDialog(parent), m_scan(scan) {}

void ScanDialog::AddScanRows(QGridLayout* grid, int row, int columns)
{
    BitBtn1 = Button(this, "BitBtn1", QStringLiteral("Начать сканирование."), QStringLiteral("Начать сканирование."));
    BitBtn2 = Button(this, "BitBtn2", QStringLiteral("Отмена/Продолжить"), QStringLiteral("Закончить процесс сканирования"));
    auto* label5 = BoldLabel(this, "Label5", QStringLiteral("Состояние :               "));
    Label6 = StatusLabel(this, "Label6");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    grid->addLayout(buttons, row, 0, 1, columns);
    auto* status = new QHBoxLayout;
    status->addWidget(label5);
    status->addWidget(Label6, 1);
    grid->addLayout(status, row + 1, 0, 1, columns);
    // layout() is the grid that the derived constructor created on this dialog, so that grid must
    // be installed first; the fixed size keeps the dialog at its layout's size hint.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // Connected here rather than in the constructor, because by now the scan object exists.
    connect(&m_scan, &LineScan::StatusChanged, this, &ScanDialog::SetStatus);
    // The start button stays disabled for as long as the scan reports that it is running.
    connect(&m_scan, &LineScan::ScanningChanged, this, [this](bool scanning) { BitBtn1->setEnabled(!scanning); });
}

ScanDialog::RangeCaptions ScanDialog::AddAddressRange()
{
    auto* from = new QLabel(QStringLiteral("Сетевые номера : С "), this);
    from->setObjectName(QStringLiteral("Label7"));
    EDig1 = AddressEdit(this, "EDig1", QStringLiteral("1"));
    auto* to = new QLabel(QStringLiteral("по"), this);
    to->setObjectName(QStringLiteral("Label8"));
    EDig2 = AddressEdit(this, "EDig2", QStringLiteral("200"));
    return {from, to};
}

bool ScanDialog::ReadRange(int* first, int* last)
{
    if (AddressRange(EDig1, EDig2, first, last))
        return true;
    // The edits are left as typed, so the user sees the rule and can correct them.
    SetStatus(kAddressRangeText);
    return false;
}

void ScanDialog::SetStatus(const QString& text) { Label6->setText(text); }

void ScanDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Activated after the base show and deactivated before the base hide, so the scan is active
    // only while the dialog is visible.
    m_scan.FormActivate();
}

void ScanDialog::hideEvent(QHideEvent* event)
{
    m_scan.FormDeactivate();
    QDialog::hideEvent(event);
}
