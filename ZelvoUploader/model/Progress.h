// The figures the progress screen draws, derived from the chosen renditions
// and the job's latest report.
#pragma once

#include <set>
#include <vector>

#include <QString>
#include <QStringList>

namespace zelvo {

// "原画" (the main file) first, then "<q>p" for each chosen rendition.
QStringList stepLabels(const std::vector<int>& offered, const std::set<int>& picked);

// Index of the first step that `stage` ends with; 0 when none does.
int currentStep(const QStringList& steps, const QString& stage);

// Each step counts half for preparing and half for uploading; capped at 1.
double overallProgress(const QStringList& steps, const QString& stage, double fraction);

} // namespace zelvo
