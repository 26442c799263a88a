/*
 * Builds a Scenario from JSON and supplies the default one. JsonReader holds the origin used in
 * messages. Each of its methods reads one object, checks every key against a list of known names,
 * falls back to the struct's own defaults for absent keys, and throws runtime_error naming the
 * origin, the member path and what was expected. FromJson reads the meters first and range-checks
 * each one before adding it, then reads timing, garbage, stray bytes, noise, modem and tcp.
 * CheckRanges works out archive limits by actually encoding every pattern value with the record
 * encoder.
 */
#include "Scenario.h"

#include "ComputerClock.h"
#include "RecordEncoder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

namespace k57sim {

double ValuePattern::At(long index) const
{
    // The index goes through size_t before the modulo, so a list {1, 2, 3} at index 4 gives
    // values[1] = 2; an empty list gives 0.
    return values.empty() ? 0.0 : values[size_t(index) % values.size()];
}

double MeterConfig::Version() const
{
    // The version text may carry a prefix of non-digits, such as a letter.
    int i = 0;
    while (i < versionText.size() && !versionText[i].isDigit())
        ++i;
    int end = i;
    while (end < versionText.size() && (versionText[end].isDigit() || versionText[end] == '.'))
        ++end;
    return versionText.mid(i, end - i).toDouble();
}

std::string MeterConfig::Name() const
{
    return "meter " + serial.toStdString() + " at address " + std::to_string(address);
}

void MeterConfig::CheckRanges() const
{
    // Totals (parameters 7, 8, 9): from 1.75 on a 7-byte count, low 24 bits and
    // a signed 32-bit high part, of 1e-8 (volume, mass) or 1e-10 (energy, held
    // before the Type bit 1 factor); below 1.75 a text part and a signed
    // 32-bit count of 31.0 or 0.4, which holds far more than the simulator's
    // own bound of 1e6.
    const double version = Version();
    // The bound starts at 1e6 and, from 1.75 on, is capped by the largest 55-bit magnitude times
    // the unit. For volume and mass this is about 3.6e8, so 1e6 holds. For energy with Type bit 1
    // it is about 3.6e6 * 0.2388458, roughly 860530, which is below 1e6. The default type 26 has
    // that bit set.
    const auto checkTotal = [&](const char* field, double value, bool energy) {
        double top = 1e6;
        if (IsNewLayout(version)) {
            const double unit = (energy ? 1e-10 : 1e-8) * (energy && HasEnergyFactor(typeCode) ? EnergyFactor : 1.0);
            top = std::min(top, double((int64_t(1) << 55) - 1) * unit);
        }
        // The negated test also rejects NaN, and the top is excluded.
        if (!(value >= 0 && value < top))
            throw std::invalid_argument("k57sim: " + Name() + ": current." + field + " " + std::to_string(value) +
                                        " cannot be held: expected 0 .. " + std::to_string(top) + " (version " +
                                        versionText.toStdString() + ", type " + std::to_string(typeCode) + ")");
    };
    checkTotal("totalVolume", current.totalVolume, false);
    checkTotal("totalMass", current.totalMass, false);
    checkTotal("totalEnergy", current.totalEnergy, true);

    // Archive records: every value of every pattern, whatever the count, since
    // records written later as the clock runs take them too.
    for (const auto& [area, kind, fill] : {std::tuple{"hourly", ArchiveKind::Hourly, &hourly},
                                           std::tuple{"daily", ArchiveKind::Daily, &daily}}) {
        // Each field is encoded on its own, so walking up to the longest pattern encodes every
        // value of every pattern at least once; shorter patterns wrap through At.
        const size_t patterns = std::max({fill->t1.values.size(), fill->t2.values.size(), fill->flow.values.size(),
                                          fill->energy.values.size()});
        for (size_t i = 0; i < patterns; ++i) {
            const ArchiveValues values{fill->t1.At(long(i)), fill->t2.At(long(i)), fill->flow.At(long(i)),
                                       fill->energy.At(long(i))};
            try {
                // The record is thrown away; only a thrown range error matters here.
                EncodeArchiveRecord(kind, values, version, typeCode);
            } catch (const std::invalid_argument& e) {
                const std::string what = e.what();
                // The encoder's message starts with "k57sim: ". Cutting at the first space drops
                // that prefix so that the meter name and area can go in front, for example "...:
                // hourly energy 5.000000 cannot be encoded ...".
                throw std::invalid_argument("k57sim: " + Name() + ": " + area + " " + what.substr(what.find(' ') + 1) +
                                            " (version " + versionText.toStdString() + ")");
            }
        }
    }
}

// Copies the meter and returns the scenario, so calls can be chained as Default does.
Scenario& Scenario::AddMeter(const MeterConfig& meter)
{
    meters.push_back(meter);
    return *this;
}

Scenario Scenario::Default()
{
    MeterConfig meter;  // v1.75, address 7, serial 1049, password 40617395, type 26
    meter.hourly.count = 240;
    meter.hourly.t1 = {{68.5, 70.0, 71.25, 69.75}};
    meter.hourly.t2 = {{44.0, 45.5, 46.25}};
    meter.hourly.flow = {{0.52, 0.48, 0.61, 0.55}};
    meter.hourly.energy = {{0.0131, 0.0118, 0.0152, 0.014}};
    meter.daily.count = 10;
    meter.daily.t1 = {{69.8, 70.4, 68.9}};
    meter.daily.t2 = {{45.1, 45.6, 44.7}};
    meter.daily.flow = {{12.5, 13.1, 11.8}};
    meter.daily.energy = {{0.31, 0.33, 0.29}};
    // Event times are taken relative to the computer's TIME now, so they fall on the days before
    // the start: the first one is nine days and 5400 s earlier.
    const uint32_t now = ComputerTime();
    meter.events = {
        {2, now - 9 * 86400 - 5400, 0, 0, 0},
        {133, now - 6 * 86400 - 7200, 0, 0, 0},
        {138, now - 6 * 86400 - 3600, 1, 0, 0},
        {135, now - 2 * 86400, 0, 0, 0},
    };
    return Scenario().AddMeter(meter);
}

namespace {

class JsonReader {
public:
    explicit JsonReader(QString origin) : m_origin(std::move(origin)) {}

