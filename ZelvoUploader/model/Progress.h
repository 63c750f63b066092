// The figures the progress screen draws, derived from the chosen renditions
// and the job's latest report, and the small text rules of the upload options.
#pragma once

#include <optional>
#include <set>
#include <vector>

#include <QString>
#include <QStringList>

namespace zelvo {

// The offered short sides that the user picked, in offered order.
std::vector<int> chosenQualities(const std::vector<int>& offered, const std::set<int>& picked);

// "原画" (the main file) first, then "<q>p" for each chosen rendition.
QStringList stepLabels(const std::vector<int>& offered, const std::set<int>& picked);

// Index of the first step that `stage` ends with; 0 when none does.
int currentStep(const QStringList& steps, const QString& stage);

// Each step counts half for preparing and half for uploading; capped at 1.
double overallProgress(const QStringList& steps, const QString& stage, double fraction);

// Tabs and Unicode space separators trimmed from both ends; line breaks stay.
QString trimHorizontal(const QString& text);

// The version name sent with an upload: trimmed, "video" when blank.
QString uploadName(const QString& name);

// A file name without its last extension ("a.b.mov" gives "a.b").
QString nameWithoutExtension(const QString& fileName);

// Frame rate a new project is created with: the opened file's rate rounded
// to three decimals when that lies in 1…240, otherwise 24.
double newProjectRate(std::optional<double> fps);

} // namespace zelvo
