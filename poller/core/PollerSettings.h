// The poller's settings file VgNetk57.ini and its folders: the first-start
// keys, the three folder paths read once at start and written back at close,
// and the values every showing of the main window reads again.
#pragma once

#include "ProgramSettings.h"

#include <QString>
#include <QStringList>
#include <stdexcept>

// A settings value the poller cannot work with; the text names file, key and value.
class PollerConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PollerSettings : public ProgramSettings {
public:
    using ProgramSettings::ProgramSettings;

    // Folders: first-start values derive from the program folder; afterwards
    // they come from the file ("C:" for a missing key) and go back at close.
    QString PathLib;
    QString PathBaza;
    QString PathHTML;

    // FormCreate's part: true at the first start, when the file was created
    // with its first-start keys.
    bool Open();
    // FormClose's part.
    void WriteBack(int netMasterAddress);

    // Read at every showing of the main window.
    int NetMasterAddress() const;
    QString ModemString() const;
    QStringList TelephoneNumbers() const;
    // The port names section "Ports" maps (its ConnectTimeOut is no port).
    QStringList MappedPorts() const;
    // "Delay" as the link takes it; a text that is not a number throws.
    int Delay() const;
    // "NoReplyLimit": repetitions in a row without any reply after which a
    // poll without windows gives its meter up (10; 0 never).
    int NoReplyLimit() const;
    // "MaxLines": how many lines the daemon polls at once (0, the default:
    // every line).
    int MaxLines() const;

    // What is wrong with the settings file or the register when either is no
    // profile text at all (binary data, no section), naming the file; empty
    // when both can be read (a missing file is an empty one).
    QString Damage() const;
};
