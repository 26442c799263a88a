// The seven printed layouts as data: columns with their edges, header texts,
// detail fields and formats, band heights and the places of the fixed texts,
// all in millimetres from the page's top-left margin corner.
#pragma once

#include "ReportRequest.h"

#include <QString>
#include <vector>

struct ReportColumn {
    double left = 0, width = 0;
    // Header texts; one of "@T1", "@T2", "@T21", "@U", "@U2", "@E", "@E2",
    // "@ULabel" stands for that unit text of the build.
    QString header1, header2;
    QString field;  // scratch column
    int decimals = -1;  // fixed-point decimals; -1 prints the value as stored (texts, general numbers)
    QString suffix;
    enum Summary { None, Mean, Sum } summary = None;
};

struct ReportPage {
    ReportLayout layout = ReportLayout::QuickRep1;
    std::vector<ReportColumn> columns;
    double headerRow = 5.3;  // each header row
    bool secondHeaderRow = true;  // the event list has one, boxed
    double detail = 5.3;
    bool centredNumbers = true;  // the journals centre every cell; archive reports right-align numbers

    // Title child band (journals, event list): "От :" and the printing moment.
    double childBand = 0;
    QString fromText;
    double fromX = 0, fromMomentX = 0, fromY = 0;

    double footer = 5.3;
    double pageTextX = 0, pageNumberX = 0, pageTextY = 0;

    // Archive reports.
    bool archive = false;
    double summary = 31.8;
    QString summaryCaption;
    double captionLeft = 0, captionWidth = 0;
    double meanLineY = 0;
    QString meanLabel;
    double meanLabelLeft = 0, meanLabelRight = 0, meanLeft = 0, meanRight = 0, tailLeft = 0;
    QString tail;
    bool meanSpace = false;  // the weighted mean ends in one space
    double lastReadingLeft = 0;
    int centredSummaryColumn = -1;  // index into columns
    bool totalDropsTimesRule = true;
    bool averageDropsTimesRule = true;
    int averageTextColumn = 0, averageValueColumn = 0;  // indices into columns
};

const ReportPage& PageOf(ReportLayout layout);
