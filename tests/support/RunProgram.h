// Runs a program with arguments (no shell) and collects its output.
#pragma once

#include <string>
#include <vector>

namespace zelvo::test {

struct ProgramResult {
    int status = -1; // exit status, -1 when it did not exit normally
    std::string out; // standard output
    std::string err; // standard error
};

ProgramResult runProgram(const std::vector<std::string>& argv);

} // namespace zelvo::test
