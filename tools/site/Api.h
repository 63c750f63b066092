// What every route shares: JSON answers and errors, the request body, the
// fixed-header check of the API and the scripted faults.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Faults.h"

namespace zelvo::site {

using Json = nlohmann::json;

// Thrown by a handler to answer with {"error": message}.
struct Fail {
    int status;
    std::string message;
};

void sendJson(httplib::Response& res, int status, const Json& body);
void sendError(httplib::Response& res, int status, const std::string& message);

// A request body, read whole (ordinary routes) or streamed (uploads).
class Body {
public:
    Body(const httplib::Request& req, const httplib::ContentReader* reader) : req_(req), reader_(reader) {}
    // Passes the body piece by piece; false when `fn` refused a piece or the
    // connection failed.
    bool read(const std::function<bool(const char*, std::size_t)>& fn);
    // The whole body, for small requests.
    const std::string& text();
    // Reads and drops what has not been read, so the connection stays usable.
    void drain();
    // True when a streamed body was read only in part.
    bool unread() const { return reader_ && consumed_ && !complete_; }
    // The length the request announces, when it does.
    std::optional<std::int64_t> declaredLength() const;

private:
    const httplib::Request& req_;
    const httplib::ContentReader* reader_;
    bool consumed_ = false;
    bool complete_ = false;
    std::string whole_;
};

// The parsed JSON object of a request body; Fail 400 otherwise.
Json jsonObject(Body& body);

using Handler = std::function<void(const httplib::Request&, httplib::Response&, Body&)>;

class Routes {
public:
    Routes(httplib::Server& server, Faults* faults) : server_(server), faults_(faults) {}

    // API routes: `pattern` is relative to "/api/zelvo"; the fixed headers are
    // checked first and every failure answers as JSON.
    void api(const std::string& method, const std::string& pattern, Handler fn, bool streamBody = false);
    // Pages, media, releases and test routes: no header check.
    void page(const std::string& method, const std::string& pattern, Handler fn, bool streamBody = false);

private:
    void add(const std::string& method, const std::string& pattern, Handler fn, bool api, bool streamBody);
    httplib::Server& server_;
    Faults* faults_;
};

inline constexpr const char* apiRoot = "/api/zelvo";

} // namespace zelvo::site
