/*
 * Uploads a file in numbered parts and makes the smaller calls around that: start, abort and
 * poster, plus the body that completes an upload. uploadParts checks the part size against the
 * memory budget, cuts the file into slices, leaves out those acknowledged earlier and hands the
 * rest to sendParts. The pool reads each slice through the one open descriptor and gives its bytes
 * back to putPart, which draws its pace from the shared LinkControl. The upload id and part size
 * come from the start answer, and the sorted result is what completeBody lists.
 */
#include <algorithm>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "LinkControl.h"
#include "PartPool.h"
#include "ZelvoAPI.h"
#include "common/Errors.h"
#include "common/Messages.h"
#include "common/PercentEncoding.h"

namespace zelvo {

std::int64_t fileSize(const std::filesystem::path& file)
{
    std::error_code ec;
    auto status = std::filesystem::status(file, ec);
    if (ec)
        throw std::filesystem::filesystem_error(_("读取文件失败"), file, ec);
    // A directory, pipe or device counts as 0 bytes, which uploadParts treats as nothing to send.
    if (!std::filesystem::is_regular_file(status))
        return 0;
    auto size = std::filesystem::file_size(file, ec);
    if (ec)
        throw std::filesystem::filesystem_error(_("读取文件失败"), file, ec);
    return static_cast<std::int64_t>(size);
}

// Letters and digits alone pass the predicate, so a '&', '=' or '+' inside an id cannot be taken
// for query syntax in the target that putPart builds.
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
        throw std::filesystem::filesystem_error(_("读取文件失败"), file,
                                                std::error_code(errno, std::generic_category()));
    // Closes the descriptor on every way out, exceptions included. The pool has joined its threads
    // by the time sendParts returns or throws, so no worker reads from a closed descriptor.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Parts are held in memory: a size the site names past this is refused
    // rather than allocated.
    if (start.partSize < 1 || start.partSize > kMaxPartSize)
        throw AppError(
            fill(_("栎映台给的分块大小不能用（%1 字节，应在 1 字节到 1 GiB 之间）"), {std::to_string(start.partSize)}));
    LinkControl* link = options_.link.get();
    // Each part in flight is in memory: never larger than the file,
    // whatever part size the site names.
    const std::int64_t inMemory = std::min(start.partSize, std::max<std::int64_t>(size, 1));
    const std::int64_t budget = link ? link->memoryBudget() : kMaxPartSize;
    if (inMemory > budget)
        throw AppError(fill(_("栎映台给的分块太大（%1 MiB），超过了上传能用的内存（%2 MiB）"),
                            {std::to_string(start.partSize / (1024 * 1024)), std::to_string(budget / (1024 * 1024))}));
    std::vector<PartDone> parts = std::move(done);
    if (size < 1)
        return parts;
    // The parts acknowledged earlier, in any order, each of this file.
    const std::int64_t count = (size + start.partSize - 1) / start.partSize;
    // Indexed by part number, which starts at 1, hence the extra slot. A 25 MiB file in 10 MiB
    // parts has a count of 3.
    std::vector<bool> have(static_cast<std::size_t>(count) + 1, false);
    for (const PartDone& p : parts) {
        // The range is tested before the number is used as an index. A number given twice is
        // refused too, since each part may stand only once in the returned list.
        if (p.partNumber < 1 || p.partNumber > count || have[static_cast<std::size_t>(p.partNumber)])
            throw AppError(_("读取文件失败"));
        have[static_cast<std::size_t>(p.partNumber)] = true;
    }
    PartPoolSetup setup;
    setup.fd = fd;
    setup.file = file;
    setup.size = size;
    for (std::int64_t n = 1; n <= count; ++n) {
        const std::int64_t offset = (n - 1) * start.partSize;
        // The last part takes what is left: with 25 MiB in 10 MiB parts, part 3 starts at 20 MiB
        // and is 5 MiB long.
        const std::int64_t length = std::min(start.partSize, size - offset);
        // Bytes acknowledged earlier still count towards progress, so a resumed upload starts at
        // its true fraction and not at zero.
        if (have[static_cast<std::size_t>(n)])
            setup.already += length;
        else
            setup.parts.push_back({n, offset, length});
    }
    if (link) {
        setup.link = link;
        // Each connection holds one part in memory, so the budget bounds their number: 256 MiB
        // with 10 MiB parts allows 25, even if 32 are set. This is fixed for the whole file; the
        // pool follows a lower connection setting later, but does not go above this.
        setup.most = static_cast<int>(std::clamp<std::int64_t>(budget / inMemory, 1, link->connections()));
        setup.first = link->firstConnections();
    }
    auto sendOne = [&](std::string_view bytes, std::int64_t n, const SentFn& sent, std::stop_token partStop) {
        return putPart(bytes, path, start.uploadId, n, sent, partStop);
    };
    // The pool calls this with its mutex held, so parts needs no lock of its own and
    // acknowledgements never overlap. A slow callback holds up the other connections' bookkeeping.
    auto ack = [&](const PartDone& p) {
        parts.push_back(p);
        if (acknowledged)
            acknowledged(p);
    };
    // Stays empty when the caller wants no progress, which lets the pool skip the sum.
    PartProgressFn toCaller;
    if (progress)
        toCaller = [&](double fraction) { progress(fraction); };
    (void)sendParts(setup, sendOne, ack, toCaller, stop);
    // Connections finish in any order, and the earlier parts came in any order as well.
    std::sort(parts.begin(), parts.end(),
              [](const PartDone& a, const PartDone& b) { return a.partNumber < b.partNumber; });
    return parts;
}

