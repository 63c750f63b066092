// `zelvo [--site ADDRESS] [-v | -vv] COMMAND ARGS…`: the uploader's
// command-line client.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "Arguments.h"
#include "Command.h"
#include "ErrorText.h"
#include "ExitCodes.h"
#include "Site.h"
#include "Utf8Text.h"
#include "common/Log.h"
#include "common/Messages.h"
#include "job/UserFolders.h"
#include "service/Errors.h"

namespace zelvo::cli {

// The one list of commands, used both for the help text and for finding what to run. Its order is
// the order of the help. An empty usage hides a command there and also makes main hand it its
// arguments unread. The table is static because the returned span only points at it.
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
         "[--raw] [--json] [--restart] [--again] [--one-step-at-a-time] [--connections N] [--limit-rate RATE] "
         "[--not-on-metered] [--not-on-battery]",
         &runUpload},
        {"watch",
         "zelvo [--site ADDRESS] watch FOLDER --project ID [--settle SECONDS] [--quality 1080,720 | --quality none] "
         "[--raw] [--json] [--one-step-at-a-time] [--connections N] [--limit-rate RATE] [--not-on-metered] "
         "[--not-on-battery]",
         &runWatch},
        {"unfinished", "zelvo [--site ADDRESS] unfinished [--drop]", &runUnfinished},
        {"diagnose", "zelvo [--site ADDRESS] diagnose", &runDiagnose},
        {"probe", "zelvo probe FILE [--json]", &runProbe},
        // Used by the benchmarks and for trying things out; not in the help text.
        {"transcode", "", &runTranscode},
        {"remux", "", &runRemux},
        {"poster", "", &runPoster},
        {"ladder", "", &runLadder},
    };
    return table;
}

// A string_view need not end in a null byte, so the length is passed to printf along with the
// pointer.
int usageError(std::string_view usage)
{
    std::fprintf(stderr, "usage: %.*s\n", int(usage.size()), usage.data());
    return kExitUsage;
}

} // namespace zelvo::cli

namespace {

// N_ only marks the text for translation; help() looks it up with _() at run time, after main has
// called startMessages.
constexpr const char* kExitCodes =
    N_("--connections N：upload 和 watch 一个文件最多同时用几个连接传分块（默认最多 32，先用 2 个，\n"
       "        只在更快时加；1 就一块接一块地传）。\n"
       "--limit-rate RATE：限速，所有连接合起来每秒多少字节，可带 k 或 M（同 curl，1024 进位），如 2M；\n"
       "        也可按时间表，如 \"08:00,1M 19:00,off\"。\n"
       "--json：在 stdout 上输出一个 JSON 对象，给脚本用。upload 在版本做成时输出，含 versionId、number、\n"
       "        address、renditions（做成的清晰度）、failures、cancelled、notMade。几部影片时每部一行，另有 file\n"
       "        （没上传的那部只有 file 和 error）。\n"
       "\n"
       "退出码：\n"
       "  0        要做的都做好了\n"
       "  1        失败（几部影片时：一部也没上传）；网络断了或要重新登录时上传已保留（stderr 上会说），\n"
       "           再次运行同一命令接着上传\n"
       "  2        用法不对：参数不对，文件做不了要的清晰度，或选择和没传完的那次不一样（要从头传加 --restart）；\n"
       "           都在转码和发送之前发现，什么都没发送\n"
       "  3        版本已上传，但有清晰度没做成（原因在 stderr，地址在 stdout）；几部影片时：有的影片没上传或\n"
       "           有清晰度没做成（每部都在 stderr 列出）\n"
       "  129/143  被 SIGHUP/SIGTERM 中断，上传已保留，再次运行同一命令接着上传\n"
       "  130      已取消（Ctrl-C），上传已放弃；版本已上传时地址仍在 stdout，没做的清晰度在 stderr\n");

// The stream is a parameter because the same list is an answer on stdout for help() and a
// complaint on stderr for usage().
void printCommands(std::FILE* out)
{
    std::fputs("usage:\n", out);
    for (const auto& c : zelvo::cli::commands())
        if (!c.usage.empty())
            std::fprintf(out, "  %.*s\n", int(c.usage.size()), c.usage.data());
    std::fputs("  zelvo --help | --version\n", out);
    std::fputs(_("\n每个命令都可以加：\n"
                 "  -v   日志行也输出到 stderr\n"
                 "  -vv  再加上每个请求的头（cookie 和 authorization 的值换成 …）\n"
                 "日志在 $XDG_STATE_HOME/zelvo-uploader/log/zelvo.log（默认 ~/.local/state/…）。\n"),
               out);
}

int usage()
{
    printCommands(stderr);
    return zelvo::cli::kExitUsage;
}

int help()
{
    std::fputs(_("zelvo: 栎映台上传的命令行工具。登录和网站地址与窗口程序共用。\n\n"), stdout);
    printCommands(stdout);
    std::fprintf(stdout,
                 _("\n选项可以写在文件等参数的前面或后面；-- 之后的都算参数。\n"
                   "几部影片或文件夹时，已经上传到这个项目、之后没改过的影片跳过（stderr 上说，地址照样在 stdout），\n"
                   "所以中断后再次运行同一命令只接着传没传完的；--again 照样再传一次。\n%s"),
                 _(kExitCodes));
    return zelvo::cli::kExitDone;
}

// The pieces are joined at compile time, so both macros have to be string literals.
int version()
{
    std::puts("zelvo " ZELVO_VERSION " (build " ZELVO_BUILD_TEXT ")");
    return zelvo::cli::kExitDone;
}

// Names the word that was not understood, then the usage: the command's,
// or all of them.
int wrongWord(const std::string& wrong, std::string_view commandUsage)
{
    // The word comes from the command line and may hold control characters or broken UTF-8, hence
    // printable before it reaches the terminal.
    std::fprintf(stderr, "%s\n", zelvo::cli::printable(wrong).c_str());
    return commandUsage.empty() ? usage() : zelvo::cli::usageError(commandUsage);
}

bool asksForHelp(std::string_view arg)
{
    return arg == "--help" || arg == "-h";
}

// The log of this run, opened once the command line is read: `verbosity`
// from -v (1) or -vv (2).
void openRunLog(int verbosity, std::string_view command)
{
    zelvo::LogSettings settings;
    settings.folder = zelvo::userStateFolder() / "log";
    settings.name = "zelvo";
    // Repeated options add up in main, so -v -vv arrives here as 3 and is cut to 2.
    settings.verbosity = std::min(verbosity, 2);
    zelvo::openLog(settings, "zelvo " ZELVO_VERSION " (build " ZELVO_BUILD_TEXT "), command " + std::string(command));
}

} // namespace

