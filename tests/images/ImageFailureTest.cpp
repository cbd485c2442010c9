// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fstream>

#include "Archive.h"
#include "ArchiveFixture.h"
#include "CraftedImage.h"
#include "CraftedTables.h"
#include "DiscImage.h"
#include "DiscImageFixtures.h"
#include "ImageLayout.h"
#include "ExtractMovie.h"
#include "IdentifyDisc.h"
#include "RecordingHost.h"

namespace fs = std::filesystem;

namespace {

using Icon = ExtractionHost::MessageIcon;

// Reads up to `bytes` bytes from the start of `from` into a buffer of that full size and writes
// only what was read (gcount). A source shorter than `bytes` is copied whole, so the 1 << 20 cases
// hold a 1 MiB head only when the fixture is longer than that.
void CopyHead(const fs::path& from, const fs::path& to, std::int64_t bytes)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::vector<char> data(static_cast<std::size_t>(bytes));
    in.read(data.data(), bytes);
    out.write(data.data(), in.gcount());
}

// The reader finds a volume in the file: the user can choose it, and learns what else is
// wrong when splitting.
bool LooksLikeAnImage(const std::string& path)
{
    // Only whether a sector file opens from the path counts here; nothing is read past that.
    return OpenSectorFile(path, ImageFile::Accept::RegularFile).has_value();
}

void WriteText(const fs::path& path, const std::string& text)
{
    // The stream is a temporary and truncates, so an empty `text` leaves a zero-length file, as
    // the emptyFile case needs.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A sound volume for the tables below, so that only the table is at fault.
std::string SoundVolume()
{
    return crafted::Iso(crafted::OneSectorRoot(crafted::Record("MILDOR4", crafted::ArchiveSector(1), 5000)),
                        crafted::Pattern(5000));
}

// Puts the data file in the same folder as the sheet at `p`, where a sheet that names it without a
// folder will look for it.
void WriteBeside(const fs::path& p, const char* name, const std::string& bytes) { WriteText(p.parent_path() / name, bytes); }

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // Only the first occurrence of `from` is replaced, and it must occur: find returning npos
    // makes replace throw std::out_of_range.
    return text.replace(text.find(from), from.size(), to);
}

// Each case makes, in a scratch folder, a file that a user might take for a disc image.
struct BadImage {
    // Printed by operator<< and used as the test name, so it must be unique and a valid
    // identifier.
    const char* name;
    // File name inside the test's scratch folder; several cases share a name, which works because
    // every test gets a fresh fixture and scratch folder.
    const char* file;
    // Builds the file at the given path and may add companion files beside it in the same folder.
    void (*make)(const fs::path& path);
    // A cut or odd image still looks like one, so the user can choose it and learn what is
    // wrong when splitting; a file that cannot carry a volume does not.
    bool looksLikeImage;
};

// Lets gtest print a failing case by its name rather than its raw bytes.
std::ostream& operator<<(std::ostream& out, const BadImage& c) { return out << c.name; }

