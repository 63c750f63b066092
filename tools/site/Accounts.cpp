/*
 * Signs users in and out with random tokens. The browser keeps the token in a cookie, while the
 * store keys the session by the token's digest, beside an account id and an expiry time. A request
 * is resolved from cookie to digest to session to account, and the require checks and the page
 * lookup build on that one path. Functions that take a State need the store's mutex held by the
 * caller, and the records they return live in the store; functions that take a Store lock it
 * themselves and save after a change.
 */
#include "Accounts.h"

#include <ctime>

#include "Crypto.h"

namespace zelvo::site {

namespace {

// Splits the header at semicolons and wants the exact name followed at once by "=". For the name
// "sid", "a=1; sid=xy" gives "xy", while "sidx=1" fails on the character after the name. The first
// match wins, and an empty value gives an empty string, not none.
std::optional<std::string> cookie(const httplib::Request& req, const std::string& name)
{
    std::string all = req.get_header_value("Cookie");
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t end = all.find(';', pos);
        if (end == std::string::npos)
            end = all.size();
        std::string part = all.substr(pos, end - pos);
        std::size_t a = part.find_first_not_of(' ');
        if (a != std::string::npos) {
            part = part.substr(a);
            if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 && part[name.size()] == '=')
                return part.substr(name.size() + 1);
        }
        pos = end + 1;
    }
    return std::nullopt;
}

long long now()
{
    return static_cast<long long>(std::time(nullptr));
}

// With the store locked. None without a session cookie; nullptr inside when
// the cookie names no live session.
std::optional<AccountRec*> sessionAccount(State& state, const httplib::Request& req)
{
    auto token = cookie(req, sessionCookie);
    if (!token)
        return std::nullopt;
    auto it = state.sessions.find(tokenDigest(*token));
    // A session is dead from the very second it expires. The entry is not erased here; seedUsers
    // sweeps such entries.
    if (it == state.sessions.end() || it->second.expires <= now())
        return nullptr;
    return state.accountById(it->second.accountId);
}

void clearCookie(httplib::Response& res)
{
    // Path must equal the one signIn sets, or the browser would treat this as a different cookie
    // and keep the old one.
    res.set_header("Set-Cookie", std::string(sessionCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
}

std::string nameFromEmail(const std::string& email)
{
    return email.substr(0, email.find('@'));
}

} // namespace

void seedUsers(Store& store, const std::vector<UserArg>& users)
{
    std::lock_guard lock(store.mutex);
    for (const UserArg& u : users) {
        AccountRec* a = store.state.accountByEmail(u.email);
        if (!a) {
            store.state.accounts.push_back({newId(), u.email, nameFromEmail(u.email), u.creator, {}});
            a = &store.state.accounts.back();
        }
        a->creator = u.creator;
        // An unchanged password keeps its hash, so seeding the same users again ends no running
        // session.
        if (a->passwordHash.empty() || !verifyPassword(a->passwordHash, u.password)) {
            a->passwordHash = hashPassword(u.password);
            // A new password ends every session signed in with the old one.
            std::erase_if(store.state.sessions, [&](const auto& s) { return s.second.accountId == a->id; });
        }
    }
    // Sessions that ran out are of no use to anyone.
    std::erase_if(store.state.sessions, [](const auto& s) { return s.second.expires <= now(); });
    store.save();
}

Json accountJson(const AccountRec& a)
{
    Json j{{"id", a.id}, {"email", a.email}, {"name", a.name}};
    j["creator"] = a.creator == "none" ? Json(nullptr) : Json(a.creator);
    return j;
}

// Tells the two failures apart by the nested result: an empty optional means no cookie, a null
// pointer inside means a dead session. The reference points into the store, so use it only while
// the lock is held.
AccountRec& requireAccount(State& state, const httplib::Request& req)
{
    auto who = sessionAccount(state, req);
    if (!who)
        throw Fail{401, "请先登录"};
    if (!*who)
        throw Fail{401, "登录已过期，请重新登录"};
    return **who;
}

AccountRec& requireCreator(State& state, const httplib::Request& req)
{
    AccountRec& a = requireAccount(state, req);
    // The sign-in check has already run, so a visitor without a session gets 401 and not 403.
    if (a.creator == "pending")
        throw Fail{403, "你的创作者申请还在审核中，通过后才能上传"};
    if (a.creator != "approved")
        throw Fail{403, "这个账号还不是栎映台创作者"};
    return a;
}

const AccountRec* pageAccount(State& state, const httplib::Request& req)
{
    auto who = sessionAccount(state, req);
    return who ? *who : nullptr;
}

std::optional<SignIn> signIn(Store& store, const std::string& email, const std::string& password)
{
    std::string hash;
    {
        std::lock_guard lock(store.mutex);
        if (AccountRec* a = store.state.accountByEmail(email))
            hash = a->passwordHash;
    }
    // The slow hash runs without the lock so that other requests go on.
    if (hash.empty() || !verifyPassword(hash, password))
        return std::nullopt;
    std::string token = randomHex(32);
    std::lock_guard lock(store.mutex);
    // Looked up afresh, since the account may have changed while the lock was free. If the
    // password was replaced meanwhile, the hashes differ and the old password opens no session.
    AccountRec* a = store.state.accountByEmail(email);
    if (!a || a->passwordHash != hash)
        return std::nullopt;
    store.state.sessions[tokenDigest(token)] = {a->id, now() + sessionSeconds};
    store.save();
    return SignIn{*a, std::string(sessionCookie) + "=" + token + "; Path=/; Max-Age=" + std::to_string(sessionSeconds) +
                          "; HttpOnly; SameSite=Lax"};
}

void addAccountRoutes(Routes& routes, Store& store)
{
    routes.openApi("GET", "/account/me", [&store](const httplib::Request& req, httplib::Response& res, Body&) {
        std::lock_guard lock(store.mutex);
        auto who = sessionAccount(store.state, req);
        if (who && !*who) {
            // The header set here survives the throw, because the error answer adds to the
            // response and does not reset it.
            clearCookie(res);
            throw Fail{401, "登录已过期，请重新登录"};
        }
        sendJson(res, 200, Json{{"user", who ? accountJson(**who) : Json(nullptr)}});
    });

    routes.openApi("POST", "/account/login", [&store](const httplib::Request&, httplib::Response& res, Body& body) {
        Json j = jsonObject(body);
        const std::string* email = stringField(j, "email");
        const std::string* password = stringField(j, "password");
        if (!email || !password)
            throw Fail{400, "请填写邮箱和密码"};
        auto in = signIn(store, *email, *password);
        if (!in)
            throw Fail{401, "邮箱或密码不对"};
        res.set_header("Set-Cookie", in->setCookie);
        sendJson(res, 200, accountJson(in->account));
    });

    routes.openApi("POST", "/account/logout", [&store](const httplib::Request& req, httplib::Response& res, Body&) {
        // Signing out without a cookie, or with an unknown one, still succeeds; the store is saved
        // only when a session was really removed.
        if (auto token = cookie(req, sessionCookie)) {
            std::lock_guard lock(store.mutex);
            if (store.state.sessions.erase(tokenDigest(*token)) > 0)
                store.save();
        }
        clearCookie(res);
        sendJson(res, 200, Json::object());
    });
}

} // namespace zelvo::site
