/*
 * Connects handlers to the HTTP server and gives them shared ways to read a body, check JSON
 * fields and answer. Each registered route runs through one wrapper, which checks the headers and
 * the creator, applies a test fault if there is one, calls the handler and turns exceptions into
 * answers. Handlers therefore report errors by throwing Fail. Body wraps a stream that can be read
 * only once, and the wrapper asks it at the end whether the connection can be used again. finish()
 * has to come after the last route.
 */
#include "Routes.h"

#include <cmath>
#include <thread>

#include "Connections.h"

namespace zelvo::site {

void sendJson(httplib::Response& res, int status, const Json& body)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& message)
{
    sendJson(res, status, Json{{"error", message}});
}

bool Body::read(const std::function<bool(const char*, std::size_t)>& fn)
{
    // The stream cannot be rewound, so a second read gets false, as if the body had not arrived
    // whole.
    if (consumed_)
        return false;
    consumed_ = true;
    if (!reader_)
        return req_.body.empty() || fn(req_.body.data(), req_.body.size());
    // False when `fn` stopped the read or the sender broke off; complete_ then stays unset, and
    // pending() has the connection closed.
    complete_ = (*reader_)([&](const char* data, std::size_t size) { return fn(data, size); });
    return complete_;
}

std::optional<std::int64_t> Body::declaredLength() const
{
    if (!req_.has_header("Content-Length"))
        return std::nullopt;
    try {
        return std::stoll(req_.get_header_value("Content-Length"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool Body::pending() const
{
    if (!reader_ || complete_)
        return false;
    auto length = declaredLength();
    // A chunked body, or one without a usable length, may still have bytes on the way; only a
    // declared length of 0 proves there is nothing left to read.
    return req_.has_header("Transfer-Encoding") || !length || *length > 0;
}

const std::string& Body::text(std::size_t limit)
{
    // A second call returns the text kept from the first. If read() gave the body to another
    // callback before, whole_ is still empty.
    if (!reader_ || consumed_)
        return reader_ ? whole_ : req_.body;
    // Refuses by the declared length before reading anything. The callback below counts again, for
    // bodies that declare no length.
    if (auto length = declaredLength(); length && *length > static_cast<std::int64_t>(limit))
        throw Fail{413, "请求内容太大"};
    bool tooLong = false;
    bool whole = read([&](const char* d, std::size_t n) {
        if (whole_.size() + n > limit) {
            tooLong = true;
            return false;
        }
        whole_.append(d, n);
        return true;
    });
    if (tooLong)
        throw Fail{413, "请求内容太大"};
    // Cut off on the way: worth sending again, unlike a malformed request.
    if (!whole)
        throw Fail{408, "请求没有收完整，请重试"};
    return whole_;
}

Json jsonObject(Body& body)
{
    // With exceptions turned off, bad JSON comes back as a discarded value, so the sender gets a
    // 400 and not the general 500.
    Json j = Json::parse(body.text(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw Fail{400, "请求格式不对"};
    return j;
}

// The pointer leads into `j`, so it is valid only while `j` lives unchanged. A missing field and
// one of another type both give null.
const std::string* stringField(const Json& j, const char* key)
{
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::optional<double> numberField(const Json& j, const char* key)
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_number() || !std::isfinite(it->get<double>()))
        return std::nullopt;
    return it->get<double>();
}

std::int64_t intField(const Json& j, const char* key, std::int64_t lo, std::int64_t hi)
{
    auto it = j.find(key);
    // A number written with a fraction, such as 5.0, is not an integer here and is refused like a
    // missing field.
    if (it == j.end() || !it->is_number_integer())
        throw Fail{400, std::string("请求缺少 ") + key};
    // An unsigned value beyond the int64 range is too large, not negative.
    bool tooLarge = it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(hi);
    std::int64_t v = tooLarge ? hi : it->get<std::int64_t>();
    if (tooLarge || v < lo || v > hi)
        throw Fail{400, std::string(key) + " 超出范围"};
    return v;
}

namespace {

// The part a request sends, for the test faults; 0 when it sends none.
std::int64_t partNumber(const httplib::Request& req)
{
    const std::string n = req.has_param("part") ? req.get_param_value("part") : std::string();
    // "12" gives 12, while "3a" and "123456" give 0; with at most five digits stoll cannot
    // overflow.
    if (n.empty() || n.size() > 5 || n.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoll(n);
}

void checkFixedHeaders(const httplib::Request& req)
{
    if (req.get_header_value("x-requested-with") != "tobrin-zelvo")
        throw Fail{400, "请求缺少栎映台客户端标记"};
    if (req.get_header_value("x-zelvo-actor") != "creator")
        throw Fail{403, "只有创作者客户端能调用这个接口"};
}

void answerFault(httplib::Response& res, const FaultAnswer& f)
{
    if (f.drop) {
        // Promise a body, then give up: the client sees the connection end.
        res.status = f.status.value_or(200);
        res.set_content_provider(1000, "application/json",
                                 [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
    }
    // Set whenever this line is reached: the caller comes here only for a drop or a status, and
    // the drop has returned above.
    res.status = *f.status;
    if (f.trickle.count() > 0 && !f.body.empty()) {
        res.set_content_provider(
            f.body.size(), f.contentType.c_str(),
            [body = f.body, gap = f.trickle](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // The server calls this again from each new offset until the body is sent, one
                // byte per call: 50 bytes with a gap of 100 ms take about five seconds. The body
                // is captured as a copy because `f` is gone by the time the server sends.
                std::this_thread::sleep_for(gap);
                return sink.write(body.data() + offset, 1);
            });
        return;
    }
    res.set_content(f.body, f.contentType.c_str());
}

void removeEtag(httplib::Response& res)
{
    Json j = Json::parse(res.body, nullptr, false);
    // A body that is not a JSON object is left as it is.
    if (j.is_object()) {
        j.erase("etag");
        res.body = j.dump();
    }
}

} // namespace

void Routes::api(const std::string& method, const std::string& pattern, Handler fn)
{
    add(method, std::string(apiRoot) + pattern, std::move(fn), true, true);
}

void Routes::openApi(const std::string& method, const std::string& pattern, Handler fn)
{
    add(method, std::string(apiRoot) + pattern, std::move(fn), true, false);
}

void Routes::page(const std::string& method, const std::string& pattern, Handler fn)
{
    add(method, pattern, std::move(fn), false, false);
}

// Answers from the method and path alone, using the same patterns the creator routes were added
// with.
bool Routes::needsCreator(const std::string& method, const std::string& path) const
{
    for (const auto& [m, pattern] : creatorRoutes_)
        if (m == method && std::regex_match(path, pattern))
            return true;
    return false;
}

void Routes::add(const std::string& method, const std::string& pattern, Handler fn, bool api, bool forCreators)
{
    if (forCreators)
        creatorRoutes_.emplace_back(method, std::regex(pattern));
    // Copies the fault source and the creator check as they are now, so changing either later does
    // not reach routes already added.
    auto run = [fn, api, forCreators, method, faults = faults_, requireCreator = requireCreator_](
                   const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
        Body body(req, reader);
        try {
            if (api)
                checkFixedHeaders(req);
            // From the head alone: a stranger's body is never read.
            if (forCreators && requireCreator)
                requireCreator(req);
            // Asked for only after the checks above, so a refused request does not take a fault
            // meant for a valid one.
            std::optional<FaultAnswer> fault = faults ? faults->take(method, req.path, partNumber(req)) : std::nullopt;
            if (fault && fault->delay.count() > 0)
                std::this_thread::sleep_for(fault->delay);
            if (fault && fault->stall)
                stallCurrentBody(fault->stall->afterBytes, fault->stall->pause);
            // Such a fault replaces the handler, which then does not run at all. With only a
            // delay, a stall or a left-out etag the handler does its work as usual.
            if (fault && (fault->drop || fault->status)) {
                answerFault(res, *fault);
            } else {
                fn(req, res, body);
                if (fault && fault->omitEtag)
                    removeEtag(res);
            }
        } catch (const Fail& e) {
            if (api)
                sendError(res, e.status, e.message);
            else {
                res.status = e.status;
                res.set_content(e.message, "text/plain; charset=utf-8");
            }
        } catch (const std::exception&) {
            // Other exceptions get one general message, so paths and system errors stay out of the
            // answer. It is JSON for pages too.
            sendError(res, 500, "服务器出错了，请稍后再试");
        }
        // A body left on the connection is not read to its end (it may be
        // large, slow or a stranger's): the connection ends after this answer.
        if (body.pending())
            res.set_header("Connection", "close");
    };
    if (method == "GET") {
        // GET handlers get no content reader. The null makes Body use req.body, and pending() is
        // then false, so the connection stays open.
        server_.Get(pattern, [run](const httplib::Request& q, httplib::Response& r) { run(q, r, nullptr); });
        return;
    }
    // Taking a content reader makes the server leave the body unread until the handler asks for
    // it; without it, the server would read the body into memory first.
    auto h = [run](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& c) { run(q, r, &c); };
    if (method == "PUT")
        server_.Put(pattern, h);
    else if (method == "POST")
        server_.Post(pattern, h);
    else if (method == "DELETE")
        server_.Delete(pattern, h);
}

// Routes are tried in the order they were added, so these patterns must come last or they would
// hide the real ones. They answer unknown paths without reading the body and close the connection
// because it may still hold one.
void Routes::finish()
{
    auto nowhere = [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
        res.status = 404;
        res.set_header("Connection", "close");
    };
    server_.Post(".*", nowhere);
    server_.Put(".*", nowhere);
    server_.Patch(".*", nowhere);
    server_.Delete(".*", nowhere);
}

} // namespace zelvo::site
