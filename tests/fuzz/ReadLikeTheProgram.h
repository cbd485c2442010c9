// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the harnesses share: a place for the image, and reading it as the program does.
namespace fuzz {

// A file in memory, reopened by path through /proc/self/fd as the reader opens any image.
class MemoryFile {
public:
    MemoryFile();
    // Replaces the content by `head` zero bytes (the system area of a disc, which the
    // inputs leave out) and then `data`.
    void Fill(std::size_t head, const std::uint8_t* data, std::size_t size);
    const std::string& Path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

// Opens "<drive root>/mildor4", measures it, identifies the disc by its length, and reads
// 20480-byte blocks from the start, from the middle and over the end, as splitting does.
void ReadLikeTheProgram(const std::string& driveRoot);

}  // namespace fuzz