    [[noreturn]] void Fail(const QString& where, const QString& expected) const
    {
        throw std::runtime_error(QString("k57sim: %1: %2: expected %3").arg(m_origin, where, expected).toStdString());
    }

    // Rejects any unknown key, misspellings included, and lists the accepted names in the message.
    void OnlyKnown(const QJsonObject& o, const QString& where, const QStringList& known) const
    {
        for (const QString& key : o.keys())
            if (!known.contains(key))
                Fail(where + "." + key, "one of " + known.join(", "));
    }

    // An absent key gives the default; a key that is present but not a number fails, and that
    // includes null.
    double Number(const QJsonObject& o, const QString& where, const QString& key, double def) const
    {
        if (!o.contains(key))
            return def;
        if (!o[key].isDouble())
            Fail(where + "." + key, "a number");
        return o[key].toDouble();
    }

    // The value is read as a JSON number and must be whole and within low..high. A default outside
    // that range makes the key required: events[].code defaults to 0 against a low of 1, so an
    // absent code fails.
    int64_t Integer(const QJsonObject& o, const QString& where, const QString& key, int64_t def, int64_t low,
                    int64_t high) const
    {
        const double v = Number(o, where, key, double(def));
        if (v != std::floor(v) || v < double(low) || v > double(high))
            Fail(where + "." + key, QString("an integer %1..%2").arg(low).arg(high));
        return int64_t(v);
    }

    bool Bool(const QJsonObject& o, const QString& where, const QString& key, bool def) const
    {
        if (!o.contains(key))
            return def;
        if (!o[key].isBool())
            Fail(where + "." + key, "true or false");
        return o[key].toBool();
    }

    QString Text(const QJsonObject& o, const QString& where, const QString& key, const QString& def) const
    {
        if (!o.contains(key))
            return def;
        if (!o[key].isString())
            Fail(where + "." + key, "a text");
        return o[key].toString();
    }

    QByteArray Hex(const QJsonObject& o, const QString& where, const QString& key) const
    {
        return HexBytes(Text(o, where, key, {}), where + "." + key);
    }

    // fromHex skips characters it does not understand, so the bytes are encoded back and compared
    // with the lower-cased text without spaces. "0A 1b" passes as 0a 1b, while "0G" and an odd
    // digit count such as "abc" (which comes back as "0abc") fail. Empty text gives no bytes.
    QByteArray HexBytes(QString text, const QString& where) const
    {
        const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
        if (bytes.toHex() != text.toLower().remove(' ').toLatin1())
            Fail(where, "hexadecimal bytes");
        return bytes;
    }

