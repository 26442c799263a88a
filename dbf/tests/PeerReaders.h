// The independent readers the tests check our files with: Debian's dbfread
// (records) and Perl's XBase::Index (index tags).
#pragma once

#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace PeerReaders {

// The exit code (-1 for a crash) and the output; with merge, the error output too.
inline std::pair<int, QByteArray> Run(const QString& program, const QStringList& args, bool merge = false)
{
    QProcess process;
    process.setProcessChannelMode(merge ? QProcess::MergedChannels : QProcess::ForwardedErrorChannel);
    process.start(program, args);
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

// {"fields": [[name, type, length, decimals]...], "records": [[values]...]}
inline QJsonDocument DbfRead(const QString& path)
{
    static const char* script =
        "import dbfread, json, sys\n"
        "t = dbfread.DBF(sys.argv[1])\n"
        "print(json.dumps({'encoding': t.encoding,"
        " 'fields': [[f.name, f.type, f.length, f.decimal_count] for f in t.fields],"
        " 'records': [list(r.values()) for r in t]}))\n";
    return QJsonDocument::fromJson(Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path}).second);
}

// The tag's (key, record number) pairs in index order, keys as Perl prints them.
inline std::vector<std::pair<QString, int>> IndexKeys(const QString& cdxPath, const QString& tag, bool numeric)
{
    static const char* script =
        "use XBase::Index;\n"
        "my $i = XBase::Index->new($ARGV[0], 'tag' => $ARGV[1], 'type' => $ARGV[2]) or die XBase::Index->errstr;\n"
        "$i->prepare_select;\n"
        "while (my ($k, $v) = $i->fetch) { print \"$k\\t$v\\n\"; }\n";
    const auto [code, out] = Run(QStringLiteral("/usr/bin/perl"),
                                 {QStringLiteral("-e"), QString::fromLatin1(script), cdxPath, tag,
                                  numeric ? QStringLiteral("N") : QStringLiteral("C")});
    std::vector<std::pair<QString, int>> keys;
    if (code != 0)
        return keys;
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() == 2)
            keys.emplace_back(QString::fromLatin1(parts[0]), parts[1].toInt());
    }
    return keys;
}

}  // namespace PeerReaders
