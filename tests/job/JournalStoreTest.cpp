// Unfinished uploads over time and between programs: journals of other
// formats, uploads that waited too long, the choices a resume must match,
// and the start-up sweep while other programs start their jobs.
#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "job/ResumeChoices.h"
#include "job/WorkFolder.h"
#include "support/FakeSitePaths.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

using namespace zelvo;
using namespace zelvo::test;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A journal with an upload under way on the fake site's version v1.
Journal underWay(const std::string& site, const std::string& account)
{
    Journal j = JournalStore::fresh();
    j.site = site;
    j.account = account;
    j.projectId = "p1";
    j.source = "/films/夜.mov";
    j.name = "夜";
    j.upload =
        UploadInProgress{"source", "/projects/p1/versions/v1", "up-" + j.id, 65536, 200000, 0, 0, {PartDone{1, "e1"}}};
    return j;
}

void age(const JournalStore& store, const Journal& j, std::chrono::hours by)
{
    fs::path file = store.journals() / (j.id + ".json");
    fs::last_write_time(file, fs::file_time_type::clock::now() - by);
}

} // namespace

// Many programs at once, each starting jobs and sweeping at start-up: no
// sweep ever takes the work folder of a job that is being started.
TEST(JournalStoreRace, SweepNeverTakesTheFolderOfAJobBeingStarted)
{
    TempDir state, cache;
    const JournalStore store(state.path(), cache.path());
    std::atomic<int> lost{0}, started{0};
    std::atomic<bool> starting{true};
    auto start = [&] {
        for (int round = 0; round < 150; ++round) {
            Journal j = JournalStore::fresh();
            try {
                WorkFolder folder(store.workFolder(j));
                writeText(folder / "main.mp4", "film");
                std::this_thread::yield();
                if (!fs::exists(folder / "main.mp4"))
                    ++lost;
                store.save(j);
                if (!fs::exists(folder / "main.mp4"))
                    ++lost;
                store.remove(j);
                ++started;
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what(); // the folder went from under the job as it began
                ++lost;
            }
        }
    };
    auto sweep = [&] {
        while (starting)
            store.sweep();
    };
    std::vector<std::thread> starters, sweepers;
    for (int i = 0; i < 4; ++i)
        starters.emplace_back(start);
    for (int i = 0; i < 3; ++i)
        sweepers.emplace_back(sweep);
    for (auto& t : starters)
        t.join();
    starting = false;
    for (auto& t : sweepers)
        t.join();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(started, 600);
    store.sweep();
    EXPECT_TRUE(fs::is_empty(store.work()));
}

// A journal of the first format (no number) reads as it is; one of a newer
// build is neither read, nor dropped, nor its work folder swept, and is
// named; a damaged one of a known format goes.
TEST(JournalStoreFormat, OlderIsReadNewerIsLeftAloneAndNamed)
{
    TempDir state, cache;
    const JournalStore store(state.path(), cache.path());
    Journal current = underWay("http://site", "lin@example.com");
    store.save(current);
    Json saved = Json::parse(std::ifstream(store.journals() / (current.id + ".json")));
    EXPECT_EQ(saved["format"], kJournalFormat);

    Json older = saved;
    older.erase("format");
    older["id"] = JournalStore::fresh().id;
    writeText(store.journals() / (older["id"].get<std::string>() + ".json"), older.dump());

    const std::string newerId = JournalStore::fresh().id;
    const fs::path newer = store.journals() / (newerId + ".json");
    writeText(newer, Json{{"format", kJournalFormat + 1}, {"id", newerId}, {"whatever", "comes next"}}.dump());
    writeText(store.work() / newerId / "part", "kept");

    Json damaged = saved;
    damaged.erase("source");
    damaged["id"] = JournalStore::fresh().id;
    const fs::path damagedFile = store.journals() / (damaged["id"].get<std::string>() + ".json");
    writeText(damagedFile, damaged.dump());

    store.sweep();
    std::vector<Journal> listed = store.list();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const Journal& j) { return j.id == older["id"]; }));
    for (const Journal& j : listed)
        EXPECT_EQ(j.upload->parts, current.upload->parts);
    EXPECT_EQ(store.newer(), std::vector<fs::path>{newer});
    EXPECT_TRUE(fs::exists(newer));
    EXPECT_TRUE(fs::exists(store.work() / newerId / "part"));
    EXPECT_FALSE(fs::exists(damagedFile));
}

