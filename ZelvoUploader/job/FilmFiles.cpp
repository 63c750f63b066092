/*
 * Recognises films by name, lists those of a folder, and measures many at once. The name tests
 * look at the path alone and never open the file. Measuring shares one atomic index between a
 * small pool and the calling thread, which works too.
 */
#include "FilmFiles.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>
#include <thread>

#include "common/AsciiText.h"
#include "common/Errors.h"
#include "media/Probe.h"

namespace zelvo {

namespace fs = std::filesystem;

bool hasFilmExtension(const fs::path& file)
{
    static constexpr std::array<std::string_view, 13> kExtensions{
        ".mov", ".mp4", ".m4v", ".mkv", ".avi", ".webm", ".mxf", ".mts", ".m2ts", ".mpg", ".mpeg", ".3gp", ".wmv"};
    const std::string ext = asciiLower(file.extension().string());
    return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

bool isPartialName(const fs::path& file)
{
    const std::string name = file.filename().string();
    const std::string ext = asciiLower(file.extension().string());
    return name.empty() || name.front() == '.' || ext == ".part" || ext == ".tmp";
}

FolderFilms filmsInFolder(const fs::path& folder)
{
    FolderFilms out;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        std::error_code ec;
        // The name test comes first, so "a.mp4.part" is not counted as skipped. A file that
        // vanishes during the listing is passed over, since the error goes to ec.
        if (isPartialName(e.path()) || !e.is_regular_file(ec))
            continue;
        if (hasFilmExtension(e.path()))
            out.films.push_back(e.path());
        else
            ++out.skipped;
    }
    std::sort(out.films.begin(), out.films.end());
    return out;
}

std::vector<Measured> probeAll(const std::vector<fs::path>& files, std::stop_token stop, unsigned threads)
{
    std::vector<Measured> out(files.size());
    // hardware_concurrency may return 0 when unknown; the clamp makes that 1.
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    threads = std::min<unsigned>(threads, std::max<std::size_t>(files.size(), 1));
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // Each index goes to one worker, so slots are written without a lock and keep the files'
        // order.
        for (std::size_t i; (i = next++) < files.size() && !stop.stop_requested();) {
            try {
                out[i].info = probe(files[i], stop);
            } catch (...) {
                // Kept in the slot, since an exception leaving a jthread would end the program.
                out[i].error = std::current_exception();
            }
        }
    };
    {
        // Leaving this block joins the pool, so every slot is final before out is returned.
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(work);
        work();
    }
    if (stop.stop_requested())
        throw CancelledError();
    return out;
}

} // namespace zelvo
