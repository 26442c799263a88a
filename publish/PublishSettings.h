// Section "Publish" of the settings file VgNetk57.ini: where the rows of each
// poll go. Every sink is optional; a missing section publishes nothing.
//
//   [Publish]
//   MqttHost=broker.example      ; the broker (no host: no MQTT)
//   MqttPort=1883                ; 8883 by default when MqttCaFile is set
//   MqttTopicPrefix=vgk57        ; topic = prefix/serial/kind
//   MqttUser=poller              ; optional
//   MqttPassword=...             ; optional, never logged
//   MqttCaFile=/etc/ssl/ca.pem   ; TLS with this CA when set
//   MqttClientId=...             ; VgNet_K57-<host>-<pid> by default
//   QueueLimit=100000            ; rows each queue (broker, command, store) keeps at most
//   JsonLinesFolder=/var/lib/vg  ; <folder>/<serial>.jsonl per meter
//   Command=/usr/local/bin/take-readings --site 4   ; rows as JSON lines on its stdin
//   CommandTimeout=30            ; seconds before the command is stopped (1..2147483)
//   PgConnection=host=db.example dbname=readings user=poller   ; a libpq connection string or URI
//   PgSchema=vgk57               ; the store's schema
//   Site=district-4              ; this poller's name in the store, the host name by default
#pragma once

#include <QString>
#include <QStringList>

struct MqttSettings {
    QString host;
    int port = 1883;
    QString topicPrefix;
    QString user;
    QString password;
    QString caFile;
    QString clientId;

    bool Enabled() const { return !host.isEmpty(); }
};

struct PgSettings {
    QString connection;  // never logged: it may hold the password
    QString schema = QStringLiteral("vgk57");
    QString site;

    bool Enabled() const { return !connection.isEmpty(); }
};

struct PublishSettings {
    MqttSettings mqtt;
    int queueLimit = 100000;
    QString jsonLinesFolder;
    // Program and arguments, split like a command line but never run by a shell.
    QStringList command;
    int commandTimeoutSeconds = 30;
    PgSettings pg;
    static constexpr int kMaxCommandTimeout = 2147483;  // seconds a timer can count in milliseconds
    // Values of the section that could not be used as written, for the log.
    QStringList warnings;

    // Reads the section from <programFolder>/VgNetk57.ini.
    static PublishSettings Load(const QString& programFolder);
};
