/*
 * Turns JSON scripts into queues of prepared answers and hands them out one per matching request.
 * add checks a whole script before storing it as a rule; take logs the request, then uses up the
 * front answer of the first rule that fits. The rules and the request log share one mutex, so
 * scripts can change while requests are being served.
 */
#include "Faults.h"

#include <stdexcept>

namespace zelvo::site {

using nlohmann::json;

// On a mismatch the latest "*" swallows one more character and matching resumes behind it. With
// "*ab" and "aab", the "b" fails at the second "a", so the star takes the first "a" and "ab" then
// fits. Earlier stars need no retry, since a later one can absorb whatever they leave.
bool globMatch(const std::string& pattern, const std::string& text)
{
    // Iterative matcher with one backtrack point: linear enough for paths.
    std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // The text is used up, so what remains of the pattern may only be stars, which match nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

namespace {

FaultAnswer answerFrom(const json& a)
{
    if (!a.is_object())
        throw std::invalid_argument("each answer must be an object");
    FaultAnswer f;
    if (a.contains("delayMs")) {
        if (!a["delayMs"].is_number_integer() || a["delayMs"].get<long long>() < 0)
            throw std::invalid_argument("delayMs must be a whole number ≥ 0");
        f.delay = std::chrono::milliseconds(a["delayMs"].get<long long>());
    }
    if (a.contains("stallAfterBytes") || a.contains("stallMs")) {
        // Either key alone lands here, and the lambda then rejects the missing one.
        auto whole = [&](const char* key) {
            if (!a.contains(key) || !a[key].is_number_integer() || a[key].get<long long>() < 0)
                throw std::invalid_argument(std::string(key) + " must be a whole number ≥ 0 (a stall needs both)");
            return a[key].get<long long>();
        };
        f.stall = FaultAnswer::Stall{whole("stallAfterBytes"), std::chrono::milliseconds(whole("stallMs"))};
        if (a.contains("status") || a.value("drop", false))
            throw std::invalid_argument("a stall goes with no status or drop");
    }
    if (a.contains("trickleMs")) {
        if (!a["trickleMs"].is_number_integer() || a["trickleMs"].get<long long>() < 1 || !a.contains("status"))
            throw std::invalid_argument("trickleMs must be a whole number ≥ 1, with a status");
        f.trickle = std::chrono::milliseconds(a["trickleMs"].get<long long>());
    }
    f.drop = a.value("drop", false);
    f.omitEtag = a.value("omitEtag", false);
    if (a.contains("status")) {
        if (!a["status"].is_number_integer() || a["status"].get<int>() < 100 || a["status"].get<int>() > 599)
            throw std::invalid_argument("status must be 100…599");
        f.status = a["status"].get<int>();
        if (a.contains("text")) {
            f.body = a["text"].get<std::string>();
            f.contentType = a.value("contentType", std::string("text/html; charset=utf-8"));
        } else {
            // Without a body, a status such as 503 gets an error object and one such as 204 gets
            // an empty object.
            json body =
                a.contains("body") ? a["body"] : (*f.status >= 400 ? json{{"error", "测试故障"}} : json::object());
            f.body = body.dump();
            f.contentType = a.value("contentType", std::string("application/json"));
        }
    }
    return f;
}

} // namespace

void Faults::add(const json& script)
{
    if (!script.is_object() || !script.contains("path") || !script["path"].is_string() || !script.contains("answers") ||
        !script["answers"].is_array())
        throw std::invalid_argument("want {\"method\", \"path\", \"answers\": [...]}");
    Rule r{script.value("method", std::string("*")), script["path"].get<std::string>(), {}, 0};
    if (script.contains("part")) {
        if (!script["part"].is_number_integer() || script["part"].get<long long>() < 1)
            throw std::invalid_argument("part must be a part number ≥ 1");
        r.part = script["part"].get<std::int64_t>();
    }
    // Answers are parsed before the lock is taken, so a malformed one throws and leaves the
    // existing rules untouched.
    for (const auto& a : script["answers"])
        r.answers.push_back(answerFrom(a));
    // take reads the front answer without checking, so no rule may be stored empty.
    if (r.answers.empty())
        throw std::invalid_argument("answers must not be empty");
    std::lock_guard lock(mutex_);
    rules_.push_back(std::move(r));
}

void Faults::clear()
{
    // Only the rules go; the request log stays.
    std::lock_guard lock(mutex_);
    rules_.clear();
}

std::optional<FaultAnswer> Faults::take(const std::string& method, const std::string& path, std::int64_t part)
{
    std::lock_guard lock(mutex_);
    // Logged before the search, so requests that match no rule are noted too. Part 3 adds "#3";
    // part 0 adds nothing.
    requests_.push_back(method + " " + path + (part > 0 ? "#" + std::to_string(part) : std::string()));
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        // Rules are tried in the order they were added, so an earlier one hides a later one until
        // its answers run out. A rule with a part number does not match a request without one.
        if ((it->method == "*" || it->method == method) && (it->part == 0 || it->part == part) &&
            globMatch(it->pattern, path)) {
            FaultAnswer f = it->answers.front();
            it->answers.pop_front();
            // Erasing invalidates the iterator, which is fine only because the function returns
            // right after.
            if (it->answers.empty())
                rules_.erase(it);
            return f;
        }
    }
    return std::nullopt;
}

std::vector<std::string> Faults::requests()
{
    std::lock_guard lock(mutex_);
    return requests_;
}

} // namespace zelvo::site
