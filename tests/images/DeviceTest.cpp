// SPDX-License-Identifier: GPL-3.0-or-later
// The disc in a drive that is not mounted, read straight from the drive's device. A loop
// device holding an image stands for the drive; this whole suite runs in one process, so
// the devices are attached once and go away with it.
#include <gtest/gtest.h>

#include <grp.h>
#include <linux/cdrom.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <vector>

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

// The drive's answers to CDROM_DRIVE_STATUS, given in its place: a loop device has none.
struct DriveAnswers {
    const char* name;
    std::vector<int> answers;  // the last one is repeated
    bool read;                 // the disc is read; else the file error, at once or after the patience
    std::size_t questions;     // how often the drive is asked; 0: at least twice
    bool shortPatience;
};

std::ostream& operator<<(std::ostream& out, const DriveAnswers& c) { return out << c.name; }

std::vector<int> answers;
std::size_t questions = 0;

int AnswerLikeADrive(int)
{
    const int answer = answers[std::min(questions, answers.size() - 1)];
    ++questions;
    return answer;
}

class DriveStatus : public DriveDevice, public testing::WithParamInterface<DriveAnswers> {
protected:
    void TearDown() override { SetDriveStatusQuery(nullptr); }
};

// A drive spinning up is waited for, on a worker while the window handles its events; an
// empty drive or an open tray answers at once; a drive that stays not ready runs out of
// patience and counts as empty.
TEST_P(DriveStatus, DecidesWhetherAndWhenTheDiscIsRead)
{
    SKIP_WITHOUT(withDisc);
    const DriveAnswers& c = GetParam();
    answers = c.answers;
    questions = 0;
    SetDriveStatusQuery(&AnswerLikeADrive, c.shortPatience ? std::chrono::milliseconds(600) : kSpinUpPatience);
    const std::string archivePath = withDisc->Path() + "/mildor4";

    EXPECT_EQ(IdentifyDisc(host, archivePath), c.read ? kDisc2 : kNoDisc);
    if (c.questions == 0) {
        EXPECT_GE(questions, 2u);
    } else {
        EXPECT_EQ(questions, c.questions);
    }
    if (c.questions != 1) {
        EXPECT_GT(host.waits, 0) << "the window handled its events meanwhile";
    }
    if (c.read) {
        EXPECT_TRUE(host.messages.empty());
    } else {
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, "file error:" + archivePath + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DriveStatus,
    testing::Values(DriveAnswers{"discReady", {CDS_DISC_OK}, true, 1, false},
                    DriveAnswers{"noInformation", {CDS_NO_INFO}, true, 1, false},
                    DriveAnswers{"noStatusAtAll", {-1}, true, 1, false},
                    DriveAnswers{"spinningUpThenReady", {CDS_DRIVE_NOT_READY, CDS_DRIVE_NOT_READY, CDS_DISC_OK}, true, 3, false},
                    DriveAnswers{"emptyDrive", {CDS_NO_DISC}, false, 1, false},
                    DriveAnswers{"trayOpen", {CDS_TRAY_OPEN}, false, 1, false},
                    DriveAnswers{"neverReady", {CDS_DRIVE_NOT_READY}, false, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A drive the user may not read (mode 0600, as a system without a desktop session's access
// rules leaves it): a child that is no longer root gets the file error and writes nothing.
TEST_F(DriveDevice, ADeviceTheUserMayNotReadGivesTheFileError)
{
    SKIP_WITHOUT(withDisc);
    struct stat before {};
    ASSERT_EQ(::stat(withDisc->Path().c_str(), &before), 0);
    ASSERT_EQ(::chmod(withDisc->Path().c_str(), 0600), 0);
    ASSERT_EQ(::chmod(out.path().c_str(), 0777), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        const std::string archivePath = BuildArchivePath(withDisc->Path());
        RecordingHost unprivileged;
        unprivileged.titlesOf = kDisc2;
        unprivileged.folder = out.path().string() + "/";
        const bool refused = IdentifyDisc(unprivileged, archivePath) == kNoDisc &&
                             ExtractMovie(unprivileged, kDisc2, 0, archivePath) == kMovieOpenFailed &&
                             unprivileged.messages.size() == 2 &&
                             unprivileged.messages[0].text == "file error:" + withDisc->Path() + "/mildor4\n" &&
                             unprivileged.messages[1].text == unprivileged.messages[0].text;
        ::_exit(refused ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ::chmod(withDisc->Path().c_str(), before.st_mode & 07777);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_empty(out.path()));
}

}  // namespace
