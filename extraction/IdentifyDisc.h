// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "DiscCatalogue.h"
#include "ExtractionHost.h"

// Which disc the archive at `archivePath` belongs to, from its exact length alone.
// Tells the user through `host` why no disc was identified (except for an empty path).
DiscId IdentifyDisc(ExtractionHost& host, const std::string& archivePath);

// BuildArchivePath, done by a worker while the host handles its events: it looks at the
// drive root and may list it, which waits as long as the volume does.
std::string FindArchivePath(ExtractionHost& host, const std::string& driveRoot);
