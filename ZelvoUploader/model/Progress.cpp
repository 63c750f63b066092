#include "Progress.h"

#include <algorithm>

#include "media/UploadChoices.h"

namespace zelvo {

QStringList stepLabels(const std::vector<int>& offered, const std::set<int>& picked)
{
    QStringList steps{QStringLiteral("原画")};
    for (int q : chosenQualities(offered, picked))
        steps << QString::number(q) + QLatin1Char('p');
    return steps;
}

int currentStep(const QStringList& steps, const QString& stage)
{
    for (int i = 0; i < steps.size(); ++i)
        if (stage.endsWith(steps[i]))
            return i;
    return 0;
}

double overallProgress(const QStringList& steps, const QString& stage, double fraction)
{
    double x = fraction * 0.5 + (stage.startsWith(QStringLiteral("上传")) ? 0.5 : 0.0);
    double count = std::max<qsizetype>(steps.size(), 1);
    return std::min((x + currentStep(steps, stage)) / count, 1.0);
}

} // namespace zelvo
