/*
 * Runs each route's handler inside one shared wrapper that checks headers, plays scripted faults
 * and turns exceptions into answers. Routes::add builds the wrapper and registers it with the HTTP
 * server; handlers refuse a request by throwing Fail. Body hands out the request body whole or in
 * pieces, and remembers how far it was read, so that the wrapper can decide afterwards whether the
 * connection may carry another request.
 */
#include "Api.h"

#include <thread>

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

// Pieces cannot be replayed, so a second call gives false. Without a reader the library already
// holds the body: `fn` then gets it in one piece, or is not called at all when it is empty.
bool Body::read(const std::function<bool(const char*, std::size_t)>& fn)
{
    if (consumed_)
        return false;
    consumed_ = true;
    if (!reader_)
        return req_.body.empty() || fn(req_.body.data(), req_.body.size());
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
        // Text that is no number, or one too large for the type, counts as no announced length.
        return std::nullopt;
    }
}

const std::string& Body::text()
{
    if (!reader_)
        return req_.body;
    // A streamed body is gathered on the first call; later calls return the same string.
    if (!consumed_)
        read([this](const char* d, std::size_t n) {
            whole_.append(d, n);
            return true;
        });
    return whole_;
}

void Body::drain()
{
    if (!consumed_)
        read([](const char*, std::size_t) { return true; });
}

Json jsonObject(Body& body)
{
    // The last argument makes bad JSON come back as a discarded value instead of an exception, so
    // the client gets 400 and not the wrapper's 500.
    Json j = Json::parse(body.text(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw Fail{400, "请求格式不对"};
    return j;
}

namespace {

void checkFixedHeaders(const httplib::Request& req)
{
    if (req.get_header_value("x-requested-with") != "tobrin-zelvo")
        throw Fail{400, "请求缺少栎映台客户端标记"};
    if (req.get_header_value("x-zelvo-actor") != "creator")
        throw Fail{403, "只有创作者客户端能调用这个接口"};
}

// Needs `drop` or `status` to be set, which the caller tests first: without `drop`, the status is
// dereferenced below.
void answerFault(httplib::Response& res, const FaultAnswer& f)
{
    if (f.drop) {
        // Promise a body, then give up: the client sees the connection end.
        res.status = f.status.value_or(200);
        res.set_content_provider(1000, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) {
            return false;
        });
        return;
    }
    res.status = *f.status;
    res.set_content(f.body, f.contentType.c_str());
}

// Removes the field from the top level only; an answer that is not a JSON object stays as it is.
void removeEtag(httplib::Response& res)
{
    Json j = Json::parse(res.body, nullptr, false);
    if (j.is_object()) {
        j.erase("etag");
        res.body = j.dump();
    }
}

} // namespace

void Routes::api(const std::string& method, const std::string& pattern, Handler fn, bool streamBody)
{
    add(method, std::string(apiRoot) + pattern, std::move(fn), true, streamBody);
}

void Routes::page(const std::string& method, const std::string& pattern, Handler fn, bool streamBody)
{
    add(method, pattern, std::move(fn), false, streamBody);
}

void Routes::add(const std::string& method, const std::string& pattern, Handler fn, bool api, bool streamBody)
{
    // Captures by value, because the wrapper lives on in the server after this call returns. The
    // Faults object is held by pointer and must outlive the server's use of the routes.
    auto run = [fn, api, method, faults = faults_](const httplib::Request& req, httplib::Response& res,
                                                  const httplib::ContentReader* reader) {
        Body body(req, reader);
        try {
            if (api)
                checkFixedHeaders(req);
            // Comes after the header check, so an API request refused there never takes a scripted
            // fault.
            std::optional<FaultAnswer> fault = faults ? faults->take(method, req.path) : std::nullopt;
            if (fault && fault->delay.count() > 0)
                std::this_thread::sleep_for(fault->delay);
            if (fault && (fault->drop || fault->status)) {
                body.drain();
                answerFault(res, *fault);
                return;
            }
            fn(req, res, body);
            if (fault && fault->omitEtag)
                removeEtag(res);
        } catch (const Fail& e) {
            // A body refused half-way cannot be skipped: end the connection
            // after this answer instead of reading the rest as a request.
            if (body.unread())
                res.set_header("Connection", "close");
            // Skips a body that nobody has touched. After a partial read this does nothing, which
            // is why the connection is closed in that case.
            body.drain();
            if (api)
                sendError(res, e.status, e.message);
            else {
                res.status = e.status;
                res.set_content(e.message, "text/plain; charset=utf-8");
            }
        } catch (const std::exception&) {
            body.drain();
            sendError(res, 500, "服务器出错了，请稍后再试");
        }
    };
    if (method == "GET") {
        server_.Get(pattern, [run](const httplib::Request& q, httplib::Response& r) { run(q, r, nullptr); });
    } else if (streamBody) {
        // The library's reader lives only for this call, so its address must not be kept beyond
        // run.
        auto h = [run](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& c) {
            run(q, r, &c);
        };
        if (method == "PUT")
            server_.Put(pattern, h);
        else if (method == "POST")
            server_.Post(pattern, h);
    } else {
        auto h = [run](const httplib::Request& q, httplib::Response& r) { run(q, r, nullptr); };
        if (method == "PUT")
            server_.Put(pattern, h);
        else if (method == "POST")
            server_.Post(pattern, h);
        else if (method == "DELETE")
            server_.Delete(pattern, h);
    }
}

} // namespace zelvo::site