const BadImage kBadImages[] = {
    // Downloads cut off after the directory or within the archive: its extent runs past the end.
    {"isoCutAfterItsDirectory", "disc2.iso", [](const fs::path& p) { CopyHead(images::Disc2Iso(), p, 1 << 20); }, true},
    {"binCutAfterItsDirectory", "disc2.bin", [](const fs::path& p) { CopyHead(images::Disc2Bin(), p, 1 << 20); }, true},
    {"isoCutInsideTheArchive", "crowded.iso",
     [](const fs::path& p) {
         // Half the crowded image's length, so the cut falls inside the archive's extent.
         CopyHead(images::CrowdedIso(), p, static_cast<std::int64_t>(fs::file_size(images::CrowdedIso()) / 2));
     },
     true},
    {"cueOfACutBin", "disc2.cue",
     [](const fs::path& p) {
         // The bin is cut to its first 1 MiB, while the copied sheet still names disc2.bin beside
         // it.
         CopyHead(images::Disc2Bin(), p.parent_path() / "disc2.bin", 1 << 20);
         fs::copy_file(images::Disc2Cue(), p);
     },
     true},
    {"cueWithoutItsBin", "lost.cue", [](const fs::path& p) { fs::copy_file(images::Disc2Cue(), p); }, false},
    {"cueOfAnAudioDisc", "audio.cue",
     [](const fs::path& p) {
         // The full bin is present, but the sheet declares its only track AUDIO, so the reader
         // finds no data track.
         fixture::LinkFile(images::Disc2Bin(), p.parent_path() / "disc2.bin");
         WriteText(p, "FILE \"disc2.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
     },
     false},
    {"noImageAtAll", "notes.iso", [](const fs::path& p) { WriteText(p, std::string(100000, 'x')); }, false},
    {"emptyFile", "empty.bin", [](const fs::path& p) { WriteText(p, ""); }, false},
    {"plainArchiveNamedLikeAnImage", "disc2.img", [](const fs::path& p) { fixture::LinkFile(images::Disc2Archive(), p); },
     false},
    // Tables of CloneCD, Alcohol and Nero images that do not describe a data track the
    // reader can take, beside sound data.
    {"cloneCdScrambled", "disc.ccd",
     [](const fs::path& p) {
         WriteBeside(p, "disc.img", crafted::Raw(SoundVolume(), 1));
         // Only the scrambled flag differs from a sheet that would otherwise be taken.
         WriteText(p, Replaced(crafted::CloneCdSheet(1, 0), "DataTracksScrambled=0", "DataTracksScrambled=1"));
     },
     false},
    {"cloneCdWithoutItsImg", "disc.ccd", [](const fs::path& p) { WriteText(p, crafted::CloneCdSheet(1, 0)); }, false},
    {"cloneCdAudioOnly", "disc.ccd",
     [](const fs::path& p) {
         WriteBeside(p, "disc.img", crafted::Raw(SoundVolume(), 1));
         // One track whose MODE=0 describes no data track.
         WriteText(p, "[Disc]\nDataTracksScrambled=0\n[TRACK 1]\nMODE=0\nINDEX 1=0\n");
     },
     false},
    {"cloneCdIndexHuge", "disc.ccd",
     [](const fs::path& p) {
         WriteBeside(p, "disc.img", crafted::Raw(SoundVolume(), 1));
         // Swaps the track's index for a number beyond any disc length.
         WriteText(p, Replaced(crafted::CloneCdSheet(1, 0), "INDEX 1=0", "INDEX 1=99999999999"));
     },
     false},
    {"cloneCdLineTooLong", "disc.ccd",
     [](const fs::path& p) {
         WriteBeside(p, "disc.img", crafted::Raw(SoundVolume(), 1));
         // A 5000-character comment line ahead of an otherwise valid sheet.
         WriteText(p, "; " + std::string(5000, 'x') + "\n" + crafted::CloneCdSheet(1, 0));
     },
     false},
    {"alcoholVersion2", "disc.mds",
     [](const fs::path& p) {
         WriteBeside(p, "disc.mdf", crafted::Raw(SoundVolume(), 1));
         std::string mds = crafted::AlcoholDescriptor(2352, 0, u"*.mdf", false);
         // Changes byte 16 of an otherwise valid descriptor to 2.
         mds[16] = 2;
         WriteText(p, mds);
     },
     false},
    {"alcoholCutInItsBlocks", "disc.mds",
     [](const fs::path& p) {
         WriteBeside(p, "disc.mdf", crafted::Raw(SoundVolume(), 1));
         // Keeps only the first 200 bytes of the descriptor.
         WriteText(p, crafted::AlcoholDescriptor(2352, 0, u"*.mdf", false).substr(0, 200));
     },
     false},
    {"alcoholNameUnterminated", "disc.mds",
     [](const fs::path& p) {
         WriteBeside(p, "disc.mdf", crafted::Raw(SoundVolume(), 1));
         const std::string mds = crafted::AlcoholDescriptor(2352, 0, u"*.mdf", true);
         // Drops the last two bytes of a descriptor that ends with the data file's name.
         WriteText(p, mds.substr(0, mds.size() - 2));
     },
     false},
    {"alcoholOddSectorSize", "disc.mds",
     [](const fs::path& p) {
         WriteBeside(p, "disc.mdf", crafted::Raw(SoundVolume(), 1));
         // 2340-byte sectors instead of the 2352 the other cases use.
         WriteText(p, crafted::AlcoholDescriptor(2340, 0, u"*.mdf", false));
     },
     false},
    {"neroWithoutFooter", "disc.nrg", [](const fs::path& p) { WriteText(p, crafted::Raw(SoundVolume(), 1)); }, false},
    {"neroChunksPastTheEnd", "disc.nrg",
     [](const fs::path& p) {
         std::string nrg = crafted::NeroImage(crafted::Raw(SoundVolume(), 1), true, true, 0x05, 2352, 0);
         // Overwrites a single byte five bytes from the end of an otherwise well-formed image.
         nrg[nrg.size() - 5] = 0x7F;
         WriteText(p, nrg);
     },
     false},
    {"neroOddSectorSize", "disc.nrg",
     [](const fs::path& p) { WriteText(p, crafted::NeroImage(crafted::Raw(SoundVolume(), 1), true, true, 0x05, 2340, 0)); },
     false},
    {"neroAudioOnly", "disc.nrg",
     [](const fs::path& p) { WriteText(p, crafted::NeroImage(crafted::Raw(SoundVolume(), 1), false, false, 0x07, 2352, 0)); },
     false},
    {"isoWithLookAlikesOnly", "look-alikes.iso", [](const fs::path& p) { fixture::LinkFile(images::NoArchiveIso(), p); },
     true},
    {"isoWithAnArchiveOfTwoExtents", "two-extents.iso",
     [](const fs::path& p) { fixture::LinkFile(images::TwoExtentIso(), p); }, true},
    {"binWithAnArchiveOfTwoExtents", "two-extents.bin",
     [](const fs::path& p) { fixture::LinkFile(images::TwoExtentBin(), p); }, true},
    // Each component of this path once cost a copy of the whole path before it.
    {"cueOfAHugePath", "deep.cue",
     [](const fs::path& p) {
         std::string path;
         // 50000 components of "a/" make a path of 100000 bytes.
         for (int i = 0; i < 50000; ++i) path += "a/";
         WriteText(p, "FILE \"" + path + "disc2.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
     },
     false},
#ifndef _WIN32
    // Linux only: a FIFO, or a device, never stands for a track's data: opening a FIFO
    // waits for a writer.
    {"cueNamingAFifo", "fifo.cue",
     [](const fs::path& p) {
         // The FIFO takes the name the copied sheet points at; no writer ever opens it.
         mkfifo((p.parent_path() / "disc2.bin").c_str(), 0600);
         fs::copy_file(images::Disc2Cue(), p);
     },
     false},
    {"cueNamingACharacterDevice", "zero.cue",
     [](const fs::path& p) { WriteText(p, "FILE \"/dev/zero\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"); },
     false},
#else
    // Windows only: the console, the null device and a drive's volume are no track's data.
    {"cueNamingTheConsole", "con.cue",
     [](const fs::path& p) { WriteText(p, "FILE \"CON\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"); }, false},
    {"cueNamingTheNullDevice", "nul.cue",
     [](const fs::path& p) { WriteText(p, "FILE \"NUL\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"); }, false},
    {"cueNamingAVolume", "volume.cue",
     [](const fs::path& p) { WriteText(p, "FILE \"\\\\.\\C:\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"); }, false},
#endif
    {"cueOverItsSizeBound", "long.cue",
     [](const fs::path& p) {
         fixture::LinkFile(images::Disc2Bin(), p.parent_path() / "disc2.bin");
         // REM lines of 65 bytes each are appended until the sheet passes 256 * 1024 bytes, the
         // bound the case name refers to.
         std::string sheet = "FILE \"disc2.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
         while (sheet.size() <= 256 * 1024) sheet += "REM " + std::string(60, 'x') + "\n";
         WriteText(p, sheet);
     },
     false},
    {"cueWithAStartPastAnyDisc", "far.cue",
     [](const fs::path& p) {
         fixture::LinkFile(images::Disc2Bin(), p.parent_path() / "disc2.bin");
         // The start minute is far past the length of any disc.
         WriteText(p, "FILE \"disc2.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 99999999999:00:00\n");
     },
     false},
    {"cueNamingADriveLetterAlone", "drive.cue",
     [](const fs::path& p) { WriteText(p, "FILE \"D:\\\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"); }, false},
#ifndef _WIN32
    {"fifoNamedLikeAnImage", "fifo.iso", [](const fs::path& p) { mkfifo(p.c_str(), 0600); }, false},
    // A folder standing for a disc, whose archive is no regular file.
    {"folderWhoseArchiveIsAFifo", "disc-copy",
     [](const fs::path& p) {
         fs::create_directory(p);
         // The archive path is the folder followed by "mildor4", so the FIFO is what would be
         // opened as the archive.
         mkfifo((p / "mildor4").c_str(), 0600);
     },
     false},
    // Files of the kernel's pseudo file systems pass for regular files (a length of 0 or
    // 4096): they are refused by their file system, not measured.
    {"folderWhoseArchiveIsAProcFile", "disc-copy",
     [](const fs::path& p) {
         fs::create_directory(p);
         // Each symlink below is named "mildor4" inside the folder, so the path it leads to is
         // what would be opened as the archive.
         fs::create_symlink("/proc/self/status", p / "mildor4");
     },
     false},
    {"folderWhoseArchiveIsASysfsFile", "disc-copy",
     [](const fs::path& p) {
         fs::create_directory(p);
         fs::create_symlink("/sys/kernel/uevent_seqnum", p / "mildor4");
     },
     false},
    {"folderWhoseArchiveIsACharacterDevice", "disc-copy",
     [](const fs::path& p) {
         fs::create_directory(p);
         fs::create_symlink("/dev/zero", p / "mildor4");
     },
     false},
#endif
};


// Every parameter from kBadImages runs through three checks: identification and splitting must
// each report a single file error, and LooksLikeAnImage must give the case's expected answer.
class BadImageTest : public testing::TestWithParam<BadImage> {
protected:
    // Installs the disc-image reader once for the whole suite, before any test opens an image
    // path.
    static void SetUpTestSuite() { InstallDiscImageReader(); }
    void SetUp() override
    {
        // The output folder must exist for the split test to check afterwards that it is still
        // empty.
        fs::create_directories(out.path());
        // The bad file is built before each test, so every test begins from an untouched copy.
        GetParam().make(image());
        host.titlesOf = kDisc2;
        host.folder = fixture::FolderText(out.path());
    }
    fs::path image() const { return scratch / GetParam().file; }
    // The image path with "mildor4" appended, the form the expected error text quotes.
    std::string ArchivePath() const { return BuildArchivePath(fixture::Text(image())); }

    // Requires exactly one message; text, caption and icon are checked only when that holds, since
    // ASSERT_EQ returns early otherwise.
    void ExpectOnlyFileError()
    {
        ASSERT_EQ(host.messages.size(), 1u);
        // The message names the archive path inside the image and ends with a newline.
        EXPECT_EQ(host.messages[0].text, "file error:" + fixture::Text(image() / "mildor4") + "\n");
        EXPECT_EQ(host.messages[0].caption, "エラー！");
        EXPECT_EQ(host.messages[0].icon, Icon::Warning);
    }

    fixture::TempDir scratch;
    fixture::TempDir out;
    RecordingHost host;
};

TEST_P(BadImageTest, IdentifiesNoDiscWithAFileError)
{
    // Identification must return kNoDisc without throwing and report the file error once.
    EXPECT_EQ(IdentifyDisc(host, ArchivePath()), kNoDisc);
    ExpectOnlyFileError();
}

TEST_P(BadImageTest, SplitsNothingWithAFileError)
{
    // Splitting movie 0 must fail while opening, before any copy begins.
    EXPECT_EQ(ExtractMovie(host, kDisc2, 0, ArchivePath()), kMovieOpenFailed);
    ExpectOnlyFileError();
    // Nothing may be left in the output folder and no status may be shown.
    EXPECT_TRUE(fs::is_empty(out.path()));
    EXPECT_TRUE(host.status.empty());
}

TEST_P(BadImageTest, LooksLikeAnImageOnlyWhereAVolumeIsInIt)
{
    // True only for the cases marked looksLikeImage, those cut or odd images that still hold a
    // volume.
    EXPECT_EQ(LooksLikeAnImage(fixture::Text(image())), GetParam().looksLikeImage);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Images, BadImageTest, testing::ValuesIn(kBadImages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DiscImage, LooksLikeOneOnlyWhenAVolumeIsInIt)
{
    // Good fixtures must be taken; a folder and a path that does not exist must not.
    const struct {
        std::string path;
        bool image;
    } cases[] = {
        {fixture::Text(images::Disc2Iso()), true},   {fixture::Text(images::Disc2Bin()), true},
        {fixture::Text(images::Disc2Cue()), true},   {fixture::Text(images::CrowdedBin()), true},
        {fixture::Text(images::FixtureDir()), false}, {fixture::Text(images::FixtureDir() / "missing.iso"), false},
    };
    // The path is streamed with any failure so it shows which case broke.
    for (const auto& c : cases) EXPECT_EQ(LooksLikeAnImage(c.path), c.image) << c.path;
}

// The image shrinks under a copy that has begun, as a file on a failing disk might read:
// the copy stops with the read error and keeps nothing.
struct ShrinkingImage {
    // Name used for printing and as the test name.
    const char* name;
    // Returns the fixture image that the test copies and then shrinks.
    fs::path (*image)();
};

std::ostream& operator<<(std::ostream& out, const ShrinkingImage& c) { return out << c.name; }

class ShortReadTest : public testing::TestWithParam<ShrinkingImage> {
protected:
    static void SetUpTestSuite() { InstallDiscImageReader(); }
};

TEST_P(ShortReadTest, AShortReadInsideTheImageIsAReadError)
{
    fixture::TempDir scratch, out;
    // The test works on a copy, so truncating it leaves the shared fixture intact.
    const fs::path image = scratch / GetParam().image().filename();
    fs::copy_file(GetParam().image(), image);
    RecordingHost host;
    host.titlesOf = kDisc2;
    host.folder = fixture::FolderText(out.path());
    // Positions are not recorded, only the last progress value is kept.
    host.recordPositions = false;
    int pumps = 0;
    host.onPump = [&] {
        // On the 100th pump only, the copy is cut to half its length; the count passes 100
        // afterwards, so it is cut once.
        if (++pumps == 100) fs::resize_file(image, fs::file_size(image) / 2);
    };

    EXPECT_EQ(ExtractMovie(host, kDisc2, 0, BuildArchivePath(fixture::Text(image))), kMovieCopyFailed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "read error. abort.");
    EXPECT_EQ(host.messages[0].caption, "ERROR");
    EXPECT_EQ(host.messages[0].icon, Icon::Warning);
    // Progress reached at least 99 before the read failed, yet never reached its maximum.
    EXPECT_GE(host.progressPosition, 99);
    EXPECT_LT(host.progressPosition, host.progressMax);
    // The failed copy leaves no partial movie in the output folder.
    EXPECT_TRUE(fs::is_empty(out.path()));
}

// The CHD case is added only in builds where CPKSPLIT_CHD is defined.
INSTANTIATE_TEST_SUITE_P(Images, ShortReadTest,
                         testing::Values(ShrinkingImage{"iso", images::CrowdedIso},
                                         ShrinkingImage{"mode2Bin", images::CrowdedBin}
#ifdef CPKSPLIT_CHD
                                         ,
                                         ShrinkingImage{"chd", [] { return images::CrowdedChd("cdlz"); }}
#endif
                                         ),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
