/*
 * Runs pdftotext with -bbox on a PDF and scans its output with one regular expression that matches
 * either a page tag or a word tag. Each page tag adds a page size, and each word takes the index
 * of the last page seen before it. Every coordinate is converted from points to millimetres.
 * Overlaps then compares every pair of words on the same page.
 */
#include "PdfWords.h"

#include <QProcess>
#include <QRegularExpression>

namespace {
// There are 25.4 mm per inch and 72 points per inch, so an A4 width of 595.28 pt becomes about 210
// mm.
constexpr double kMmPerPoint = 25.4 / 72;
}

PdfWords ReadPdfWords(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // Waits up to 60 s without checking the result; whatever the process has printed by then is
    // parsed.
    p.waitForFinished(60000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression tag(QStringLiteral(
        R"re(<page width="([0-9.]+)" height="([0-9.]+)">|<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re"));
    PdfWords out;
    for (const QRegularExpressionMatch& m : tag.globalMatch(html)) {
        // Only the page branch of the alternation fills group 1, so an empty group 1 means this
        // match is a word.
        if (!m.captured(1).isEmpty()) {
            out.pages.emplace_back(m.captured(1).toDouble() * kMmPerPoint, m.captured(2).toDouble() * kMmPerPoint);
            continue;
        }
        QString text = m.captured(7);
        // &amp; is undone last, so "&amp;lt;" ends as the text "&lt;" and not "<".
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        // A word that came before any page tag would get page -1.
        out.words.push_back({int(out.pages.size()) - 1, text, m.captured(3).toDouble() * kMmPerPoint,
                             m.captured(4).toDouble() * kMmPerPoint, m.captured(5).toDouble() * kMmPerPoint,
                             m.captured(6).toDouble() * kMmPerPoint});
    }
    return out;
}

QStringList Overlaps(const PdfWords& pdf)
{
    // Boxes of neighbouring lines share the font's leading; a hair is allowed.
    constexpr double kHair = 0.1;
    QStringList found;
    const auto& w = pdf.words;
    for (size_t i = 0; i < w.size(); ++i)
        for (size_t j = i + 1; j < w.size(); ++j) {
            if (w[i].page != w[j].page)
                continue;
            // dx and dy are the widths of the shared band and go negative when the boxes are
            // apart. For x ranges 10–20 and 19.95–30, dx is 0.05, which is under kHair, so the
            // pair is not reported.
            const double dx = std::min(w[i].xMax, w[j].xMax) - std::max(w[i].xMin, w[j].xMin);
            const double dy = std::min(w[i].yMax, w[j].yMax) - std::max(w[i].yMin, w[j].yMin);
            if (dx > kHair && dy > kHair)
                found << w[i].text + QStringLiteral(" / ") + w[j].text;
        }
    return found;
}
