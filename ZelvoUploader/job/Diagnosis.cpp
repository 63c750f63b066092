#include "job/Diagnosis.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include <curl/curl.h>

#include "common/AsciiText.h"
#include "common/Errors.h"
#include "common/Log.h"
#include "media/MediaVersion.h"

namespace zelvo {

namespace fs = std::filesystem;

namespace {

std::string nowText()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return "未知的错误";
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
    out += "网站: " + api.base() + "\n";
    const auto began = std::chrono::steady_clock::now();
    const auto took = [&] {
        return std::to_string(
                   std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
                       .count()) +
               " ms";
    };
    try {
        const std::optional<Account> me = api.me(stop);
        out += "网站回应: 正常，用了 " + took() + "\n";
        if (!me)
            out += "登录: 没有登录\n";
        else
            out += "登录: 已登录 " + me->email + "（创作者资格：" + me->creator.value_or("无") + "）\n";
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (classify(failure, false) == FailureKind::SignedOut) {
            out += "网站回应: 正常，用了 " + took() + "\n";
            out += "登录: 登录已过期（" + failureText(failure) + "）\n";
        } else {
            out += "网站回应: 没有正常回应（" + failureText(failure) + "），用了 " + took() + "\n";
            out += "登录: 不知道（网站没有回应）\n";
        }
    }
}

void unfinished(std::string& out, const JournalStore& store)
{
    const std::vector<Journal> journals = store.list();
    out += "没传完的上传: " + std::to_string(journals.size()) + "\n";
    for (const Journal& j : journals) {
        std::string qualities;
        for (int q : j.qualities)
            qualities += (qualities.empty() ? "" : ",") + std::to_string(q) + "p";
        out += "  " + j.source + "  项目 " + j.projectId + "  “" + j.name + "”  清晰度 " +
               (qualities.empty() ? "无" : qualities) + (j.rawOriginal ? "  原文件" : "") + "  栎映台上已有 " +
               readableBytes(j.bytesOnSite()) + "  " + j.site + "  " + j.account + "\n";
    }
    for (const fs::path& file : store.newer())
        out += "  较新版本留下的，读不了: " + file.string() + "\n";
}

void freeSpace(std::string& out, const fs::path& work)
{
    // The work folder may not be made yet: its nearest existing parent.
    fs::path at = work;
    std::error_code ec;
    while (!at.empty() && !fs::exists(at, ec) && at != at.parent_path())
        at = at.parent_path();
    const fs::space_info space = fs::space(at, ec);
    out += "工作文件: " + work.string() + "，剩余 " +
           (ec ? "不知道（" + ec.message() + "）" : readableBytes(static_cast<std::int64_t>(space.available))) + "\n";
}

void settings(std::string& out, const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        out += "设置: " + file.string() + "（没有这个文件）\n";
        return;
    }
    out += "设置: " + file.string() + "\n";
    for (std::string line; std::getline(in, line);)
        out += "  " + shownSetting(line) + "\n";
}

} // namespace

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
    std::string out = "栎映台上传 诊断信息 " + nowText() + "\n";
    out += "程序: " + facts.program + "\n";
    out += "系统: " + systemDescription() + "\n";
    for (const auto& [name, version] : facts.versions)
        out += name + ": " + version + "\n";
    out += "FFmpeg: " + mediaVersionText() + "\n";
    out += std::string("libcurl: ") + curl_version() + "\n";
    if (api)
        siteAndAccount(out, *api, stop);
    else
        out += "网站: " + facts.siteProblem + "\n";
    unfinished(out, store);
    freeSpace(out, store.work());
    settings(out, facts.settingsFile);
    out += "日志: " + facts.logFile.string() + "，最后 " + std::to_string(kDiagnosisLogLines) + " 行:\n";
    out += lastLogLines(facts.logFile, kDiagnosisLogLines);
    return out;
}

} // namespace zelvo
