// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// `text` (UTF-8) as a JSON string, quotes included: the quote, the backslash and every
// control character escaped, everything else as it stands.
std::string JsonString(std::string_view text);
