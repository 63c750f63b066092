// Accounts and sessions: sign-in, sign-out, "who am I", and the checks that
// the other routes use to find the signed-in creator.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Args.h"
#include "Routes.h"
#include "Store.h"

namespace zelvo::site {

inline constexpr const char* sessionCookie = "zelvo_session";
inline constexpr long long sessionSeconds = 30LL * 24 * 3600;

// Creates the given users, or updates password and status of existing ones.
void seedUsers(Store& store, const std::vector<UserArg>& users);

// The account JSON that the API answers with.
Json accountJson(const AccountRec& a);

// With the store locked: the signed-in account of a request, or Fail 401
// ("please sign in" without a cookie, "session ended" for a dead one).
AccountRec& requireAccount(State& state, const httplib::Request& req);
// As above, and only for approved creators (Fail 403 otherwise).
AccountRec& requireCreator(State& state, const httplib::Request& req);
// The signed-in account for pages, or none.
const AccountRec* pageAccount(State& state, const httplib::Request& req);

// Checks the credentials and opens a session: the account and the
// Set-Cookie value, or none for a wrong e-mail or password.
struct SignIn {
    AccountRec account;
    std::string setCookie;
};
std::optional<SignIn> signIn(Store& store, const std::string& email, const std::string& password);

void addAccountRoutes(Routes& routes, Store& store);

} // namespace zelvo::site
