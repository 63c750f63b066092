#include <algorithm>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "ZelvoAPI.h"
#include "common/Errors.h"
#include "common/PercentEncoding.h"

namespace zelvo {

std::int64_t fileSize(const std::filesystem::path& file)
{
    std::error_code ec;
    auto status = std::filesystem::status(file, ec);
    if (ec)
        throw std::filesystem::filesystem_error("读取文件失败", file, ec);
    if (!std::filesystem::is_regular_file(status))
        return 0;
    auto size = std::filesystem::file_size(file, ec);
    if (ec)
        throw std::filesystem::filesystem_error("读取文件失败", file, ec);
    return static_cast<std::int64_t>(size);
}

std::string ZelvoAPI::encodeUploadId(std::string_view id)
{
    return percentEncode(
        id, [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

std::vector<PartDone> ZelvoAPI::uploadParts(const std::filesystem::path& file, const std::string& path,
                                            const UploadStart& start, const ProgressFn& progress,
                                            std::stop_token stop) const
{
    return uploadParts(file, path, start, progress, stop, {}, {});
}

std::vector<PartDone> ZelvoAPI::uploadParts(const std::filesystem::path& file, const std::string& path,
                                            const UploadStart& start, const ProgressFn& progress, std::stop_token stop,
                                            std::vector<PartDone> done, const PartFn& acknowledged) const
{
    const std::int64_t size = fileSize(file);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::filesystem::filesystem_error("读取文件失败", file, std::error_code(errno, std::generic_category()));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // One part is held in memory: a size the site names past this is refused
    // rather than allocated.
    if (start.partSize < 1 || start.partSize > kMaxPartSize)
        throw AppError("栎映台给的分块大小不能用（" + std::to_string(start.partSize) +
                       " 字节，应在 1 字节到 1 GiB 之间）");
    std::vector<PartDone> parts = std::move(done);
    if (size < 1)
        return parts;
    // Earlier parts must be exactly the first ones of this file, else the
    // next offset would be wrong.
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (parts[i].partNumber != static_cast<std::int64_t>(i + 1))
            throw AppError("读取文件失败");
    const std::int64_t resumeAt = start.partSize * static_cast<std::int64_t>(parts.size());
    if (!parts.empty() && resumeAt - start.partSize >= size)
        throw AppError("读取文件失败");
    if (resumeAt >= size)
        return parts;

    // The one part in memory: never larger than the file, whatever part
    // size the site names.
    const std::int64_t capacity = std::min(start.partSize, size);
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(capacity)]);
    std::int64_t offset = resumeAt;
    std::int64_t n = static_cast<std::int64_t>(parts.size()) + 1;
    do {
        throwIfStopped(stop);
        const std::int64_t want = std::min(capacity, size - offset);
        std::int64_t got = 0;
        while (got < want) {
            ssize_t r = ::pread(fd, buffer.get() + got, static_cast<std::size_t>(want - got), offset + got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                throw std::filesystem::filesystem_error("读取文件失败", file,
                                                        std::error_code(errno, std::generic_category()));
            if (r == 0)
                break; // the file shrank
            got += r;
        }
        if (got <= 0)
            throw AppError("读取文件失败");

        SentFn sent;
        if (progress)
            sent = [&, offset](std::int64_t b) {
                progress(std::min(static_cast<double>(offset + b) / static_cast<double>(size), 1.0));
            };
        std::string_view bytes(buffer.get(), static_cast<std::size_t>(got));
        parts.push_back(putPart(bytes, path, start.uploadId, n, sent, stop));
        if (acknowledged)
            acknowledged(parts.back());
        offset += got;
        n += 1;
    } while (offset < size);
    return parts;
}

PartDone ZelvoAPI::putPart(std::string_view bytes, const std::string& path, const std::string& uploadId, std::int64_t n,
                           const SentFn& sent, std::stop_token stop) const
{
    const std::string target = path + "/part?uploadId=" + encodeUploadId(uploadId) + "&part=" + std::to_string(n);
    return policy_.run({{}, n}, stop, [&] {
        HttpRequest r = request("PUT", target);
        r.headers.emplace_back("content-type", "application/octet-stream");
        r.body = bytes;
        HttpResponse answer = send(r, stop, sent);
        return decode<PartDone>(json::parse(check(answer)));
    });
}

UploadStart ZelvoAPI::startUpload(const std::string& path, const Json& body, std::stop_token stop) const
{
    return smallCall({"开始上传请求"}, stop, options_.smallCallTimeout, [&](const TransferSettings& settings) {
        return decode<UploadStart>(jsonCall("POST", path, body, stop, settings, WebPage::Unreadable));
    });
}

ZelvoAPI::Json ZelvoAPI::completeBody(const std::string& uploadId, const std::vector<PartDone>& parts)
{
    Json list = Json::array();
    for (const PartDone& p : parts)
        list.push_back(encode(p));
    return Json{{"uploadId", uploadId}, {"parts", std::move(list)}};
}

void ZelvoAPI::abort(const std::string& path, const std::string& uploadId) const noexcept
{
    // No stop token on purpose: the abort goes out even after the caller was
    // told to stop, within the abort time-out.
    try {
        const Json body{{"uploadId", uploadId}};
        smallCall({"取消上传请求"}, {}, options_.abortTimeout, [&](const TransferSettings& settings) {
            (void)decode<std::optional<OK>>(jsonCall("POST", path + "/abort", body, {}, settings, WebPage::Unreadable));
        });
    } catch (...) {
    }
}

void ZelvoAPI::putPoster(const std::string& path, std::string_view jpeg, std::stop_token stop) const
{
    smallCall({"上传封面请求"}, stop, options_.smallCallTimeout, [&](const TransferSettings& settings) {
        HttpRequest r = request("PUT", path + "/poster");
        r.headers.emplace_back("content-type", "image/jpeg");
        r.body = jpeg;
        const HttpResponse answer = perform(r, settings, stop);
        check(answer);
        // Its body is not read, but a web page is no answer of the site's.
        if (mediaType(answer.contentType) == "text/html")
            throw DecodeError("a poster answer of type \"" + answer.contentType + "\"");
    });
}

} // namespace zelvo
