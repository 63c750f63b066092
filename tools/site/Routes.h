// Routing, and what every route shares: JSON answers and errors, the request
// body and its JSON fields, the fixed-header and sign-in checks of the API
// and the scripted faults. Every body is read by its handler, after those
// checks, so a refused request has its body left unread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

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
    // body did not arrive whole (cut off, stalled or too slow).
    bool read(const std::function<bool(const char*, std::size_t)>& fn);
    // The whole body, for requests of at most `limit` bytes: Fail 413 for a
    // longer one (refused from its announced length before it is read), Fail
    // 408 when it does not arrive whole.
    const std::string& text(std::size_t limit = 1 << 20);
    // True while part of the body is still on the connection.
    bool pending() const;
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

// Fields of a request object. Null or empty when the field is missing or of
// another type; the caller says what is wrong in its own words.
const std::string* stringField(const Json& j, const char* key);
// A number that is finite.
std::optional<double> numberField(const Json& j, const char* key);
// A whole number in [lo, hi]; Fail 400 "请求缺少 <key>" or "<key> 超出范围".
std::int64_t intField(const Json& j, const char* key, std::int64_t lo, std::int64_t hi);

using Handler = std::function<void(const httplib::Request&, httplib::Response&, Body&)>;

class Routes {
public:
    // `requireCreator` throws Fail (401, 403) unless the request's session
    // is an approved creator's.
    Routes(httplib::Server& server, Faults* faults, std::function<void(const httplib::Request&)> requireCreator)
        : server_(server),
          faults_(faults),
          requireCreator_(std::move(requireCreator))
    {
    }

    // API routes for signed-in creators: `pattern` is relative to
    // "/api/zelvo"; the fixed headers and then, from the head, the sign-in
    // are checked first, and every failure answers as JSON.
    void api(const std::string& method, const std::string& pattern, Handler fn);
    // API routes open to anyone (signing in and out): no sign-in check.
    void openApi(const std::string& method, const std::string& pattern, Handler fn);
    // Pages, media, releases and test routes: no header or sign-in check.
    void page(const std::string& method, const std::string& pattern, Handler fn);
    // After every route: a body sent to no route is not read either.
    void finish();

    // Whether a request to this method and path is refused without a
    // creator's session.
    bool needsCreator(const std::string& method, const std::string& path) const;

private:
    void add(const std::string& method, const std::string& pattern, Handler fn, bool api, bool forCreators);
    httplib::Server& server_;
    Faults* faults_;
    std::function<void(const httplib::Request&)> requireCreator_;
    std::vector<std::pair<std::string, std::regex>> creatorRoutes_;
};

inline constexpr const char* apiRoot = "/api/zelvo";

} // namespace zelvo::site
