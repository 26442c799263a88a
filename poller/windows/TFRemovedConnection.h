// FRemovedConnection "Удаленное соединение": the modem connection dialog. The
// polling run shows it modally to dial before polling a modem meter (it
// closes with OK at CONNECT); the toolbar shows it to watch or hang up the
// connection. Dialling and the modem events are its ModemDialer's.
#pragma once

#include "ModemConnection.h"
#include "ModemDialer.h"

#include <QDialog>
#include <QTimer>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class TFRemovedConnection : public QDialog, public ModemConnection {
    Q_OBJECT
public:
    TFRemovedConnection(TVgNetCommunication& link, TIniFile& settings, QWidget* parent = nullptr);

    ModemDialer Dialer;
    QTimer Timer2;  // dial-on-show delay
    bool DialOnShow = false;

    void SetTelephoneNumbers(const QStringList& numbers);
    // The main window's modem status line.
    void SetStatusLabel(QLabel* label) { m_statusModem = label; }
    void SetStatus(const QString& text);
    // The toolbar's MainSpeedB4: shown without blocking, no dialling.
    void ShowFromToolbar();
    void Button1Click();
    void Button2Click();

    // ModemConnection
    bool IsActiveWindow() const override { return isVisible() && isActiveWindow(); }
    void SetBoxesEnabled(bool enabled) override;
    bool Ready(const QString& telephoneNumber, const QString& port) const override;
    bool Connect(const QString& port, const QString& telephoneNumber, const QString& caption) override;
    void WithdrawDialOnShow() override { DialOnShow = false; }

    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QCheckBox* CheckBox1;
    QLabel* Label2;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void Connected(bool connected);

    QLabel* m_statusModem = nullptr;
};
