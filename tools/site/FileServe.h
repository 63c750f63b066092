// Serves a file from disk in pieces, with HTTP Range support so that
// browsers can seek in a video.
#pragma once

#include <filesystem>
#include <string>

#include <httplib.h>

namespace zelvo::site {

// False when the file cannot be opened (nothing is set on `res` then).
bool serveFile(httplib::Response& res, const std::filesystem::path& file, const std::string& type);

} // namespace zelvo::site
