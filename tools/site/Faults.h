// Scripted misbehaviour for tests (only with --test-faults): the next answers
// to requests whose method and path match a pattern, used up in order.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelvo::site {

struct FaultAnswer {
    std::chrono::milliseconds delay{0}; // wait first, then answer as below
    bool drop = false;                  // promise a body, then close the connection
    std::optional<int> status;          // answer this instead of the real thing
    std::string body;                   // with status: the body as sent
    std::string contentType = "application/json";
    // With status: the body goes out a byte at a time, one per `trickle`, as
    // from a peer that answers but never finishes.
    std::chrono::milliseconds trickle{0};
    bool omitEtag = false; // real answer with its "etag" key removed
    // Stop reading the body after `afterBytes` bytes for `pause`, as a cut
    // network would; then the real answer, or 408 when the pause outlasted
    // the body's limits (its deadline, a quiet minute, the rate floor after
    // its first seconds).
    struct Stall {
        std::int64_t afterBytes = 0;
        std::chrono::milliseconds pause{0};
    };
    std::optional<Stall> stall;
};

class Faults {
public:
    // Body: {"method": "PUT" or "*", "path": pattern with "*" for any run of
    // characters, "answers": [ {"status": n, "body": json | "text": s,
    // "contentType": s, "drop": true, "delayMs": n, "omitEtag": true,
    // "stallAfterBytes": n, "stallMs": m, "trickleMs": n}, … ], "part": n}.
    // With "part", only the requests for that part number match. A stall plays a network cut
    // of m milliseconds after n bytes of the request's body; it goes with no
    // status or drop. Throws std::invalid_argument for a malformed script.
    void add(const nlohmann::json& script);
    void clear();
    // The next scripted answer for this request, if any, removed from the list.
    // Every request asked about is noted in the request log.
    std::optional<FaultAnswer> take(const std::string& method, const std::string& path, std::int64_t part = 0);
    // "METHOD path" of every request so far, in the order they arrived; a
    // part's request ends with "#n", its number.
    std::vector<std::string> requests();

private:
    struct Rule {
        std::string method;
        std::string pattern;
        std::deque<FaultAnswer> answers;
        std::int64_t part = 0; // 0: any
    };
    std::mutex mutex_;
    std::vector<Rule> rules_;
    std::vector<std::string> requests_;
};

// Glob match where "*" stands for any run of characters (slashes included).
bool globMatch(const std::string& pattern, const std::string& text);

} // namespace zelvo::site
