/*
 * Sorts the words of a command line into options, operands and the settings common to all
 * commands. The usage line is first turned into a table of option names and whether each takes a
 * value, and the words are then checked against it from left to right. The first word that does
 * not fit ends the reading, so `wrong` must be checked before the other fields are used.
 * handedToCommand flattens a good result into one list again.
 */
#include "Arguments.h"
#include "common/Messages.h"

#include <map>
#include <sstream>

namespace zelvo::cli {

namespace {

// Each option of the usage line, and whether it takes a value.
std::map<std::string, bool, std::less<>> knownOptions(std::string_view usage)
{
    // `--site` is entered up front, so it is accepted with a value even where the usage line
    // leaves it out.
    std::map<std::string, bool, std::less<>> known{{"--site", true}};
    std::istringstream words{std::string(usage)};
    std::vector<std::string> all;
    for (std::string w; words >> w;)
        all.push_back(w);
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::string w = all[i];
        while (!w.empty() && w.front() == '[')
            w.erase(0, 1);
        if (!w.starts_with("--"))
            continue;
        // Must be noted before the brackets are stripped. "[--json]" is closed and takes no value;
        // "[--fps F]" splits into "[--fps" and "F]", so --fps is open and the next word is its
        // placeholder.
        const bool closed = w.ends_with(']');
        while (!w.empty() && w.back() == ']')
            w.pop_back();
        const bool placeholder = i + 1 < all.size() && !closed && !all[i + 1].starts_with('-') &&
                                 !all[i + 1].starts_with('[') && all[i + 1] != "|";
        // An option named more than once takes a value if any mention shows a placeholder.
        known[w] = known[w] || placeholder;
    }
    return known;
}

bool isOption(std::string_view arg)
{
    // A lone "-" is an operand.
    return arg.size() > 1 && arg.front() == '-';
}

} // namespace

int verbosityOption(std::string_view arg)
{
    return arg == "-v" ? 1 : arg == "-vv" ? 2 : 0;
}

Arguments readArguments(std::span<char* const> args, std::string_view usage)
{
    const auto known = knownOptions(usage);
    Arguments out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg == "--") {
            out.operands.insert(out.operands.end(), args.begin() + i + 1, args.end());
            break;
        }
        if (!isOption(arg)) {
            out.operands.push_back(arg);
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            out.help = true;
            continue;
        }
        if (const int v = verbosityOption(arg)) {
            // Repeats add up: `-v -vv` gives 3.
            out.verbosity += v;
            continue;
        }
        std::optional<std::string> value;
        // Only the first "=" splits, so `--name=a=b` has the value "a=b". `--name=` has an empty
        // value, which still counts as given and takes no further word.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.erase(eq);
        }
        const auto option = known.find(arg);
        if (option == known.end()) {
            out.wrong = fill(_("不认识的选项：%1"), {arg});
            return out;
        }
        if (!option->second) {
            if (value) {
                out.wrong = fill(_("%1 不带值：%1=%2"), {arg, *value});
                return out;
            }
            out.options.push_back(arg);
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                out.wrong = fill(_("%1 后面缺少值"), {arg});
                return out;
            }
            // The next word is taken as it stands, even when it begins with "-".
            value = args[++i];
        }
        if (arg == "--site") {
            // The site is kept out of `options`, so it is not handed to the command; the last one
            // given wins.
            out.site = *value;
        } else {
            out.options.push_back(arg);
            out.options.push_back(*value);
        }
    }
    return out;
}

std::vector<std::string> handedToCommand(const Arguments& read)
{
    std::vector<std::string> handed = read.options;
    // `a.mp4 --fps=30` comes back as `--fps 30 -- a.mp4`. Without operands no "--" is added, so
    // commands that take none, such as runLogin, need not recognise it.
    if (!read.operands.empty()) {
        handed.emplace_back("--");
        handed.insert(handed.end(), read.operands.begin(), read.operands.end());
    }
    return handed;
}

} // namespace zelvo::cli
