// Test helpers for the meter test and TestDevice: a link opened on a simulated
// line (a pty, or its network end) with one meter at address 7, answers to the user's questions given in
// code, and a driver for modal dialogs.
#pragma once

#include "SimLine.h"
#include "TVgNetCommunication.h"
#include "UserQuestions.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

constexpr uint32_t kMeterPassword = 40617395;

struct MeterLine {
    void Open(k57sim::MeterConfig meter)
    {
        k57sim::Scenario scenario = k57sim::Scenario().AddMeter(meter);
        scenario.tcp = network;
        line = std::make_unique<k57sim::SimLine>(std::move(scenario));
        link.SetWorkType(tcK57);
        link.SetNetSlaveAddress(uint8_t(meter.address));
        link.SetTimeOut(1200);
        link.SetRepetition(true);
        link.SetPassword(kMeterPassword);
        ASSERT_TRUE(link.Open(line->Start())) << link.GetLastError().toStdString();
    }
    ~MeterLine()
    {
        link.Close();
        WaitUntil([] { return false; }, 5);
    }
    // The commands the meter saw, in order.
    std::vector<int> Commands() const
    {
        std::vector<int> commands;
        for (const auto& e : line->Log())
            if (e.direction == k57sim::Exchange::FromComputer && e.bytes.size() >= 6)
                commands.push_back(uint8_t(e.bytes[3]));
        return commands;
    }

    std::optional<k57sim::NetworkLine> network;  // the line's network end in place of its pty
    std::unique_ptr<k57sim::SimLine> line;
    TVgNetCommunication link;
};

class FakeQuestions : public TUserQuestions {
public:
    void ShowMessage(const QString& text, const QString& caption) override { messages.push_back({text, caption}); }
    std::optional<PasswordAnswer> AskPassword() override
    {
        ++passwordAsked;
        return password;
    }
    std::optional<int> AskPartnerSerial(const QString& label) override
    {
        partnerLabels.push_back(label);
        return partner;
    }

    std::vector<std::pair<QString, QString>> messages;  // text, caption
    std::optional<PasswordAnswer> password;
    int passwordAsked = 0;
    std::optional<int> partner;
    std::vector<QString> partnerLabels;
};

// Runs `drive` on the modal dialog that the code under test opens next; a
// dialog left open by a failed check is closed, so the test does not hang.
inline void WhenModal(std::function<void(QWidget*)> drive)
{
    QTimer::singleShot(0, [drive] {
        QWidget* modal = nullptr;
        WaitUntil([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, 5000);
        if (!modal) {
            ADD_FAILURE() << "no modal dialog came up";
            return;
        }
        drive(modal);
        if (::testing::Test::HasFailure() && QApplication::activeModalWidget() == modal)
            modal->close();
    });
}
