// SPDX-License-Identifier: GPL-3.0-or-later
// CloneCD images: an INI sheet (.ccd) beside the raw 2352-byte sectors (.img) and the
// subcode (.sub, not read here).
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "CueSheet.h"
#include "TrackTable.h"

namespace {

// Longest line accepted, measured before trimming; one longer line rejects the whole sheet.
constexpr std::size_t kMaxLineBytes = 4096;
constexpr int kRawSectorSize = 2352;
constexpr int kMaxTracks = 99;
// Largest INDEX 1 accepted. At 2352 bytes a sector, the data offset stays below 1,058,400,000
// bytes.
constexpr std::int64_t kMaxSector = 450000;

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast to unsigned char keeps toupper defined for bytes above 127. Strings of
               // different lengths never match.
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// A decimal number of at most 9 digits.
std::optional<std::int64_t> Number(std::string_view text)
{
    // Nine digits keep the value below 10^9, so the loop cannot overflow. Empty text, signs and
    // blanks give nothing.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Keys of one TRACK section as read; each stays empty until its key is met.
struct Track {
    std::optional<std::int64_t> mode;
    std::optional<std::int64_t> index1;
};

}  // namespace

std::optional<std::string> ReadTrackTable(const std::string& path)
{
    const ImageFile file = ImageFile::Open(AT_FDCWD, path, ImageFile::Accept::RegularFile);
    // Only a regular file no longer than kMaxTrackTableBytes is read. A short read rejects it
    // rather than leaving part of the sheet to be parsed.
    if (!file.IsOpen() || file.Size() > static_cast<std::int64_t>(kMaxTrackTableBytes)) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
    if (file.ReadAt(0, bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
    return bytes;
}

std::string StemOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    // Drops the folder and the last extension: "/rips/disc.ccd" gives "disc". A dot at the start
    // is kept, so ".ccd" stays ".ccd".
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::optional<CloneCdTrack> ParseCloneCd(std::string_view text)
{
    if (text.size() > kMaxTrackTableBytes) return std::nullopt;
    std::map<std::int64_t, Track> tracks;
    std::string_view section;
    Track* track = nullptr;
    while (!text.empty()) {
        // With no newline left, find gives npos and the line runs to the end. The prefix removal
        // below then empties the text and ends the loop.
        const auto end = std::min(text.find('\n'), text.size());
        const std::string_view line = Trimmed(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (end > kMaxLineBytes) return std::nullopt;
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // The section name is what lies between '[' and ']', or the rest of the line when ']'
            // is missing: "[TRACK 1]" gives "TRACK 1".
            section = line.substr(1, line.find(']') == std::string_view::npos ? line.size() - 1 : line.find(']') - 1);
            track = nullptr;
            if (section.size() > 6 && EqualIgnoringCase(section.substr(0, 6), "TRACK ")) {
                const auto number = Number(Trimmed(section.substr(6)));
                if (!number || *number < 1 || *number > kMaxTracks) return std::nullopt;
                // A repeated TRACK section reuses the same entry, so its later keys overwrite
                // earlier ones. Pointers into std::map stay valid as more tracks are inserted.
                track = &tracks[*number];
            }
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = Trimmed(line.substr(0, equals)), value = Trimmed(line.substr(equals + 1));
        if (EqualIgnoringCase(section, "Disc") && EqualIgnoringCase(key, "DataTracksScrambled")) {
            // Scrambled sectors would have to be descrambled first; none of the game's discs need it.
            if (value != "0") return std::nullopt;
        } else if (track != nullptr && EqualIgnoringCase(key, "MODE")) {
            track->mode = Number(value);
            if (!track->mode) return std::nullopt;
        } else if (track != nullptr && EqualIgnoringCase(key, "INDEX 1")) {
            track->index1 = Number(value);
            // INDEX 1 is the track's start in sectors; a value above kMaxSector rejects the sheet.
            if (!track->index1 || *track->index1 > kMaxSector) return std::nullopt;
        }
    }
    // The tracks in their numbers' order; mode 0 is audio.
    for (const auto& [number, entry] : tracks) {
        // Only the first track by number with a nonzero MODE decides the result. Tracks without
        // MODE are skipped. Mode 3, or a data track lacking INDEX 1, rejects the sheet even if a
        // later track is usable.
        if (!entry.mode || *entry.mode == 0) continue;
        if ((*entry.mode != 1 && *entry.mode != 2) || !entry.index1) return std::nullopt;
        return CloneCdTrack{*entry.index1, static_cast<int>(*entry.mode)};
    }
    return std::nullopt;
}

std::optional<DataTrack> OpenCloneCd(const std::string& ccdPath)
{
    const auto text = ReadTrackTable(ccdPath);
    if (!text) return std::nullopt;
    const auto track = ParseCloneCd(*text);
    if (!track) return std::nullopt;
    // The .img is looked for beside the .ccd under the same stem, resolved as a cue sheet resolves
    // its file.
    ImageFile data = OpenCueTrackFile(ccdPath, StemOf(ccdPath) + ".img");
    if (!data.IsOpen()) return std::nullopt;
    // The data starts at startSector * 2352 bytes: INDEX 1=150 gives offset 352800.
    return DataTrack{std::move(data), track->startSector * kRawSectorSize, kRawSectorSize};
}
