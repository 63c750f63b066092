/*
 * Turns stages and notices into translated text. stageText() is built from stageAction() and
 * fileLabel(), so a change of wording in either shows up in the full sentence as well.
 */
#include "StageText.h"

#include <QCoreApplication>

namespace zelvo {

QString fileLabel(int file)
{
    return file == kMainFile ? QCoreApplication::translate("StageText", "原画")
                             : QString::number(file) + QLatin1Char('p');
}

QString stageAction(const Stage& stage)
{
    switch (stage.step) {
    case JobStep::Rewrap: return QCoreApplication::translate("StageText", "整理");
    case JobStep::Transcode: return QCoreApplication::translate("StageText", "转码");
    // One word for all three, as the start, the parts and the completion are a single stage to the
    // window.
    case JobStep::Start:
    case JobStep::Send:
    case JobStep::Complete: return QCoreApplication::translate("StageText", "上传");
    // Listed rather than left to a default, so a compiler that checks switches over enums can
    // point out a step added later.
    case JobStep::Prepare:
    case JobStep::Poster: break;
    }
    return QCoreApplication::translate("StageText", "准备");
}

QString stageText(const Stage& stage)
{
    switch (stage.step) {
    case JobStep::Prepare:
    case JobStep::Poster: return stageAction(stage);
    // "整理原画", "转码 720p": the step and its file in one sentence.
    case JobStep::Rewrap:
        return QCoreApplication::translate("StageText", "%1%2").arg(stageAction(stage), fileLabel(stage.file));
    // Takes the transcode and the three upload steps, and would take a new step too, with its file
    // named.
    default: return QCoreApplication::translate("StageText", "%1 %2").arg(stageAction(stage), fileLabel(stage.file));
    }
}

QString noticeText(JobNotice notice)
{
    switch (notice) {
    case JobNotice::SourceChanged:
        return QCoreApplication::translate("StageText", "影片在上次上传之后改动过，从头开始上传");
    case JobNotice::FileMissing:
        return QCoreApplication::translate("StageText", "上次转好的文件不在了，重新转码后上传");
    case JobNotice::UploadForgot:
        return QCoreApplication::translate("StageText", "栎映台已不认得没传完的文件，这个文件从头上传");
    case JobNotice::VersionForgot: return QCoreApplication::translate("StageText", "栎映台已不认得这个版本，从头上传");
    }
    // Reached only by a value outside the cases above, which gives a null string.
    return {};
}

} // namespace zelvo
