// `zelvo login`, `whoami`, `logout`: the same signed-in session as the window.
#include <cstdio>
#include <cstring>
#include <string>

#include "Command.h"
#include "ExitCodes.h"
#include "JsonOut.h"
#include "Site.h"
#include "Terminal.h"
#include "Utf8Text.h"
#include "common/Messages.h"

namespace zelvo::cli {

namespace {

// Adds a note in brackets for an account that is not a creator: one text while `creator` holds
// "pending", another for any other value or none.
void printAccount(const Account& a)
{
    std::printf("%s <%s>", printable(a.name).c_str(), printable(a.email).c_str());
    if (!a.isCreator())
        std::printf(_("（%s）"), a.creator && *a.creator == "pending" ? _("创作者申请审核中") : _("还不是创作者"));
    std::printf("\n");
}

// The e-mail to sign in with: `--email`, else the one typed at the terminal,
// else the one stored by the last sign-in. A piped password never prompts
// for the e-mail when one is stored, so scripts do not wait on a terminal.
std::optional<std::string> chooseEmail(std::optional<std::string> given, bool passwordFromStdin)
{
    // An empty `--email ""` counts as not given and falls through to the other sources.
    if (given && !given->empty())
        return given;
    const std::string stored = storedSetting("email").value_or("");
    if (!stored.empty() && passwordFromStdin)
        return stored;
    // A stored address is shown in the prompt, and an empty answer accepts it below.
    std::optional<std::string> typed =
        readLine(stored.empty() ? std::string(_("邮箱：")) : fill(_("邮箱（%1）："), {printable(stored)}), false);
    if (typed && !typed->empty())
        return typed;
    if (!stored.empty())
        return stored;
    // Reached only when nothing was given, typed or stored; runLogin turns this into an error.
    return std::nullopt;
}

} // namespace

int runLogin(std::span<char* const> args)
{
    std::optional<std::string> email;
    bool passwordFromStdin = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // `--email` as the last word has no value to take, so it fails this test and ends in the
        // usage error.
        if (std::strcmp(args[i], "--email") == 0 && i + 1 < args.size())
            email = args[++i];
        else if (std::strcmp(args[i], "--password-stdin") == 0)
            passwordFromStdin = true;
        else
            return usageError("zelvo login [--email E] [--password-stdin]");
    }
    ZelvoAPI api = siteClient();
    email = chooseEmail(email, passwordFromStdin);
    if (!email)
        throw AppError(_("请填邮箱"));
    requireUtf8(*email, _("邮箱"));
    std::optional<std::string> password = passwordFromStdin ? readStdinLine() : readLine(_("密码："), true);
    // Ended input and an empty line are treated alike, before any sign-in request is made.
    if (!password || password->empty())
        throw AppError(_("请填密码"));
    requireUtf8(*password, _("密码"));

    Account account = api.login(*email, *password);
    // Address and server are stored only once login() has returned, so a sign-in that throws
    // leaves the earlier settings as they were.
    storeSetting("email", *email);
    storeSetting("server", api.base());
    printAccount(account);
    return 0;
}

int runWhoami(std::span<char* const> args)
{
    // `--json` counts only as the sole argument; anything else that is not empty gets the usage
    // line.
    const bool json = args.size() == 1 && std::strcmp(args[0], "--json") == 0;
    if (!args.empty() && !json)
        return usageError("zelvo whoami [--json]");
    std::optional<Account> account = siteClient().me();
    if (json) {
        // Signed out, the object is just {"signedIn": false}. Scripts can rely on the other keys
        // being there when it is true.
        nlohmann::ordered_json out{{"signedIn", account.has_value()}};
        if (account) {
            out["id"] = account->id;
            out["email"] = account->email;
            out["name"] = account->name;
            // An absent creator state is written as null instead of dropping the key.
            out["creator"] = account->creator ? nlohmann::ordered_json(*account->creator) : nullptr;
            out["isCreator"] = account->isCreator();
        }
        printJson(out);
    }
    // This applies to both output forms: with `--json` the object is already on stdout, and the
    // note on stderr does not mix with it. The exit status also tells a script that nobody is
    // signed in.
    if (!account) {
        std::fputs(_("没有登录\n"), stderr);
        return kExitFailed;
    }
    if (!json)
        printAccount(*account);
    return 0;
}

int runLogout(std::span<char* const> args)
{
    if (!args.empty())
        return usageError("zelvo logout");
    ZelvoAPI api = siteClient();
    api.logout();
    // The cookies are cleared after logout() returns, so the session is still available to that
    // call.
    api.options().cookies->clear();
    return 0;
}

} // namespace zelvo::cli
