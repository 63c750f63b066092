#include "Http.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "BulkSocket.h"
#include "CookieStore.h"
#include "Errors.h"
#include "Proxy.h"
#include "RequestLog.h"
#include "common/AsciiText.h"
#include "common/Messages.h"

namespace zelvo {

namespace {

// A head longer than this is not an answer from the site.
constexpr std::size_t kHeadLimit = 256 * 1024;

struct Exchange {
    const HttpRequest* request = nullptr;
    std::size_t bodyOffset = 0;
    HttpResponse response;
    const SentFn* sent = nullptr;
    const SinkFn* sink = nullptr;
    std::stop_token stop;
    curl_off_t lastSent = -1;
    bool setsCookies = false;
    std::size_t headBytes = 0;
    std::size_t answerLimit = kAnswerLimit;
    bool tooLarge = false; // head or kept body over its limit: stopped reading
};

bool webAddress(std::string_view url)
{
    const std::string head = asciiLower(url.substr(0, 8));
    return head.starts_with("http://") || head.starts_with("https://");
}

// A Retry-After given in seconds; the date form is not worth a clock here.
std::optional<double> delaySeconds(std::string_view value)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.remove_suffix(1);
    if (value.empty() || value.size() > 9 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stod(std::string(value));
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* userdata)
{
    auto* x = static_cast<Exchange*>(userdata);
    std::size_t n = size * count;
    x->headBytes += n;
    if (x->headBytes > kHeadLimit) {
        x->tooLarge = true;
        return 0; // any other count stops the transfer
    }
    static constexpr std::string_view name = "set-cookie:";
    if (n >= name.size() && asciiLower(std::string_view(data, name.size())) == name)
        x->setsCookies = true;
    static constexpr std::string_view retry = "retry-after:";
    if (n >= retry.size() && asciiLower(std::string_view(data, retry.size())) == retry)
        x->response.retryAfter = delaySeconds(std::string_view(data + retry.size(), n - retry.size()));
    return n;
}

std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* userdata)
{
    auto* x = static_cast<Exchange*>(userdata);
    std::string_view body = *x->request->body;
    std::size_t n = std::min(size * count, body.size() - x->bodyOffset);
    if (n > 0 && x->request->pace) {
        n = x->request->pace(n);
        if (n == 0)
            return CURL_READFUNC_ABORT;
    }
    std::memcpy(buffer, body.data() + x->bodyOffset, n);
    x->bodyOffset += n;
    return n;
}

std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* userdata)
{
    auto* x = static_cast<Exchange*>(userdata);
    std::size_t n = size * count;
    if (x->sink && *x->sink)
        return (*x->sink)(data, n) ? n : 0;
    if (n > x->answerLimit - x->response.body.size()) {
        x->tooLarge = true;
        return 0;
    }
    x->response.body.append(data, n);
    return n;
}

int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
{
    auto* x = static_cast<Exchange*>(userdata);
    if (x->stop.stop_requested())
        return 1;
    if (x->sent && *x->sent && x->request->body && ulnow > 0 && ulnow != x->lastSent) {
        x->lastSent = ulnow;
        (*x->sent)(static_cast<std::int64_t>(ulnow));
    }
    return 0;
}

struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

std::string transportText(int curlCode)
{
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST: return _("找不到这个网站的服务器");
    case CURLE_COULDNT_RESOLVE_PROXY: return _("找不到代理服务器，检查一下代理设置");
    case CURLE_PROXY: return _("代理服务器出错了，检查一下代理设置");
    case CURLE_COULDNT_CONNECT: return _("连不上服务器");
    case CURLE_OPERATION_TIMEDOUT: return _("连接超时了");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED: return _("安全连接失败");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR: return _("网络连接中断了");
    // A peer that does not speak HTTP (libcurl reports its reply as an
    // unsupported protocol, HTTP/0.9) or sends what cannot be unpacked.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_FILESIZE_EXCEEDED: return _("服务器返回的数据读不懂");
    case CURLE_URL_MALFORMAT: return _("网址不对");
    case CURLE_OUT_OF_MEMORY: return _("内存不够了");
    default: return _("网络出错了");
    }
}

std::string mediaType(std::string_view contentType)
{
    std::string_view t = contentType.substr(0, contentType.find(';'));
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
        t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
        t.remove_suffix(1);
    return asciiLower(t);
}

namespace {

// The request's own headers, and blanks for those libcurl would add on its
// own that the site must not see.
std::unique_ptr<curl_slist, ListDeleter> headerList(const HttpRequest& request)
{
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers)
        list = curl_slist_append(list, (name + ": " + value).c_str());
    list = curl_slist_append(list, "Expect:");
    if (request.body && std::none_of(request.headers.begin(), request.headers.end(),
                                     [](const auto& h) { return asciiLower(h.first) == "content-type"; }))
        list = curl_slist_append(list, "Content-Type:");
    if (!request.body && request.method == "POST")
        list = curl_slist_append(list, "Content-Type:");
    return std::unique_ptr<curl_slist, ListDeleter>(list);
}

void setMethod(CURL* e, const HttpRequest& request, Exchange& x)
{
    if (request.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (request.body) {
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &onRead);
        curl_easy_setopt(e, CURLOPT_READDATA, &x);
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
        if (request.method != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

// Every option of the one easy handle: address, headers, limits, time-outs
// and the callbacks that fill `x`.
void setUp(CURL* e, const HttpRequest& request, const TransferSettings& settings, curl_slist* headers, Exchange& x,
           bool toSink)
{
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.idleTimeout.count()));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.idleTimeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.totalTimeout.count()));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &x);
    // Bigger pieces per read callback: fewer copies for multi-megabyte parts.
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &x);
    if (!toSink) // refused from its Content-Length before any of it is read
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.answerLimit));
    if (settings.cookies)
        settings.cookies->attach(e);
    // Connections are shared: one opened for a small call may carry parts
    // next.
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &setUpBulkSocket);
    setMethod(e, request, x);
}

