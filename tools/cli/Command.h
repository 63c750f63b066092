// One command of the `zelvo` tool: its name, a usage line and its entry.
#pragma once

#include <span>
#include <string_view>

namespace zelvo::cli {

struct Command {
    std::string_view name;
    std::string_view usage;                  // empty for commands kept out of the help text
    int (*run)(std::span<char* const> args); // args after the command name
};

// Every command, in help order. Each lives in its own file.
std::span<const Command> commands();

// Prints the usage line on stderr; the exit status for a misused command.
int usageError(std::string_view usage);

int runLogin(std::span<char* const> args);
int runWhoami(std::span<char* const> args);
int runLogout(std::span<char* const> args);
int runProjects(std::span<char* const> args);
int runNewProject(std::span<char* const> args);
int runUpload(std::span<char* const> args);
int runWatch(std::span<char* const> args);
int runUnfinished(std::span<char* const> args);
int runDiagnose(std::span<char* const> args);
int runProbe(std::span<char* const> args);
int runTranscode(std::span<char* const> args);
int runRemux(std::span<char* const> args);
int runPoster(std::span<char* const> args);
int runLadder(std::span<char* const> args);

} // namespace zelvo::cli
