// TDeviceSetup: what TestDevice does for one meter. On the meter's first use
// (no Version in its section of Device_1.ini) it runs the meter test and, for
// a two-channel meter, asks the other channel's serial; every time it loads
// the meter's settings for the reading run and asks the password that the
// file does not hold.
#pragma once

#include "Device1Settings.h"
#include "TIniFile.h"
#include "TMeterTest.h"
#include "VgDeviceApi.h"

#include <memory>

class QEventLoop;
class TFTest;
class TUserQuestions;

class TDeviceSetup {
public:
    // withDialogs: the test runs in its dialog; otherwise it runs without
    // widgets and with the password the file holds or else the link's.
    // defaultPassword: offered by the test dialog, tried by the test without
    // widgets when the meter's section holds none.
    TDeviceSetup(TUserQuestions& questions, bool withDialogs, const QString& settingsFile, uint32_t defaultPassword);
    ~TDeviceSetup();

    // Device_1.ini in the host's program folder.
    static QString SettingsFileName();

    // Ends with NetAccess 1 and the link's Password set to the meter's
    // password when one was stored or given.
    void TestDevice(const TTreeInfo& info, TVgNetCommunication* link, uint8_t* netAccess,
                    TDevice1Settings& settings);
    // Stops a meter test in progress; TestDevice then goes on with the settings the file holds.
    void Abort();

private:
    void RunTest(const QString& section, TVgNetCommunication* link, uint8_t* netAccess);
    void AskPartner(const TTreeInfo& info, const QString& section);
    void Load(const QString& section, TDevice1Settings& settings) const;
    void AskPassword(const QString& section, TDevice1Settings& settings);
    static void Status(const TTreeInfo& info, const QString& text);

    TUserQuestions& m_questions;
    const bool m_withDialogs;
    const uint32_t m_defaultPassword;
    TIniFile m_ini;
    std::unique_ptr<TFTest> m_dialog;  // created at the first interactive test
    TMeterTest m_test;                 // the test without widgets
    QEventLoop* m_testLoop = nullptr;  // while the test without widgets runs
};
