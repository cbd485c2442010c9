// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "DriveItems.h"

namespace {

// A drive as the worker finds it: what GetDriveTypeW, GetVolumeInformationW and
// WNetGetConnectionW said, and the item the list shows for it.
// A table's case is known by its name, in the test's name and in its messages.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    // gtest appends this name to each parameterized test's name. Names must therefore be unique
    // within a suite and hold only letters, digits or underscores.
    return info.param.name;
}

// One row describes one drive: the system's answers for it, and the text the list should show.
struct DriveCase {
    const char* name;
    const char* what;
    wchar_t letter;
    bool answered;  // false while the worker has not answered yet
    // This is fed to KindOfDriveType only when `answered` is true. Otherwise the default kind of
    // DriveDetails stands.
    UINT driveType;
    const wchar_t* label;
    const wchar_t* remote;
    // The expected item text. The letter is lowered, followed by a lowered bracketed name when the
    // kind shows one.
    const wchar_t* item;
};

// Only the case's name is printed, so a failure names the row instead of dumping its fields.
void PrintTo(const DriveCase& item, std::ostream* out) { *out << item.name; }

class DriveItemText_ : public testing::TestWithParam<DriveCase> {};

TEST_P(DriveItemText_, ShowsTheDriveAsTheSelectorDoes)
{
    const DriveCase& drive = GetParam();
    DriveDetails details;
    // An unanswered drive keeps the default kind. The NotAnswered row therefore expects "x:" alone
    // even though its type is DRIVE_FIXED.
    if (drive.answered) details.kind = KindOfDriveType(drive.driveType);
    details.volumeLabel = drive.label;
    details.remoteName = drive.remote;
    // For example, 'C' with DRIVE_FIXED and "Windows" gives "c: [windows]". A remote drive with a
    // share shows the share instead of its label. Removable, no-root, unknown and unlisted kinds
    // show only the letter.
    EXPECT_EQ(DriveItemText(drive.letter, details), drive.item) << drive.what;
}

INSTANTIATE_TEST_SUITE_P(
    Drives, DriveItemText_,
    testing::Values(
        DriveCase{"Removable", "a removable drive shows no label, so that its disk is never asked", L'a', true,
                  DRIVE_REMOVABLE, L"FLOPPY", L"", L"a:"},
        DriveCase{"Fixed", "a fixed drive, its label in lower case", L'C', true, DRIVE_FIXED, L"Windows", L"",
                  L"c: [windows]"},
        DriveCase{"GameDisc", "the game disc in a CD drive", L'q', true, DRIVE_CDROM, L"MILDOR_DISC2", L"",
                  L"q: [mildor_disc2]"},
        DriveCase{"EmptyCdDrive", "an empty CD drive or a volume without a label: empty brackets", L'd', true,
                  DRIVE_CDROM, L"", L"", L"d: []"},
        DriveCase{"Network", "a network drive by its share, not its label", L'n', true, DRIVE_REMOTE, L"DATA",
                  L"\\\\Server\\Share", L"n: [\\\\server\\share]"},
        DriveCase{"NetworkUntold", "a network drive whose share is not told, by its label", L'm', true, DRIVE_REMOTE,
                  L"Backup", L"", L"m: [backup]"},
        DriveCase{"RamDisk", "a RAM disk", L'r', true, DRIVE_RAMDISK, L"RAMDISK", L"", L"r: [ramdisk]"},
        DriveCase{"FullWidthLabel", "full-width letters of a Japanese label are lowered too", L'e', true, DRIVE_FIXED,
                  L"ゲームＤＩＳＣ", L"", L"e: [ゲームｄｉｓｃ]"},
        DriveCase{"NotAnswered", "a drive not answered yet", L'X', false, DRIVE_FIXED, L"", L"", L"x:"},
        DriveCase{"NoRoot", "a letter without a root (a vanished subst)", L'y', true, DRIVE_NO_ROOT_DIR, L"", L"",
                  L"y:"},
        DriveCase{"UnknownKind", "a kind the system does not know", L'z', true, DRIVE_UNKNOWN, L"Label", L"", L"z:"},
        DriveCase{"LaterKind", "a kind of a later system", L'z', true, 99, L"Label", L"", L"z:"}),
    CaseName<DriveCase>);

// Each path is checked twice: for the drive it lies on, and for whether it is that drive's root.
struct FolderCase {
    const char* name;
    const wchar_t* folder;
    wchar_t drive;  // of the folder, when it starts the selector; 0 for none
    wchar_t root;   // when the path is a drive's root (a drop of the drive), else 0
};

