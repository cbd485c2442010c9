// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiscImageFixtures.h"

#include <cstdlib>
#include <stdexcept>

namespace images {

// Throws when the variable is unset or empty, so a test fails at once instead of looking for
// images relative to the working folder.
std::filesystem::path FixtureDir()
{
    const char* dir = std::getenv("DISC_IMAGE_FIXTURES");
    if (dir == nullptr || *dir == '\0') {
        throw std::runtime_error("DISC_IMAGE_FIXTURES is not set: run these tests through ctest");
    }
    return dir;
}

}  // namespace images
