// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveFixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include "FileAccess.h"

namespace fs = std::filesystem;

namespace fixture {

namespace {

// The text is formatted into 32 bytes and cut to 16. For example, "START", disc 2, index 3 formats
// to "START D2 M03 ####" (17 characters), and 16 keeps "START D2 M03 ###". "END  " is padded to
// the same 5 characters, so both markers line up.
std::string Marker(const char* kind, DiscId disc, int index)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s D%d M%02d ####", kind, disc, index);
    return std::string(text, 16);
}

}  // namespace

std::string StartMarker(DiscId disc, int index) { return Marker("START", disc, index); }
std::string EndMarker(DiscId disc, int index) { return Marker("END  ", disc, index); }

bool WriteArchive(const fs::path& path, DiscId disc, std::int64_t length)
{
    std::error_code ec;
    // A failure to create the parent is ignored here. It shows as the open failure just below.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    std::fstream out(path, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!out) return false;
    for (int i = 0; i < MovieCount(disc); ++i) {
        const std::int64_t start = MovieOffset(disc, i);
        const std::int64_t end = start + MovieSize(disc, i);
        // The loop stops at the first movie whose end passes `length`. That movie and every later
        // one get no markers.
        if (end > length) break;
        // Seeking past the current end leaves a gap that reads back as zeros, which keeps the file
        // sparse.
        out.seekp(start);
        out << StartMarker(disc, i);
        // The end marker takes the movie's last 16 bytes.
        out.seekp(end - 16);
        out << EndMarker(disc, i);
    }
    out.close();
    // The file is resized only after closing. This extends it with zeros, or cuts it, to exactly
    // `length`. Any error code or stream failure makes the result false.
    fs::resize_file(path, static_cast<std::uintmax_t>(length), ec);
    return !ec && out.good();
}

std::string CompareMovie(const fs::path& archivePath, DiscId disc, int index, const fs::path& moviePath)
{
    std::ifstream archive(archivePath, std::ios::binary);
    std::ifstream movie(moviePath, std::ios::binary);
    // The movie is opened first, so a missing output file is reported before an archive problem.
    if (!movie) return "cannot open " + Text(moviePath);
    if (!archive) return "cannot open " + Text(archivePath);
    const std::int64_t size = MovieSize(disc, index);
    std::error_code ec;
    const auto actual = static_cast<std::int64_t>(fs::file_size(moviePath, ec));
    // A wrong size is reported before any content is read, so a cut at the wrong length names both
    // byte counts.
    if (ec || actual != size) {
        return Text(moviePath) + ": " + std::to_string(actual) + " bytes, expected " + std::to_string(size);
    }
    archive.seekg(MovieOffset(disc, index));
    // The data is compared in 1 MiB chunks, and a mismatch names its chunk's range. For example, a
    // difference in the second chunk of a large movie reports "1048576..2097152".
    std::vector<char> a(1 << 20), m(1 << 20);
    for (std::int64_t done = 0; done < size;) {
        const auto n = static_cast<std::streamsize>(std::min<std::int64_t>(size - done, a.size()));
        archive.read(a.data(), n);
        movie.read(m.data(), n);
        if (archive.gcount() != n || movie.gcount() != n) return "short read at " + std::to_string(done);
        if (!std::equal(a.begin(), a.begin() + n, m.begin())) {
            return Text(moviePath) + ": differs within bytes " + std::to_string(done) + ".." + std::to_string(done + n);
        }
        done += n;
    }
    return {};
}

std::string Text(const fs::path& path)
{
    return files::TextOf(path);
}

std::string FolderText(const fs::path& path)
{
    // make_preferred turns "/" into "\" on Windows, so the folder text ends with the platform's
    // own separator.
    return Text(path) + Text(fs::path("/").make_preferred());
}

std::vector<std::string> ListNames(const fs::path& folder)
{
    std::vector<std::string> names;
#ifdef _WIN32
    WIN32_FIND_DATAW entry{};
    const HANDLE listing = FindFirstFileW((folder / L"*").c_str(), &entry);
    if (listing != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..") names.push_back(files::Utf8(name));
        } while (FindNextFileW(listing, &entry));
        FindClose(listing);
    }
#else
    // Elsewhere directory_iterator lists the folder, and the sort below makes both branches return
    // the same order.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
#endif
    std::sort(names.begin(), names.end());
    return names;
}

void LinkFile(const fs::path& target, const fs::path& link)
{
#ifdef _WIN32
    fs::create_hard_link(target, link);
#else
    fs::create_symlink(target, link);
#endif
}

// Up to 100 random names are tried. create_directory returns false when a name already exists, and
// the process aborts if every try collides.
TempDir::TempDir()
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = fs::temp_directory_path() / ("cpksplit-test-" + std::to_string(random() % 1000000000));
        std::error_code ec;
        if (fs::create_directory(path_, ec)) return;
    }
    std::abort();
}

fs::path TempDir::operator/(const std::string& name) const
{
    // The name is taken as UTF-8 through files::PathOf, not through the narrow-string path
    // constructor.
    return path_ / files::PathOf(name);
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ec);
}

std::string Title(DiscId disc, int index)
{
    return std::string(MovieTitle(disc, index));
}

}  // namespace fixture
