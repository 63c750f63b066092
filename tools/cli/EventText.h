// The command line's words for what an upload job tells: the one place
// where a step or a notice becomes text.
#pragma once

#include <string>

#include "job/JobEvent.h"

namespace zelvo::cli {

// "原画" for the main file, "720p" for a rendition.
std::string fileText(int file);
// The step of a file as the progress line shows it: "整理原画", "转码 720p",
// "上传 原画" (the start, parts and completion of an upload alike); empty for
// a step the line does not show.
std::string stepText(JobStep step, int file);
// One line for the user when a part of the job starts afresh.
std::string noticeText(JobNotice notice);

} // namespace zelvo::cli
