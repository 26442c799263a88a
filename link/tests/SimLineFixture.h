// A link opened on a k57sim pseudo-terminal (or on its network line, when a
// test sets `network`), with every event it raises recorded, and an event loop
// to wait on. Meter 7 answers unless a test says otherwise.
#pragma once

#include "SimLine.h"
#include "TVgNetCommunication.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Records the link's events; hooks let a test act inside a handler.
struct LinkEvents {
    std::vector<int> errors;
    std::vector<int> repetitions;
    std::vector<bool> passwords;
    std::vector<std::string> conditions;
    std::vector<char> deviceTypes;
    std::vector<std::string> serials;
    std::vector<QByteArray> replies;
    std::vector<std::string> modemLines;
    std::vector<int> modemLineSizes;
    int connects = 0;
    int disconnects = 0;
    std::function<void(int)> onRepetition;
    std::function<void()> onDisconnect;

    void Error(int namber) { errors.push_back(namber); }
    void Repetition(int namber)
    {
        repetitions.push_back(namber);
        if (onRepetition)
            onRepetition(namber);
    }
    void SetPassword(bool set) { passwords.push_back(set); }
    void Condition(const char* text) { conditions.emplace_back(text); }
    void DeviceType(char type) { deviceTypes.push_back(type); }
    void SerialNumber(const char* text) { serials.emplace_back(text); }
    void Receiver(uint8_t* buf, int size) { replies.emplace_back(reinterpret_cast<const char*>(buf), size); }
    void ModemCommand(const char* buf, int size)
    {
        modemLines.emplace_back(buf, size);
        modemLineSizes.push_back(size);
    }
    void Connect(QObject*) { ++connects; }
    void Disconnect(QObject*)
    {
        ++disconnects;
        if (onDisconnect)
            onDisconnect();
    }

    // Every event except OnReceiver.
    void AttachTo(TVgNetCommunication& link);
    size_t TypedCount() const { return passwords.size() + conditions.size() + deviceTypes.size() + serials.size(); }
};

class SimLineFixture : public ::testing::Test {
protected:
    static constexpr int kMeter = 7;
    static constexpr int kTimeOutMs = 300;

    void SetUp() override;
    void TearDown() override;

    // Starts the line and opens the link on it (work type tcK57).
    void StartLine(k57sim::Scenario scenario = k57sim::Scenario::Default());
    // Runs the event loop until done() or the limit; returns done().
    bool WaitFor(const std::function<bool()>& done, int limitMs = 3000);
    // Runs the event loop for a while (to show that nothing more happens).
    void Settle(int ms);
    // How often the meter line saw this frame from the computer.
    int TimesSent(const QByteArray& frame) const;
    QByteArray Request() const;  // the request now in the link's FrameBuffer

    std::optional<k57sim::NetworkLine> network;  // set before StartLine
    std::unique_ptr<k57sim::SimLine> line;
    QString path;
    std::unique_ptr<TVgNetCommunication> link;
    LinkEvents events;
};
