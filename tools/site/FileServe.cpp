/*
 * Streams a regular file from disk in pieces instead of loading it whole. serveFile only opens the
 * file and sets up the response; the descriptor then belongs to the callbacks, which read and
 * finally close it.
 */
#include "FileServe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace zelvo::site {

bool serveFile(httplib::Response& res, const std::filesystem::path& file, const std::string& type)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("X-Content-Type-Options", "nosniff");
    if (st.st_size == 0) {
        ::close(fd);
        res.set_content("", type.c_str());
        return true;
    }
    // Shared because the provider is stored as a copyable std::function; each piece reuses the
    // same 256 KiB.
    auto buffer = std::make_shared<std::vector<char>>(256 * 1024);
    res.set_content_provider(
        static_cast<std::size_t>(st.st_size), type,
        [fd, buffer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::size_t want = std::min(length, buffer->size());
            ssize_t n;
            do {
                // Reads at the given offset, so range requests need no seeking.
                n = ::pread(fd, buffer->data(), want, static_cast<off_t>(offset));
            } while (n < 0 && errno == EINTR);
            // Zero means the file shrank after its size was announced, so the transfer is aborted.
            if (n <= 0)
                return false;
            return sink.write(buffer->data(), static_cast<std::size_t>(n));
        },
        [fd](bool) { ::close(fd); });
    return true;
}

} // namespace zelvo::site
