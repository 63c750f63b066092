/*
 * Maps job steps and notices to translated sentences. Neither switch has a default, and both
 * functions end by returning an empty string, so a value without text of its own gives an empty
 * one.
 */
#include "EventText.h"
#include "common/Messages.h"

namespace zelvo::cli {

std::string fileText(int file)
{
    // The main file is tested first, since its marker is no height: 720 becomes "720p".
    return file == kMainFile ? _("原画") : std::to_string(file) + "p";
}

std::string stepText(JobStep step, int file)
{
    switch (step) {
    case JobStep::Rewrap: return fill(_("整理%1"), {fileText(file)});
    case JobStep::Transcode: return fill(_("转码 %1"), {fileText(file)});
    case JobStep::Start:
    case JobStep::Send:
    case JobStep::Complete: return fill(_("上传 %1"), {fileText(file)});
    case JobStep::Prepare:
    case JobStep::Poster: break;
    }
    return {};
}

std::string noticeText(JobNotice notice)
{
    switch (notice) {
    case JobNotice::SourceChanged: return _("影片在上次上传之后改动过，从头开始上传");
    case JobNotice::FileMissing: return _("上次转好的文件不在了，重新转码后上传");
    case JobNotice::UploadForgot: return _("栎映台已不认得没传完的文件，这个文件从头上传");
    case JobNotice::VersionForgot: return _("栎映台已不认得这个版本，从头上传");
    }
    return {};
}

} // namespace zelvo::cli
