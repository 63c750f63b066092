// Arbitrary bytes opened as a movie: the probe either measures them or fails
// with one of its own errors; it never crashes, hangs or reaches for
// anything but the file.
#include <cstdint>
#include <exception>

#include "ScratchFile.h"
#include "common/Errors.h"
#include "media/MediaError.h"
#include "media/Probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::filesystem::path file = zelvo::fuzz::scratchFile("movie.mov", data, size);
    try {
        (void)zelvo::probe(file);
    } catch (const zelvo::AppError&) {
    } catch (const zelvo::MediaError&) {
    }
    return 0;
}
