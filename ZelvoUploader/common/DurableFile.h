// Whole-file writes that a crash or power cut never leaves half done: the
// journal of an upload, the settings and the local site's files all go
// through here.
#pragma once

#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace zelvo {

// Writes `content` to a temporary file beside `path` (created with `mode`),
// syncs it, renames it over `path` and syncs the folder, so that `path`
// holds either the old or the new content whole. Threads and processes
// writing the same file at once each use their own temporary file. Throws
// std::filesystem::filesystem_error naming the file and the cause; the old
// file stays then. Without `durable` both syncs are skipped: for files that
// can be rebuilt after a crash.
void writeFileDurably(const std::filesystem::path& path, std::string_view content, mode_t mode = 0600,
                      bool durable = true);

// Makes the entries of `folder` (a rename, a removal) survive a crash;
// failures are ignored.
void syncFolder(const std::filesystem::path& folder) noexcept;

// For a file that someone else writes (a library's own store): before the
// write, its folder (made if missing) 0700 and the file, if missing, made
// empty with mode 0600; after the write, the same modes again and both
// synced. Failures are ignored.
void preparePrivateFile(const std::filesystem::path& file) noexcept;
void makeWrittenFilePrivate(const std::filesystem::path& file) noexcept;

} // namespace zelvo
