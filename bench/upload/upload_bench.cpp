// Uploads one file to a site as a new version with ZelvoAPI::uploadParts and
// prints the seconds the parts took; the upload is aborted afterwards so the
// site's disk use stays at one copy.
//
//   upload_bench BASE EMAIL PASSWORD FILE COOKIE_JAR
//   upload_bench BASE EMAIL PASSWORD FILE COOKIE_JAR --start-only
//       signs in and starts a version; prints "PATH UPLOAD_ID PART_SIZE" so
//       that another sender can put the same parts to the same place
//   upload_bench BASE EMAIL PASSWORD FILE COOKIE_JAR --abort PATH UPLOAD_ID
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "service/ZelvoAPI.h"

int main(int argc, char** argv)
{
    const bool startOnly = argc == 7 && std::string(argv[6]) == "--start-only";
    const bool abortOnly = argc == 9 && std::string(argv[6]) == "--abort";
    if (argc != 6 && !startOnly && !abortOnly) {
        std::fprintf(stderr, "usage: upload_bench BASE EMAIL PASSWORD|- FILE COOKIE_JAR "
                             "[--start-only | --abort PATH UPLOAD_ID]\n");
        return 2;
    }
    try {
        zelvo::ZelvoAPI::Options options;
        options.cookies = std::make_shared<zelvo::CookieStore>(argv[5]);
        zelvo::ZelvoAPI api(argv[1], options);
        if (abortOnly) {
            api.abort(argv[7], argv[8]);
            return 0;
        }
        // "-" reads the password from standard input, off the process list.
        std::string password = argv[3];
        if (password == "-" && !std::getline(std::cin, password))
            password.clear();
        api.login(argv[2], password);
        zelvo::Project project = api.createProject("bench", 25);
        std::filesystem::path file = argv[4];
        nlohmann::json body{{"name", "bench.mp4"}, {"size", zelvo::fileSize(file)},
                            {"type", "video/mp4"}, {"duration", 1.0},
                            {"width", 1920},       {"height", 1080}};
        auto start = api.json<zelvo::UploadStart>("POST", "/projects/" + project.id + "/versions", body);
        std::string path = "/projects/" + project.id + "/versions/" + start.versionId.value_or("");

        if (startOnly) {
            std::printf("%s %s %lld\n", path.c_str(), start.uploadId.c_str(), static_cast<long long>(start.partSize));
            return 0;
        }

        auto t0 = std::chrono::steady_clock::now();
        auto parts = api.uploadParts(file, path, start);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        api.abort(path, start.uploadId);
        std::printf("parts %zu part_size %lld seconds %.3f\n", parts.size(), static_cast<long long>(start.partSize),
                    seconds);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "upload_bench: %s\n", e.what());
        return 1;
    }
}