    StrayBytes Stray(const QJsonObject& o, const QString& where) const
    {
        OnlyKnown(o, where, {"place", "count", "values", "offset", "replies"});
        // The order of the names matches Place, so the position in the list becomes the enum
        // value; the default name is the one for the struct's default place, and an unknown name
        // gives -1.
        static const QStringList places{"beforeEcho", "beforeReply", "insideReply", "afterReply"};
        StrayBytes stray;
        const int place = int(places.indexOf(Text(o, where, "place", places[int(stray.place)])));
        if (place < 0)
            Fail(where + ".place", "one of " + places.join(", "));
        stray.place = StrayBytes::Place(place);
        stray.count = int(Integer(o, where, "count", stray.count, 1, 255));
        stray.values = Hex(o, where, "values");
        stray.offset = int(Integer(o, where, "offset", stray.offset, 0, 260));
        // The JSON key "replies" fills the times field.
        stray.times = int(Integer(o, where, "replies", stray.times, 1, 1000000));
        return stray;
    }

    LateReplies Late(const QJsonObject& o, const QString& where) const
    {
        OnlyKnown(o, where, {"delayMs", "requests"});
        LateReplies late;
        late.delayMs = int(Integer(o, where, "delayMs", 0, 0, 600000));
        // An absent list leaves no entries. A non-text item turns into empty bytes and fails the
        // same way as an empty text, so every entry holds at least a command byte.
        if (o.contains("requests") && !o["requests"].isArray())
            Fail(where + ".requests", "a list of hexadecimal texts");
        const QJsonArray requests = o["requests"].toArray();
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const QString at = QString("%1.requests[%2]").arg(where).arg(i);
            const QByteArray bytes = requests[i].isString() ? HexBytes(requests[i].toString(), at) : QByteArray();
            if (bytes.isEmpty())
                Fail(at, "a command byte and data bytes in hexadecimal");
            late.requests.push_back(bytes);
        }
        return late;
    }

    RandomNoise Noise(const QJsonObject& o, const QString& where) const
    {
        OnlyKnown(o, where, {"share", "seed"});
        RandomNoise noise;
        noise.share = Number(o, where, "share", noise.share);
        if (noise.share < 0 || noise.share > 1)
            Fail(where + ".share", "a number 0..1");
        // The seed accepts any 32-bit unsigned value.
        noise.seed = uint32_t(Integer(o, where, "seed", noise.seed, 0, 0xFFFFFFFFll));
        return noise;
    }

    // An absent key gives an empty object, so the reader that takes it falls back to all of its
    // defaults; a key that is present but not an object fails.
    QJsonObject Object(const QJsonObject& o, const QString& where, const QString& key) const
    {
        if (o.contains(key) && !o[key].isObject())
            Fail(where + "." + key, "an object");
        return o[key].toObject();
    }

    ValuePattern Pattern(const QJsonObject& o, const QString& where, const QString& key, const ValuePattern& def) const
    {
        if (!o.contains(key))
            return def;
        // A single number becomes a one-value list, that is, a constant.
        if (o[key].isDouble())
            return {{o[key].toDouble()}};
        if (!o[key].isArray() || o[key].toArray().isEmpty())
            Fail(where + "." + key, "a number or a non-empty list of numbers");
        ValuePattern p;
        // A default ValuePattern holds {0.0}; without the clear, every list would start with an
        // extra 0.
        p.values.clear();
        for (const QJsonValue& v : o[key].toArray()) {
            if (!v.isDouble())
                Fail(where + "." + key, "numbers only");
            p.values.push_back(v.toDouble());
        }
        return p;
    }

    ArchiveFill Fill(const QJsonObject& o, const QString& where) const
    {
        OnlyKnown(o, where, {"count", "startSlot", "full", "t1", "t2", "flow", "energy"});
        ArchiveFill f;
        // The count and start slot are only bounded here, not compared with the ring's slot count.
        f.count = int(Integer(o, where, "count", 0, 0, 100000));
        f.startSlot = int(Integer(o, where, "startSlot", 0, 0, 2000));
        // The JSON key "full" is the inverse of keepEmptySlot.
        f.keepEmptySlot = !Bool(o, where, "full", false);
        f.t1 = Pattern(o, where, "t1", f.t1);
        f.t2 = Pattern(o, where, "t2", f.t2);
        f.flow = Pattern(o, where, "flow", f.flow);
        f.energy = Pattern(o, where, "energy", f.energy);
        return f;
    }

