// A stand-in for the application inside a bundle: when started, it leaves
// a note next to its bundle saying which build was started. With "--stay"
// it then keeps running, as the program does, until it is told to quit.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path bundle = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
    if (ec)
        return 1;
    std::ifstream in(bundle / "metadata.json");
    std::string meta{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The build sits as "build":"<digits>" in the metadata the bundle step writes.
    std::string build = "?";
    if (auto at = meta.find("\"build\":\""); at != std::string::npos) {
        at += 9;
        build = meta.substr(at, meta.find('"', at) - at);
    }
    std::ofstream(bundle.parent_path() / "launched") << build << "\n";
    // A quit request (SIGTERM) ends it.
    if (argc > 1 && std::string(argv[1]) == "--stay")
        for (;;)
            ::pause();
    return 0;
}
