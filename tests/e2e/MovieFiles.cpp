// SPDX-License-Identifier: GPL-3.0-or-later
// The e2e test's view of archives and movie files, from the same fixture code the unit
// tests use, so the shell script never has to know where a movie starts or ends.
//   movie_files write ARCHIVE DISC          a sparse archive of DISC's exact length, with markers
//   movie_files check ARCHIVE DISC FOLDER [INDEX...]
//                                           exit 0 when FOLDER holds every movie of DISC (or
//                                           the movies of these indices, from 0) byte for byte
//                                           and nothing else; 1 otherwise, saying why
//   movie_files sizes DISC FOLDER [INDEX...]
//                                           exit 0 when every movie file (of these) has its
//                                           full length: a cheap test for "the copy has finished"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "ArchiveFixture.h"
#include "DiscCatalogue.h"

namespace fs = std::filesystem;

namespace {

fs::path MoviePath(const fs::path& folder, DiscId disc, int index)
{
    return folder / fs::u8path(fixture::Title(disc, index) + std::string(DiscCatalogue::MovieExtension));
}

// The movies named on the command line from `first` on, or every movie of the disc; an
// index the disc does not have is a usage error (empty result).
std::vector<int> Movies(DiscId disc, int argc, char** argv, int first)
{
    std::vector<int> movies;
    for (int i = first; i < argc; ++i) {
        char* end = nullptr;
        const long index = std::strtol(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || index < 0 || index >= MovieCount(disc)) return {};
        movies.push_back(static_cast<int>(index));
    }
    if (first >= argc) {
        for (int i = 0; i < MovieCount(disc); ++i) movies.push_back(i);
    }
    return movies;
}

int Sizes(DiscId disc, const fs::path& folder, const std::vector<int>& movies)
{
    for (const int i : movies) {
        std::error_code ec;
        const auto size = fs::file_size(MoviePath(folder, disc, i), ec);
        if (ec || static_cast<std::int64_t>(size) != MovieSize(disc, i)) return 1;
    }
    return 0;
}

int Check(const fs::path& archive, DiscId disc, const fs::path& folder, const std::vector<int>& movies)
{
    int faults = 0;
    std::set<fs::path> expected;
    for (const int i : movies) {
        const fs::path movie = MoviePath(folder, disc, i);
        expected.insert(movie);
        const std::string difference = fixture::CompareMovie(archive, disc, i, movie);
        if (!difference.empty()) {
            std::printf("movie %d: %s\n", i, difference.c_str());
            ++faults;
        }
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (expected.count(entry.path()) == 0) {
            std::printf("unexpected file: %s\n", entry.path().u8string().c_str());
            ++faults;
        }
    }
    if (ec) {
        std::printf("cannot list %s: %s\n", folder.u8string().c_str(), ec.message().c_str());
        ++faults;
    }
    return faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 4 && MovieCount(std::atoi(argv[3])) > 0) {
        return fixture::WriteArchive(argv[2], std::atoi(argv[3])) ? 0 : 1;
    }
    if (command == "check" && argc >= 5) {
        const DiscId disc = std::atoi(argv[3]);
        const std::vector<int> movies = Movies(disc, argc, argv, 5);
        if (!movies.empty()) return Check(argv[2], disc, argv[4], movies);
    }
    if (command == "sizes" && argc >= 4) {
        const DiscId disc = std::atoi(argv[2]);
        const std::vector<int> movies = Movies(disc, argc, argv, 4);
        if (!movies.empty()) return Sizes(disc, argv[3], movies);
    }
    std::fprintf(stderr,
                 "usage: %s write ARCHIVE DISC | check ARCHIVE DISC FOLDER [INDEX...] | sizes DISC FOLDER [INDEX...]\n",
                 argv[0]);
    return 2;
}
