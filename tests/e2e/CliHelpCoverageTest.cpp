// `man zelvo` and the bash, zsh and fish completions against `zelvo --help`:
// each knows every command and, for each command, exactly its options, so
// that none of them falls behind when a command or an option is added.
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support/RunProgram.h"
#include "support/TempDir.h"

using namespace zelvo::test;
namespace fs = std::filesystem;

namespace {

// Command → its options, without those every command has (--site, --help).
// The key "" holds the options given before any command.
using Options = std::map<std::string, std::set<std::string>>;

// The parsers leave these two out of their results, so a completion or page that lists them only
// once, or not at all, does not count as different.
const std::set<std::string> kEveryCommand{"--site", "--help"};

// A file that cannot be opened gives an empty string here, not an error.
std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Collects capture group 1 of every match, without duplicates and without the options in
// kEveryCommand. A pattern passed here must therefore put the whole option, dashes included, in
// its first group.
std::set<std::string> allMatches(const std::string& text, const std::regex& pattern)
{
    std::set<std::string> out;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        if (!kEveryCommand.contains((*it)[1].str()))
            out.insert((*it)[1].str());
    return out;
}

std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The usage lines of `zelvo --help`.
Options fromHelp(const std::string& help)
{
    Options out;
    const std::regex option(R"((--[a-z][a-z-]*))");
    for (const std::string& line : linesOf(help)) {
        if (!line.starts_with("  zelvo "))
            continue;
        // The command is the first word that is neither the program name, the site prefix, a bar
        // nor an option: "  zelvo [--site ADDRESS] upload" gives "upload". A line with options
        // alone leaves it empty, which is the key for options before any command.
        std::string command;
        for (const std::string& w : wordsOf(line))
            if (w != "zelvo" && w != "[--site" && w != "ADDRESS]" && w != "|" && !w.starts_with("-")) {
                command = w;
                break;
            }
        // Indexing creates the entry even when the line has no options, so a command without any
        // is still compared. Several usage lines of one command add up.
        out[command].merge(allMatches(line, option));
    }
    return out;
}

// What bash completes for "zelvo " and for "zelvo COMMAND --".
Options fromBash(const fs::path& file, const std::set<std::string>& commands)
{
    // Calls the completion function directly with the variables bash would set. In the script $0
    // is the completion file, $1 the words typed so far and $2 the word being completed. "zelvo
    // upload" gives the words zelvo, upload and "--" with COMP_CWORD 2; plain "zelvo" gets an
    // empty last word and COMP_CWORD 1.
    auto complete = [&](const std::string& line) {
        ProgramResult r = runProgram({"bash", "-c",
                                      "source /usr/share/bash-completion/bash_completion; source \"$0\"; "
                                      "read -ra COMP_WORDS <<< \"$1\"; COMP_WORDS+=(\"$2\"); "
                                      "COMP_LINE=\"$1 $2\"; COMP_POINT=${#COMP_LINE}; "
                                      "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zelvo; "
                                      "printf '%s\\n' \"${COMPREPLY[@]}\"",
                                      file.string(), line, line.ends_with("zelvo") ? "" : "--"});
        std::set<std::string> words;
        for (const std::string& w : wordsOf(r.out))
            if (!kEveryCommand.contains(w))
                words.insert(w);
        return words;
    };
    Options out;
    for (const std::string& w : complete("zelvo"))
        if (w.starts_with("--"))
            out[""].insert(w);
        else
            out[w];
    // Only commands that bash itself offered are asked for their options. Without that check the
    // assignment would add a command the completion lacks, and hide the gap.
    for (const std::string& command : commands)
        if (!command.empty() && out.contains(command))
            out[command] = complete("zelvo " + command);
    return out;
}

// `_arguments` lines: the command list, then one case per command (lines
// continued with a backslash joined).
Options fromZsh(const std::string& text)
{
    Options out;
    std::smatch m;
    // The patterns below look at one line at a time, so a branch spread over continued lines has
    // to become a single line first.
    const std::string joined = std::regex_replace(text, std::regex("\\\\\n\\s*"), " ");
    if (std::regex_search(joined, m, std::regex(R"('1:command:\(([^)]*)\))")))
        for (const std::string& command : wordsOf(m[1]))
            out[command];
    // Options before any command stand ahead of the state switch. The pattern wants a closing
    // parenthesis before the option and a bracket after it, as in "(- *)--version[".
    out[""] = allMatches(joined.substr(0, joined.find("case $state")), std::regex(R"(\)(--[a-z][a-z-]*)\[)"));
    // Group 1 holds the names, which may share a branch as in "a|b)"; group 2 holds the arguments
    // up to ";;".
    const std::regex branch(R"(^\s*([a-z|-]+)\)\s*_arguments(.*);;)");
    for (const std::string& line : linesOf(joined))
        if (std::regex_search(line, m, branch)) {
            std::stringstream names(m[1].str());
            const std::set<std::string> options = allMatches(m[2].str(), std::regex(R"('(--[a-z][a-z-]*))"));
            for (std::string name; std::getline(names, name, '|');)
                if (out.contains(name)) // a branch for a command not offered counts for nothing
                    out[name].insert(options.begin(), options.end());
        }
    return out;
}

// `complete` lines, each for the commands its condition names.
Options fromFish(const std::string& text)
{
    Options out;
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"(set -l commands ([a-z -]+))")))
        for (const std::string& command : wordsOf(m[1]))
            out[command];
    // Group 1 is the optional condition, group 2 the long option without its dashes, which are put
    // back before it is compared or stored.
    const std::regex line(R"re(^complete -c zelvo(?: -n "([^"]*)")? -l ([a-z-]+))re");
    for (const std::string& l : linesOf(text)) {
        if (!std::regex_search(l, m, line) || kEveryCommand.contains("--" + m[2].str()))
            continue;
        const std::string condition = m[1];
        if (condition.starts_with("__fish_seen_subcommand_from ")) {
            // 28 is the length of "__fish_seen_subcommand_from " with its trailing space; what
            // follows are the command names.
            for (const std::string& command : wordsOf(condition.substr(28)))
                if (out.contains(command))
                    out[command].insert("--" + m[2].str());
        } else {
            out[""].insert("--" + m[2].str());
        }
    }
    return out;
}

