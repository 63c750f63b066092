// Several parts of a file in flight at once against `zelvo-site
// --test-faults`: the site's request log (a part's request ends with "#n")
// shows which parts went, how often and in what order.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "CliSiteFixture.h"
#include "service/LinkControl.h"
#include "support/MovieFixtures.h"

using namespace zelvo;
using namespace zelvo::test;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

class ParallelParts : public CliSiteTest {
protected:
    std::shared_ptr<LinkControl> link = std::make_shared<LinkControl>();

    // The signed-in client, sending through `link`.
    ZelvoAPI linked()
    {
        ZelvoAPI plain = signedIn();
        ZelvoAPI::Options o = plain.options();
        o.link = link;
        o.retryBase = std::chrono::milliseconds(1);
        return ZelvoAPI(plain.base(), o);
    }

    // Part numbers in the order their requests reached the site.
    std::vector<std::int64_t> partsSent()
    {
        std::vector<std::int64_t> out;
        HttpResponse log = fetch("GET", "/__test/requests");
        for (const std::string& line : Json::parse(log.body).get<std::vector<std::string>>())
            if (auto hash = line.find("/part#"); hash != std::string::npos)
                out.push_back(std::stoll(line.substr(hash + 6)));
        return out;
    }

    static std::map<std::int64_t, int> counted(const std::vector<std::int64_t>& sent)
    {
        std::map<std::int64_t, int> times;
        for (std::int64_t n : sent)
            ++times[n];
        return times;
    }

    // Fault answers for part `n` of any upload.
    void faultPart(std::int64_t n, const Json& answers)
    {
        fault({{"method", "PUT"}, {"path", "*/part"}, {"part", n}, {"answers", answers}});
    }

    // A film of the given number of parts or more, sent raw.
    fs::path filmOf(std::size_t parts)
    {
        fs::path film = dir / "film.mp4";
        fs::copy_file(makeMovie(MovieSpec{.width = 640, .height = 360, .duration = 1, .container = "mp4"}), film);
        std::ofstream out(film, std::ios::binary | std::ios::app);
        std::string pad(parts * kPartSize, 'z');
        out.write(pad.data(), static_cast<std::streamsize>(pad.size()));
        return film;
    }
};

// The process's state letter ('T' when stopped).
char stateOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

std::vector<std::int64_t> numbers(const std::vector<PartDone>& parts)
{
    std::vector<std::int64_t> out;
    for (const PartDone& p : parts)
        out.push_back(p.partNumber);
    return out;
}

} // namespace

