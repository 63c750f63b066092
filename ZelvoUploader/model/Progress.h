// The figures the progress screen draws, derived from the chosen renditions
// and the job's latest step.
#pragma once

#include <set>
#include <vector>

#include <QStringList>

#include "job/JobEvent.h"

namespace zelvo {

// What runs, as the window follows it: a step of one file. The start, the
// parts and the completion of one upload are one stage.
struct Stage {
    JobStep step = JobStep::Prepare;
    int file = kMainFile;

    bool sending() const { return isUpload(step); }
    friend bool operator==(const Stage& a, const Stage& b)
    {
        return a.file == b.file && (a.step == b.step || (a.sending() && b.sending()));
    }
};

// The main file first, then each chosen rendition.
std::vector<int> stepFiles(const std::vector<int>& offered, const std::set<int>& picked);
// Their names: "原画", then "<q>p".
QStringList stepLabels(const std::vector<int>& offered, const std::set<int>& picked);

// Index of the stage's file among `files`; 0 when it is none of them.
int currentStep(const std::vector<int>& files, const Stage& stage);

// Each step counts half for preparing and half for uploading; capped at 1.
double overallProgress(const std::vector<int>& files, const Stage& stage, double fraction);

} // namespace zelvo