// The COMMANDS section: one tagged paragraph per command, its options in
// it; the options before any command in OPTIONS.
Options fromMan(const std::string& roff)
{
    // Roff writes a literal hyphen as "\-", so "\-\-quality" must become "--quality" before the
    // option pattern can find it.
    const std::string text = std::regex_replace(roff, std::regex(R"(\\-)"), "-");
    // Cuts from the heading to the next one, or to the end of the page for the last section. A
    // missing heading makes substr throw, which fails the test.
    auto section = [&](const std::string& name) {
        const auto from = text.find(".SH " + name);
        return text.substr(from, text.find("\n.SH ", from + 1) - from);
    };
    Options out;
    const std::regex option(R"((--[a-z][a-z-]*))");
    const std::string commands = section("COMMANDS");
    for (std::size_t at = commands.find(".TP\n"); at != std::string::npos;) {
        const std::size_t next = commands.find(".TP\n", at + 4);
        const std::string entry = commands.substr(at + 4, next == std::string::npos ? next : next - at - 4);
        // The first line after .TP is the tag. In ".B upload" the second word is the command; a
        // tag of one word is skipped.
        const std::vector<std::string> head = wordsOf(entry.substr(0, entry.find('\n')));
        if (head.size() > 1)
            out[head[1]].merge(allMatches(entry, option));
        at = next;
    }
    for (const std::string& o : allMatches(section("OPTIONS"), option))
        if (o == "--version")
            out[""].insert(o);
    return out;
}

// One line per command, such as "upload: --name --raw". Map and set are sorted, so equal contents
// give equal text whatever order the source used, and a failure prints both lists readably.
std::string shown(const Options& options)
{
    std::string text;
    for (const auto& [command, set] : options) {
        text += (command.empty() ? "(before the command)" : command) + ":";
        for (const std::string& o : set)
            text += " " + o;
        text += "\n";
    }
    return text;
}

} // namespace

TEST(CliHelpCoverage, ManPageAndCompletionsKnowEveryCommandAndOption)
{
    const TempDir home;
    // The configuration folder lies in a temporary directory, so the user's own settings stay out
    // of the run.
    const ProgramResult help =
        runProgram({"env", "XDG_CONFIG_HOME=" + (home / "config").string(), ZELVO_CLI_PATH, "--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    const Options wanted = fromHelp(help.out);
    // Guards the reference itself: if the usage lines were no longer recognised, the comparisons
    // below would have nothing meaningful to compare with.
    ASSERT_TRUE(wanted.contains("upload") && wanted.contains("watch")) << help.out;
    std::set<std::string> commands;
    for (const auto& [command, options] : wanted)
        commands.insert(command);

    const fs::path packaging = ZELVO_PACKAGING_DIR;
    const struct {
        const char* file;
        Options found;
    } sources[] = {
        {"linux/zelvo.bash-completion", fromBash(packaging / "linux/zelvo.bash-completion", commands)},
        {"linux/zelvo.zsh", fromZsh(readText(packaging / "linux/zelvo.zsh"))},
        {"linux/zelvo.fish", fromFish(readText(packaging / "linux/zelvo.fish"))},
        {"man/zelvo.1", fromMan(readText(packaging / "man/zelvo.1"))},
    };
    // Comparing whole texts catches both a missing entry and one that the help does not know.
    // EXPECT lets the loop go on, so one run reports every file that differs.
    for (const auto& source : sources)
        EXPECT_EQ(shown(source.found), shown(wanted)) << source.file << " differs from zelvo --help";
}
