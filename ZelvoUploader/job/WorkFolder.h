// The job's private folder "zelvo-uploader-<UUID>" in the temporary
// directory; removed with everything in it however the job ends.
#pragma once

#include <filesystem>
#include <string>

namespace zelvo {

class WorkFolder {
public:
    WorkFolder();    // throws the file system's error when it cannot be made
    ~WorkFolder();   // removal failures are ignored
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A random (version 4) UUID in upper-case 8-4-4-4-12 form.
std::string makeUUID();

} // namespace zelvo
