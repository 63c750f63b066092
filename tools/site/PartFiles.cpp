/*
 * Stores uploaded bytes on disk, either as one whole file or as numbered parts of a shared data
 * file. A part counts as received only once its record exists, so writePart syncs the bytes first
 * and writes the record last, and publish believes the records alone. Writers hold gate_ shared
 * around their disk work and look at closed_ each time they take it; close() takes it alone, so
 * once it returns no write is under way. The order for completing is close, publish, then forget,
 * or reopen if publishing failed.
 */
#include "PartFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "AtomicFile.h"
#include "Crypto.h"
#include "Store.h"

namespace zelvo::site {

namespace fs = std::filesystem;

namespace {

// Takes the reason from errno, so it has to follow the failed system call before anything else
// changes errno.
[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// A file descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

void writeAll(int fd, const char* p, std::size_t n, std::int64_t offset)
{
    // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped; a signal
    // before any byte was written just repeats the call.
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            fail("write");
        p += w;
        n -= static_cast<std::size_t>(w);
        offset += w;
    }
}

// Makes a rename or removal in the directory itself last through a crash. It is a best effort:
// errors are not reported.
void syncDir(const fs::path& dir)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

fs::path recordFile(const fs::path& dir, std::int64_t n)
{
    return dir / (std::to_string(n) + ".rec");
}

struct PartRecord {
    std::string etag;
    std::int64_t size = -1;
};

// A missing or unreadable record means the part is not on the site.
PartRecord readRecord(const fs::path& dir, std::int64_t n)
{
    PartRecord r;
    std::string text;
    try {
        text = readFile(recordFile(dir, n));
    } catch (const std::system_error&) {
        return r;
    }
    auto space = text.find(' ');
    // A record is the 64 hex digits of a SHA-256, a space, the size and a newline, so the first
    // space must be at index 64.
    if (space != 64)
        return r;
    try {
        // Parsed before `r` is touched: if the number is bad, the size stays -1, which publish
        // reads as a missing part.
        std::int64_t size = std::stoll(text.substr(space + 1));
        r.etag = text.substr(0, space);
        r.size = size;
    } catch (const std::exception&) {
    }
    return r;
}

// A file descriptor that closes itself and removes its file unless kept.
class TempFile {
public:
    explicit TempFile(const fs::path& dir) : path_(dir / ("t-" + randomHex(12)))
    {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0)
            fail("create " + path_.string());
    }
    ~TempFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!kept_)
            ::unlink(path_.c_str());
    }
    void write(const char* p, std::size_t n)
    {
        writeAll(fd_, p, n, offset_);
        offset_ += static_cast<std::int64_t>(n);
    }
    void keepAs(const fs::path& dest)
    {
        int fd = fd_;
        // Cleared before closing, so that the destructor does not close the descriptor again if
        // this fails. kept_ is set only after the rename, so a failure on the way still removes
        // the temporary file. The rename needs both paths on one filesystem.
        fd_ = -1;
        if (::close(fd) != 0)
            fail("close " + path_.string());
        fs::rename(path_, dest);
        kept_ = true;
    }

private:
    fs::path path_;
    int fd_ = -1;
    std::int64_t offset_ = 0;
    bool kept_ = false;
};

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
    // Checked before `ok`, because stopping the read for size also makes read() return false and
    // would otherwise be reported as a broken transfer.
    if (tooBig)
        throw Fail{413, "分片太大"};
    if (!ok)
        throw Fail{408, "分片没有收完整"};
    tmp.write(buffer.data(), buffer.size());
    tmp.keepAs(file);
    return sha.hex();
}

std::shared_ptr<std::mutex> UploadFile::partLock(std::int64_t n)
{
    std::lock_guard lock(locksMutex_);
    // The map holds only weak references, so the locks of parts nobody is sending are dropped here
    // and the map does not grow with the number of parts.
    std::erase_if(partLocks_, [](const auto& e) { return e.second.expired(); });
    auto& slot = partLocks_[n];
    auto m = slot.lock();
    if (!m) {
        m = std::make_shared<std::mutex>();
        slot = m;
    }
    return m;
}

