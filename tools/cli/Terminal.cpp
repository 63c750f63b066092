/*
 * Reads single lines, either from the controlling terminal or from standard input, through one
 * shared helper. Prompts go through /dev/tty, so asking still works when the standard streams are
 * redirected.
 */
#include "Terminal.h"

#include <cstdio>
#include <iostream>

#include <termios.h>
#include <unistd.h>

namespace zelvo::cli {

namespace {

std::optional<std::string> getLine(std::FILE* in)
{
    std::string line;
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        line += static_cast<char>(c);
    // None means that the input ended with nothing read; an empty line gives an empty string, and
    // a last line without a newline still counts.
    if (c == EOF && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

std::optional<std::string> readLine(const std::string& prompt, bool hidden)
{
    std::FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        return std::nullopt;
    std::fputs(prompt.c_str(), tty);
    // C requires a flush between writing to and reading from one update stream; it also shows the
    // prompt before the wait.
    std::fflush(tty);
    termios saved{};
    bool echoOff = hidden && ::tcgetattr(fileno(tty), &saved) == 0;
    // Echo is changed, and later restored, only if the current settings could be read into
    // `saved`.
    if (echoOff) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(fileno(tty), TCSAFLUSH, &quiet);
    }
    std::optional<std::string> line = getLine(tty);
    if (echoOff) {
        ::tcsetattr(fileno(tty), TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so the cursor is still on the prompt's line.
        std::fputs("\n", tty);
    }
    std::fclose(tty);
    return line;
}

std::optional<std::string> readStdinLine()
{
    return getLine(stdin);
}

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace zelvo::cli
