// `zelvo login`, `whoami`, `logout`: the same signed-in session as the window.
#include <cstdio>
#include <cstring>
#include <string>

#include "Command.h"
#include "Site.h"
#include "Terminal.h"

namespace zelvo::cli {

namespace {

void printAccount(const Account& a)
{
    std::printf("%s <%s>", a.name.c_str(), a.email.c_str());
    if (!a.isCreator())
        std::printf("（%s）", a.creator && *a.creator == "pending" ? "创作者申请审核中" : "还不是创作者");
    std::printf("\n");
}

} // namespace

int runLogin(std::span<char* const> args)
{
    std::optional<std::string> email;
    bool passwordFromStdin = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (std::strcmp(args[i], "--email") == 0 && i + 1 < args.size())
            email = args[++i];
        else if (std::strcmp(args[i], "--password-stdin") == 0)
            passwordFromStdin = true;
        else
            return usageError("zelvo login [--email E] [--password-stdin]");
    }
    ZelvoAPI api = siteClient();
    if (!email)
        email = readLine("邮箱" + (storedSetting("email") ? "（" + *storedSetting("email") + "）" : std::string()) + "：",
                         false);
    if (email && email->empty())
        email = storedSetting("email");
    if (!email || email->empty())
        throw AppError("请填邮箱");
    std::optional<std::string> password = passwordFromStdin ? readStdinLine() : readLine("密码：", true);
    if (!password || password->empty())
        throw AppError("请填密码");

    Account account = api.login(*email, *password);
    storeSetting("email", *email);
    storeSetting("server", api.base());
    printAccount(account);
    return 0;
}

int runWhoami(std::span<char* const> args)
{
    if (!args.empty())
        return usageError("zelvo whoami");
    std::optional<Account> account = siteClient().me();
    if (!account) {
        std::fputs("没有登录\n", stderr);
        return 1;
    }
    printAccount(*account);
    return 0;
}

int runLogout(std::span<char* const> args)
{
    if (!args.empty())
        return usageError("zelvo logout");
    ZelvoAPI api = siteClient();
    api.logout();
    api.options().cookies->clear();
    return 0;
}

} // namespace zelvo::cli