// Parts acknowledged out of order are kept as the set they are (the last,
// short one included in the bytes); a journal of format 2 lists a prefix,
// which reads as such a set.
TEST(JournalStoreFormat, AcknowledgedPartsAreASet)
{
    TempDir state, cache;
    const JournalStore store(state.path(), cache.path());
    Journal j = underWay("http://site", "lin@example.com");
    j.upload->parts = {PartDone{4, "e4"}, PartDone{1, "e1"}}; // 65536 + the last 3392 of 200000
    store.save(j);
    Json saved = Json::parse(std::ifstream(store.journals() / (j.id + ".json")));
    EXPECT_EQ(saved["format"], 3);
    std::vector<Journal> listed = store.list();
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_EQ(listed[0].upload->parts.size(), 2u);
    EXPECT_EQ(listed[0].upload->parts[0].partNumber, 1);
    EXPECT_EQ(listed[0].upload->parts[1].partNumber, 4);
    EXPECT_EQ(listed[0].upload->acknowledgedBytes(), 65536 + (200000 - 3 * 65536));

    saved["format"] = 2;
    saved["upload"]["parts"] = Json::array({{{"partNumber", 1}, {"etag", "e1"}}, {{"partNumber", 2}, {"etag", "e2"}}});
    EXPECT_EQ(journalFromJson(saved).upload->acknowledgedBytes(), 2 * 65536);
    saved["upload"]["parts"].push_back({{"partNumber", 2}, {"etag", "e2"}});
    EXPECT_THROW(journalFromJson(saved), std::runtime_error);
}

// An unfinished upload with no progress for more than seven days is dropped:
// with an abort on the site for the signed-in account, by the sweep alone
// for others (the site dropped it by then); newer ones stay.
TEST(JournalStoreExpiry, DroppedAfterSevenDaysOnBothSides)
{
    TempDir state, cache;
    const JournalStore store(state.path(), cache.path());
    TestServer server;
    server.on("POST", kVersion + "/abort", Reply::json(200, "{}"));
    ZelvoAPI::Options options;
    options.cookies = std::make_shared<CookieStore>((state / "cookies.txt").string());
    options.retryBase = std::chrono::milliseconds(1);
    const ZelvoAPI api(server.base(), options);
    Journal old = underWay(api.base(), "lin@example.com");
    Journal recent = underWay(api.base(), "lin@example.com");
    Journal someoneElses = underWay(api.base(), "other@example.com");
    for (const Journal* j : {&old, &recent, &someoneElses}) {
        store.save(*j);
        writeText(store.work() / j->id / "main.mp4", "film");
    }
    age(store, old, std::chrono::hours(24 * 7 + 1));
    age(store, recent, std::chrono::hours(24 * 7 - 1));
    age(store, someoneElses, std::chrono::hours(24 * 8));

    std::vector<Journal> listed = store.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, recent.id);

    dropExpired(api, "lin@example.com", store);
    auto aborts = server.requests("POST", kVersion + "/abort");
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(Json::parse(aborts[0].body)["uploadId"], old.upload->uploadId);
    EXPECT_FALSE(fs::exists(store.journals() / (old.id + ".json")));
    EXPECT_FALSE(fs::exists(store.work() / old.id));

    store.sweep();
    EXPECT_FALSE(fs::exists(store.journals() / (someoneElses.id + ".json")));
    EXPECT_FALSE(fs::exists(store.work() / someoneElses.id));
    EXPECT_TRUE(fs::exists(store.work() / recent.id / "main.mp4"));
    EXPECT_EQ(server.requests("POST", kVersion + "/abort").size(), 1u);
}

// A resume goes on only with the choices it was made with; each difference
// is named.
TEST(ResumeChoices, EachDifferenceIsNamed)
{
    Journal j = underWay("http://site", "lin@example.com");
    j.qualities = {};
    j.rawOriginal = true;
    EXPECT_TRUE(choiceDifferences(j, JobOptions{"p1", "夜", {}, true}).empty());
    EXPECT_EQ(choiceDifferences(j, JobOptions{"p1", "other", {540}, false}),
              (std::vector<std::string>{"版本名：上次是“夜”，这次是“other”", "清晰度：上次是不做其他清晰度，这次是540p",
                                        "原画：上次是直接上传原文件，这次是转码后上传"}));
    j.qualities = {720, 1080};
    EXPECT_TRUE(choiceDifferences(j, JobOptions{"p1", "夜", {1080, 720}, true}).empty());
}
