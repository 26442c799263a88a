/*
 * Prepares one meter for a reading run from its section of the settings file, named by the meter's
 * serial. TestDevice runs the meter test only while the section's Version is missing or 0, then
 * asks for the partner channel, loads the settings and asks for a password the file lacks. RunTest
 * either shows the TFTest dialog modally or drives TMeterTest inside a local event loop that Abort
 * can quit. A settings-file error becomes a message, and the run still ends with NetAccess 1.
 */
#include "TDeviceSetup.h"

#include "FixedDialog.h"
#include "MeterType.h"
#include "ProgramFolder.h"
#include "ProgramSettings.h"
#include "TFTest.h"
#include "UserQuestions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QLabel>

TDeviceSetup::TDeviceSetup(TUserQuestions& questions, bool withDialogs, const QString& settingsFile,
                           uint32_t defaultPassword)
    : m_questions(questions), m_withDialogs(withDialogs), m_defaultPassword(defaultPassword), m_ini(settingsFile),
      m_test(questions)
{
}

TDeviceSetup::~TDeviceSetup() = default;

QString TDeviceSetup::SettingsFileName()
{
    return ProgramSettings::Device1Path(ProgramFolder(QCoreApplication::arguments()));
}

void TDeviceSetup::TestDevice(const TTreeInfo& info, TVgNetCommunication* link, uint8_t* netAccess,
                              TDevice1Settings& settings)
{
    // A null serial gives an empty section name.
    const QString section = QString::fromUtf8(info.Serial ? info.Serial : "");
    try {
        // A section without Version reads as "0" and counts as a meter not yet tested.
        if (m_ini.ReadString(section, "Version", "0") == "0") {
            m_ini.WriteString(section, "DeviceSerial", section);
            RunTest(section, link, netAccess);
            *netAccess = 1;
            AskPartner(info, section);
        }
        Load(section, settings);
        // A password of 0 means none is stored. It stays 0 when the question is cancelled, and the
        // link then keeps the password it had.
        if (settings.Password == 0)
            AskPassword(section, settings);
        // The meter is read with its own password, not the one the host or the test left.
        if (settings.Password != 0)
            link->SetPassword(settings.Password);
    } catch (const TIniError& e) {
        // A settings-file error skips the remaining steps, so the settings hold only what was read
        // before it.
        m_questions.ShowMessage(QString::fromUtf8(e.what()), QStringLiteral("Ошибка"));
    }
    *netAccess = 1;
}

void TDeviceSetup::Abort()
{
    // Rejecting the dialog ends its exec() in RunTest. Quitting m_testLoop ends the wait of the
    // test without widgets.
    if (m_dialog && m_dialog->isVisible())
        m_dialog->reject();
    m_test.Abort();
    if (m_testLoop)
        m_testLoop->quit();
}

void TDeviceSetup::RunTest(const QString& section, TVgNetCommunication* link, uint8_t* netAccess)
{
    if (m_withDialogs) {
        // The dialog is made once and kept, then prepared again for each meter.
        if (!m_dialog)
            m_dialog = std::make_unique<TFTest>(m_questions, m_defaultPassword);
        m_dialog->Prepare(link, &m_ini, section, netAccess);
        ShowAboveHost(m_dialog.get());
        m_dialog->exec();
        return;
    }
    // Without widgets, the test tries the section's stored password, else the default one.
    const uint32_t stored = uint32_t(m_ini.ReadInteger(section, "Password", 0));
    QEventLoop loop;
    QObject::connect(&m_test, &TMeterTest::Finished, &loop, &QEventLoop::quit);
    m_testLoop = &loop;
    m_test.Start(link, &m_ini, section, stored != 0 ? stored : m_defaultPassword);
    // The loop is entered only while the test runs. If Start already finished, exec would wait for
    // a Finished signal that never comes.
    if (m_test.Running())
        loop.exec();
    // Cleared so that a later Abort does not quit a loop that no longer exists.
    m_testLoop = nullptr;
}

void TDeviceSetup::AskPartner(const TTreeInfo& info, const QString& section)
{
    const int channel = m_ini.ReadInteger(section, "Channel", 0);
    // Only a two-channel meter, with Channel 1 or 2, has a partner.
    if (channel != 1 && channel != 2)
        return;
    // For example, Channel 2 asks for the first channel's serial, then writes FirstDevice as that
    // serial and SecondDevice as this section.
    const bool first = channel == 2;  // this meter is the second channel: ask for the first
    const std::optional<int> partner = m_questions.AskPartnerSerial(
        first ? QStringLiteral("Введите номер прибора первого канала")
              : QStringLiteral("Введите номер прибора второго канала"));
    // Without an answer, only the status says so, and the pair stays unset in the file.
    if (!partner) {
        Status(info, first ? QStringLiteral("Прибор %1: номер прибора первого канала не задан").arg(section)
                           : QStringLiteral("Прибор %1: номер прибора второго канала не задан").arg(section));
        return;
    }
    const QString other = QString::number(*partner);
    m_ini.WriteString(section, "FirstDevice", first ? other : section);
    m_ini.WriteString(section, "SecondDevice", first ? section : other);
}

void TDeviceSetup::Load(const QString& section, TDevice1Settings& settings) const
{
    settings.DeviceSerial = m_ini.ReadInteger(section, "DeviceSerial", 0);
    settings.Version = m_ini.ReadFloat(section, "Version", 0);
    settings.Type = m_ini.ReadInteger(section, "Type", 0);
    settings.DeviceType = m_ini.ReadInteger(section, "DeviceType", 0);
    settings.Type2 = m_ini.ReadInteger(section, "Type", 0);
    settings.Channel = m_ini.ReadInteger(section, "Channel", 0);
    // FirstDevice and SecondDevice keep the values already in settings when the section holds
    // none.
    settings.FirstDevice = m_ini.ReadString(section, "FirstDevice", settings.FirstDevice);
    settings.SecondDevice = m_ini.ReadString(section, "SecondDevice", settings.SecondDevice);
    settings.Password = uint32_t(m_ini.ReadInteger(section, "Password", 0));
    // Bit 2 of the type code clear means a mass meter.
    settings.MassSelector = K57::IsMassMeter(settings.Type) ? 1 : 0;
}

void TDeviceSetup::AskPassword(const QString& section, TDevice1Settings& settings)
{
    const std::optional<TUserQuestions::PasswordAnswer> answer = m_questions.AskPassword();
    if (!answer)
        return;
    settings.Password = answer->password;
    // A password that is not remembered serves only this run.
    if (!answer->remember)
        return;
    m_ini.WriteInteger(section, "Password", int(answer->password));
    // The file now holds a password: only its owner may read it. Later writes keep the mode.
    QFile::setPermissions(m_ini.FileName(), QFile::ReadOwner | QFile::WriteOwner);
}

void TDeviceSetup::Status(const TTreeInfo& info, const QString& text)
{
    // Without a status label, the text goes to the Qt warning log.
    if (info.StatusLabel)
        info.StatusLabel->setText(text);
    else
        qWarning().noquote() << text;
}
