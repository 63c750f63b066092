// The media work for a program that loads FFmpeg only when a film first needs
// it: the same functions as the media library's, each passed on to the module,
// which is loaded on the first call. A module that cannot be loaded is a
// failure of that film, named, not of the program.
#include "common/Errors.h"
#include "common/Messages.h"
#include "media/MediaVersion.h"
#include "media/MediaWork.h"
#include "media/Poster.h"
#include "media/Probe.h"
#include "media/Remux.h"
#include "media/Transcode.h"

#include <dlfcn.h>

#include <optional>
#include <system_error>

namespace zelvo {
namespace {

namespace fs = std::filesystem;

// The module's place relative to the program's own folder, the same in the
// build tree and once installed. Never a path relative to the working folder:
// where the program cannot name itself, there is no module to load.
std::optional<fs::path> modulePath()
{
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error || !program.is_absolute())
        return std::nullopt;
    return program.parent_path() / ZELVO_MEDIA_MODULE;
}

struct Loaded {
    const MediaWork* work = nullptr;
    std::string failure;
};

Loaded load()
{
    const std::optional<fs::path> found = modulePath();
    if (!found)
        return {nullptr, _("无法载入影片处理模块（找不到程序自己的位置）")};
    const fs::path& path = *found;
    // Never unloaded: the module's code runs on the job's threads until exit.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return {nullptr, fill(_("无法载入影片处理模块（%1）"), {why ? std::string(why) : path.string()})};
    }
    using Entry = const MediaWork* (*)(std::size_t);
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "zelvo_media_work"));
    const MediaWork* work = entry ? entry(sizeof(MediaWork)) : nullptr;
    if (!work)
        return {nullptr, fill(_("影片处理模块与程序的版本不一致（%1）"), {path.string()})};
    return {work, {}};
}

const MediaWork& work()
{
    static const Loaded loaded = load();
    if (!loaded.work)
        throw AppError(loaded.failure);
    return *loaded.work;
}

} // namespace

MediaInfo probe(const fs::path& file, std::stop_token stop)
{
    return work().probe(file, std::move(stop));
}

std::string posterJPEG(const fs::path& source, double duration, std::stop_token stop)
{
    return work().posterJPEG(source, duration, std::move(stop));
}

void remux(const fs::path& source, const fs::path& to, std::stop_token stop)
{
    work().remux(source, to, std::move(stop));
}

FrameSize transcode(const fs::path& source, const fs::path& to, const MediaInfo& info, std::optional<int> shortSide,
                    double bitrate, const MediaProgress& progress, std::stop_token stop)
{
    return work().transcode(source, to, info, shortSide, bitrate, progress, std::move(stop));
}

std::string ffmpegVersion()
{
    return work().version();
}

} // namespace zelvo
