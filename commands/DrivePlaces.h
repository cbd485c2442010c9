// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>
#include <string_view>

// The drive selector's places beside the drives, the same in every window: the two items
// that open the choosers, the choosers' titles, and which names are taken for CD images.
namespace DrivePlaces {

inline constexpr const char* kFolderChooserItem = "フォルダを指定...";
inline constexpr const char* kImageChooserItem = "ディスクイメージを指定...";
inline constexpr const char* kFolderChooserTitle = "ゲームCDの内容があるフォルダを選択して下さい";
inline constexpr const char* kImageChooserTitle = "ゲームCDのディスクイメージを選択して下さい";
inline constexpr const char* kImageFilterName = "CDイメージ";
inline constexpr const char* kAllFilesFilterName = "すべてのファイル";

// The name endings of what the image reader opens (the images, their cue sheets and
// descriptors), lower case, without the dot.
inline constexpr std::array<std::string_view, 9> kImageSuffixes = {"iso", "bin", "img", "cue", "chd",
                                                                   "ccd", "mds", "mdf", "nrg"};

// The image name patterns joined by `separator`: "*.iso *.bin ..." for a Qt filter,
// "*.iso;*.bin;..." for a Windows one.
std::string ImagePatterns(std::string_view separator);

// Whether the last part of `path` ends in one of kImageSuffixes, in any case. A chosen path
// that is not there (yet) is taken for an image by this, for a folder otherwise.
bool LooksLikeImageName(std::string_view path);

}  // namespace DrivePlaces
