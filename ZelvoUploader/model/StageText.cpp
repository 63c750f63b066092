#include "StageText.h"

namespace zelvo {

QString fileLabel(int file)
{
    return file == kMainFile ? QStringLiteral("原画") : QString::number(file) + QLatin1Char('p');
}

QString stageAction(const Stage& stage)
{
    switch (stage.step) {
    case JobStep::Rewrap: return QStringLiteral("整理");
    case JobStep::Transcode: return QStringLiteral("转码");
    case JobStep::Start:
    case JobStep::Send:
    case JobStep::Complete: return QStringLiteral("上传");
    case JobStep::Prepare:
    case JobStep::Poster: break;
    }
    return QStringLiteral("准备");
}

QString stageText(const Stage& stage)
{
    switch (stage.step) {
    case JobStep::Prepare:
    case JobStep::Poster: return stageAction(stage);
    case JobStep::Rewrap: return stageAction(stage) + fileLabel(stage.file);
    default: return stageAction(stage) + QLatin1Char(' ') + fileLabel(stage.file);
    }
}

QString noticeText(JobNotice notice)
{
    switch (notice) {
    case JobNotice::SourceChanged: return QStringLiteral("影片在上次上传之后改动过，从头开始上传");
    case JobNotice::FileMissing: return QStringLiteral("上次转好的文件不在了，重新转码后上传");
    case JobNotice::UploadForgot: return QStringLiteral("栎映台已不认得没传完的文件，这个文件从头上传");
    case JobNotice::VersionForgot: return QStringLiteral("栎映台已不认得这个版本，从头上传");
    }
    return {};
}

} // namespace zelvo
