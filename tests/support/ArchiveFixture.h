// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "DiscCatalogue.h"

// Sparse archives of the exact disc lengths: zeros, but for a marker at the start and the
// end of every movie, so a movie cut at the wrong offset or length shows at once.
namespace fixture {

// The 16 bytes that open and close movie `index` of `disc` in a fixture archive.
std::string StartMarker(DiscId disc, int index);
std::string EndMarker(DiscId disc, int index);

// Writes a sparse archive of `length` bytes holding the markers of `disc` (when the
// length allows them) and returns false on any I/O failure.
bool WriteArchive(const std::filesystem::path& path, DiscId disc, std::int64_t length);
inline bool WriteArchive(const std::filesystem::path& path, DiscId disc)
{
    return WriteArchive(path, disc, disc == kDisc1 ? DiscCatalogue::Disc1ArchiveSize : DiscCatalogue::Disc2ArchiveSize);
}

// Empty if the file at `moviePath` holds exactly movie `index` of `disc` as the archive at
// `archivePath` has it; otherwise what differs.
std::string CompareMovie(const std::filesystem::path& archivePath, DiscId disc, int index,
                         const std::filesystem::path& moviePath);

// A path as the program's UTF-8 text (on Windows with "\\"), and a folder as an output
// folder text: with its separator at the end, as the user would type it.
std::string Text(const std::filesystem::path& path);
std::string FolderText(const std::filesystem::path& path);

// The names in `folder`, sorted, as UTF-8; on Windows listed with FindFirstFileW, so a name
// that the ANSI code page cannot hold shows as it is.
std::vector<std::string> ListNames(const std::filesystem::path& folder);

// Makes `link` name the file `target` without copying it: a symbolic link on Linux, a hard
// link on Windows (which needs no privilege for it).
void LinkFile(const std::filesystem::path& target, const std::filesystem::path& link);

// A fresh folder under the system's temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // `name` is UTF-8, as every title is.
    std::filesystem::path operator/(const std::string& name) const;
    std::filesystem::path operator/(const char* name) const { return *this / std::string(name); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The titles of `disc`, one string a movie.
std::string Title(DiscId disc, int index);

}  // namespace fixture
