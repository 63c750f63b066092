// zelvo-site: a local stand-in of the 栎映台 site on 127.0.0.1.
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "Args.h"
#include "Site.h"

// Exits with 0 after help or version text, 2 when parsing throws, 1 when the run throws, and
// otherwise with runSite's own result.
int main(int argc, char** argv)
{
    // Scanned before parsing, so `--bad --help` still prints help; whichever of the two flags
    // comes first wins.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << zelvo::site::usageText << "       zelvo-site --help | --version\n";
            return 0;
        }
        if (arg == "--version") {
            std::cout << "zelvo-site " ZELVO_VERSION " (build " ZELVO_BUILD_TEXT ")\n";
            return 0;
        }
    }
    zelvo::site::Args args;
    try {
        args = zelvo::site::parseArgs(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "zelvo-site: " << e.what() << "\n" << zelvo::site::usageText;
        return 2;
    }
    // Kept apart from parsing so that a run failure prints no usage text.
    try {
        return zelvo::site::runSite(args);
    } catch (const std::exception& e) {
        std::cerr << "zelvo-site: " << e.what() << "\n";
        return 1;
    }
}
