// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Lets the extraction read the archive straight out of a CD image (.iso, raw .bin, .cue)
// or out of the disc in an optical drive that is not mounted (its device, /dev/sr0): such
// a drive root then stands for a drive holding that disc.
void InstallDiscImageReader();