// Part 1 is answered last; complete still lists 1…8 in order, and the site
// takes it.
TEST_F(ParallelParts, AcknowledgedOutOfOrderCompleteListsThemSorted)
{
    link->setConnections(4);
    link->setFirstConnections(4);
    ZelvoAPI api = linked();
    Project p = api.createProject("并行", 25);
    fs::path file = randomFile("film.mp4", 8 * kPartSize);
    faultPart(1, Json::array({{{"delayMs", 800}}}));
    UploadStart start = startVersion(api, p.id, file);
    const std::string path = versionPath(p.id, *start.versionId);

    std::vector<std::int64_t> acknowledged;
    auto parts = api.uploadParts(file, path, start, {}, {}, {},
                                 [&](const PartDone& d) { acknowledged.push_back(d.partNumber); });
    EXPECT_NE(acknowledged.front(), 1);
    EXPECT_EQ(numbers(parts), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(api.complete<VersionInfo>(path, start.uploadId, parts).number, 1);
    EXPECT_EQ(fetch("GET", pageLink(p.id, *start.versionId, "id=\"main\"")).body, readAll(file));
}

// Part 3 fails while 4–6 are in flight: part 3 alone goes again.
TEST_F(ParallelParts, AFaultOnOnePartRetriesThatPartAlone)
{
    link->setConnections(4);
    link->setFirstConnections(4);
    ZelvoAPI api = linked();
    Project p = api.createProject("并行", 25);
    fs::path file = randomFile("film.mp4", 8 * kPartSize);
    faultPart(3, Json::array({{{"delayMs", 300}, {"status", 503}, {"body", {{"error", "正忙"}}}}}));
    for (int n : {4, 5, 6})
        faultPart(n, Json::array({{{"delayMs", 500}}}));
    UploadStart start = startVersion(api, p.id, file);
    const std::string path = versionPath(p.id, *start.versionId);

    auto parts = api.uploadParts(file, path, start);
    EXPECT_EQ(parts.size(), 8u);
    std::map<std::int64_t, int> times = counted(partsSent());
    for (std::int64_t n = 1; n <= 8; ++n)
        EXPECT_EQ(times[n], n == 3 ? 2 : 1) << "part " << n;
    EXPECT_EQ(api.complete<VersionInfo>(path, start.uploadId, parts).number, 1);
}

// One bucket for every connection: four connections at 256 KiB/s take as
// long as one would, not a quarter of it. Only a lower bound: a loaded
// machine is slower, never faster.
TEST_F(ParallelParts, TheSpeedLimitIsSharedByAllConnections)
{
    link->setConnections(4);
    link->setFirstConnections(4);
    link->setRate(parseRateSchedule("256k"));
    ZelvoAPI api = linked();
    Project p = api.createProject("限速", 25);
    fs::path file = randomFile("film.mp4", 16 * kPartSize); // 1 MiB
    UploadStart start = startVersion(api, p.id, file);
    const auto began = Clock::now();
    auto parts = api.uploadParts(file, versionPath(p.id, *start.versionId), start);
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    EXPECT_EQ(parts.size(), 16u);
    EXPECT_GT(seconds, 3.0); // 1 MiB at 256 KiB/s is 4 s; four buckets would make it 1 s
}

// A new limit applies to the transfers under way.
TEST_F(ParallelParts, TheLimitChangesWhilePartsGo)
{
    link->setConnections(2);
    link->setRate(parseRateSchedule("16k")); // a minute for this file
    ZelvoAPI api = linked();
    Project p = api.createProject("限速", 25);
    fs::path file = randomFile("film.mp4", 16 * kPartSize);
    UploadStart start = startVersion(api, p.id, file);
    auto sending = std::async(std::launch::async,
                              [&] { return api.uploadParts(file, versionPath(p.id, *start.versionId), start); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    link->setRate({});
    ASSERT_EQ(sending.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(sending.get().size(), 16u);
}

// Pause ends every request in flight at once and sends nothing while it
// lasts; continue sends what is missing, and no acknowledged part again.
TEST_F(ParallelParts, PauseClosesTheConnectionsAndContinueResendsNothingAcknowledged)
{
    link->setConnections(4);
    link->setFirstConnections(4);
    link->setRate(parseRateSchedule("128k"));
    ZelvoAPI api = linked();
    Project p = api.createProject("暂停", 25);
    fs::path file = randomFile("film.mp4", 12 * kPartSize);
    UploadStart start = startVersion(api, p.id, file);
    const std::string path = versionPath(p.id, *start.versionId);

    std::mutex m;
    std::vector<std::int64_t> acknowledged;
    std::atomic<double> sent{0};
    auto sending = std::async(std::launch::async, [&] {
        return api.uploadParts(
            file, path, start, [&](double f) { sent = f; }, {}, {},
            [&](const PartDone& d) {
                std::lock_guard lock(m);
                acknowledged.push_back(d.partNumber);
            });
    });
    for (int i = 0; i < 500 &&
                    [&] {
                        std::lock_guard lock(m);
                        return acknowledged.size() < 2;
                    }();
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    link->pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::vector<std::int64_t> before;
    {
        std::lock_guard lock(m);
        before = acknowledged;
    }
    const std::size_t requestsPaused = partsSent().size();
    const double sentPaused = sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(partsSent().size(), requestsPaused) << "a part went while paused";
    EXPECT_EQ(sent.load(), sentPaused) << "bytes went while paused";
    EXPECT_NE(sending.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    ASSERT_LT(before.size(), 12u) << "all parts went before the pause";

    link->setRate({});
    link->resume();
    ASSERT_EQ(sending.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto parts = sending.get();
    EXPECT_EQ(parts.size(), 12u);
    std::map<std::int64_t, int> times = counted(partsSent());
    for (std::int64_t n : before)
        EXPECT_EQ(times[n], 1) << "acknowledged part " << n << " sent again";
    EXPECT_EQ(api.complete<VersionInfo>(path, start.uploadId, parts).number, 1);
}

// Killed with parts in flight (held by the site, not acknowledged): the
// next run sends exactly the parts the journal does not have.
TEST_F(ParallelParts, AKillWithPartsInFlightResumesWithExactlyTheMissingParts)
{
    const std::string projectId = signInWithProject();
    const fs::path film = filmOf(10);
    for (int n : {2, 5})
        faultPart(n, Json::array({{{"delayMs", 8000}, {"status", 503}, {"body", {{"error", "正忙"}}}}}));
    const std::vector<std::string> args{"upload",    film.string(), "--project",     projectId, "--raw",
                                        "--quality", "none",        "--connections", "4"};
    pid_t pid = spawn(args);
    std::size_t total = 0;
    Json parts;
    for (int i = 0; i < 1500; ++i) {
        Json j = journal();
        if (j.is_object() && j.contains("upload")) {
            total = static_cast<std::size_t>((j["upload"]["size"].get<std::int64_t>() + kPartSize - 1) / kPartSize);
            parts = j["upload"]["parts"];
            if (parts.size() + 2 >= total)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_EQ(parts.size() + 2, total) << "parts 2 and 5 should be the ones in flight";
    std::vector<std::int64_t> acknowledged;
    for (const Json& p : parts)
        acknowledged.push_back(p["partNumber"].get<std::int64_t>());
    EXPECT_EQ(std::count(acknowledged.begin(), acknowledged.end(), 2), 0);
    EXPECT_EQ(std::count(acknowledged.begin(), acknowledged.end(), 5), 0);

    // Tripwires: an acknowledged part sent again is refused for good.
    for (std::int64_t n : acknowledged)
        faultPart(n, Json::array({{{"status", 409}, {"body", {{"error", "part sent again"}}}}}));
    const std::size_t before = partsSent().size();
    ProgramResult again = zelvo(args);
    ASSERT_EQ(again.status, 0) << again.err;
    std::vector<std::int64_t> sent = partsSent();
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::int64_t>{2, 5}));
}

// One connection is the old way: every part once, in order.
TEST_F(ParallelParts, OneConnectionSendsInOrder)
{
    const std::string projectId = signInWithProject();
    const fs::path film = filmOf(6);
    ProgramResult up =
        zelvo({"upload", film.string(), "--project", projectId, "--raw", "--quality", "none", "--connections", "1"});
    ASSERT_EQ(up.status, 0) << up.err;
    std::vector<std::int64_t> sent = partsSent();
    ASSERT_GE(sent.size(), 6u);
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], static_cast<std::int64_t>(i + 1));
}

// Ctrl-Z and fg: the stopped upload goes on where it was, and nothing is
// sent twice.
TEST_F(ParallelParts, StoppedAndContinuedTheUploadGoesOn)
{
    const std::string projectId = signInWithProject();
    const fs::path film = filmOf(12);
    pid_t pid =
        spawn({"upload", film.string(), "--project", projectId, "--raw", "--quality", "none", "--limit-rate", "128k"});
    for (int i = 0; i < 1500; ++i) {
        Json j = journal();
        if (j.is_object() && j.contains("upload") && j["upload"]["parts"].size() >= 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGTSTP);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Outside a terminal's job control the kernel may drop SIGTSTP (an
    // orphaned process group); SIGSTOP stops it the same way.
    if (stateOf(pid) != 'T')
        ::kill(pid, SIGSTOP);
    EXPECT_EQ(stateOf(pid), 'T');
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(pid, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (auto [n, times] : counted(partsSent()))
        EXPECT_EQ(times, 1) << "part " << n;
}
