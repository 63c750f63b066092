// One reading of a command's arguments for every command: options may come
// before or after the operands, `--name=value` is `--name value`, and `--`
// ends the options (what follows is an operand even when it starts with
// "-"). The options a command knows are read from its usage line: a word
// `--name` followed by a placeholder (`--project ID`, `[--fps F]`) takes a
// value, a bracketed `[--json]` does not. `--site ADDRESS` and the log's
// detail, `-v` and `-vv`, are known to every command.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::cli {

struct Arguments {
    std::vector<std::string> operands;
    // Each option as written, followed by its value when it takes one.
    std::vector<std::string> options;
    std::optional<std::string> site;
    bool help = false; // --help or -h among the options
    // Why the arguments cannot be read, naming the word ("不认识的选项：
    // --jsn"); empty when they can.
    std::string wrong;
    int verbosity = 0; // 1 for each -v, 2 for -vv
};

// 1 for "-v", 2 for "-vv", else 0.
int verbosityOption(std::string_view arg);

// An option the usage line does not name, one missing its value and a
// switch given one are `wrong`.
Arguments readArguments(std::span<char* const> args, std::string_view usage);

// What a command is handed: its options as written, then, where there are
// operands, "--" and the operands, so that a file named like an option is
// never read as one.
std::vector<std::string> handedToCommand(const Arguments& read);

} // namespace zelvo::cli
