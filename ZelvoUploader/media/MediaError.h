// Failures that FFmpeg reports, carried as the media library's own error
// (the counterpart of a platform error): a short Chinese sentence naming what
// failed, followed by the reason in brackets, also in Chinese.
#pragma once

#include <stdexcept>
#include <string>

namespace zelvo {

class MediaError : public std::runtime_error {
public:
    MediaError(const std::string& action, int averror);
    int code() const noexcept { return code_; }

private:
    int code_;
};

// The reason behind an FFmpeg error code, in the window's language: the
// common causes by name, a general text for the rest.
std::string mediaErrorReason(int averror);

} // namespace zelvo
