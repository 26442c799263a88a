// The print preview of a built report: a modal preview window from which the
// user prints or saves a PDF; every printing draws the pages afresh.
#pragma once

#include "ReportPage.h"
#include "ReportTexts.h"

#include <functional>

class QWidget;
class ViewerMessages;

// Shows a layout over its scratch table and returns when the preview is closed.
using ReportPreview = std::function<void(const ReportPage& page, const ReportTexts& texts, const QString& scratchFile)>;

ReportPreview PrintPreview(QWidget* parent, ViewerMessages* messages);