int main(int argc, char** argv)
{
    // Has to run before the first translated text, which may already be the complaint about an
    // unknown option below.
    zelvo::startMessages("zelvo");
    // Options before the command: the site, the log's detail, help and version.
    int first = 1;
    int verbosity = 0;
    // Stops at the first word without a leading '-', which is the command; an empty argument stops
    // it too and is then refused as an unknown command. Help and version return at once, so
    // options after them are not looked at.
    for (; first < argc && argv[first][0] == '-'; ++first) {
        std::string_view arg = argv[first];
        if (asksForHelp(arg))
            return help();
        if (arg == "--version")
            return version();
        // Zero means the word is no verbosity option and the next tests get their turn.
        if (const int v = zelvo::cli::verbosityOption(arg))
            verbosity += v;
        else if (arg == "--site" && first + 1 < argc)
            zelvo::cli::siteOption() = argv[++first];
        else if (arg.starts_with("--site="))
            zelvo::cli::siteOption() = std::string(arg.substr(7));
        else
            return wrongWord(zelvo::fill(_("不认识的选项：%1"), {arg}), {});
    }
    if (first >= argc)
        return usage();
    // "help" has no entry in the table, so it is answered before the search.
    std::string_view name = argv[first];
    if (name == "help")
        return help();
    for (const auto& c : zelvo::cli::commands()) {
        if (c.name != name)
            continue;
        // For `zelvo -v upload a.mp4`, argc is 4 and first is 2, so the span starts at argv[3] and
        // holds one argument. With nothing after the command it is empty.
        std::span<char* const> given(argv + first + 1, argc - first - 1);
        // Commands kept out of the help text read their arguments as given.
        std::vector<std::string> arranged(given.begin(), given.end());
        if (!c.usage.empty()) {
            const zelvo::cli::Arguments read = zelvo::cli::readArguments(given, c.usage);
            // A word that was not understood is reported even when help was asked for on the same
            // line.
            if (!read.wrong.empty())
                return wrongWord(read.wrong, c.usage);
            if (read.help) {
                std::printf("usage: %.*s\n", int(c.usage.size()), c.usage.data());
                return zelvo::cli::kExitDone;
            }
            // Read after the options before the command, so a site given after the command
            // replaces one given ahead of it.
            if (read.site)
                zelvo::cli::siteOption() = *read.site;
            // Adds to what was counted before the command: `zelvo -v upload -v` logs at level 2.
            verbosity += read.verbosity;
            arranged = zelvo::cli::handedToCommand(read);
        }
        // Opened only now that both places for -v have been read. Help, version and unknown words
        // have returned by here and leave no log of their own.
        openRunLog(verbosity, c.name);
        // Commands take char pointers, as in argv. These point into the strings of `arranged`,
        // which must therefore outlive the run and not be changed or resized after this loop.
        std::vector<char*> args;
        for (std::string& a : arranged)
            args.push_back(a.data());
        // Every exception from a command ends here as a message on stderr and an exit status.
        // Handlers are tried from the top, so the specific ones must stay ahead of std::exception,
        // which would also take any type derived from it.
        try {
            const int status = c.run(args);
            zelvo::logLine("end: exit " + std::to_string(status));
            return status;
        } catch (const zelvo::cli::UsageError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return zelvo::cli::kExitUsage;
        } catch (const zelvo::cli::InterruptedBySignal& e) {
            std::fprintf(stderr, "%s\n", e.what());
            // The exception carries its own status, so that a script can tell which signal ended
            // the run.
            return e.status();
        } catch (const zelvo::CancelledError&) {
            std::fputs(_("已取消\n"), stderr);
            return zelvo::cli::kExitCancelled;
        } catch (const std::exception& e) {
            // Failures go to the log as well as to stderr, in the same words, since without -v the
            // log's lines are not shown.
            zelvo::logLine("end: failed (" + zelvo::cli::userMessage(e) + ")");
            std::fprintf(stderr, "%s\n", zelvo::cli::userMessage(e).c_str());
            return zelvo::cli::kExitFailed;
        } catch (...) {
            // Reached for thrown values that do not derive from std::exception and so have no
            // message to show.
            std::fputs(_("程序出了意外的错误\n"), stderr);
            return zelvo::cli::kExitFailed;
        }
    }
    // The loop returns for every name it finds, so only an unknown command gets here; the empty
    // usage makes wrongWord list all the commands.
    return wrongWord(zelvo::fill(_("不认识的命令：%1"), {name}), {});
}
