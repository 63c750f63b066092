// The lock that keeps one film from going up to one place from two programs
// at once: held against a second taker, per film and place, freed when its
// holder ends however it ends (killed included), its files private.
#include <csignal>
#include <fstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/Errors.h"
#include "job/FilmLock.h"
#include "support/TempDir.h"

using namespace zelvo;
using namespace zelvo::test;
namespace fs = std::filesystem;

TEST(FilmLock, OneHolderPerFilmAndPlaceFreedWhenItsHolderEnds)
{
    const TempDir dir;
    const fs::path locks = dir / "state" / "locks", film = dir / "a.mov";
    std::ofstream(film) << "film";
    const UploadTarget here{"http://127.0.0.1:1", "a@example.com", "p1"};
    {
        std::optional<FilmLock> held = FilmLock::tryTake(locks, film, here);
        ASSERT_TRUE(held);
        EXPECT_FALSE(held->waited());
        EXPECT_FALSE(FilmLock::tryTake(locks, film, here)) << "taken twice";
        EXPECT_FALSE(FilmLock::tryTake(locks, dir / "." / "a.mov", here)) << "the same film by another path";
        // Another project, another film: free.
        EXPECT_TRUE(FilmLock::tryTake(locks, film, UploadTarget{here.site, here.account, "p2"}));
        EXPECT_TRUE(FilmLock::tryTake(locks, dir / "b.mov", here));
        EXPECT_EQ(fs::status(locks).permissions() & fs::perms::all, fs::perms::owner_all);
        for (const auto& e : fs::directory_iterator(locks))
            EXPECT_EQ(e.status().permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

        // A taker that waits: told once, cancelled by its stop.
        std::stop_source stop;
        int told = 0;
        std::thread waiter([&] {
            EXPECT_THROW(FilmLock::take(locks, film, here, stop.get_token(), [&] { ++told; }), CancelledError);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
        waiter.join();
        EXPECT_EQ(told, 1);
    }
    EXPECT_TRUE(fs::is_empty(locks)) << "a lock file left behind";

    // A holder killed outright frees it; the one that waited knows it waited.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        std::optional<FilmLock> held = FilmLock::tryTake(locks, film, here);
        (void)!::write(ready[1], held ? "y" : "n", 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(holder, SIGKILL);
    });
    const FilmLock taken = FilmLock::take(locks, film, here, {});
    EXPECT_TRUE(taken.waited());
    killer.join();
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}
