#include "PartFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "AtomicFile.h"
#include "Crypto.h"
#include "Store.h"

namespace zelvo::site {

namespace fs = std::filesystem;

namespace {

// A file descriptor that closes itself and removes its file unless kept.
class TempFile {
public:
    explicit TempFile(const fs::path& dir) : path_(dir / ("t-" + randomHex(12)))
    {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), "create " + path_.string());
    }
    ~TempFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!kept_)
            ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    void write(const char* p, std::size_t n)
    {
        while (n > 0) {
            ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                throw std::system_error(errno, std::generic_category(), "write " + path_.string());
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }
    // Closes and renames onto `dest`.
    void keepAs(const fs::path& dest)
    {
        if (::close(fd_) != 0) {
            fd_ = -1;
            throw std::system_error(errno, std::generic_category(), "close " + path_.string());
        }
        fd_ = -1;
        fs::rename(path_, dest);
        kept_ = true;
    }

private:
    fs::path path_;
    int fd_ = -1;
    bool kept_ = false;
};

fs::path partFile(const fs::path& dir, std::int64_t n) { return dir / (std::to_string(n) + ".part"); }
fs::path etagFile(const fs::path& dir, std::int64_t n) { return dir / (std::to_string(n) + ".etag"); }

std::string digestOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    Sha256 sha;
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        sha.add(buf.data(), static_cast<std::size_t>(in.gcount()));
    }
    return sha.hex();
}

void appendFile(TempFile& out, const fs::path& part, std::int64_t size)
{
    int in = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw std::system_error(errno, std::generic_category(), "open " + part.string());
    std::int64_t left = size;
    while (left > 0) {
        ssize_t n = ::copy_file_range(in, nullptr, out.fd(), nullptr, static_cast<std::size_t>(left), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int e = n < 0 ? errno : EIO;
            ::close(in);
            throw std::system_error(e, std::generic_category(), "copy " + part.string());
        }
        left -= n;
    }
    ::close(in);
}

} // namespace

std::string receiveFile(Body& body, const fs::path& tmpDir, const fs::path& file, std::int64_t maxBytes)
{
    TempFile tmp(tmpDir);
    Sha256 sha;
    std::string buffer;
    buffer.reserve(1 << 20);
    std::int64_t total = 0;
    bool tooBig = false;
    bool ok = body.read([&](const char* data, std::size_t size) {
        total += static_cast<std::int64_t>(size);
        if (total > maxBytes) {
            tooBig = true;
            return false;
        }
        sha.add(data, size);
        buffer.append(data, size);
        if (buffer.size() >= (1 << 20)) {
            tmp.write(buffer.data(), buffer.size());
            buffer.clear();
        }
        return true;
    });
    if (tooBig)
        throw Fail{413, "分片太大"};
    if (!ok)
        throw Fail{400, "分片没有收完整"};
    tmp.write(buffer.data(), buffer.size());
    tmp.keepAs(file);
    return sha.hex();
}

std::string storePart(Body& body, const fs::path& tmpDir, const fs::path& dir, std::int64_t n, std::int64_t maxBytes)
{
    fs::create_directories(dir);
    // A stale digest must never describe the new bytes: drop it first.
    fs::remove(etagFile(dir, n));
    std::string etag = receiveFile(body, tmpDir, partFile(dir, n), maxBytes);
    // The digest can be taken again from the part: no sync needed.
    writeAtomically(etagFile(dir, n), etag, false);
    return etag;
}

void joinParts(const fs::path& dir, const std::vector<ListedPart>& parts, std::int64_t expectedSize,
               std::int64_t partSize, const fs::path& tmpDir, const fs::path& dest)
{
    std::int64_t total = 0;
    std::vector<std::int64_t> sizes;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const ListedPart& p = parts[i];
        if (p.number != static_cast<std::int64_t>(i) + 1)
            throw Fail{400, "分片编号不连续"};
        std::error_code ec;
        auto size = fs::file_size(partFile(dir, p.number), ec);
        if (ec)
            throw Fail{400, "缺少第 " + std::to_string(p.number) + " 个分片"};
        std::string etag;
        try {
            etag = readFile(etagFile(dir, p.number));
        } catch (const std::system_error&) {
        }
        // Missing or damaged by a crash: take it again from the part.
        if (etag.size() != 64)
            etag = digestOf(partFile(dir, p.number));
        if (etag != p.etag)
            throw Fail{400, "第 " + std::to_string(p.number) + " 个分片校验不符"};
        if (i + 1 < parts.size() && static_cast<std::int64_t>(size) != partSize)
            throw Fail{400, "第 " + std::to_string(p.number) + " 个分片大小不对"};
        sizes.push_back(static_cast<std::int64_t>(size));
        total += static_cast<std::int64_t>(size);
    }
    if (total != expectedSize)
        throw Fail{400, "收到的大小和声明的不一致"};
    TempFile out(tmpDir);
    for (std::size_t i = 0; i < parts.size(); ++i)
        appendFile(out, partFile(dir, parts[i].number), sizes[i]);
    if (::fsync(out.fd()) != 0)
        throw std::system_error(errno, std::generic_category(), "sync");
    fs::create_directories(dest.parent_path());
    out.keepAs(dest);
}

} // namespace zelvo::site
