// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "DrivePlaces.h"

namespace {

// One case of the table below: `name` becomes the test's suffix through the lambda at the end of
// the instantiation, `path` is the dropped text and `image` is the expected answer.
struct NameCase {
    const char* name;
    const char* path;
    bool image;
};

// gtest finds this overload by argument lookup and uses it when it prints a parameter in a
// failure, so a report shows the short case name rather than the struct's raw bytes.
void PrintTo(const NameCase& item, std::ostream* out) { *out << item.name; }

class LooksLikeImageName_ : public testing::TestWithParam<NameCase> {};

// A dropped path that is not there (yet) is an image by its name, else a folder.
TEST_P(LooksLikeImageName_, GoesByTheLastPartsEnding)
{
    // The path is streamed after a failed expectation, so the message shows the exact input that
    // went wrong next to the case name.
    EXPECT_EQ(DrivePlaces::LooksLikeImageName(GetParam().path), GetParam().image) << GetParam().path;
}

// The ending is matched without regard to case ("DISC1.ISO", "disc.Cue"), and only the last part
// of the path counts, so a folder named like an image earlier in the path, or a trailing
// separator, gives false. ".iso.part" and ".isos" fail because the whole ending must match. A name
// with no dot, such as the archive "mildor4", and the empty string count as folders. Each case
// name must be a distinct valid test identifier.
INSTANTIATE_TEST_SUITE_P(Names, LooksLikeImageName_,
                         testing::Values(NameCase{"Iso", "/home/me/discs/DISC2.iso", true},
                                         NameCase{"UpperCase", "D:\\discs\\DISC1.ISO", true},
                                         NameCase{"CueSheet", "disc.Cue", true},
                                         NameCase{"Chd", "disc2.chd", true},
                                         NameCase{"CloneCd", "disc.ccd", true},
                                         NameCase{"Alcohol", "disc.mds", true},
                                         NameCase{"AlcoholData", "disc.mdf", true},
                                         NameCase{"Nero", "disc.nrg", true},
                                         NameCase{"Img", "disc.img", true},
                                         NameCase{"RawBin", "disc.bin", true},
                                         NameCase{"JapaneseName", "ディスク.iso", true},
                                         NameCase{"Folder", "/home/me/demo-disc", false},
                                         NameCase{"InsideAFolderNamedLikeAnImage", "/home/me/discs.iso/demo-disc", false},
                                         NameCase{"FolderWithSeparator", "/home/me/disc.iso/", false},
                                         NameCase{"PartialDownload", "/home/me/disc.iso.part", false},
                                         NameCase{"LongerEnding", "/home/me/disc.isos", false},
                                         NameCase{"TheArchive", "/home/me/mildor4", false},
                                         NameCase{"Empty", "", false}),
                         [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

}  // namespace
