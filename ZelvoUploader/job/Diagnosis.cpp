/*
 * Builds a plain-text report by letting one helper after another append its section to the same
 * string. With a client, the site is asked once, and that single call gives both the answer time
 * and the sign-in state. A failure there, or in reading the FFmpeg version, becomes text in its
 * section, so the rest of the report still follows. Settings pass through shownSetting line by
 * line before they are added.
 */
#include "job/Diagnosis.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include <curl/curl.h>

#include "common/AsciiText.h"
#include "common/Errors.h"
#include "common/Log.h"
#include "common/Messages.h"
#include "media/MediaVersion.h"

namespace zelvo {

namespace fs = std::filesystem;

namespace {

std::string nowText()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills our own struct instead of a shared static one, and UTC is what the literal Z
    // in the format promises.
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string failureText(const std::exception_ptr& failure)
{
    // Rethrowing is the way to get at the type behind an exception_ptr; what is not a
    // std::exception has no message to describe.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return _("未知的错误");
    }
}

std::string mediaVersionText()
{
    try {
        return ffmpegVersion();
    } catch (...) {
        return failureText(std::current_exception());
    }
}

// The site's answer to the sign-in question: how fast, and who.
void siteAndAccount(std::string& out, const ZelvoAPI& api, std::stop_token stop)
{
    out += fill(_("网站: %1\n"), {api.base()});
    const auto began = std::chrono::steady_clock::now();
    // Measured at each call, so success and failure both report the time up to their own outcome.
    // The steady clock keeps a change of the system time out of the figure.
    const auto took = [&] {
        return std::to_string(
                   std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
                       .count()) +
               " ms";
    };
    try {
        const std::optional<Account> me = api.me(stop);
        out += fill(_("网站回应: 正常，用了 %1\n"), {took()});
        if (!me)
            out += _("登录: 没有登录\n");
        else
            out += fill(_("登录: 已登录 %1（创作者资格：%2）\n"), {me->email, me->creator ? *me->creator : _("无")});
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // A refused sign-in is still an answer, so the site counts as responding and only the
        // login as expired. After any other failure the sign-in state stays unknown.
        if (classify(failure, false) == FailureKind::SignedOut) {
            out += fill(_("网站回应: 正常，用了 %1\n"), {took()});
            out += fill(_("登录: 登录已过期（%1）\n"), {failureText(failure)});
        } else {
            out += fill(_("网站回应: 没有正常回应（%1），用了 %2\n"), {failureText(failure), took()});
            out += _("登录: 不知道（网站没有回应）\n");
        }
    }
}

void unfinished(std::string& out, const JournalStore& store)
{
    const std::vector<Journal> journals = store.list();
    out += fill(_("没传完的上传: %1\n"), {std::to_string(journals.size())});
    for (const Journal& j : journals) {
        std::string qualities;
        for (int q : j.qualities)
            qualities += (qualities.empty() ? "" : ",") + std::to_string(q) + "p";
        // Both texts take the same seven arguments in the same order; a placeholder changed in one
        // must be changed in the other.
        out += fill(j.rawOriginal ? _("  %1  项目 %2  “%3”  清晰度 %4  原文件  栎映台上已有 %5  %6  %7\n")
                                  : _("  %1  项目 %2  “%3”  清晰度 %4  栎映台上已有 %5  %6  %7\n"),
                    {j.source, j.projectId, j.name, qualities.empty() ? _("无") : qualities,
                     readableBytes(j.bytesOnSite()), j.site, j.account});
    }
    for (const fs::path& file : store.newer())
        out += fill(_("  较新版本留下的，读不了: %1\n"), {file.string()});
}

void freeSpace(std::string& out, const fs::path& work)
{
    // The work folder may not be made yet: its nearest existing parent.
    fs::path at = work;
    std::error_code ec;
    // With /home/u/a/work and only /home/u there, this climbs two levels and stops at /home/u. The
    // root is its own parent, which ends the loop there; a relative path can run out and become
    // empty.
    while (!at.empty() && !fs::exists(at, ec) && at != at.parent_path())
        at = at.parent_path();
    const fs::space_info space = fs::space(at, ec);
    // Shows the folder that was asked for, even when the space was measured at a parent. The error
    // tested here is the one from fs::space, which resets what the climb left in ec.
    out += ec ? fill(_("工作文件: %1，剩余 不知道（%2）\n"), {work.string(), ec.message()})
              : fill(_("工作文件: %1，剩余 %2\n"),
                     {work.string(), readableBytes(static_cast<std::int64_t>(space.available))});
}

void settings(std::string& out, const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        out += fill(_("设置: %1（没有这个文件）\n"), {file.string()});
        return;
    }
    out += fill(_("设置: %1\n"), {file.string()});
    for (std::string line; std::getline(in, line);)
        out += "  " + shownSetting(line) + "\n";
}

} // namespace

// Works on the key's lower-case form and looks for the word anywhere in it: "AccessToken=a=b"
// becomes "AccessToken=…". The split is at the first '=', so a value that contains '=' is replaced
// whole.
std::string shownSetting(const std::string& line)
{
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
        return line;
    const std::string key = asciiLower(line.substr(0, eq));
    for (const char* secret : {"password", "token", "cookie", "secret"})
        if (key.find(secret) != std::string::npos)
            return line.substr(0, eq + 1) + "…";
    return line;
}

std::string diagnosis(const ZelvoAPI* api, const JournalStore& store, const DiagnosisFacts& facts, std::stop_token stop)
{
    std::string out = fill(_("栎映台上传 诊断信息 %1\n"), {nowText()});
    out += fill(_("程序: %1\n"), {facts.program});
    out += fill(_("系统: %1\n"), {systemDescription()});
    for (const auto& [name, version] : facts.versions)
        out += name + ": " + version + "\n";
    out += "FFmpeg: " + mediaVersionText() + "\n";
    out += std::string("libcurl: ") + curl_version() + "\n";
    // Without a client no request is made, and the reason takes the place of the site line.
    if (api)
        siteAndAccount(out, *api, stop);
    else
        out += fill(_("网站: %1\n"), {facts.siteProblem});
    unfinished(out, store);
    freeSpace(out, store.work());
    settings(out, facts.settingsFile);
    out += fill(_("日志: %1，最后 %2 行:\n"), {facts.logFile.string(), std::to_string(kDiagnosisLogLines)});
    out += lastLogLines(facts.logFile, kDiagnosisLogLines);
    return out;
}

} // namespace zelvo