void PrintTo(const FolderCase& item, std::ostream* out) { *out << item.name; }

class DriveOf_ : public testing::TestWithParam<FolderCase> {};

TEST_P(DriveOf_, FindsTheDriveLetter)
{
    const FolderCase& path = GetParam();
    // For example, "C:\Users\me\Documents" gives 'c' for its folder and 0 for its root. "Q:\",
    // "q:" and "q:/" give 'q' for both. The "\\?\" long form is read through to its letter, while
    // shares, devices, "1:" and the empty string give 0 for both.
    EXPECT_EQ(DriveOfFolder(path.folder), path.drive) << testing::PrintToString(std::wstring(path.folder));
    EXPECT_EQ(DriveOfRoot(path.folder), path.root) << testing::PrintToString(std::wstring(path.folder));
}

INSTANTIATE_TEST_SUITE_P(Folders, DriveOf_,
                         testing::Values(FolderCase{"Folder", L"C:\\Users\\me\\Documents", L'c', 0},
                                         FolderCase{"File", L"q:\\mildor4", L'q', 0},
                                         FolderCase{"Root", L"Q:\\", L'q', L'q'},
                                         FolderCase{"Letter", L"q:", L'q', L'q'},
                                         FolderCase{"RootWithSlash", L"q:/", L'q', L'q'},
                                         FolderCase{"LongPath", L"\\\\?\\E:\\a very\\long path", L'e', 0},
                                         FolderCase{"LongPathRoot", L"\\\\?\\E:\\", L'e', L'e'},
                                         FolderCase{"Share", L"\\\\server\\share\\games", 0, 0},
                                         FolderCase{"LongPathShare", L"\\\\?\\UNC\\server\\share", 0, 0},
                                         FolderCase{"ShareWithSlashes", L"//server/share", 0, 0},
                                         FolderCase{"Device", L"\\\\.\\PhysicalDrive0", 0, 0},
                                         FolderCase{"NotALetter", L"1:\\", 0, 0},
                                         FolderCase{"Empty", L"", 0, 0}),
                         CaseName<FolderCase>);

// `drives` is a mask with bit n set for letter 'a' + n. `listed` is the expected result, lowered
// and in order.
struct LettersCase {
    const char* name;
    DWORD drives;
    wchar_t chosen;
    std::wstring listed;
};

void PrintTo(const LettersCase& item, std::ostream* out) { *out << item.name; }

class ListedLetters_ : public testing::TestWithParam<LettersCase> {};

TEST_P(ListedLetters_, ListsTheDrivesAndKeepsTheChosenOne)
{
    const LettersCase& drives = GetParam();
    const std::vector<wchar_t> letters = ListedLetters(drives.drives, drives.chosen);
    EXPECT_EQ(std::wstring(letters.begin(), letters.end()), drives.listed);
}

// Bit 2 is c, bit 16 is q and bit 25 is z.
constexpr DWORD kCQZ = (1u << 2) | (1u << 16) | (1u << 25);

// "EveryLetter" sets the 26 low bits (0x03FFFFFF). "NothingBeyondZ" sets all 32 bits, yet bits 26
// to 31 add nothing, and the chosen '1', not being a letter, is not added. A chosen 'E' is lowered
// and slotted between c and q.
INSTANTIATE_TEST_SUITE_P(
    Refresh, ListedLetters_,
    testing::Values(LettersCase{"AToZ", kCQZ, 0, L"cqz"},
                    // A chosen drive that went away stays, in its place among the others.
                    LettersCase{"ChosenGone", kCQZ, L'e', L"ceqz"},
                    LettersCase{"ChosenThere", kCQZ, L'q', L"cqz"},
                    LettersCase{"ChosenInUpperCase", kCQZ, L'E', L"ceqz"},
                    LettersCase{"OnlyTheChosen", 0, L'c', L"c"},
                    LettersCase{"EveryLetter", 0x03FFFFFF, 0, L"abcdefghijklmnopqrstuvwxyz"},
                    LettersCase{"NothingBeyondZ", 0xFFFFFFFF, L'1', L"abcdefghijklmnopqrstuvwxyz"}),
    CaseName<LettersCase>);

// An image is shown by the part after its last separator, "\" or "/". A folder is shown whole.
TEST(PlaceItemText, ShowsAFolderWholeAndAnImageByItsName)
{
    EXPECT_EQ(PlaceItemText(PlaceKind::Folder, L"C:\\games\\demo-disc"), L"C:\\games\\demo-disc");
    EXPECT_EQ(PlaceItemText(PlaceKind::Image, L"C:\\discs\\DISC2.iso"), L"DISC2.iso");
    EXPECT_EQ(PlaceItemText(PlaceKind::Image, L"\\\\server\\discs\\ディスク2.cue"), L"ディスク2.cue");
    EXPECT_EQ(PlaceItemText(PlaceKind::Image, L"C:/discs/disc1.bin"), L"disc1.bin");
}

