// A program folder for poller tests: settings, register and Device_1.ini
// written as the original programs wrote them (Windows-1251, CRLF), the real
// plug-in's folder as PathLib, and answerers that record what the poller
// said instead of showing it.
#pragma once

#include "Cp1251.h"
#include "ModemConnection.h"
#include "PollerFrontEnd.h"
#include "PollerSettings.h"
#include "ProgramFolder.h"
#include "TNetPoller.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QTreeWidgetItem>

#include <memory>
#include <utility>
#include <vector>

inline const QString kPluginFolder = QStringLiteral(VG_BIN_DIR "/Lib");

// Writes text (lines joined with CRLF) in Windows-1251.
inline void WriteLegacyFile(const QString& path, const QStringList& lines)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(("cannot write " + path).toStdString());
    f.write(Cp1251::Encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

class RecordingFrontEnd : public PollerFrontEnd, public PollerQuestions {
public:
    void ShowMessage(const QString& text, const QString& caption) override { messages.push_back({text, caption}); }
    bool AskYesNo(const QString& text, const QString& caption) override
    {
        questions.push_back({text, caption});
        return answer;
    }
    bool AskOkCancel(const QString& text, const QString& caption) override
    {
        confirmations.push_back({text, caption});
        return confirm;
    }
    std::optional<uint32_t> AskPassword() override
    {
        ++passwordAsked;
        if (passwords.empty())
            return std::nullopt;
        const uint32_t p = passwords.front();
        passwords.erase(passwords.begin());
        return p;
    }
    void SetStatus(const QString& text) override { statuses.push_back(text); }
    QLabel* StatusLabel() override { return nullptr; }
    void SetBusyCursor(bool) override {}
    void TreeEnable(bool enable) override { treeEnabled = enable; }
    void FocusMain() override { ++focused; }
    void TreeChanged(QTreeWidgetItem*) override { ++treeChanges; }

    std::vector<std::pair<QString, QString>> messages;  // text, caption
    std::vector<std::pair<QString, QString>> questions;
    std::vector<std::pair<QString, QString>> confirmations;
    std::vector<QString> statuses;
    bool answer = true;
    bool confirm = true;
    std::vector<uint32_t> passwords;  // typed into "Пароль", one per asking
    int passwordAsked = 0;
    bool treeEnabled = true;
    int focused = 0;
    int treeChanges = 0;
};

class FakeModem : public ModemConnection {
public:
    bool IsActiveWindow() const override { return active; }
    void SetBoxesEnabled(bool enabled) override { boxesEnabled = enabled; }
    bool Ready(const QString&, const QString&) const override { return ready; }
    bool Connect(const QString& port, const QString& number, const QString& caption) override
    {
        dials.push_back({port, number, caption});
        return connects;
    }
    void WithdrawDialOnShow() override { ++withdrawn; }

    bool active = false, ready = false, connects = false, boxesEnabled = true;
    struct Dial {
        QString port, number, caption;
    };
    std::vector<Dial> dials;
    int withdrawn = 0;
};

// The plug-in's side of the line flag: tests hold or free the line as a run would.
struct TNetPollerProbe {
    static void SetNetAccess(TNetPoller& poller, uint8_t value) { poller.m_netAccess = value; }
};

// A local time of one fixed day, for the schedule's clock.
inline QDateTime Today(int hour, int minute, int second)
{
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute, second));
}

// The program folder of the test process (--home), emptied first; the files
// are written before the poller opens it.
struct PollerHome {
    PollerHome() : dir(ProgramFolder(QCoreApplication::arguments()))
    {
        // Never empty the folder of the test programs themselves.
        if (!QCoreApplication::arguments().contains(QStringLiteral("--home")))
            throw std::logic_error("poller tests need their --home (PollerTestMain)");
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (QFileInfo(dir.filePath(name)).isDir())
                QDir(dir.filePath(name)).removeRecursively();
            else
                dir.remove(name);
        }
        QDir().mkpath(Baza());
    }
    QString Path() const { return dir.path(); }
    QString Baza() const { return dir.filePath("Baza"); }
    QString File(const char* name) const { return dir.filePath(name); }

    // VgNetk57.ini with the folders set and the given "Devises" keys (values "Тепловодосчетчик K57").
    void WriteSettings(const QStringList& devises, const QStringList& extra = {}, const QString& pathLib = kPluginFolder)
    {
        QStringList lines{"[Adjustments Main]", "PathLib=" + pathLib, "PathBaza=" + Baza(),
                          "PathHTML=" + dir.filePath("Html"), "NetMasterAddress=240"};
        lines << extra << "[Devises]";
        for (const QString& k : devises)
            lines << k + QStringLiteral("=Тепловодосчетчик K57");
        WriteLegacyFile(File("VgNetk57.ini"), lines);
    }
    void WriteRegister(const QStringList& lines) { WriteLegacyFile(File("VgDevices.ini"), lines); }
    void WriteDevice1(const QStringList& lines) { WriteLegacyFile(File("Device_1.ini"), lines); }

    // The poller of this folder, opened and shown (settings applied, tree built).
    TNetPoller& Start()
    {
        settings = std::make_unique<PollerSettings>(Path());
        poller = std::make_unique<TNetPoller>(*settings, frontEnd, frontEnd, modem);
        if (settings->Open())
            poller->BuildTree();
        if (poller->ApplySettings())
            poller->BuildTree();
        return *poller;
    }

    QDir dir;
    RecordingFrontEnd frontEnd;
    FakeModem modem;
    std::unique_ptr<PollerSettings> settings;
    std::unique_ptr<TNetPoller> poller;
};

// A register section of a meter as a scan writes it, with extra keys appended.
inline QStringList MeterSection(const QString& serial, const QString& port, int address, int connectType = 1,
                                const QStringList& extra = {})
{
    return QStringList{"[" + serial + "]",      "DeviseTipe=1",        "Serial=" + serial,
                       "NetAddress=" + QString::number(address), "PC Port=" + port,
                       "ConnectType=" + QString::number(connectType), "Windows Class=", "Windows Name="} +
           extra;
}