    CurrentReadings Current(const QJsonObject& o, const QString& where) const
    {
        OnlyKnown(o, where, {"voltage", "temperature", "t1", "t2", "volumeFlow", "massFlow", "power", "totalVolume",
                             "totalMass", "totalEnergy"});
        // Current readings start from the struct's defaults and get no range check here; only the
        // totals are checked later, by CheckRanges.
        CurrentReadings c;
        c.voltage = Number(o, where, "voltage", c.voltage);
        c.temperature = Number(o, where, "temperature", c.temperature);
        c.t1 = Number(o, where, "t1", c.t1);
        c.t2 = Number(o, where, "t2", c.t2);
        c.volumeFlow = Number(o, where, "volumeFlow", c.volumeFlow);
        c.massFlow = Number(o, where, "massFlow", c.massFlow);
        c.power = Number(o, where, "power", c.power);
        c.totalVolume = Number(o, where, "totalVolume", c.totalVolume);
        c.totalMass = Number(o, where, "totalMass", c.totalMass);
        c.totalEnergy = Number(o, where, "totalEnergy", c.totalEnergy);
        return c;
    }

    MeterConfig Meter(const QJsonObject& o, const QString& where) const
    {
        OnlyKnown(o, where, {"address", "serial", "version", "type", "password", "deviceType", "state", "clock",
                             "clockRuns", "runningSeconds", "passwordRequired", "passwordWindowMs", "current",
                             "hourly", "daily", "events", "eventStartSlot", "faults"});
        MeterConfig m;
        m.address = int(Integer(o, where, "address", m.address, 1, 200));
        m.serial = Text(o, where, "serial", m.serial);
        m.versionText = Text(o, where, "version", m.versionText);
        m.typeCode = int(Integer(o, where, "type", m.typeCode, 0, 255));
        m.password = uint32_t(Integer(o, where, "password", m.password, 0, 0xFFFFFFFFll));
        // The default is the current character as a one-letter text. Anything other than one
        // character with a code up to 0xFF fails, and the code is stored as a char.
        const QString deviceType = Text(o, where, "deviceType", QString(QChar(m.deviceTypeChar)));
        if (deviceType.size() != 1 || deviceType[0].unicode() > 0xFF)
            Fail(where + ".deviceType", "one character");
        m.deviceTypeChar = char(deviceType[0].unicode());
        m.stateText = Text(o, where, "state", m.stateText);
        // An absent clock or "computer" leaves the optional empty; any other value, a different
        // text included, must be an integer.
        if (o.contains("clock") && o["clock"] != QJsonValue("computer"))
            m.clock = uint32_t(Integer(o, where, "clock", 0, 0, 0xFFFFFFFFll));
        m.clockRuns = Bool(o, where, "clockRuns", m.clockRuns);
        m.runningSeconds = uint32_t(Integer(o, where, "runningSeconds", m.runningSeconds, 0, 0xFFFFFFFFll));
        m.passwordRequired = Bool(o, where, "passwordRequired", m.passwordRequired);
        m.passwordWindowMs = int(Integer(o, where, "passwordWindowMs", m.passwordWindowMs, 0, 86400000));
        m.current = Current(Object(o, where, "current"), where + ".current");
        m.hourly = Fill(Object(o, where, "hourly"), where + ".hourly");
        m.daily = Fill(Object(o, where, "daily"), where + ".daily");
        m.eventStartSlot = int(Integer(o, where, "eventStartSlot", 0, 0, 63));
        // Event times are resolved against the set clock if there is one, otherwise against the
        // computer's TIME at the moment of reading.
        const uint32_t clock = m.clock.value_or(ComputerTime());
        if (o.contains("events") && !o["events"].isArray())
            Fail(where + ".events", "a list");
        const QJsonArray events = o["events"].toArray();
        for (int i = 0; i < events.size(); ++i) {
            const QString at = QString("%1.events[%2]").arg(where).arg(i);
            // A list item that is not an object reads as an empty object, which then fails for its
            // missing code.
            const QJsonObject e = events[i].toObject();
            OnlyKnown(e, at, {"code", "time", "ago", "p1", "p2", "p3"});
            EventRecord r;
            r.code = uint8_t(Integer(e, at, "code", 0, 1, 255));
            // "ago" wins over "time" when both are given, and it is capped at the clock, so the
            // result never goes below 0: a clock of 1000000 with ago 3600 gives 996400. Without
            // either, the event gets the clock itself.
            r.time = e.contains("ago") ? uint32_t(clock - Integer(e, at, "ago", 0, 0, clock))
                                       : uint32_t(Integer(e, at, "time", clock, 0, 0xFFFFFFFFll));
            r.p1 = uint8_t(Integer(e, at, "p1", 0, 0, 255));
            r.p2 = uint8_t(Integer(e, at, "p2", 0, 0, 255));
            r.p3 = uint8_t(Integer(e, at, "p3", 0, 0, 255));
            m.events.push_back(r);
        }
        const QJsonObject faults = Object(o, where, "faults");
        OnlyKnown(faults, where + ".faults", {"silent", "corruptReplies", "replyAddress", "lateReplies"});
        m.silent = Bool(faults, where + ".faults", "silent", false);
        m.corruptReplies = int(Integer(faults, where + ".faults", "corruptReplies", 0, 0, 1000000));
        // replyAddress stays empty unless given, so 0 is a real address here and not "unset".
        if (faults.contains("replyAddress"))
            m.replyAddress = int(Integer(faults, where + ".faults", "replyAddress", 0, 0, 255));
        m.lateReplies = Late(Object(faults, where + ".faults", "lateReplies"), where + ".faults.lateReplies");
        return m;
    }

private:
    QString m_origin;
};

}  // namespace

