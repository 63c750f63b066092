// What the log keeps of the requests: one line per exchange (method, path
// without its query, status or failure, time taken, bytes each way), one per
// retry with its cause and wait, and, at the most detail, the headers with
// their cookie and authorisation values blanked. Never a body.
#pragma once

#include <chrono>
#include <exception>
#include <string>
#include <string_view>

#include "RequestPolicy.h"

typedef void CURL;

namespace zelvo {

struct HttpRequest;

// Makes `easy` hand its headers to the log, when the log wants them.
void logHeadersOf(CURL* easy);

// One line for an exchange that ended with an answer (`failure` empty) or
// without one.
void logExchange(const HttpRequest& request, CURL* easy, std::chrono::steady_clock::time_point began, long status,
                 std::string_view failure = {});

// One line for a failed attempt of an upload's request that is tried again.
void logRetry(const std::exception_ptr& failure, const RequestLabel& label, int attempt, int attempts,
              std::chrono::duration<double> wait);

// The path of an address, without its query or fragment.
std::string pathOf(std::string_view url);

// A header line as the log shows it: a cookie, authorisation or token value
// replaced by "…".
std::string redactedHeader(std::string_view line);

} // namespace zelvo