// How the multi loop ended: the transfer's own result, a failure of the
// multi interface itself, or a stop request.
struct LoopEnd {
    CURLcode result = CURLE_OK;
    CURLMcode multi = CURLM_OK;
    bool cancelled = false;
};

// Drives the one transfer: perform, then wait for its sockets, until it is
// done. A stop request wakes the wait at once.
LoopEnd drive(CURLM* multi, std::stop_token stop)
{
    LoopEnd end;
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    for (int running = 1; running;) {
        end.multi = curl_multi_perform(multi, &running);
        if (end.multi == CURLM_OK && stop.stop_requested()) {
            end.cancelled = true;
            return end;
        }
        if (end.multi == CURLM_OK && running)
            end.multi = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (end.multi != CURLM_OK)
            return end;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE)
            end.result = msg->data.result;
    return end;
}

// The multi interface failing itself (no memory, a poll that cannot go on)
// ends the exchange like a network failure. Like libcurl's easy interface,
// no memory stays no memory and the rest, which should never happen, gets a
// generic code; a failed poll has a code of its own.
TransportError multiFailure(CURLMcode code)
{
    CURLcode as = code == CURLM_OUT_OF_MEMORY        ? CURLE_OUT_OF_MEMORY
                  : code == CURLM_UNRECOVERABLE_POLL ? CURLE_UNRECOVERABLE_POLL
                                                     : CURLE_BAD_FUNCTION_ARGUMENT;
    return TransportError(as, transportText(as));
}

// The answer of an exchange that ended, or the failure that ended it.
HttpResponse answer(CURL* e, Exchange& x, const LoopEnd& end, const TransferSettings& settings,
                    const std::stop_token& stop, bool toSink)
{
    if (end.cancelled || end.result == CURLE_ABORTED_BY_CALLBACK || stop.stop_requested())
        throw CancelledError();
    if (end.multi != CURLM_OK)
        throw multiFailure(end.multi);
    if (x.tooLarge || end.result == CURLE_FILESIZE_EXCEEDED)
        throw DecodeError("answer over " +
                          std::to_string(x.tooLarge && x.headBytes > kHeadLimit ? kHeadLimit : settings.answerLimit) +
                          " bytes");
    if (end.result == CURLE_WRITE_ERROR && toSink)
        throw TransportError(end.result, _("写入下载的文件失败"));
    // A proxy that refused the tunnel is the proxy's failure, not the site's.
    long proxyStatus = 0;
    if (end.result != CURLE_OK && curl_easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &proxyStatus) == CURLE_OK &&
        proxyStatus >= 300)
        throw TransportError(end.result, fill(_("代理服务器拒绝了连接（代理返回 %1），检查一下代理设置"),
                                              {std::to_string(proxyStatus)}));
    // Through a proxy the connection is made to the proxy, whatever the
    // site: one that cannot be reached is the proxy's failure.
    if (end.result == CURLE_COULDNT_CONNECT && x.response.proxy)
        throw TransportError(end.result,
                             x.response.proxy->empty()
                                 ? std::string(_("连不上代理服务器，检查一下代理设置"))
                                 : fill(_("连不上代理服务器（%1），检查一下代理设置"), {*x.response.proxy}));
    if (end.result != CURLE_OK)
        throw TransportError(end.result, transportText(end.result));

    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &x.response.status);
    char* type = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        x.response.contentType = type;
    return std::move(x.response);
}

} // namespace

HttpResponse perform(const HttpRequest& request, const TransferSettings& settings, std::stop_token stop,
                     const SentFn& sent, const SinkFn& sink)
{
    throwIfStopped(stop);
    // libcurl's protocol list refuses the rest too; this gives the reason.
    if (!webAddress(request.url))
        throw TransportError(CURLE_UNSUPPORTED_PROTOCOL, _("只能打开 http 或 https 网址"));

    Exchange x;
    x.request = &request;
    x.sent = &sent;
    x.sink = &sink;
    x.stop = stop;
    x.answerLimit = settings.answerLimit;
    x.response.proxy = proxyFor(request.url);

    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    std::unique_ptr<curl_slist, ListDeleter> headers = headerList(request);
    // Declared after `multi`: the easy handle goes first, which writes the
    // cookie jar while the share is still alive.
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!multi || !easy)
        throw TransportError(CURLE_OUT_OF_MEMORY, transportText(CURLE_OUT_OF_MEMORY));
    CURL* e = easy.get();
    setUp(e, request, settings, headers.get(), x, bool(sink));
    logHeadersOf(e);
    const auto began = std::chrono::steady_clock::now();

    if (CURLMcode added = curl_multi_add_handle(multi.get(), e); added != CURLM_OK)
        throw multiFailure(added);
    LoopEnd end = drive(multi.get(), stop);
    curl_multi_remove_handle(multi.get(), e);
    if (x.setsCookies && settings.cookies)
        settings.cookies->persistOnCleanup(e);
    // Every request ends here, and so its line in the log.
    try {
        HttpResponse response = answer(e, x, end, settings, stop, bool(sink));
        logExchange(request, e, began, response.status);
        return response;
    } catch (const std::exception& failure) {
        logExchange(request, e, began, 0, failure.what());
        throw;
    }
}

} // namespace zelvo
