/*
 * Builds the modem connection dialog and ties its controls to the ModemDialer member. Connect
 * fills in the port and number, sets DialOnShow and runs the dialog modally. showEvent then starts
 * the one-second single-shot Timer2, and its timeout calls Button1Click to dial. The dialer's
 * signals come back here: modem text goes to the status labels, and BoxesDisabled greys the boxes.
 * A connect while the dialog is shown modally accepts it, so Connect returns true. Cancel, Escape
 * and the close button all stop the timer, cancel the dialer and reject.
 */
#include "TFRemovedConnection.h"

#include "DialogParts.h"
#include "HelpPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

TFRemovedConnection::TFRemovedConnection(TVgNetCommunication& link, TIniFile& settings, QWidget* parent)
    : QDialog(parent), Dialer(link, settings)
{
    setObjectName(QStringLiteral("FRemovedConnection"));
    setWindowTitle(QStringLiteral("Удаленное соединение"));
    SetHelpContext(this, kHelpModemConnection);

    auto* label4 = new QLabel(QStringLiteral("Компьютерный разъем с модемом :"), this);
    label4->setObjectName(QStringLiteral("Label4"));
    ComboBox1 = PortBox(this, "ComboBox1");
    auto* label3 = new QLabel(QStringLiteral("Телефонный номер :"), this);
    label3->setObjectName(QStringLiteral("Label3"));
    ComboBox2 = PhoneNumberBox(this, "ComboBox2");
    CheckBox1 = new QCheckBox(QStringLiteral("Сохранить номер в файле"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);
    auto* label1 = BoldLabel(this, "Label1", QStringLiteral("Состояние  :"));
    Label2 = StatusLabel(this, "Label2");
    Button1 = Button(this, "Button1", QStringLiteral("Установить соединение"));
    Button1->setEnabled(false);  // dialling starts only from the dial-on-show request
    Button2 = Button(this, "Button2", QStringLiteral("Отменить "));

    auto* grid = new QGridLayout(this);
    grid->addWidget(label4, 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(label3, 1, 0);
    grid->addWidget(ComboBox2, 1, 1);
    grid->addWidget(CheckBox1, 2, 1);
    auto* status = new QHBoxLayout;
    status->addWidget(label1);
    status->addWidget(Label2, 1);
    grid->addLayout(status, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    grid->addLayout(buttons, 4, 0, 1, 2);
    // layout() is the grid made above, because constructing a QGridLayout with this as parent
    // installs it on the dialog.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    Timer2.setInterval(1000);
    Timer2.setSingleShot(true);
    connect(&Timer2, &QTimer::timeout, this, &TFRemovedConnection::Button1Click);
    connect(Button1, &QPushButton::clicked, this, &TFRemovedConnection::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFRemovedConnection::Button2Click);
    connect(&Dialer, &ModemDialer::ModemText, this, &TFRemovedConnection::SetStatus);
    connect(&Dialer, &ModemDialer::BoxesDisabled, this, [this] { SetBoxesEnabled(false); });
    connect(&Dialer, &ModemDialer::ConnectedChanged, this, &TFRemovedConnection::Connected);
}

void TFRemovedConnection::SetTelephoneNumbers(const QStringList& numbers)
{
    // The typed text is saved before clear() and put back afterwards, so a number typed by hand is
    // kept even when it is not in the new list.
    const QString typed = ComboBox2->currentText();
    ComboBox2->clear();
    ComboBox2->addItems(numbers);
    ComboBox2->setCurrentText(typed);
}

void TFRemovedConnection::SetStatus(const QString& text)
{
    Label2->setText(text);
    // Once SetStatusLabel has been called, the main window's modem line mirrors the dialog's
    // status; before that, only Label2 changes.
    if (m_statusModem)
        m_statusModem->setText(text);
}

void TFRemovedConnection::SetBoxesEnabled(bool enabled)
{
    ComboBox1->setEnabled(enabled);
    ComboBox2->setEnabled(enabled);
}

bool TFRemovedConnection::Ready(const QString& telephoneNumber, const QString& port) const
{
    return Dialer.Ready(telephoneNumber, port);
}

bool TFRemovedConnection::Connect(const QString& port, const QString& telephoneNumber, const QString& caption)
{
    // A dialog that is already open, for example from the toolbar, is first closed with Rejected
    // so that exec below starts a fresh modal loop.
    if (isVisible())
        done(QDialog::Rejected);
    ComboBox1->setCurrentText(port);
    ComboBox2->setCurrentText(telephoneNumber);
    DialOnShow = true;
    // An empty caption keeps the current title, which may be one set by an earlier Connect.
    if (!caption.isEmpty())
        setWindowTitle(caption);
    // This is true only on accept, which Connected does on CONNECT while the dialog is modal;
    // Cancel, Escape and the close button give false.
    return exec() == QDialog::Accepted;
}

void TFRemovedConnection::ShowFromToolbar()
{
    const bool connected = Dialer.Connected();
    // While a connection is up, the port and number boxes are locked; with no connection,
    // RemoveHooks is called on the dialer before showing.
    SetBoxesEnabled(!connected);
    if (!connected)
        Dialer.RemoveHooks();
    // Clearing DialOnShow keeps showEvent from starting Timer2, so a showing from the toolbar
    // never dials on its own.
    DialOnShow = false;
    show();
    raise();
}

void TFRemovedConnection::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Timer2 is single-shot, so each showing with DialOnShow set dials once, one second after the
    // show.
    if (DialOnShow)
        Timer2.start();
}

void TFRemovedConnection::Button1Click()
{
    // The timer is stopped first so that a click is not followed by a second Dial when the timer
    // fires.
    Timer2.stop();
    const QString refused = Dialer.Dial(ComboBox1->currentText(), ComboBox2->currentText(), CheckBox1->isChecked(),
                                        ModemDialer::Caller::ModemDialog);
    // A non-empty result from Dial is put in the status lines; an empty one changes nothing here.
    if (!refused.isEmpty())
        SetStatus(refused);
}

void TFRemovedConnection::Connected(bool connected)
{
    // Button2 is re-enabled on every change of the connection, whether it came up or went down.
    Button2->setEnabled(true);
    // Shown by the polling run: CONNECT ends the dialog with OK.
    if (connected && isVisible() && isModal())
        accept();
}

void TFRemovedConnection::Button2Click()
{
    // The timer is stopped before the dialer is cancelled, so a pending dial-on-show cannot fire
    // after the cancel.
    Timer2.stop();
    Dialer.Cancel();
    QDialog::reject();
}

// Escape and the window's close button are routed through Button2Click, so they also stop the
// timer and cancel the dialer instead of only hiding the dialog.
void TFRemovedConnection::reject() { Button2Click(); }
