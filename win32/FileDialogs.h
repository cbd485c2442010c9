// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

// The system's choosers (IFileOpenDialog), modal to `owner`. Each gives the chosen path, or
// an empty text when the user cancelled or the system could not show the chooser.

// A folder of the file system.
std::wstring PickFolder(HWND owner, const std::wstring& title);

// A file that exists, offered through `filters`: pairs of a name and its patterns
// ("*.iso;*.cue"), the first one chosen at the start.
std::wstring PickFile(HWND owner, const std::wstring& title,
                      const std::vector<std::pair<std::wstring, std::wstring>>& filters);
