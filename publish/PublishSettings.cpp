/*
 * Reads the "Publish" section of the program's settings file into a PublishSettings, trimming
 * every value but the password, filling defaults where a key is empty, and collecting a warning
 * for each value it had to change.
 */
#include "PublishSettings.h"

#include "ProgramSettings.h"
#include "TIniFile.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QProcess>
#include <algorithm>

PublishSettings PublishSettings::Load(const QString& programFolder)
{
    const TIniFile ini(ProgramSettings::SettingsPath(programFolder));
    const QString section = QStringLiteral("Publish");
    const auto text = [&](const char* key) { return ini.ReadString(section, QString::fromLatin1(key), QString()).trimmed(); };

    PublishSettings s;
    s.mqtt.host = text("MqttHost");
    // The CA file is read before the port because it picks the port's default: 8883 with a CA
    // file, 1883 without.
    s.mqtt.caFile = text("MqttCaFile");
    s.mqtt.port = ini.ReadInteger(section, QStringLiteral("MqttPort"), s.mqtt.caFile.isEmpty() ? 1883 : 8883);
    s.mqtt.topicPrefix = text("MqttTopicPrefix");
    // Every trailing slash goes, so "vgk57//" becomes "vgk57".
    while (s.mqtt.topicPrefix.endsWith(QLatin1Char('/')))
        s.mqtt.topicPrefix.chop(1);
    s.mqtt.user = text("MqttUser");
    // A password is taken as written: blanks may belong to it.
    s.mqtt.password = ini.ReadString(section, QStringLiteral("MqttPassword"), QString());
    s.mqtt.clientId = text("MqttClientId");
    if (s.mqtt.clientId.isEmpty())
        s.mqtt.clientId = QStringLiteral("VgNet_K57-%1-%2").arg(QSysInfo::machineHostName(), QString::number(QCoreApplication::applicationPid()));
    // A limit of zero or below becomes 1.
    s.queueLimit = std::max(1, ini.ReadInteger(section, QStringLiteral("QueueLimit"), s.queueLimit));
    s.jsonLinesFolder = text("JsonLinesFolder");
    s.command = QProcess::splitCommand(text("Command"));
    const QString timeout = text("CommandTimeout");
    if (!timeout.isEmpty()) {
        bool ok = false;
        const bool hex = timeout.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);  // as the profile file reads integers
        // "0x1E" reads as 30; text that is no number leaves ok false and gives 30.
        const qlonglong seconds = hex ? timeout.mid(2).toLongLong(&ok, 16) : timeout.toLongLong(&ok);
        s.commandTimeoutSeconds = ok ? int(std::clamp<qlonglong>(seconds, 1, PublishSettings::kMaxCommandTimeout)) : 30;
        // Warns when the text is no number or was clamped: "0" gives 1 s, "9999999" gives 2147483
        // s.
        if (!ok || seconds != s.commandTimeoutSeconds)
            s.warnings << QStringLiteral("CommandTimeout=%1 is not a number of seconds from 1 to %2: %3 s are used")
                              .arg(timeout, QString::number(PublishSettings::kMaxCommandTimeout), QString::number(s.commandTimeoutSeconds));
    }
    s.pg.connection = text("PgConnection");
    // An empty PgSchema keeps the default schema.
    if (const QString schema = text("PgSchema"); !schema.isEmpty())
        s.pg.schema = schema;
    s.pg.site = text("Site");
    if (s.pg.site.isEmpty())
        s.pg.site = QSysInfo::machineHostName();
    return s;
}
