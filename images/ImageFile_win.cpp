// SPDX-License-Identifier: GPL-3.0-or-later
// ImageFile on Windows, through the one file layer of the extraction (FileAccess.h).
#include "ImageFile.h"

#include <algorithm>
#include <utility>

ImageFile ImageFile::Open(int, const std::string& path, Accept)
{
    ImageFile file;
    if (path.empty()) return file;
    file.file_ = RegularFile::Open(path);
    file.size_ = file.file_.Size();
    if (!file.file_.IsOpen() || file.size_ < 0) return ImageFile();
    return file;
}

ImageFile::ImageFile(ImageFile&& other) noexcept
    : file_(std::move(other.file_)), size_(std::exchange(other.size_, 0))
{
}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept
{
    if (this != &other) {
        file_ = std::move(other.file_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

ImageFile::~ImageFile() = default;

std::size_t ImageFile::ReadAt(std::int64_t offset, char* out, std::size_t size) const
{
    bool wouldWait = false;
    return Read(offset, out, size, false, wouldWait);
}

// Windows has no read that does not wait: every read of an image goes to the reader thread.
std::size_t ImageFile::ReadAtHand(std::int64_t, char*, std::size_t, bool& wouldWait) const
{
    wouldWait = true;
    return 0;
}

std::size_t ImageFile::Read(std::int64_t offset, char* out, std::size_t size, bool, bool&) const
{
    // Nothing past the length measured at the open.
    if (offset < 0 || offset >= size_) return 0;
    size = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), size_ - offset));
    return file_.ReadAt(offset, out, size);
}
