// The plug-in library for device type 1: its entry points and the state kept
// between calls until the library is unloaded.
#include "DefaultPassword.h"
#include "FixedDialog.h"
#include "ProgramFolder.h"
#include "SerialText.h"
#include "TDeviceSetup.h"
#include "TDialogQuestions.h"
#include "TFUpDate.h"
#include "THeadlessQuestions.h"
#include "TVgDevice_1WorkBaza.h"
#include "VgDeviceApi.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QTreeWidgetItem>

#include <memory>

#define VG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

QString Text(const char* utf8) { return utf8 ? QString::fromUtf8(utf8) : QString(); }

// The node's record, when the call can go on: with a link, a flag and a serial
// that names files safely. Otherwise the line is freed (with a status text for
// a bad serial) and nothing is read or written.
const TTreeInfo* UsableInfo(QTreeWidgetItem* node, TVgNetCommunication* link, uint8_t* netAccess)
{
    const auto* info = node ? reinterpret_cast<const TTreeInfo*>(node->data(0, kTreeInfoRole).value<quintptr>())
                            : nullptr;
    if (info && link && netAccess && IsSafeSerial(Text(info->Serial)))
        return info;
    if (info && info->StatusLabel && !IsSafeSerial(Text(info->Serial)))
        info->StatusLabel->setText(QStringLiteral("Недопустимый серийный номер прибора"));
    if (netAccess)
        *netAccess = 1;
    return nullptr;
}

// Dialogs only where the application has widgets; a headless host gets a run
// that asks nobody.
bool HasWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

class Plugin {
public:
    static Plugin& Instance()
    {
        // Kept until the process ends: a loaded plug-in stays loaded.
        static Plugin* plugin = new Plugin;
        return *plugin;
    }

    void TestDevice(QTreeWidgetItem* node, TVgNetCommunication* link, uint8_t* netAccess)
    {
        if (Refused("TestDevice"))
            return;
        const BusyScope busy(m_busy);
        const TTreeInfo* info = UsableInfo(node, link, netAccess);
        if (!info)
            return;
        Setup().TestDevice(*info, link, netAccess, m_run.Settings);
    }

    void UpDateBaza(QTreeWidgetItem* node, TVgNetCommunication* link, uint8_t* netAccess, bool interactive,
                    bool closeWhenDone)
    {
        if (Refused("UpDateBaza"))
            return;
        const BusyScope busy(m_busy);
        const TTreeInfo* info = UsableInfo(node, link, netAccess);
        if (!info)
            return;
        const QString serial = Text(info->Serial);
        m_serial = serial;
        m_status = info->StatusLabel;
        const TVgDevice_1WorkBaza::Meter meter{serial, Text(info->PathBaza), info->HourLog != 0};
        if (HasWidgets()) {
            if (!m_progress)
                m_progress = std::make_unique<TFUpDate>(m_run);
            m_progress->Reset(serial);
        }
        if (interactive && m_progress) {
            // Showing the dialog starts the run; the call returns when it
            // closes, and only then is the line free: a failed run's message
            // stays in the dialog until the user closes it, and the host's
            // timers, which run meanwhile, see a busy line until then.
            m_run.Prepare(meter, link, nullptr, closeWhenDone);
            QTimer::singleShot(0, &m_run, &TVgDevice_1WorkBaza::NextStage);
            ShowAboveHost(m_progress.get());
            m_progress->exec();
            m_run.Abort();  // every way out of the dialog has ended the run already
            *netAccess = 1;
        } else {
            m_run.Prepare(meter, link, netAccess, closeWhenDone);
            m_run.NextStage();
        }
    }

    // The host gives up: a meter test or a run in progress ends for good, and
    // the progress dialog closes with cancel.
    void UpDateClose()
    {
        if (m_setup)
            m_setup->Abort();
        m_run.Abort();
        if (m_progress && m_progress->isVisible())
            m_progress->reject();
    }

private:
    class BusyScope {
    public:
        explicit BusyScope(bool& busy) : m_busy(busy) { m_busy = true; }
        ~BusyScope() { m_busy = false; }

    private:
        bool& m_busy;
    };

    // An entry point called while another one still runs its modal dialog or
    // its headless test (a host timer firing meanwhile) would nest a second
    // modal loop in the first and share its dialogs and link: it is refused
    // and writes nothing; the running call frees the line when it returns.
    bool Refused(const char* entry) const
    {
        if (m_busy)
            qWarning().noquote() << QStringLiteral("%1 refused: the plug-in is still busy with meter %2")
                                        .arg(QLatin1String(entry), m_serial);
        return m_busy;
    }

    Plugin()
    {
        // A host without a status label (a headless poller) gets the texts in its log.
        QObject::connect(&m_run, &TVgDevice_1WorkBaza::statusText, [this](const QString& text) {
            if (m_status)
                m_status->setText(text);
            else
                qInfo().noquote() << QStringLiteral("Прибор %1: %2").arg(m_serial, text);
        });
    }

    TDeviceSetup& Setup()
    {
        if (!m_setup) {
            const bool widgets = HasWidgets();
            const uint32_t password = DefaultPassword(ProgramFolder(QCoreApplication::arguments()));
            if (widgets)
                m_questions = std::make_unique<TDialogQuestions>(password);
            else
                m_questions = std::make_unique<THeadlessQuestions>();
            m_setup =
                std::make_unique<TDeviceSetup>(*m_questions, widgets, TDeviceSetup::SettingsFileName(), password);
        }
        return *m_setup;
    }

    TVgDevice_1WorkBaza m_run;
    std::unique_ptr<TUserQuestions> m_questions;
    std::unique_ptr<TDeviceSetup> m_setup;
    std::unique_ptr<TFUpDate> m_progress;
    QPointer<QLabel> m_status;
    QString m_serial;
    bool m_busy = false;  // an entry point is running a modal dialog or a nested test loop
};

}  // namespace

VG_EXPORT const char* DeviceName()
{
    return "Тепловодосчетчик K57";
}

VG_EXPORT void TestDevice(QTreeWidgetItem* node, TVgNetCommunication* link, uint8_t* netAccess)
{
    Plugin::Instance().TestDevice(node, link, netAccess);
}

VG_EXPORT void UpDateBaza(QTreeWidgetItem* node, TVgNetCommunication* link, uint8_t* netAccess, uint8_t interactive,
                          uint8_t closeWhenDone)
{
    Plugin::Instance().UpDateBaza(node, link, netAccess, interactive != 0, closeWhenDone != 0);
}

VG_EXPORT void UpDateClose()
{
    Plugin::Instance().UpDateClose();
}

// The entry points keep the types the host looks them up with.
static_assert(std::is_same_v<decltype(&DeviceName), TDeviceNameProc>);
static_assert(std::is_same_v<decltype(&TestDevice), TTestDeviceProc>);
static_assert(std::is_same_v<decltype(&UpDateBaza), TUpDateBazaProc>);
static_assert(std::is_same_v<decltype(&UpDateClose), TUpDateCloseProc>);
