// The client of the site's HTTP API: one instance per accepted site address.
// Immutable after construction, so any thread may call it at any time; every
// call blocks its caller and stops promptly when its stop token fires.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "CookieStore.h"
#include "Errors.h"
#include "Http.h"
#include "LinkControl.h"
#include "Records.h"
#include "RequestPolicy.h"
#include "RetryNotice.h"
#include "common/Messages.h"

namespace zelvo {

class ZelvoAPI {
public:
    using APIError = zelvo::APIError;
    using Json = nlohmann::json;

    struct Options {
        std::shared_ptr<CookieStore> cookies; // default: CookieStore::shared()
        std::chrono::seconds idleTimeout{60};
        // Base of the part retry waits (attempt × attempt × base).
        std::chrono::duration<double> retryBase = defaultRetryBase();
        // Told before each wait between two attempts of a request of an
        // upload; optional.
        RetryFn onRetry;
        // Every call but a part ends within this, however slowly the peer
        // answers: all its attempts and the waits between them together.
        std::chrono::milliseconds smallCallTimeout = defaultSmallCallTimeout();
        // An abort, retries included, gives up after this: it often follows a
        // cancel, and the user is waiting.
        std::chrono::milliseconds abortTimeout{std::chrono::seconds(10)};
        // Connections, speed limit and pause shared by the program's
        // uploads; none: one part after another, unlimited.
        std::shared_ptr<LinkControl> link;
    };

    explicit ZelvoAPI(std::string base);
    ZelvoAPI(std::string base, Options options);

    // Turns a typed site address into "scheme://host[:port]", or none.
    static std::optional<std::string> parseBase(std::string_view text);
    // 1.5 s, or $ZELVO_RETRY_BASE seconds when set to a number ≥ 0.
    static std::chrono::duration<double> defaultRetryBase();
    // 2 minutes, or $ZELVO_SMALL_CALL_LIMIT seconds when set to a number > 0.
    static std::chrono::milliseconds defaultSmallCallTimeout();

    const std::string& base() const { return base_; }
    // The address of a version's page on the site, as people open and share it.
    std::string versionAddress(const std::string& projectId, const std::string& versionId) const
    {
        return base_ + "/zelvo/p/" + projectId + "?v=" + versionId;
    }
    const Options& options() const { return options_; }

    // One JSON call: request, media-type test for 200, status check, decode.
    // Tried once; the requests of an upload go through `startUpload`,
    // `complete`, `putPoster` and `abort`, which retry.
    template <class T>
    T json(std::string_view method, std::string_view path, const std::optional<Json>& body = std::nullopt,
           std::stop_token stop = {}) const
    {
        return decode<T>(jsonCall(method, path, body, stop, small_));
    }

    // Account and projects.
    std::optional<Account> me(std::stop_token stop = {}) const;
    Account login(const std::string& email, const std::string& password, std::stop_token stop = {}) const;
    void logout(std::stop_token stop = {}) const noexcept;
    std::vector<Project> projects(std::stop_token stop = {}) const;
    Project createProject(const std::string& title, double fps, std::stop_token stop = {}) const;

    // Starts an upload: "POST" to the versions path (a new version) or a
    // version's renditions path, under the upload policy.
    UploadStart startUpload(const std::string& path, const Json& body, std::stop_token stop = {}) const;

    // Multipart upload of one file to an upload path (a version or rendition).
    using ProgressFn = std::function<void(double fraction)>;
    std::vector<PartDone> uploadParts(const std::filesystem::path& file, const std::string& path,
                                      const UploadStart& start, const ProgressFn& progress = {},
                                      std::stop_token stop = {}) const;
    // Continues an upload: `done` holds the parts the site acknowledged
    // earlier, in any order; only the others are read and sent, several at
    // once as the link control allows, and `acknowledged` is told of each
    // new one as it comes (one call at a time, from any thread). Returns all
    // parts, old and new, sorted by number.
    using PartFn = std::function<void(const PartDone& part)>;
    std::vector<PartDone> uploadParts(const std::filesystem::path& file, const std::string& path,
                                      const UploadStart& start, const ProgressFn& progress, std::stop_token stop,
                                      std::vector<PartDone> done, const PartFn& acknowledged) const;
    template <class T>
    T complete(const std::string& path, const std::string& uploadId, const std::vector<PartDone>& parts,
               std::stop_token stop = {}) const
    {
        const Json body = completeBody(uploadId, parts);
        return smallCall({_("完成上传请求")}, stop, options_.smallCallTimeout, [&](const TransferSettings& settings) {
            return decode<T>(jsonCall("POST", path + "/complete", body, stop, settings, WebPage::Unreadable));
        });
    }
    // Goes out even when the caller has been cancelled, and ends within the
    // abort time-out; never fails.
    void abort(const std::string& path, const std::string& uploadId) const noexcept;
    void putPoster(const std::string& path, std::string_view jpeg, std::stop_token stop = {}) const;

    // The request that `json` and the uploads send: address and fixed headers.
    HttpRequest request(std::string_view method, std::string_view path) const;
    // Status check: 2xx passes the body through, anything else is an APIError.
    static const std::string& check(const HttpResponse& response);
    // Part query encoding: ASCII letters and digits stay, the rest is %XX.
    static std::string encodeUploadId(std::string_view id);
    // The largest part size the client accepts from the site: one part is
    // held in memory.
    static constexpr std::int64_t kMaxPartSize = std::int64_t{1} << 30;

private:
    // What a 200 that is not JSON means. Met by the account calls, which a
    // typed address meets first, it is an address without the site; met by a
    // request of an upload, made after the session was checked, it is an
    // answer that could not be read (a captive portal's or a proxy's page)
    // and is tried again.
    enum class WebPage { NoSiteHere, Unreadable };

    Json jsonCall(std::string_view method, std::string_view path, const std::optional<Json>& body, std::stop_token stop,
                  const TransferSettings& settings, WebPage webPage = WebPage::NoSiteHere) const;
    // Runs `once` under the upload policy with the small calls' settings:
    // its attempts and the waits between them all end within `limit`.
    template <class F>
    auto smallCall(const RequestLabel& label, std::stop_token stop, std::chrono::milliseconds limit, F&& once) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        return policy_.run(
            label, stop, [&] { return once(smallUntil(deadline)); }, deadline);
    }
    TransferSettings smallUntil(std::chrono::steady_clock::time_point deadline) const;
    HttpResponse send(const HttpRequest& request, std::stop_token stop, const SentFn& sent = {}) const;
    PartDone putPart(std::string_view bytes, const std::string& path, const std::string& uploadId, std::int64_t n,
                     const SentFn& sent, std::stop_token stop) const;
    static Json completeBody(const std::string& uploadId, const std::vector<PartDone>& parts);

    std::string base_;
    Options options_;
    TransferSettings transfer_; // parts: no end as long as bytes move
    TransferSettings small_;    // everything else
    RequestPolicy policy_;
};

// A file's size in bytes; the file system's error when it cannot be read.
std::int64_t fileSize(const std::filesystem::path& file);

} // namespace zelvo
