// Files that only pretend to be movies: playlists and stream descriptions
// that name other files or network addresses. Opening one must not read
// what it names (a playlist dropped as "film.mov" would otherwise send
// another video of the user's as this one).
#include <fstream>

#include <gtest/gtest.h>

#include "common/Errors.h"
#include "media/MediaError.h"
#include "media/Probe.h"
#include "support/MovieFixtures.h"
#include "support/TempDir.h"

using namespace zelvo;

TEST(HostileMovie, ListsOfOtherFilesAreRefused)
{
    test::TempDir dir;
    test::MovieSpec film;
    film.container = "mp4";
    film.duration = 1;
    std::filesystem::path other = test::makeMovie(film);
    std::filesystem::copy_file(other, dir / "private.mp4");

    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"hls.mov",
         "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\n" + (dir / "private.mp4").string() + "\n#EXT-X-ENDLIST\n"},
        {"hls-relative.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\nprivate.mp4\n#EXT-X-ENDLIST\n"},
        {"concat.mov", "ffconcat version 1.0\nfile private.mp4\n"},
        {"stream.mov", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
                       "m=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / c.name, std::ios::binary) << c.text;
        try {
            MediaInfo info = probe(dir / c.name);
            ADD_FAILURE() << "measured as " << info.width << "x" << info.height;
        } catch (const MediaError&) {
        } catch (const AppError&) {
        }
    }
}