PartDone ZelvoAPI::putPart(std::string_view bytes, const std::string& path, const std::string& uploadId, std::int64_t n,
                           const SentFn& sent, std::stop_token stop) const
{
    const std::string target = path + "/part?uploadId=" + encodeUploadId(uploadId) + "&part=" + std::to_string(n);
    return policy_.run({{}, n}, stop, [&] {
        HttpRequest r = request("PUT", target);
        r.headers.emplace_back("content-type", "application/octet-stream");
        // A view into the worker's buffer, which stays unchanged until this call returns because
        // the worker waits for it.
        r.body = bytes;
        // The token here is the part's own, which a pause fires as well as a stop. A wait for
        // tokens then ends with 0 instead of holding the request open.
        if (LinkControl* link = options_.link.get())
            r.pace = [link, stop](std::size_t want) { return link->take(want, stop); };
        HttpResponse answer = send(r, stop, sent);
        return decode<PartDone>(json::parse(check(answer)));
    });
}

UploadStart ZelvoAPI::startUpload(const std::string& path, const Json& body, std::stop_token stop) const
{
    return smallCall({_("开始上传请求")}, stop, options_.smallCallTimeout, [&](const TransferSettings& settings) {
        return decode<UploadStart>(jsonCall("POST", path, body, stop, settings, WebPage::Unreadable));
    });
}

ZelvoAPI::Json ZelvoAPI::completeBody(const std::string& uploadId, const std::vector<PartDone>& parts)
{
    // An explicit array, because a default Json is null and an empty list of parts would then be
    // sent as null.
    Json list = Json::array();
    for (const PartDone& p : parts)
        list.push_back(encode(p));
    return Json{{"uploadId", uploadId}, {"parts", std::move(list)}};
}

// Best effort: any failure is swallowed, since an exception leaving a noexcept function would end
// the program. Callers get no sign of whether the abort arrived.
void ZelvoAPI::abort(const std::string& path, const std::string& uploadId) const noexcept
{
    // No stop token on purpose: the abort goes out even after the caller was
    // told to stop, within the abort time-out.
    try {
        const Json body{{"uploadId", uploadId}};
        smallCall({_("取消上传请求")}, {}, options_.abortTimeout, [&](const TransferSettings& settings) {
            (void)decode<std::optional<OK>>(jsonCall("POST", path + "/abort", body, {}, settings, WebPage::Unreadable));
        });
    } catch (...) {
    }
}

void ZelvoAPI::putPoster(const std::string& path, std::string_view jpeg, std::stop_token stop) const
{
    smallCall({_("上传封面请求")}, stop, options_.smallCallTimeout, [&](const TransferSettings& settings) {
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
