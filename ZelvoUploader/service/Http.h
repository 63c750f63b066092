// One HTTP exchange on libcurl: sends a request, waits for the whole answer,
// reports body bytes sent, and stops at once when the stop token fires.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo {

class CookieStore;

struct HttpRequest {
    std::string method; // "GET", "POST", "PUT"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string_view> body; // not owned; must outlive the call
    // Grants how many of `want` body bytes may go now, waiting as long as
    // needed (a speed limit); 0 stops the transfer. None: no limit.
    std::function<std::size_t(std::size_t want)> pace = {};
};

struct HttpResponse {
    long status = 0;         // 0 when no HTTP status line came back
    std::string contentType; // as sent, parameters included
    std::string body;
    std::optional<double> retryAfter; // Retry-After in seconds, when sent as a number
    // The proxy the request went through ("host:port", "" unnamed); none
    // when it went direct.
    std::optional<std::string> proxy;
};

// The largest answer kept in memory. An API answer is a few kilobytes; a
// longer one is refused as unreadable without reading the rest of it.
inline constexpr std::size_t kAnswerLimit = 16 * 1024 * 1024;

struct TransferSettings {
    const CookieStore* cookies = nullptr;
    std::size_t answerLimit = kAnswerLimit;                         // body kept in memory (no sink)
    std::chrono::seconds idleTimeout{60};                           // no byte moving for this long
    std::chrono::milliseconds totalTimeout{std::chrono::hours(24)}; // one transfer, start to end
};

// Called from the transfer thread with the total request-body bytes sent.
using SentFn = std::function<void(std::int64_t totalSent)>;
// Receives the answer body piece by piece instead of keeping it in memory;
// returning false stops the transfer.
using SinkFn = std::function<bool(const char* data, std::size_t size)>;

// Only http and https addresses are fetched. Throws TransportError when the
// exchange fails, DecodeError when the answer's head or (kept) body is larger
// than the limits, CancelledError when `stop` fires (or had fired already).
// HTTP error statuses are not failures here.
HttpResponse perform(const HttpRequest& request, const TransferSettings& settings, std::stop_token stop = {},
                     const SentFn& sent = {}, const SinkFn& sink = {});

// The user's words for a libcurl failure code: always Chinese.
std::string transportText(int curlCode);

// The media type of a Content-Type value: parameters and blanks removed,
// lower-cased.
std::string mediaType(std::string_view contentType);

} // namespace zelvo
