// The words of a PDF file with their boxes, as pdftotext -bbox gives them,
// in millimetres from the paper's top-left corner; and the pairs of words
// whose boxes overlap.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

struct PdfWord {
    int page = 0;  // from 0
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

struct PdfWords {
    std::vector<PdfWord> words;
    std::vector<std::pair<double, double>> pages;  // width, height
};

PdfWords ReadPdfWords(const QString& pdf);
// "a / b" for each pair of words on one page whose boxes share more than a hair.
QStringList Overlaps(const PdfWords& pdf);
