/*
 * Carries the account and project calls to the site as JSON over HTTP. jsonCall builds a request
 * with request(), performs it under the given settings and lets check turn a refusal into an
 * exception before the body is parsed. Two settings are kept: transfer_ has no total time limit
 * set here, and small_ is its copy with one. send uses transfer_ and hands back the answer without
 * looking at its status.
 */
#include "ZelvoAPI.h"
#include "common/Messages.h"

#include <cstdlib>
#include <string>

#include <curl/curl.h>

namespace zelvo {

namespace {

const char* const kNoSiteHere = N_("这个网址上没有栎映台，检查一下网站地址");

// Characters that may stand in a URL path or query as the client builds it.
bool allowedInUrl(unsigned char c)
{
    // Refuses control characters, the blank and everything beyond ASCII. "%", "?" and "&" pass, so
    // paths must arrive already escaped.
    if (c <= 0x20 || c >= 0x7F)
        return false;
    switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
    // Would start a fragment, and the rest of the path would never reach the server.
    case '#': return false;
    default: return true;
    }
}

} // namespace

ZelvoAPI::ZelvoAPI(std::string base) : ZelvoAPI(std::move(base), Options{})
{
}

// policy_ reads options_, so options_ must stay declared before it in the class.
ZelvoAPI::ZelvoAPI(std::string base, Options options)
    : base_(std::move(base)),
      options_(std::move(options)),
      policy_(options_.retryBase, options_.onRetry)
{
    // Must come before the next line: transfer_ gets only the bare pointer, and options_.cookies
    // has to keep the store alive.
    if (!options_.cookies)
        options_.cookies = CookieStore::shared();
    transfer_.cookies = options_.cookies.get();
    transfer_.idleTimeout = options_.idleTimeout;
    // Copied once transfer_ is filled, so both share the cookies and the idle limit.
    small_ = transfer_;
    small_.totalTimeout = options_.smallCallTimeout;
}

std::chrono::duration<double> ZelvoAPI::defaultRetryBase()
{
    if (const char* env = std::getenv("ZELVO_RETRY_BASE"); env && *env) {
        char* end = nullptr;
        double seconds = std::strtod(env, &end);
        // The whole text must be a number: "2s" leaves end at "s" and falls back to 1.5. Zero is
        // accepted and makes retries follow without a pause.
        if (end && *end == '\0' && seconds >= 0 && seconds < 3600)
            return std::chrono::duration<double>(seconds);
    }
    return std::chrono::duration<double>(1.5);
}

std::chrono::milliseconds ZelvoAPI::defaultSmallCallTimeout()
{
    if (const char* env = std::getenv("ZELVO_SMALL_CALL_LIMIT"); env && *env) {
        char* end = nullptr;
        double seconds = std::strtod(env, &end);
        // "0.5" gives 500 ms. Zero is refused here, unlike for the retry base.
        if (end && *end == '\0' && seconds > 0 && seconds <= 3600)
            return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
    }
    return std::chrono::minutes(2);
}

TransferSettings ZelvoAPI::smallUntil(std::chrono::steady_clock::time_point deadline) const
{
    TransferSettings settings = small_;
    // Replaces the small-call limit rather than adding to it: a deadline ten minutes off allows
    // ten minutes. One already past gives 1 ms, never zero or a negative time.
    settings.totalTimeout =
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                 std::chrono::milliseconds(1));
    return settings;
}

HttpRequest ZelvoAPI::request(std::string_view method, std::string_view path) const
{
    // Paths may contain ids the site gave; a bad character raises here, before anything is sent.
    for (unsigned char c : path)
        if (!allowedInUrl(c))
            throw RequestError(_("网站给的编号里有网址不能用的字符"));
    HttpRequest r;
    r.method = method;
    r.url = base_ + "/api/zelvo" + std::string(path);
    r.headers = {{"x-requested-with", "tobrin-zelvo"}, {"x-zelvo-actor", "creator"}};
    return r;
}

// Returns a reference into `response`, which must outlive its use.
const std::string& ZelvoAPI::check(const HttpResponse& response)
{
    if (response.status >= 200 && response.status <= 299)
        return response.body;
    const int status = static_cast<int>(response.status);
    try {
        // A body that is not JSON, or has no "error" text, ends in the handler below; otherwise
        // the site's own message is raised with its status.
        std::string message = json::text(json::object(json::parse(response.body), "error answer"), "error");
        throw APIError(status, message, response.retryAfter);
    } catch (const DecodeError&) {
        // Through a proxy, a refusal without the site's JSON is the proxy's
        // own page: every answer of the site carries its JSON error, and
        // proxies refuse with 403 (access denied) or 407 (sign in to the
        // proxy). Other statuses stay the site's, as they may equally come
        // from a gateway in front of it, and no text blames the proxy
        // wrongly.
        if (response.proxy && (status == 403 || status == 407))
            throw TransportError(CURLE_PROXY, fill(_("代理服务器拒绝了连接（代理返回 %1），检查一下代理设置"),
                                                   {std::to_string(status)}));
        if (status == 404)
            throw APIError(status, std::string(_(kNoSiteHere)));
        throw APIError(status, fill(_("服务器返回 %1"), {std::to_string(status)}), response.retryAfter);
    }
}

HttpResponse ZelvoAPI::send(const HttpRequest& request, std::stop_token stop, const SentFn& sent) const
{
    return perform(request, transfer_, stop, sent);
}

ZelvoAPI::Json ZelvoAPI::jsonCall(std::string_view method, std::string_view path, const std::optional<Json>& body,
                                  std::stop_token stop, const TransferSettings& settings, WebPage webPage) const
{
    HttpRequest r = request(method, path);
    std::string text;
    if (body) {
        text = body->dump(); // compact; throws on invalid UTF-8 before sending
        r.headers.emplace_back("content-type", "application/json");
        r.body = text;
    }
    HttpResponse answer = perform(r, settings, stop);
    // A 200 with another type is some web page, not the API. By default that points to a wrong
    // address; with WebPage::Unreadable it becomes a DecodeError, which classify counts as
    // Temporary and a policy may retry. Other statuses go straight to check.
    if (answer.status == 200 && mediaType(answer.contentType) != "application/json") {
        if (webPage == WebPage::Unreadable)
            throw DecodeError("a 200 answer of type \"" + answer.contentType + "\"");
        throw AppError(std::string(_(kNoSiteHere)));
    }
    return json::parse(check(answer));
}

std::optional<Account> ZelvoAPI::me(std::stop_token stop) const
{
    return json<MeAnswer>("GET", "/account/me", std::nullopt, stop).user;
}

Account ZelvoAPI::login(const std::string& email, const std::string& password, std::stop_token stop) const
{
    return json<Account>("POST", "/account/login", Json{{"email", email}, {"password", password}}, stop);
}

// noexcept makes the catch-all necessary, as an escaping exception would end the program. Reading
// optional<OK> lets a null answer pass.
void ZelvoAPI::logout(std::stop_token stop) const noexcept
{
    try {
        (void)json<std::optional<OK>>("POST", "/account/logout", std::nullopt, stop);
    } catch (...) {
        // Signing out goes on locally whatever the site says.
    }
}

// One element that cannot be decoded fails the whole list; there is no partial result.
std::vector<Project> ZelvoAPI::projects(std::stop_token stop) const
{
    return json<std::vector<Project>>("GET", "/projects", std::nullopt, stop);
}

Project ZelvoAPI::createProject(const std::string& title, double fps, std::stop_token stop) const
{
    return json<Project>("POST", "/projects", Json{{"title", title}, {"fps", fps}}, stop);
}

} // namespace zelvo
