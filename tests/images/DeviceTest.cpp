// SPDX-License-Identifier: GPL-3.0-or-later
// The disc in a drive that is not mounted, read straight from the drive's device. A loop
// device holding an image stands for the drive; this whole suite runs in one process, so
// the devices are attached once and go away with it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "Archive.h"
#include "ArchiveFixture.h"
#include "DiscImage.h"
#include "DiscImageFixtures.h"
#include "ExtractMovie.h"
#include "IdentifyDisc.h"
#include "ImageLayout.h"
#include "LoopDevice.h"
#include "RecordingHost.h"

namespace fs = std::filesystem;

namespace {

std::unique_ptr<fixture::TempDir> scratch;
std::unique_ptr<LoopDevice> withDisc;  // holds the DISC2 .iso
std::unique_ptr<LoopDevice> blank;     // holds zeros: a disc without a volume

class Devices : public testing::Environment {
public:
    void SetUp() override
    {
        InstallDiscImageReader();
        scratch = std::make_unique<fixture::TempDir>();
        std::ofstream(*scratch / "blank").close();
        fs::resize_file(*scratch / "blank", 1 << 20);
        withDisc = std::make_unique<LoopDevice>(images::Disc2Iso());
        blank = std::make_unique<LoopDevice>(*scratch / "blank");
    }
    void TearDown() override
    {
        blank.reset();
        withDisc.reset();
        scratch.reset();
    }
};

const testing::Environment* const kDevices = testing::AddGlobalTestEnvironment(new Devices);

#define SKIP_WITHOUT(device) \
    if (!(device)->IsAttached()) GTEST_SKIP() << "loop device unavailable: " << (device)->WhyNot()

class DriveDevice : public testing::Test {
protected:
    void SetUp() override
    {
        host.titlesOf = kDisc2;
        host.folder = out.path().string() + "/";
        host.recordPositions = false;
    }
    fixture::TempDir out;
    RecordingHost host;
};

TEST_F(DriveDevice, TheDiscInTheDriveIsIdentifiedAndEveryMovieComesOutByteExact)
{
    SKIP_WITHOUT(withDisc);
    const std::string archivePath = BuildArchivePath(withDisc->Path());
    EXPECT_EQ(archivePath, withDisc->Path() + "/mildor4");
    ASSERT_EQ(IdentifyDisc(host, archivePath), kDisc2);
    for (int i = 0; i < MovieCount(kDisc2); ++i) {
        ASSERT_EQ(ExtractMovie(host, kDisc2, i, archivePath), kMovieWritten) << "movie " << i;
        EXPECT_EQ(fixture::CompareMovie(images::Disc2Archive(), kDisc2, i, out / (fixture::Title(kDisc2, i) + ".cpk")),
                  "");
    }
    EXPECT_TRUE(host.messages.empty());
}

// Only the program's own reading opens a drive, when the user splits: looking at a path
// to see whether it is an image never does, as a drive may take seconds to spin up.
TEST_F(DriveDevice, IsNeverTakenForAnImageFile)
{
    SKIP_WITHOUT(withDisc);
    EXPECT_FALSE(OpenSectorFile(withDisc->Path(), ImageFile::Accept::RegularFile).has_value());
}

// Drive roots that hold no disc the program can read: each gives the file error of its
// archive path, as a mounted drive without the disc does, and writes nothing.
struct NoDisc {
    const char* name;
    std::string (*root)();  // empty when the case cannot be set up here
};

std::ostream& operator<<(std::ostream& out, const NoDisc& c) { return out << c.name; }

class DriveWithoutTheDisc : public DriveDevice, public testing::WithParamInterface<NoDisc> {};

TEST_P(DriveWithoutTheDisc, GivesTheFileErrorOfItsArchivePathAndWritesNothing)
{
    const std::string root = GetParam().root();
    if (root.empty()) GTEST_SKIP() << "loop device unavailable: " << blank->WhyNot();
    const std::string archivePath = BuildArchivePath(root);
    EXPECT_EQ(IdentifyDisc(host, archivePath), kNoDisc);
    EXPECT_EQ(ExtractMovie(host, kDisc2, 0, archivePath), kMovieOpenFailed);
    ASSERT_EQ(host.messages.size(), 2u);
    for (const auto& message : host.messages) {
        EXPECT_EQ(message.text, "file error:" + root + "/mildor4\n");
        EXPECT_EQ(message.caption, "エラー！");
    }
    EXPECT_TRUE(fs::is_empty(out.path()));
}

const NoDisc kNoDiscs[] = {
    {"blockDeviceWithoutAVolume", [] { return blank->Path(); }},
    {"characterDevice", [] { return std::string("/dev/zero"); }},
    // A block device is read only as the drive the user chose, never as a sheet's track.
    {"cueSheetNamingADriveWithTheDisc",
     [] {
         if (!withDisc->IsAttached()) return std::string();
         const fs::path cue = *scratch / "drive.cue";
         std::ofstream(cue) << "FILE \"" << withDisc->Path() << "\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
         return cue.string();
     }},
};

INSTANTIATE_TEST_SUITE_P(Devices, DriveWithoutTheDisc, testing::ValuesIn(kNoDiscs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
