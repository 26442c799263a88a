// Report figures for one year of hourly rows (8 760 archive rows and 730 day
// subtotal rows): the whole command-line run to PDF, its pages per second,
// and the split between building the data (scratch table) and writing the
// PDF. The aim is a report bounded by the PDF writer, not by the data.
#include "ArchiveTime.h"
#include "ReportBuilder.h"
#include "ReportPage.h"
#include "ReportPainter.h"
#include "ViewerHome.h"

#include <QGuiApplication>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString serial = QStringLiteral("1049");
    ViewerHome home;
    home.AddMeter(serial);
    home.CreateTables(serial);
    const uint32_t first = *Oldk57::EncodeTime({0, 0, 1, 1, 1, 2010});
    home.AppendSeries(serial, "H.dbf", 8760, first, 3600);
    QTemporaryDir out;
    const QString from = QStringLiteral("01.01.2010 01:00:00"), to = QStringLiteral("01.01.2011 00:00:00");

    // The command line as a schedule runs it.
    const QString cliPdf = out.filePath(QStringLiteral("cli.pdf"));
    auto start = Clock::now();
    QProcess cli;
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/VgView_K57"),
              {QStringLiteral("--home"), home.Path(), QStringLiteral("--report"), QStringLiteral("hourly"), QStringLiteral("--serial"),
               serial, QStringLiteral("--from"), from, QStringLiteral("--to"), to, QStringLiteral("--pdf"), cliPdf});
    cli.waitForFinished(-1);
    const double cliSeconds = Seconds(start);
    std::printf("command line: exit %d, %.2f s; %s", cli.exitCode(), cliSeconds, cli.readAllStandardOutput().constData());

    // In process: the data and the PDF, three runs each, medians.
    ReportRequest request;
    request.kind = ReportKind::Hourly;
    request.archiveFolder = home.Baza();
    request.serial = request.partnerSerial = serial;
    std::vector<double> data, pdf;
    int pages = 0;
    for (int run = 0; run < 3; ++run) {
        start = Clock::now();
        ReportBuilder builder(request);
        builder.Build(from.left(10), from.mid(11), to.left(10), to.mid(11));
        data.push_back(Seconds(start));
        start = Clock::now();
        {
            QPdfWriter writer(out.filePath(QStringLiteral("in.pdf")));
            ReportPainter::SetUpPage(writer);
            pages = ReportPainter(PageOf(builder.Layout()), builder.Texts(), builder.ScratchFile()).Paint(writer);
        }
        pdf.push_back(Seconds(start));
    }
    const double d = Median(data), p = Median(pdf);
    std::printf("data (9 490 scratch rows): %.3f s; PDF (%d pages): %.3f s; %.0f pages/s\n", d, pages, p, pages / p);
    std::printf("data share of the report: %.1f %%  (data / PDF = %.2f)\n", 100 * d / (d + p), d / p);
    std::printf("command line against data + PDF in process: %.2f\n", cliSeconds / (d + p));
    return 0;
}
