/*
 * Writes requests, retries and headers to the log as single lines. logExchange and logRetry build
 * theirs from what the caller hands over, while headers come from libcurl through onDebug, which
 * logHeadersOf installs and which passes each line through redactedHeader. logHeadersOf therefore
 * has to run before the handle's transfer starts.
 */
#include "RequestLog.h"

#include <cstdio>

#include <curl/curl.h>

#include "Http.h"
#include "RetryNotice.h"
#include "common/AsciiText.h"
#include "common/Log.h"

namespace zelvo {

namespace {

// Returns a view into the same characters. CR and LF go only at the end, where header lines carry
// them.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Header names ignore case, hence the lower-casing. "token" counts anywhere in the name, so
// "X-Csrf-Token" is hidden too.
bool secretHeader(std::string_view name)
{
    const std::string n = asciiLower(trimmed(name));
    return n == "cookie" || n == "set-cookie" || n == "authorization" || n == "proxy-authorization" ||
           n.find("token") != std::string::npos;
}

int onDebug(CURL*, curl_infotype type, char* data, std::size_t size, void*)
{
    // libcurl also reports bodies, TLS data and its own remarks here; these are dropped. The
    // callback has to return 0.
    if (type != CURLINFO_HEADER_OUT && type != CURLINFO_HEADER_IN)
        return 0;
    const std::string mark = type == CURLINFO_HEADER_OUT ? "header > " : "header < ";
    std::string_view text(data, size);
    // One call may carry a whole block of headers, so it is split at line ends; the blank line
    // that closes the block is not logged. The data has no terminating zero, so size alone bounds
    // it.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        if (!line.empty())
            logLine(mark + redactedHeader(line));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return 0;
}

std::string seconds(std::chrono::duration<double> d)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", d.count());
    return text;
}

} // namespace

std::string pathOf(std::string_view url)
{
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
        const std::size_t slash = url.find('/');
        url = slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
    }
    return std::string(url.substr(0, url.find_first_of("?#")));
}

std::string redactedHeader(std::string_view line)
{
    const std::size_t colon = line.find(':');
    const std::string_view name = colon == std::string_view::npos ? line : line.substr(0, colon);
    if (name.find(' ') != std::string_view::npos) {
        // The request line ("PUT /path?query HTTP/1.1") or the status line:
        // its query stays out as everywhere else in the log.
        const std::size_t query = line.find('?');
        if (query == std::string_view::npos)
            return std::string(line);
        // "GET /a?k=1 HTTP/1.1" becomes "GET /a HTTP/1.1".
        const std::size_t after = line.find(' ', query);
        return std::string(line.substr(0, query)) +
               std::string(after == std::string_view::npos ? std::string_view() : line.substr(after));
    }
    if (colon != std::string_view::npos && secretHeader(name))
        return std::string(name) + ": …";
    return std::string(line);
}

void logHeadersOf(CURL* easy)
{
    if (!logWantsHeaders())
        return;
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &onDebug);
    // libcurl calls the debug function only while VERBOSE is on.
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
}

void logExchange(const HttpRequest& request, CURL* easy, std::chrono::steady_clock::time_point began, long status,
                 std::string_view failure)
{
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    // Both stay 0 when there is no handle to ask.
    curl_off_t sent = 0, received = 0;
    if (easy) {
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
    }
    std::string line = "request " + request.method + " " + pathOf(request.url) + " ";
    line += failure.empty() ? std::to_string(status) : "failed (" + std::string(failure) + ")";
    line += ", " + std::to_string(took) + " ms, sent " + std::to_string(sent) + " B, received " +
            std::to_string(received) + " B";
    logLine(line);
}

void logRetry(const std::exception_ptr& failure, const RequestLabel& label, int attempt, int attempts,
              std::chrono::duration<double> wait)
{
    // Cause and status come from the same retryNotice that RequestPolicy shows the user. A second
    // attempt at part 3 answered with 503 reads "retry part 3: attempt 2 of 6 failed (…, status
    // 503), pause 6.00 s before the next" at a base of 1.5 seconds.
    const RetryNotice notice = retryNotice(failure, label.part, attempt, attempts, wait);
    const std::string what = label.what.empty() ? "part " + std::to_string(label.part) : label.what;
    logLine("retry " + what + ": attempt " + std::to_string(attempt) + " of " + std::to_string(attempts) + " failed (" +
            notice.reason + (notice.status ? ", status " + std::to_string(notice.status) : "") + "), pause " +
            seconds(wait) + " before the next");
}

} // namespace zelvo
