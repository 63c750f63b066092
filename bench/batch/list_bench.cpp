// Lists a folder's films and measures them all, the way a dropped folder is
// turned into the window's list: `list_bench FOLDER [THREADS]` prints the
// number of films and the seconds it took (THREADS 0: the program's choice).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "job/FilmFiles.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: list_bench FOLDER [THREADS]\n", stderr);
        return 2;
    }
    const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
    const auto begin = std::chrono::steady_clock::now();
    zelvo::FolderFilms found = zelvo::filmsInFolder(argv[1]);
    std::vector<zelvo::Measured> measured = zelvo::probeAll(found.films, {}, threads);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::size_t ok = 0;
    for (const auto& m : measured)
        ok += m.info ? 1 : 0;
    std::printf("%zu %zu %.3f\n", found.films.size(), ok, seconds);
    return ok == found.films.size() ? 0 : 1;
}
