// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What the drive selector knows of a drive letter or a chosen place, and how it shows it.
// Nothing here touches a drive or a window: the worker that asks the drives fills these in,
// the selector draws them.

enum class DriveKind { Pending, Unknown, Removable, Fixed, Network, Optical, Ram };

struct DriveDetails {
    DriveKind kind = DriveKind::Pending;
    std::wstring volumeLabel;  // empty when the volume has none or did not answer
    std::wstring remoteName;   // a network drive's share, empty when the network did not tell
};

// The kind of GetDriveTypeW's answer.
DriveKind KindOfDriveType(UINT type);

// The item of drive `letter`: "a:" for a removable drive and for one not known yet, else the
// letter, a colon, a space and the volume label in square brackets ("c: [windows]"), for a
// network drive its remote name ("n: [\\server\share]"), the whole in lower case.
std::wstring DriveItemText(wchar_t letter, const DriveDetails& details);

// A folder or a CD image that the user chose as the drive.
enum class PlaceKind { Folder, Image };

// The item of a chosen place: a folder by its path, an image by its file name.
std::wstring PlaceItemText(PlaceKind kind, std::wstring_view path);

// The drive letter, lower case, of a folder such as the current one ("C:\Users",
// "\\?\C:\Users"); 0 for a network path or anything else without a drive letter.
wchar_t DriveOfFolder(std::wstring_view folder);

// The drive letter of a path that is a drive's root ("q:", "Q:\", "\\?\q:\"), else 0.
wchar_t DriveOfRoot(std::wstring_view path);

// The letters the list shows, a to z in order: those of GetLogicalDrives' `drives` (bit 0
// for a), and `kept`, the chosen one, even when it has gone away (0 for none).
std::vector<wchar_t> ListedLetters(DWORD drives, wchar_t kept);

// Whether two paths name the same place as Windows compares names: without regard to case,
// and a trailing separator of a folder aside.
bool SamePath(std::wstring_view a, std::wstring_view b);

// A chosen path as the list keeps it: its trailing separators gone, but for a drive's root.
std::wstring WithoutTrailingSeparator(std::wstring path);

// `text`, a place's item, shortened with "…" to `width` as `measure` (a text's width) has it,
// so that its end, which tells places apart, stays in view: a path keeps its last part whole
// and as much of its start as fits ("C:\games\…\demo-disc"), else that part alone
// ("…demo-disc"), else its end ("…o-disc").
std::wstring ShortenedPath(std::wstring_view text, int width, const std::function<int(std::wstring_view)>& measure);
