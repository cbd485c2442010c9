// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileAccess.h"

// The commands and the extraction speak UTF-8; the window speaks UTF-16. The one conversion
// is the file layer's.
using files::Utf8;
using files::Wide;
