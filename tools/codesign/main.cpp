// zelvo-codesign: makes a signing key pair, signs an application bundle,
// verifies one, and prints the team a bundle is signed by.
//
//   zelvo-codesign keygen PRIVATE PUBLIC
//   zelvo-codesign sign BUNDLE --key PRIVATE
//   zelvo-codesign verify BUNDLE
//   zelvo-codesign team BUNDLE
//
// The private key file is made with mode 0600 and is never overwritten; keep
// it out of the repository. Signing first gives the bundle the modes an
// update installs (folders 0755, files 0755 when executable, else 0644), so
// the signature matches what unpacking it gives; set-id and sticky files are
// refused, and so is any other mode by `verify`.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "update/BundleSignature.h"

namespace {

int usage()
{
    std::fputs("usage: zelvo-codesign keygen PRIVATE PUBLIC\n"
               "       zelvo-codesign sign BUNDLE --key PRIVATE\n"
               "       zelvo-codesign verify BUNDLE\n"
               "       zelvo-codesign team BUNDLE\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    const std::string& command = args[0];
    try {
        if (command == "keygen" && args.size() == 3) {
            zelvo::SigningKey key = zelvo::makeSigningKey();
            zelvo::writeSigningKey(key, args[1], args[2]);
            std::printf("%s\n", zelvo::teamOfKey(key.publicKey).c_str());
            return 0;
        }
        if (command == "sign" && args.size() == 4 && args[2] == "--key") {
            zelvo::SigningKey key = zelvo::readSigningKey(args[3]);
            zelvo::signBundle(args[1], key);
            std::printf("%s\n", zelvo::teamOfKey(key.publicKey).c_str());
            return 0;
        }
        if (command == "verify" && args.size() == 2) {
            if (auto problem = zelvo::bundleSignatureProblem(args[1])) {
                std::fprintf(stderr, "%s: %s\n", args[1].c_str(), problem->c_str());
                return 1;
            }
            std::printf("%s: valid, team %s\n", args[1].c_str(), zelvo::bundleTeam(args[1]).c_str());
            return 0;
        }
        if (command == "team" && args.size() == 2) {
            std::string team = zelvo::bundleTeam(args[1]);
            if (team.empty()) {
                std::fprintf(stderr, "%s: not signed\n", args[1].c_str());
                return 1;
            }
            std::printf("%s\n", team.c_str());
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvo-codesign: %s\n", e.what());
        return 1;
    }
    return usage();
}
