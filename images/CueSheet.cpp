// SPDX-License-Identifier: GPL-3.0-or-later
#include "CueSheet.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <utility>

namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits a line into words; a word in double quotes may hold blanks.
class Words {
public:
    explicit Words(std::string_view line) : rest_(line) {}

    std::string_view Next()
    {
        while (!rest_.empty() && IsBlank(rest_.front())) rest_.remove_prefix(1);
        std::size_t end = 0;
        std::string_view word;
        if (!rest_.empty() && rest_.front() == '"') {
            end = rest_.find('"', 1);
            if (end == std::string_view::npos) end = rest_.size();
            word = rest_.substr(1, end - 1);
            end = std::min(end + 1, rest_.size());
        } else {
            while (end < rest_.size() && !IsBlank(rest_[end])) ++end;
            word = rest_.substr(0, end);
        }
        rest_.remove_prefix(end);
        return word;
    }

private:
    std::string_view rest_;
};

// A number of at most `digits` decimal digits.
std::optional<int> Number(std::string_view text, std::size_t digits)
{
    if (text.empty() || text.size() > digits) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "mm:ss:ff" at 75 sectors a second.
std::optional<std::int64_t> ParseCueTime(std::string_view text)
{
    const auto first = text.find(':');
    const auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto m = Number(text.substr(0, first), 4);
    const auto s = Number(text.substr(first + 1, second - first - 1), 2);
    const auto f = Number(text.substr(second + 1), 2);
    if (!m || !s || !f || *s >= 60 || *f >= 75) return std::nullopt;
    return (static_cast<std::int64_t>(*m) * 60 + *s) * 75 + *f;
}

#ifndef _WIN32
// The walk through folders by descriptor; Windows has its own in CueSheet_win.cpp.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd()
    {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The entry of the folder `folder` whose name matches `name` but for case, as sheets made
// on Windows spell names as they like. Only the first kMaxListedEntries entries are looked
// at: a sheet in a crowded folder (Downloads) still works when it names its file exactly,
// and a hostile sheet cannot make the reader list a folder of millions.
std::optional<std::string> FindIgnoringCase(int folder, std::string_view name)
{
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return std::nullopt;
    DIR* entries = fdopendir(listing);
    if (entries == nullptr) {
        close(listing);
        return std::nullopt;
    }
    std::optional<std::string> found;
    std::size_t listed = 0;
    while (listed++ < kMaxListedEntries) {
        const dirent* entry = readdir(entries);
        if (entry == nullptr) break;
        if (EqualIgnoringCase(entry->d_name, name)) {
            found = entry->d_name;
            break;
        }
    }
    closedir(entries);
    return found;
}

// A folder reached from `folder` by one component. O_PATH needs no read permission on the
// folder and opens nothing but the name.
Fd OpenFolder(int folder, const std::string& name)
{
    Fd next(openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (next.get() < 0 && errno == ENOENT) {
        if (const auto other = FindIgnoringCase(folder, name)) {
            next = Fd(openat(folder, other->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
    }
    return next;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
#endif

}  // namespace

std::optional<CueTrack> ParseCueSheet(std::string_view text)
{
    if (text.size() > kMaxCueSheetBytes) return std::nullopt;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    std::optional<CueTrack> track;
    std::string fileName;
    bool inFirstTrack = false;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.size() > kMaxCueLineBytes) return std::nullopt;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        Words words(line);
        const std::string_view keyword = words.Next();
        if (EqualIgnoringCase(keyword, "FILE")) {
            if (inFirstTrack) break;
            fileName = words.Next();
        } else if (EqualIgnoringCase(keyword, "TRACK")) {
            if (inFirstTrack || fileName.empty()) break;
            words.Next();  // the track's number
            // Only a data track can hold the volume; a disc that opens with audio has none here.
            if (EqualIgnoringCase(words.Next(), "AUDIO")) return std::nullopt;
            inFirstTrack = true;
            track = CueTrack{fileName, 0};
        } else if (EqualIgnoringCase(keyword, "INDEX") && inFirstTrack) {
            if (Number(words.Next(), 2) != 1) continue;
            const auto start = ParseCueTime(words.Next());
            if (!start) return std::nullopt;
            track->startSector = *start;
        }
    }
    return track;
}

std::optional<CueTrack> ReadCueSheet(const std::string& cuePath)
{
    const ImageFile sheet = ImageFile::Open(AT_FDCWD, cuePath, ImageFile::Accept::RegularFile);
    if (!sheet.IsOpen() || sheet.Size() > static_cast<std::int64_t>(kMaxCueSheetBytes)) return std::nullopt;
    std::string text(static_cast<std::size_t>(sheet.Size()), '\0');
    text.resize(sheet.ReadAt(0, text.data(), text.size()));
    return ParseCueSheet(text);
}

#ifndef _WIN32
// Walks the name one folder at a time from an open folder, so a path of any depth costs
// one step per component. Sheets made on Windows separate folders with "\\", and an
// absolute path with a drive letter ("C:\\rips\\disc.bin") means the file beside the sheet.
ImageFile OpenCueTrackFile(const std::string& cuePath, const std::string& name)
{
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    const bool driveLetter = path.size() > 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                             path[2] == '/';
    if (driveLetter) path = path.substr(path.rfind('/') + 1);
    if (path.empty()) return ImageFile();

    Fd folder(open(path.front() == '/' ? "/" : FolderOf(cuePath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string_view rest = path;
    while (folder.get() >= 0) {
        const auto slash = rest.find('/');
        const std::string part(rest.substr(0, slash));
        if (slash == std::string_view::npos) {
            ImageFile file = ImageFile::Open(folder.get(), part, ImageFile::Accept::RegularFile);
            if (file.IsOpen() || part.empty()) return file;
            const auto other = FindIgnoringCase(folder.get(), part);
            return other ? ImageFile::Open(folder.get(), *other, ImageFile::Accept::RegularFile) : ImageFile();
        }
        rest.remove_prefix(slash + 1);
        if (part.empty() || part == ".") continue;
        folder = OpenFolder(folder.get(), part);
    }
    return ImageFile();
}
#endif
