// What an exchange ends with when libcurl's multi interface fails itself
// rather than the transfer: a transport failure in Chinese, never an answer.
// Such failures (no memory, a poll that cannot go on) cannot be caused from
// outside, so this program is linked with `--wrap` for the two calls of the
// loop. Each passes straight through to libcurl until a case names the code
// it should give instead.
#include <atomic>
#include <string>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "service/Errors.h"
#include "service/Http.h"
#include "support/TestServer.h"

using namespace zelvo;
using namespace zelvo::test;

namespace {

std::atomic<CURLMcode> performGives{CURLM_OK};
std::atomic<CURLMcode> pollGives{CURLM_OK};

} // namespace

extern "C" {

CURLMcode __real_curl_multi_perform(CURLM* multi, int* running);
CURLMcode __real_curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready);

CURLMcode __wrap_curl_multi_perform(CURLM* multi, int* running)
{
    CURLMcode code = __real_curl_multi_perform(multi, running);
    return performGives != CURLM_OK ? performGives.load() : code;
}

CURLMcode __wrap_curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready)
{
    if (pollGives != CURLM_OK)
        return pollGives.load();
    return __real_curl_multi_poll(multi, extra, count, timeoutMs, ready);
}

} // extern "C"

TEST(MultiFailure, EndsAsATransportFailure)
{
    struct Case {
        const char* name;
        std::atomic<CURLMcode>* call;
        CURLMcode gives;
        int curlCode;
        const char* text;
    };
    const Case cases[] = {
        {"perform out of memory", &performGives, CURLM_OUT_OF_MEMORY, CURLE_OUT_OF_MEMORY, "内存不够了"},
        {"perform internal error", &performGives, CURLM_INTERNAL_ERROR, CURLE_BAD_FUNCTION_ARGUMENT, "网络出错了"},
        {"poll cannot go on", &pollGives, CURLM_UNRECOVERABLE_POLL, CURLE_UNRECOVERABLE_POLL, "网络出错了"},
    };
    TestServer server;
    server.on("GET", "/slow", Reply{200, "{}", "application/json", {}, std::chrono::milliseconds(200)});
    const HttpRequest request{"GET", server.base() + "/slow", {}, std::nullopt};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *c.call = c.gives;
        try {
            HttpResponse answer = perform(request, TransferSettings{});
            ADD_FAILURE() << "answered with status " << answer.status;
        } catch (const TransportError& e) {
            EXPECT_EQ(e.curlCode(), c.curlCode);
            EXPECT_STREQ(e.what(), c.text);
        }
        *c.call = CURLM_OK;
        // The loop is sound again once libcurl is.
        EXPECT_EQ(perform(request, TransferSettings{}).status, 200);
    }
}
