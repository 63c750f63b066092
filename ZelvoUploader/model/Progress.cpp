#include "Progress.h"

#include <algorithm>
#include <cmath>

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

QString stageNote(const QString& stage, const QString& step, double fraction)
{
    QString note = stage;
    if (!step.isEmpty())
        note.remove(step);
    qsizetype from = 0, to = note.size();
    while (from < to && (note[from] == QLatin1Char(' ') || note[from] == QLatin1Char('\t')))
        ++from;
    while (to > from && (note[to - 1] == QLatin1Char(' ') || note[to - 1] == QLatin1Char('\t')))
        --to;
    // A value outside 0…1 (or not a number) would print nonsense; show it clamped.
    double shown = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    return note.mid(from, to - from) + QLatin1Char(' ') + QString::number(int(shown * 100)) + QLatin1Char('%');
}

} // namespace zelvo
