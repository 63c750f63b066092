#include "Progress.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

std::vector<int> chosenQualities(const std::vector<int>& offered, const std::set<int>& picked)
{
    std::vector<int> out;
    for (int q : offered)
        if (picked.contains(q))
            out.push_back(q);
    return out;
}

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

namespace {

bool horizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

QString trimHorizontal(const QString& text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && horizontalSpace(text[from]))
        ++from;
    while (to > from && horizontalSpace(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

QString uploadName(const QString& name)
{
    QString trimmed = trimHorizontal(name);
    return trimmed.isEmpty() ? QStringLiteral("video") : trimmed;
}

QString nameWithoutExtension(const QString& fileName)
{
    qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A leading dot marks a hidden file, not an extension.
    return dot > 0 ? fileName.left(dot) : fileName;
}

double newProjectRate(std::optional<double> fps)
{
    if (fps) {
        double rounded = std::round(*fps * 1000.0) / 1000.0;   // halves away from zero
        if (rounded >= 1.0 && rounded <= 240.0)
            return rounded;
    }
    return 24.0;
}

} // namespace zelvo
