// SPDX-License-Identifier: GPL-3.0-or-later
// A CHD file: the input is the whole file, header, metadata, hunks and map.
#include <cstddef>
#include <cstdint>

#include "ReadLikeTheProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::MemoryFile image;
    image.Fill(0, data, size);
    fuzz::ReadLikeTheProgram(image.Path());
    return 0;
}