std::string UploadFile::writePart(Body& body, std::int64_t n)
{
    // Refused before anything on disk is touched.
    if (auto length = body.declaredLength(); length && *length > partSize_)
        throw Fail{413, "分片太大"};
    // Held to the end of the call: no second send of this part can change the record behind
    // `again` or share the staging file. `turn` is declared first, so the mutex outlives the guard
    // on it.
    auto turn = partLock(n);
    std::lock_guard mine(*turn);
    int opened = -1;
    bool again = false;
    {
        // Opening happens under the gate because O_CREAT after a completed publish would make a
        // new data file in place of the one moved away.
        std::shared_lock gate(gate_);
        if (closed_)
            throw Fail{409, "这个上传正在完成或取消"};
        fs::create_directories(dir_);
        again = fs::exists(recordFile(dir_, n));
        // A part on record is sent again: its bytes stay until the new ones
        // have all arrived, so a send that breaks off spoils nothing.
        fs::path target = again ? stagingFile(n) : dataFile();
        // The staging file is read back when it is copied into place.
        opened = ::open(target.c_str(), (again ? O_RDWR | O_TRUNC : O_WRONLY) | O_CREAT | O_CLOEXEC, 0600);
        if (opened < 0)
            fail("open " + target.string());
    }
    Fd fd(opened);
    // Parts count from 1: with a part size of 1000, part 3 starts at byte 2000. A staging file
    // holds one part alone and so starts at 0.
    const std::int64_t offset = again ? 0 : (n - 1) * partSize_;
    Sha256 sha;
    std::string buffer;
    buffer.reserve(1 << 20);
    std::int64_t total = 0;
    std::int64_t written = 0;
    bool tooBig = false;
    bool closed = false;
    auto flush = [&] {
        // The gate is taken for one piece at a time and not while waiting for the network, so a
        // slow sender does not hold up close().
        std::shared_lock gate(gate_);
        if (closed_) {
            closed = true;
            return false;
        }
        writeAll(fd.get(), buffer.data(), buffer.size(), offset + written);
        written += static_cast<std::int64_t>(buffer.size());
        buffer.clear();
        return true;
    };
    bool ok = body.read([&](const char* data, std::size_t size) {
        total += static_cast<std::int64_t>(size);
        if (total > partSize_) {
            tooBig = true;
            return false;
        }
        sha.add(data, size);
        buffer.append(data, size);
        return buffer.size() < (1 << 20) || flush();
    });
    // A false from the callback also makes `ok` false, so the two causes set here are told apart
    // before the 408.
    if (closed)
        throw Fail{409, "这个上传正在完成或取消"};
    if (tooBig)
        throw Fail{413, "分片太大"};
    if (!ok)
        throw Fail{408, "分片没有收完整"};
    // Writes what is left below 1 MiB, and notices a close that came after the last full piece.
    if (!flush())
        throw Fail{409, "这个上传正在完成或取消"};
    if (::fdatasync(fd.get()) != 0)
        fail("sync");
    std::string etag = sha.hex();
    // Held until the record is written, so close() waits for a replacement in progress and publish
    // does not meet a half-copied part.
    std::shared_lock gate(gate_);
    if (closed_)
        throw Fail{409, "这个上传正在完成或取消"};
    if (again) {
        // The old record goes, durably, before its bytes change.
        if (::unlink(recordFile(dir_, n).c_str()) == 0)
            syncDir(dir_);
        Fd data(::open(dataFile().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        if (data.get() < 0)
            fail("open " + dataFile().string());
        off_t from = 0;
        off_t to = static_cast<off_t>((n - 1) * partSize_);
        std::int64_t left = total;
        // Both offsets are advanced by the call itself, so a short copy continues at the right
        // place in each file.
        while (left > 0) {
            ssize_t c = ::copy_file_range(fd.get(), &from, data.get(), &to, static_cast<std::size_t>(left), 0);
            if (c < 0 && errno == EINTR)
                continue;
            if (c <= 0)
                fail("copy " + stagingFile(n).string());
            left -= c;
        }
        if (::fdatasync(data.get()) != 0)
            fail("sync " + dataFile().string());
        ::unlink(stagingFile(n).c_str());
    }
    // Written last: a crash before this leaves bytes without a record, and the part is simply sent
    // again.
    writeAtomically(recordFile(dir_, n), etag + " " + std::to_string(total) + "\n");
    return etag;
}

void UploadFile::close()
{
    std::unique_lock gate(gate_);
    closed_ = true;
}

void UploadFile::reopen()
{
    std::unique_lock gate(gate_);
    closed_ = false;
}

void UploadFile::publish(const std::vector<ListedPart>& parts, std::int64_t expectedSize, const fs::path& dest)
{
    std::int64_t total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const ListedPart& p = parts[i];
        if (p.number != static_cast<std::int64_t>(i) + 1)
            throw Fail{400, "分片编号不连续"};
        PartRecord r = readRecord(dir_, p.number);
        if (r.size < 0)
            throw Fail{400, "缺少第 " + std::to_string(p.number) + " 个分片"};
        if (r.etag != p.etag)
            throw Fail{400, "第 " + std::to_string(p.number) + " 个分片校验不符"};
        // Only the last part may be shorter. With a part size of 100, sizes 100, 100 and 40 pass
        // and make 240; 100, 40 and 100 would leave a gap in the data file.
        if (i + 1 < parts.size() && r.size != partSize_)
            throw Fail{400, "第 " + std::to_string(p.number) + " 个分片大小不对"};
        total += r.size;
    }
    if (total != expectedSize)
        throw Fail{400, "收到的大小和声明的不一致"};

    fs::create_directories(dir_);
    fs::create_directories(dest.parent_path());
    std::error_code ec;
    if (!fs::exists(dataFile(), ec) && total > 0) {
        // A completion cut off after the move: the file is already in place.
        struct stat st {};
        if (::stat(dest.c_str(), &st) == 0 && st.st_size == total)
            return;
        throw Fail{400, "分片文件不见了，请重新上传"};
    }
    Fd fd(::open(dataFile().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        fail("open " + dataFile().string());
    // Parts sent beyond the listed ones are not part of the file.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        fail("stat " + dataFile().string());
    if (st.st_size != total && ::ftruncate(fd.get(), static_cast<off_t>(total)) != 0)
        fail("truncate " + dataFile().string());
    // Synced before the rename, so that `dest` does not name a file whose bytes could still be
    // lost in a crash.
    if (::fsync(fd.get()) != 0)
        fail("sync " + dataFile().string());
    fs::rename(dataFile(), dest);
    syncDir(dest.parent_path());
}

// `dir` and `partSize` count only in the call that creates the entry; later calls for the same id
// get the existing object with its gate and locks.
std::shared_ptr<UploadFile> UploadFiles::get(const std::string& uploadId, const fs::path& dir, std::int64_t partSize)
{
    std::lock_guard lock(mutex_);
    auto& f = files_[uploadId];
    if (!f)
        f = std::make_shared<UploadFile>(dir, partSize);
    return f;
}

// Requests that still hold the object keep it alive, but a later get() for this id makes a new one
// with its own gate.
void UploadFiles::forget(const std::string& uploadId)
{
    std::lock_guard lock(mutex_);
    files_.erase(uploadId);
}

} // namespace zelvo::site
