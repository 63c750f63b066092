/*
 * Makes a short real movie with ffmpeg, uploads it through the client and lets Chromium play it
 * from a small local page. That page reports the picture width and frame count on the browser's
 * console, where the test picks the line up. Without Chromium the test is skipped; without a
 * working ffmpeg it fails.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "HeadlessBrowser.h"
#include "SiteFixture.h"

using namespace zelvo;
using namespace zelvo::test;

// What a browser does with the version page's main video: it must get a
// picture and decode frames, not just report the file as loaded.
TEST_F(SiteTest, BrowserPlaysTheUploadedVersion)
{
    if (!haveChromium())
        GTEST_SKIP() << "chromium is not installed";
    auto movie = dir / "clip.mp4";
    // Two seconds at 25 frames a second, 160x90, with sound. yuv420p is the pixel format browsers
    // commonly decode, and faststart puts the index ahead of the media data. The quotes keep a
    // path with spaces in one piece.
    std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=160x90:rate=25:duration=2 "
                       "-f lavfi -i sine=duration=2 -c:v libx264 -pix_fmt yuv420p -c:a aac "
                       "-movflags +faststart '" +
                       movie.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);

    ZelvoAPI api = signedIn();
    Project p = api.createProject("放映", 25);
    UploadStart start = startVersion(api, p.id, movie);
    std::string path = versionPath(p.id, *start.versionId);
    api.complete<VersionInfo>(path, start.uploadId, api.uploadParts(movie, path, start));
    std::string src = pageLink(p.id, *start.versionId, "id=\"main\"");
    ASSERT_FALSE(src.empty());

    auto probe = dir / "probe.html";
    // Muted video may start without a click. The page is opened from a file, so the video needs
    // the site's full address.
    std::ofstream(probe) << R"(<!doctype html><video id="v" muted playsinline src=")" << site->base() << src
                         << R"("></video><script>
const v = document.getElementById('v');
const say = t => console.log('zelvo-probe ' + t);
v.play().catch(e => say('playerror ' + e));
v.addEventListener('error', () => say('mediaerror ' + (v.error && v.error.code)));
v.addEventListener('timeupdate', () => {
  if (v.currentTime > 0.5) say(v.videoWidth + ' ' + v.getVideoPlaybackQuality().totalVideoFrames);
});
</script>)";
    auto line = consoleLine("file://" + probe.string(), "zelvo-probe ", dir / "browser");
    ASSERT_TRUE(line.has_value()) << "the browser reported nothing";
    // An error report such as "mediaerror 4" starts with no number: width becomes 0, frames stays
    // 0, and both checks fail showing the line.
    std::istringstream words(*line);
    int width = 0, frames = 0;
    words >> width >> frames;
    // The upload was announced as 320 wide, so 160 can only come from the decoded movie.
    EXPECT_EQ(width, 160) << *line;
    EXPECT_GT(frames, 0) << *line;
}
