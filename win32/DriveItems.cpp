// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriveItems.h"

#include <climits>

namespace {

// Lower case as the system has it for file names, independent of the user's locale.
std::wstring Lower(std::wstring text)
{
    // Empty text, or text longer than the int count that LCMapStringEx takes, comes back
    // unchanged.
    if (text.empty() || text.size() > INT_MAX) return text;
    const int size = static_cast<int>(text.size());
    std::wstring lower(text.size(), L'\0');
    // The output buffer has the input's length, so any other returned count, including 0 on
    // failure, falls back to the text as given rather than to a partly filled buffer.
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), size, lower.data(), size, nullptr,
                      nullptr, 0) != size) {
        return text;
    }
    return lower;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Only ASCII letters count; anything else gives 0, which callers read as "no drive letter".
wchar_t LowerLetter(wchar_t c)
{
    if (c >= L'a' && c <= L'z') return c;
    if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c - L'A' + L'a');
    return 0;
}

// The path without a "\\?\" or "\\.\" prefix of a drive path ("\\?\C:\x" is "C:\x").
std::wstring_view WithoutLocalPrefix(std::wstring_view path)
{
    // Only a drive prefix such as "\\?\C:" is stripped; "\\?\UNC\..." keeps its prefix, since its
    // fifth and sixth characters are not a letter and a colon.
    if (path.size() >= 6 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
        IsSeparator(path[3]) && LowerLetter(path[4]) != 0 && path[5] == L':') {
        path.remove_prefix(4);
    }
    return path;
}

}  // namespace

DriveKind KindOfDriveType(UINT type)
{
    switch (type) {
    case DRIVE_REMOVABLE: return DriveKind::Removable;
    case DRIVE_FIXED: return DriveKind::Fixed;
    case DRIVE_REMOTE: return DriveKind::Network;
    case DRIVE_CDROM: return DriveKind::Optical;
    case DRIVE_RAMDISK: return DriveKind::Ram;
    default: return DriveKind::Unknown;
    }
}

std::wstring DriveItemText(wchar_t letter, const DriveDetails& details)
{
    // The letter is shown in lower case, and a non-letter is kept as it is: 'D' for a fixed drive
    // labelled "Data" gives "d: [data]".
    std::wstring text{LowerLetter(letter) != 0 ? LowerLetter(letter) : letter, L':'};
    switch (details.kind) {
    case DriveKind::Pending:
    case DriveKind::Unknown:
    // These kinds show the bare letter, with no brackets.
    case DriveKind::Removable: return text;
    case DriveKind::Network:
        // A network drive with no remote name falls through to the volume label below.
        if (!details.remoteName.empty()) return text + L" [" + Lower(details.remoteName) + L"]";
        break;
    case DriveKind::Fixed:
    case DriveKind::Optical:
    case DriveKind::Ram: break;
    }
    return text + L" [" + Lower(details.volumeLabel) + L"]";
}

std::wstring PlaceItemText(PlaceKind kind, std::wstring_view path)
{
    if (kind == PlaceKind::Image) {
        // Only the name after the last separator is shown; a path that ends in a separator keeps
        // its whole text, because nothing follows that separator.
        const std::size_t separator = path.find_last_of(L"\\/");
        if (separator != std::wstring_view::npos && separator + 1 < path.size()) path.remove_prefix(separator + 1);
    }
    return std::wstring(path);
}

wchar_t DriveOfFolder(std::wstring_view folder)
{
    folder = WithoutLocalPrefix(folder);
    // A path whose second character is not a colon, such as a UNC path, has no drive, and a
    // non-letter before the colon also gives 0.
    if (folder.size() < 2 || folder[1] != L':') return 0;
    return LowerLetter(folder[0]);
}

wchar_t DriveOfRoot(std::wstring_view path)
{
    path = WithoutLocalPrefix(path);
    const wchar_t letter = DriveOfFolder(path);
    if (letter == 0) return 0;
    // Only a letter, a colon and separators make a root: "C:", "C:\" and "\\?\C:\" give 'c', while
    // "C:\x" gives 0.
    for (std::size_t i = 2; i < path.size(); ++i) {
        if (!IsSeparator(path[i])) return 0;
    }
    return letter;
}