TEST(SamePath, ComparesAsWindowsNamesDo)
{
    // Case is ignored, full-width letters included, and one side's trailing separator does not
    // matter. A differing last part or drive letter does.
    EXPECT_TRUE(SamePath(L"C:\\Discs\\Demo", L"c:\\discs\\DEMO\\"));
    EXPECT_TRUE(SamePath(L"C:\\ゲーム\\ＤＩＳＣ", L"c:\\ゲーム\\ｄｉｓｃ"));
    EXPECT_FALSE(SamePath(L"C:\\discs\\demo", L"C:\\discs\\demo2"));
    EXPECT_FALSE(SamePath(L"C:\\discs", L"D:\\discs"));
}

TEST(WithoutTrailingSeparator, KeepsRootsWhole)
{
    // Every trailing separator is dropped, except where that would break a root: "C:\" and "\\"
    // stay as they are.
    EXPECT_EQ(WithoutTrailingSeparator(L"C:\\games\\demo-disc\\\\"), L"C:\\games\\demo-disc");
    EXPECT_EQ(WithoutTrailingSeparator(L"\\\\server\\share\\"), L"\\\\server\\share");
    EXPECT_EQ(WithoutTrailingSeparator(L"C:\\"), L"C:\\");
    EXPECT_EQ(WithoutTrailingSeparator(L"\\\\"), L"\\\\");
    EXPECT_EQ(WithoutTrailingSeparator(L"C:\\games"), L"C:\\games");
}

// Every character one unit wide, the ellipsis too.
int Characters(std::wstring_view text) { return static_cast<int>(text.size()); }

struct ShortCase {
    const char* name;
    const wchar_t* path;
    int width;
    const wchar_t* shown;
};

void PrintTo(const ShortCase& item, std::ostream* out) { *out << item.name; }

class ShortenedPath_ : public testing::TestWithParam<ShortCase> {};

TEST_P(ShortenedPath_, KeepsTheEndInView)
{
    const ShortCase& path = GetParam();
    // Characters makes the width a count of UTF-16 units, with the ellipsis counted as one.
    const std::wstring shown = ShortenedPath(path.path, path.width, Characters);
    EXPECT_EQ(shown, path.shown);
    // The result never exceeds the width, or 1 when the width is below 1.
    EXPECT_LE(Characters(shown), std::max(path.width, 1));
}

// For example, "C:\games\demo-disc" is 18 units long. At width 17 it becomes "C:\gam" (6) + "…"
// (1) + "\demo-disc" (10). At 10 only "…demo-disc" fits. U+20BB7 takes two units: at width 10 the
// "C:\" start would leave room for half the pair, so the half is dropped and the result is 9 units
// long. At width 11 the whole pair fits.
INSTANTIATE_TEST_SUITE_P(
    Widths, ShortenedPath_,
    testing::Values(ShortCase{"Fits", L"C:\\games\\demo-disc", 18, L"C:\\games\\demo-disc"},
                    ShortCase{"StartAndLastPart", L"C:\\games\\demo-disc", 17, L"C:\\gam\u2026\\demo-disc"},
                    ShortCase{"LastPartAlone", L"C:\\games\\demo-disc", 10, L"\u2026demo-disc"},
                    ShortCase{"TheEnd", L"C:\\games\\demo-disc", 6, L"\u2026-disc"},
                    ShortCase{"ImageName", L"DISC2-with-a-long-name.iso", 10, L"\u2026-name.iso"},
                    ShortCase{"ForwardSlashes", L"C:/games/demo-disc", 14, L"C:/\u2026/demo-disc"},
                    // U+20BB7, a pair of surrogates, is never cut in two.
                    ShortCase{"SurrogatePairAtTheCut", L"C:\\\U00020BB7\U00020BB7\\demo", 10, L"C:\\\u2026\\demo"},
                    ShortCase{"SurrogatePairBeforeTheCut", L"C:\\\U00020BB7\U00020BB7\\demo", 11,
                              L"C:\\\U00020BB7\u2026\\demo"},
                    ShortCase{"SurrogatePairAtTheEnd", L"x\U00020BB7abc", 5, L"\u2026abc"}),
    CaseName<ShortCase>);

}  // namespace
