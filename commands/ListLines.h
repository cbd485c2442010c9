// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>
#include <vector>

// The lines of a text as a list box loads them: a line ends at CR LF, LF or CR, and a final
// line end adds no empty line. The lines point into `text`.
std::vector<std::string_view> ListLines(std::string_view text);
