// A job's private work folder (mode 0700): removed with everything in it when
// this object goes, unless the job was interrupted and will be continued.
#pragma once

#include <filesystem>
#include <string>

namespace zelvo {

class WorkFolder {
public:
    explicit WorkFolder(std::filesystem::path path);   // creates it; throws the file system's error
    ~WorkFolder();                                      // removal failures are ignored
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Leaves the folder in place for the next run.
    void keep() { keep_ = true; }

private:
    std::filesystem::path path_;
    bool keep_ = false;
};

// A random (version 4) UUID in upper-case 8-4-4-4-12 form.
std::string makeUUID();

} // namespace zelvo
