// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "ImageFile.h"
#include "ImageLayout.h"

// The data track of a CD image kept as a CHD (version 5, compressed or not), read hunk by
// hunk: only the hunks holding the sectors asked for are read, each decoded once into a
// small cache. Nothing when the file is not such a CHD, needs a parent, uses a codec not
// read here, or states a size that its file or the bounds below cannot hold.
std::unique_ptr<SectorSource> OpenChd(ImageFile file);
