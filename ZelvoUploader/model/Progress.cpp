/*
 * Places a job's stage on a scale of equal steps, one per file; stepFiles() fixes the order that
 * the labels, the index and the overall figure share.
 */
#include "Progress.h"

#include <algorithm>

#include "media/UploadChoices.h"
#include "model/StageText.h"

namespace zelvo {

std::vector<int> stepFiles(const std::vector<int>& offered, const std::set<int>& picked)
{
    std::vector<int> files{kMainFile};
    for (int q : chosenQualities(offered, picked))
        files.push_back(q);
    return files;
}

QStringList stepLabels(const std::vector<int>& offered, const std::set<int>& picked)
{
    QStringList steps;
    for (int file : stepFiles(offered, picked))
        steps << fileLabel(file);
    return steps;
}

int currentStep(const std::vector<int>& files, const Stage& stage)
{
    auto at = std::find(files.begin(), files.end(), stage.file);
    return at == files.end() ? 0 : static_cast<int>(at - files.begin());
}

double overallProgress(const std::vector<int>& files, const Stage& stage, double fraction)
{
    // Sending the second of three files at fraction 0.5 gives x = 0.25 + 0.5 = 0.75, and (0.75 +
    // 1) / 3 is about 0.58.
    double x = fraction * 0.5 + (stage.sending() ? 0.5 : 0.0);
    // At least 1, so an empty list doesn't divide by zero.
    double count = std::max<std::size_t>(files.size(), 1);
    return std::min((x + currentStep(files, stage)) / count, 1.0);
}

} // namespace zelvo
