// The window's words for what an upload job tells: the one place where a
// stage or a notice becomes text. QML receives these as values.
#pragma once

#include <QString>

#include "job/JobEvent.h"
#include "model/Progress.h"

namespace zelvo {

// "原画" for the main file, "720p" for a rendition: the name of its step.
QString fileLabel(int file);
// The stage as the step list and the screen reader say it: "准备",
// "整理原画", "转码 720p", "上传 原画".
QString stageText(const Stage& stage);
// What the stage does, for the note beside its step: "准备", "整理",
// "转码", "上传".
QString stageAction(const Stage& stage);
// One line for the user when a part of the job starts afresh.
QString noticeText(JobNotice notice);

} // namespace zelvo