// Parse errors report the byte offset that QJsonParseError gives.
Scenario Scenario::FromJson(const QByteArray& json, const QString& origin)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    const JsonReader reader(origin);
    if (error.error != QJsonParseError::NoError)
        reader.Fail(QString("offset %1").arg(error.offset), "JSON (" + error.errorString() + ")");
    if (!doc.isObject())
        reader.Fail("top level", "an object");
    const QJsonObject top = doc.object();
    reader.OnlyKnown(top, "top level", {"meters", "timing", "garbageOnStart", "strayBytes", "noise", "modem", "tcp"});
    Scenario s;
    if (!top["meters"].isArray() || top["meters"].toArray().isEmpty())
        reader.Fail("meters", "a non-empty list of meters");
    const QJsonArray meters = top["meters"].toArray();
    for (int i = 0; i < meters.size(); ++i) {
        if (!meters[i].isObject())
            reader.Fail(QString("meters[%1]").arg(i), "an object");
        const MeterConfig meter = reader.Meter(meters[i].toObject(), QString("meters[%1]").arg(i));
        try {
            // Range errors come out as invalid_argument and are rethrown as runtime_error with the
            // origin and the meter's index, like the reader's own failures.
            meter.CheckRanges();
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error(QString("k57sim: %1: meters[%2]: %3").arg(origin).arg(i).arg(e.what()).toStdString());
        }
        s.AddMeter(meter);
    }
    // Absent timing gives an empty object, and so false, 0 and 0.
    const QJsonObject timing = reader.Object(top, "top level", "timing");
    reader.OnlyKnown(timing, "timing", {"realBaud", "turnaroundMs", "replyDelayMs"});
    s.realBaud = reader.Bool(timing, "timing", "realBaud", false);
    s.turnaroundMs = int(reader.Integer(timing, "timing", "turnaroundMs", 0, 0, 60000));
    s.replyDelayMs = int(reader.Integer(timing, "timing", "replyDelayMs", 0, 0, 600000));
    s.garbageOnStart = reader.Hex(top, "top level", "garbageOnStart");
    // Stray bytes stay unset unless the key is present, whereas noise is always read and defaults
    // to a share of 0.
    if (top.contains("strayBytes"))
        s.strayBytes = reader.Stray(reader.Object(top, "top level", "strayBytes"), "strayBytes");
    s.noise = reader.Noise(reader.Object(top, "top level", "noise"), "noise");
    if (top.contains("modem")) {
        const QJsonObject m = reader.Object(top, "top level", "modem");
        reader.OnlyKnown(m, "modem", {"numbers", "connectDelayMs", "connectSpeed"});
        ModemConfig modem;
        // An absent or non-list "numbers" reads as an empty list without an error; only non-text
        // items fail.
        for (const QJsonValue& n : m["numbers"].toArray()) {
            if (!n.isString())
                reader.Fail("modem.numbers", "texts");
            modem.numbers.push_back(n.toString());
        }
        modem.connectDelayMs = int(reader.Integer(m, "modem", "connectDelayMs", modem.connectDelayMs, 0, 120000));
        modem.connectSpeed = int(reader.Integer(m, "modem", "connectSpeed", modem.connectSpeed, 300, 115200));
        s.modem = modem;
    }
    if (top.contains("tcp")) {
        const QJsonObject t = reader.Object(top, "top level", "tcp");
        reader.OnlyKnown(t, "tcp", {"port", "echo"});
        NetworkLine tcp;
        tcp.port = int(reader.Integer(t, "tcp", "port", 0, 0, 65535));
        tcp.echo = reader.Bool(t, "tcp", "echo", true);
        s.tcp = tcp;
    }
    return s;
}

// The path becomes the origin, so every message from FromJson names the file.
Scenario Scenario::FromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QString("k57sim: cannot read scenario %1: %2").arg(path, file.errorString()).toStdString());
    return FromJson(file.readAll(), path);
}

}  // namespace k57sim
