/*
 * Identifies a meter that answered a scan through a chain of link requests: state, type, password
 * and serial, where each answer sends the next request. The link's callbacks copy their data and
 * queue the handling onto the event loop. Each handler first checks that the attached scan still
 * runs, so stopping the scan ends the chain. Attach must come first, since it sets the scan and
 * takes the link's answer events. After the serial, the user may add the meter, and the scan is
 * told to go on.
 */
#include "MeterDiscovery.h"

#include "Cp1251.h"
#include "PollerFrontEnd.h"
#include "SerialText.h"
#include "TIniFile.h"
#include "TNetPoller.h"
#include "VgDeviceApi.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace {

// The name a plug-in reports: Windows-1251 as the interface has it, or UTF-8,
// which plug-ins built from UTF-8 sources return.
QString PluginText(const char* text)
{
    const QByteArray bytes(text);
    // Stateless decoding with hasError: any invalid UTF-8 sequence sends the whole name to the
    // Windows-1251 decoder instead.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(bytes);
    return utf8.hasError() ? Cp1251::Decode(bytes) : decoded;
}

}  // namespace

MeterDiscovery::MeterDiscovery(TNetPoller& poller, PollerQuestions& questions)
    : m_poller(poller), m_questions(questions)
{
}

void MeterDiscovery::Attach(ScanContext* scan)
{
    m_scan = scan;
    TVgNetCommunication& link = m_poller.Link();
    m_lease.emplace(link)
        .Set(link.OnCondition, {this, &MeterDiscovery::OnCondition})
        .Set(link.OnDeviceType, {this, &MeterDiscovery::OnDeviceType})
        .Set(link.OnSetPassword, {this, &MeterDiscovery::OnSetPassword})
        .Set(link.OnSerialNumber, {this, &MeterDiscovery::OnSerialNumber})
        .Set(link.OnReceiver, nullptr);
}

bool MeterDiscovery::Running() const { return m_scan && m_scan->Scanning(); }

// The texts are copied: the link's buffer is reused by the next request.
void MeterDiscovery::OnCondition(const char* text)
{
    const QString t = Cp1251::Decode(QByteArray(text));
    QMetaObject::invokeMethod(this, [this, t] { Condition(t); }, Qt::QueuedConnection);
}

void MeterDiscovery::OnDeviceType(char type)
{
    // Like the other callbacks, the answer is handled later from the event loop, not inside the
    // link's callback.
    QMetaObject::invokeMethod(this, [this, type] { DeviceType(type); }, Qt::QueuedConnection);
}

void MeterDiscovery::OnSetPassword(bool accepted)
{
    QMetaObject::invokeMethod(this, [this, accepted] { SetPassword(accepted); }, Qt::QueuedConnection);
}

void MeterDiscovery::OnSerialNumber(const char* text)
{
    const QString t = Cp1251::Decode(QByteArray(text));
    QMetaObject::invokeMethod(this, [this, t] { SerialNumber(t); }, Qt::QueuedConnection);
}

void MeterDiscovery::Condition(const QString& text)
{
    if (!Running())
        return;
    // Each answer is kept for the final question, and the type request is sent with repetition on.
    StateText = text;
    m_poller.Link().SetRepetition(true);
    m_poller.Link().DeviceType();
}

void MeterDiscovery::DeviceType(char type)
{
    if (!Running())
        return;
    // "1" and "2" are the same meter family; any other character is taken by its code, not its digit.
    TypeNumber = (type == '1' || type == '2') ? 1 : uint8_t(type);
    const QString file = m_poller.PluginFile(QString::number(TypeNumber));
    DeviceName = QStringLiteral("Не известный тип №") + QString::number(TypeNumber);
    // The unknown-type name stays unless the plug-in file exists, loads and exports DeviceName.
    if (QFileInfo::exists(file) && m_poller.Libraries().Load(TypeNumber, file)) {
        if (auto name = reinterpret_cast<TDeviceNameProc>(m_poller.Libraries().Resolve(TypeNumber, "DeviceName")))
            DeviceName = PluginText(name());
    }
    // The password request is sent whatever the type turned out to be.
    m_poller.Link().SetPassword();
}

void MeterDiscovery::SetPassword(bool accepted)
{
    if (!Running())
        return;
    TVgNetCommunication& link = m_poller.Link();
    if (accepted) {
        link.SerialNumber();
        return;
    }
    // A refused password is asked of the user; cancelling stops the whole scan.
    const std::optional<uint32_t> password = m_questions.AskPassword();
    if (!password) {
        m_scan->StopScan();
        return;
    }
    // Checked again because the question waited on the user, and the scan may have been stopped
    // meanwhile.
    if (!Running())
        return;
    // The entered password is stored on the link and then sent with the same request, so a wrong
    // one leads to this question again.
    link.SetPassword(*password);
    link.SetPassword();
}

void MeterDiscovery::SerialNumber(const QString& text)
{
    if (!Running())
        return;
    SerialText = text;
    // Repetition goes back off, as it was for the scan's state requests.
    m_poller.Link().SetRepetition(false);
    // The serial becomes a section name, a settings key and the archive file names.
    if (!IsRegisterSerial(SerialText)) {
        m_questions.ShowMessage(QStringLiteral("Прибор сообщил недопустимый серийный номер \"%1\" "
                                               "(разделитель пути, \"..\", управляющий символ, \"[\", \"]\" или \"=\"). "
                                               "Прибор не добавлен.")
                                    .arg(SerialText),
                                QStringLiteral("Ошибка"));
    } else if (m_questions.AskOkCancel(QStringLiteral("Обнаружен прибор:\nТип: ") + DeviceName +
                                           QStringLiteral("\nСерийный номер: №") + SerialText +
                                           QStringLiteral("\nСостояние прибора: ") + StateText +
                                           QStringLiteral("\n\nДобавить в базу ?"),
                                       QStringLiteral("Внимание"))) {
        // The scan supplies where the meter was found, and the discovered fields are filled in
        // here.
        FoundMeter meter = m_scan->Place();
        meter.Serial = SerialText;
        meter.DeviceType = TypeNumber;
        meter.DeviceName = DeviceName;
        try {
            m_poller.AddMeter(meter);
        } catch (const TIniError& e) {
            m_questions.ShowMessage(QString::fromUtf8(e.what()), QStringLiteral("Ошибка"));
        }
    }
    // Whether the serial was refused, the user declined or the meter was added, a scan that still
    // runs moves on to its next address.
    if (Running())
        m_scan->ContinueScan();
}