std::vector<wchar_t> ListedLetters(DWORD drives, wchar_t kept)
{
    kept = LowerLetter(kept);
    std::vector<wchar_t> letters;
    for (int i = 0; i < 26; ++i) {
        const auto letter = static_cast<wchar_t>(L'a' + i);
        // Bit i stands for the letter 'a' + i, and `kept` is listed even when its bit is clear; a
        // `kept` that is not a letter becomes 0 and matches none.
        if ((drives & (DWORD{1} << i)) != 0 || letter == kept) letters.push_back(letter);
    }
    return letters;
}

bool SamePath(std::wstring_view a, std::wstring_view b)
{
    const std::wstring left = WithoutTrailingSeparator(std::wstring(a));
    const std::wstring right = WithoutTrailingSeparator(std::wstring(b));
    // Paths too long for the int counts never compare equal.
    if (left.size() > INT_MAX || right.size() > INT_MAX) return false;
    // The comparison is ordinal and ignores case, so "C:\Movies\" and "c:\movies" are the same
    // path.
    return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

std::wstring WithoutTrailingSeparator(std::wstring path)
{
    while (path.size() > 1 && IsSeparator(path.back())) {
        // "C:\" stays a root; "C:" alone would be the drive's current folder.
        if (path.size() == 3 && path[1] == L':') break;
        // "\\" would become a lone "\", the current drive's root.
        if (path.size() == 2) break;
        path.pop_back();
    }
    return path;
}

namespace {

constexpr wchar_t kEllipsis = L'\u2026';

bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The largest count up to `most` for which `fits`, which holds for every count up to some one.
std::size_t LongestFitting(std::size_t most, const std::function<bool(std::size_t)>& fits)
{
    // Count 0 is taken to fit without a call; middle rounds up, so low = middle always moves. With
    // most 10 and fits true up to 6, low and high go 0..10, 5..10, 5..7, 6..7, 6..6, and 6 is
    // returned.
    std::size_t low = 0;
    std::size_t high = most;
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (fits(middle)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

}  // namespace

std::wstring ShortenedPath(std::wstring_view text, int width, const std::function<int(std::wstring_view)>& measure)
{
    if (measure(text) <= width) return std::wstring(text);
    const auto fitsWidth = [&](const std::wstring& candidate) { return measure(candidate) <= width; };
    // The search starts before the last character, so a trailing separator stays with the last
    // part instead of being taken as the split.
    const std::size_t separator = text.size() > 1 ? text.find_last_of(L"\\/", text.size() - 2) : std::wstring_view::npos;
    if (separator != std::wstring_view::npos && separator > 0) {
        const std::wstring_view head = text.substr(0, separator);
        // `last` keeps its leading separator, so "C:\dir\name" can shorten to "C:\d…\name".
        const std::wstring_view last = text.substr(separator);
        const auto withHead = [&](std::size_t count) {
            return std::wstring(head.substr(0, count)) + kEllipsis + std::wstring(last);
        };
        std::size_t kept = LongestFitting(head.size(), [&](std::size_t count) { return fitsWidth(withHead(count)); });
        // A pair of surrogates stays whole.
        if (kept > 0 && kept < head.size() && IsLowSurrogate(head[kept])) --kept;
        if (kept > 0) return withHead(kept);
        // With no character of the head left, the last part is tried alone behind the ellipsis,
        // without its separator.
        const std::wstring name = kEllipsis + std::wstring(last.substr(1));
        if (fitsWidth(name)) return name;
    }
    // Not even the last part fits: its end does, as much of it as the width takes.
    const auto withEnd = [&](std::size_t count) {
        return kEllipsis + std::wstring(text.substr(text.size() - count));
    };
    // A count of 0 leaves the ellipsis alone, and that is returned even when it does not fit the
    // width.
    std::size_t count = LongestFitting(text.size(), [&](std::size_t n) { return fitsWidth(withEnd(n)); });
    if (count > 0 && count < text.size() && IsLowSurrogate(text[text.size() - count])) --count;
    return withEnd(count);
}
