// A job's private work folder (mode 0700): removed with everything in it when
// this object goes, unless the job was interrupted and will be continued.
// While the object lives the folder is locked, so that no second window or
// terminal continues the same upload at the same time (the lock goes with
// the process, however it ends).
#pragma once

#include <filesystem>
#include <string>

namespace zelvo {

class WorkFolder {
public:
    // Creates and locks it (made again if another program's sweep removed
    // it meanwhile); throws the file system's error, or `AppError` when
    // another job holds it.
    explicit WorkFolder(std::filesystem::path path);
    ~WorkFolder(); // removal failures are ignored
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Leaves the folder in place for the next run.
    void keep() { keep_ = true; }

private:
    std::filesystem::path path_;
    int lock_ = -1;
    bool keep_ = false;
};

// Whether `fd` is the folder that `path` names (not one removed meanwhile).
bool namesFolder(int fd, const std::filesystem::path& path);

// Whether a running job holds the work folder at `path`.
bool workFolderInUse(const std::filesystem::path& path);

// A random (version 4) UUID in upper-case 8-4-4-4-12 form.
std::string makeUUID();

} // namespace zelvo
