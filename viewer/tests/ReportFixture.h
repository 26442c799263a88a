// Report fixtures: a meter's archive in a viewer home, current readings with
// chosen meter clocks, the scratch table read back, and PDF text by pdftotext.
#pragma once

#include "ReportRequest.h"
#include "ViewerHome.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

uint32_t At(int day, int month, int year, int hour, int minute = 0, int second = 0);

struct CurrentRow {
    QString boardDate, boardTime, comDate;
    double allUm = 0, allE = 0;
    QString workTime;
};
void AppendCurrentRows(ViewerHome& home, const QString& serial, const std::vector<CurrentRow>& rows);

// `count` hourly rows from `first`, T1 = 60 + i, T2 = 40, MUV = 1 + i / 10, EV = 0.5.
std::vector<ArchiveRow> HourlyRows(uint32_t first, int count);

struct ScratchRow {
    QString date, times;
    double t1 = 0, t2 = 0, t21 = 0, muv = 0, ev = 0, ev2 = 0, muv2 = 0;
    int kind = 0;
};
std::vector<ScratchRow> ReadScratch(const QString& path);

ReportRequest ArchiveRequest(const ViewerHome& home, ReportKind kind, const QString& serial = QStringLiteral("1049"));

// The text of a PDF file as pdftotext gives it (-layout keeps a row on one line).
QString PdfText(const QString& pdf);
