// SPDX-License-Identifier: GPL-3.0-or-later
#include "DrivePlaces.h"

namespace DrivePlaces {

std::string ImagePatterns(std::string_view separator)
{
    std::string patterns;
    for (const std::string_view suffix : kImageSuffixes) {
        // The separator goes only between patterns, so the result neither starts nor ends with
        // one.
        if (!patterns.empty()) patterns += separator;
        patterns += "*.";
        patterns += suffix;
    }
    return patterns;
}

bool LooksLikeImageName(std::string_view path)
{
#ifdef _WIN32
    // On Windows both the backslash and the slash end a folder part; elsewhere only the slash
    // does.
    const std::size_t slash = path.find_last_of("\\/");
#else
    const std::size_t slash = path.rfind('/');
#endif
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The last dot decides: "disc.bin.cue" gives "cue". A name without a dot is no image, and
    // "disc." gives an empty suffix, which matches none.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view suffix = name.substr(dot + 1);
    for (const std::string_view known : kImageSuffixes) {
        if (suffix.size() != known.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < suffix.size() && same; ++i) {
            const char c = suffix[i];
            // Only ASCII A to Z are lowered, so "ISO" matches "iso"; other bytes compare as they
            // stand.
            same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == known[i];
        }
        if (same) return true;
    }
    return false;
}

}  // namespace DrivePlaces
