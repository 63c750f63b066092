// `zelvo [--site ADDRESS] COMMAND ARGS…`: the uploader's command-line client.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "Command.h"
#include "ErrorText.h"
#include "ExitCodes.h"
#include "Site.h"
#include "service/Errors.h"

namespace zelvo::cli {

std::span<const Command> commands()
{
    static const Command table[] = {
        {"login", "zelvo [--site ADDRESS] login [--email E] [--password-stdin]", &runLogin},
        {"whoami", "zelvo [--site ADDRESS] whoami [--json]", &runWhoami},
        {"logout", "zelvo [--site ADDRESS] logout", &runLogout},
        {"projects", "zelvo [--site ADDRESS] projects [--json]", &runProjects},
        {"new-project", "zelvo [--site ADDRESS] new-project TITLE [--fps F]", &runNewProject},
        {"upload",
         "zelvo [--site ADDRESS] upload FILE|FOLDER... --project ID [--name N] [--quality 1080,720 | --quality none] "
         "[--raw] [--json] [--restart]",
         &runUpload},
        {"watch",
         "zelvo [--site ADDRESS] watch FOLDER --project ID [--settle SECONDS] [--quality 1080,720 | --quality none] "
         "[--raw] [--json]",
         &runWatch},
        {"unfinished", "zelvo [--site ADDRESS] unfinished [--drop]", &runUnfinished},
        {"probe", "zelvo probe FILE [--json]", &runProbe},
        // Used by the benchmarks and for trying things out; not in the help text.
        {"transcode", "", &runTranscode},
        {"remux", "", &runRemux},
        {"poster", "", &runPoster},
        {"ladder", "", &runLadder},
    };
    return table;
}

int usageError(std::string_view usage)
{
    std::fprintf(stderr, "usage: %.*s\n", int(usage.size()), usage.data());
    return kExitUsage;
}

} // namespace zelvo::cli

namespace {

constexpr const char* kExitCodes =
    "--json：在 stdout 上输出一个 JSON 对象，给脚本用。upload 在版本做成时输出，含 versionId、number、\n"
    "        address、renditions（做成的清晰度）、failures、cancelled、notMade。几部影片时每部一行，另有 file\n"
    "        （没上传的那部只有 file 和 error）。\n"
    "\n"
    "退出码：\n"
    "  0    要做的都做好了\n"
    "  1    失败（几部影片时：一部也没上传）\n"
    "  2    用法不对：参数不对，或文件做不了要的清晰度（在转码和发送之前发现，什么都没发送）\n"
    "  3    版本已上传，但有清晰度没做成（原因在 stderr，地址在 stdout）；几部影片时：有的影片没上传或有清晰度\n"
    "       没做成（每部都在 stderr 列出）\n"
    "  130  已取消（Ctrl-C）；版本已上传时地址仍在 stdout，没做的清晰度在 stderr\n";

void printCommands(std::FILE* out)
{
    std::fputs("usage:\n", out);
    for (const auto& c : zelvo::cli::commands())
        if (!c.usage.empty())
            std::fprintf(out, "  %.*s\n", int(c.usage.size()), c.usage.data());
}

int usage()
{
    printCommands(stderr);
    return zelvo::cli::kExitUsage;
}

int help()
{
    std::fputs("zelvo: 栎映台上传的命令行工具。登录和网站地址与窗口程序共用。\n\n", stdout);
    printCommands(stdout);
    std::fprintf(stdout, "\n%s", kExitCodes);
    return zelvo::cli::kExitDone;
}

bool asksForHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    while (first < argc && std::strncmp(argv[first], "--site", 6) == 0) {
        if (std::strcmp(argv[first], "--site") == 0 && first + 1 < argc) {
            zelvo::cli::siteOption() = argv[first + 1];
            first += 2;
        } else if (std::strncmp(argv[first], "--site=", 7) == 0) {
            zelvo::cli::siteOption() = argv[first] + 7;
            first += 1;
        } else {
            return usage();
        }
    }
    if (first >= argc)
        return usage();
    std::string_view name = argv[first];
    if (asksForHelp(name) || name == "help")
        return help();
    for (const auto& c : zelvo::cli::commands()) {
        if (c.name != name)
            continue;
        std::span<char* const> args(argv + first + 1, argc - first - 1);
        if (!c.usage.empty() && args.size() == 1 && asksForHelp(args[0])) {
            std::printf("usage: %.*s\n", int(c.usage.size()), c.usage.data());
            return zelvo::cli::kExitDone;
        }
        try {
            return c.run(args);
        } catch (const zelvo::cli::UsageError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return zelvo::cli::kExitUsage;
        } catch (const zelvo::CancelledError&) {
            std::fputs("已取消\n", stderr);
            return zelvo::cli::kExitCancelled;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", zelvo::cli::userMessage(e).c_str());
            return zelvo::cli::kExitFailed;
        } catch (...) {
            std::fputs("程序出了意外的错误\n", stderr);
            return zelvo::cli::kExitFailed;
        }
    }
    return usage();
}
