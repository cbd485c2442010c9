// SPDX-License-Identifier: GPL-3.0-or-later
// The file a cue sheet names, on Windows. Names are whole paths here: NTFS and FAT already
// match them without regard to case, and the system resolves "." and "..".
#include "CueSheet.h"

#include <algorithm>
#include <cctype>

namespace {

std::string FolderOf(const std::string& path)
{
    const auto end = path.find_last_of("\\/");
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

}  // namespace

// A path with a drive letter ("C:\rips\disc.bin") is opened as written; when that file is
// not there (rips move between machines), the file of that name beside the sheet is. Any
// other path is taken from the sheet's folder, or from the drive's root after a "\".
ImageFile OpenCueTrackFile(const std::string& cuePath, const std::string& name)
{
    std::string path = name;
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path.empty() || path.back() == '\\') return ImageFile();
    const bool driveLetter = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    if (driveLetter || path.front() == '\\') {
        ImageFile file = ImageFile::Open(AT_FDCWD, path, ImageFile::Accept::RegularFile);
        if (file.IsOpen() || !driveLetter) return file;
        path = path.substr(path.find_last_of("\\:") + 1);
    }
    return ImageFile::Open(AT_FDCWD, FolderOf(cuePath) + path, ImageFile::Accept::RegularFile);
}
