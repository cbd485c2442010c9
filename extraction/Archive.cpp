// SPDX-License-Identifier: GPL-3.0-or-later
#include "Archive.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "DiscCatalogue.h"

namespace fs = std::filesystem;

namespace {

ContainerArchiveOpener containerOpener = nullptr;

std::string_view WithoutVersion(std::string_view name)
{
    // ISO 9660 names carry a ";N" version; "MILDOR4.;1" also has the empty extension's dot.
    if (const auto semicolon = name.rfind(';'); semicolon != std::string_view::npos) {
        name = name.substr(0, semicolon);
    }
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return name;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (std::tolower(ca) != std::tolower(cb)) return false;
    }
    return true;
}

// True when `path` is an image file or a device that the image reader reads from.
bool IsContainer(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return fs::is_regular_file(status) || fs::is_block_file(status);
}

#ifdef _WIN32
constexpr char kSeparator = '\\';
bool EndsInSeparator(const std::string& path) { return path.back() == '\\' || path.back() == '/'; }
#else
constexpr char kSeparator = '/';
bool EndsInSeparator(const std::string& path) { return path.back() == '/'; }
#endif

std::string JoinRoot(const std::string& root, std::string_view name)
{
    std::string path = root;
    if (path.empty() || !EndsInSeparator(path)) path += kSeparator;
    path += name;
    return path;
}

}  // namespace

void SetContainerArchiveOpener(ContainerArchiveOpener opener)
{
    containerOpener = opener;
}

bool IsArchiveName(std::string_view entryName)
{
    return EqualIgnoringCase(WithoutVersion(entryName), DiscCatalogue::ArchiveFileName);
}

std::string BuildArchivePath(const std::string& driveRoot)
{
    if (driveRoot.empty()) return {};
    std::error_code ec;
    const fs::path root = files::PathOf(driveRoot);
    if (fs::is_directory(root, ec)) {
        // An exact match wins over a look-alike, so the choice never depends on listing order.
        if (fs::exists(files::PathOf(JoinRoot(driveRoot, DiscCatalogue::ArchiveFileName)), ec)) {
            return JoinRoot(driveRoot, DiscCatalogue::ArchiveFileName);
        }
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = files::TextOf(it->path().filename());
            if (IsArchiveName(name)) return JoinRoot(driveRoot, name);
        }
    }
    return JoinRoot(driveRoot, DiscCatalogue::ArchiveFileName);
}

std::int64_t Archive::PlainFile::Length()
{
    return file.Size();
}

bool Archive::PlainFile::Seek(std::int64_t offset)
{
    if (offset < 0) return false;
    position = offset;
    return true;
}

std::size_t Archive::PlainFile::Read(char* buffer, std::size_t size)
{
    const std::size_t got = file.ReadAt(position, buffer, size);
    position += static_cast<std::int64_t>(got);
    return got;
}

std::optional<std::size_t> Archive::PlainFile::ReadAtHand(char* buffer, std::size_t size)
{
    const auto got = file.ReadAtHand(position, buffer, size);
    if (got) position += static_cast<std::int64_t>(*got);
    return got;
}

Archive::~Archive()
{
    Close();
}

bool Archive::Open(const std::string& path)
{
    Close();
    const fs::path whole = files::PathOf(path);
    const fs::path parent = whole.parent_path();
    if (!parent.empty() && IsContainer(parent)) {
        if (containerOpener == nullptr) return false;
        member_ = containerOpener(files::TextOf(parent), files::TextOf(whole.filename()));
        reader_ = member_.get();
        return reader_ != nullptr;
    }
    // Every block is read straight into the caller's buffer, with no stream buffer between.
    file_.file = RegularFile::Open(path);
    if (!file_.file.IsOpen()) return false;
    file_.position = 0;
    reader_ = &file_;
    return true;
}

void Archive::Close()
{
    file_.file = RegularFile();
    member_.reset();
    reader_ = nullptr;
}
