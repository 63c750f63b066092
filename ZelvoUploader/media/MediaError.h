// Failures that FFmpeg reports, carried as the media library's own error
// (the counterpart of a platform error): a short Chinese sentence naming what
// failed, followed by FFmpeg's reason in brackets.
#pragma once

#include <stdexcept>
#include <stop_token>
#include <string>

namespace zelvo {

class MediaError : public std::runtime_error {
public:
    MediaError(const std::string& action, int averror);
    int code() const noexcept { return code_; }

private:
    int code_;
};

// FFmpeg's text for an error code.
std::string ffmpegErrorText(int averror);

// Throws CancelledError when `stop` has fired. Long loops call it once per
// packet or frame so that cancellation takes effect within one frame.
void throwIfStopped(const std::stop_token& stop);

} // namespace zelvo
