// SPDX-License-Identifier: GPL-3.0-or-later
// A raw image of 2352-byte sectors: the input is the image from sector 16 on.
#include <cstddef>
#include <cstdint>

#include "ReadLikeTheProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::MemoryFile image;
    image.Fill(16 * 2352, data, size);
    fuzz::ReadLikeTheProgram(image.Path());
    return 0;
}
