// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ArchiveFixture.h"
#include "Commands.h"
#include "FileAccess.h"
#include "ListLines.h"

namespace fs = std::filesystem;

namespace {

// A window that has no controls, only their state, and writes down in order what the
// commands asked of it. Copy progress is kept, not written down: a pass makes thousands.
class RecordingWindow : public CommandWindow {
public:
    // Set by the fixture's SetUp; SetDiscItemIndex needs it to pass a changed selection on as a
    // click on the disc selector.
    Commands* commands = nullptr;
    std::string folder;
    std::string drive;
    int discIndex = -1;
    std::vector<std::string> titles;
    // What MovieSelected reports. LoadTitles empties it, as reloading a real list drops its
    // selection.
    std::set<int> selected;
    std::string status;
    int progressMax = 100;
    int progressPosition = 0;
    // The record that every test compares against its expected list of calls.
    std::vector<std::string> calls;
    // Lets a test act in the middle of a pass, from inside the commands' own PumpEvents calls.
    std::function<void()> onPump;

    std::string OutputFolderText() override { return folder; }
    std::string MovieListItem(int index) override
    {
        // An index outside the titles gives an empty string rather than failing.
        return index >= 0 && index < static_cast<int>(titles.size()) ? titles[static_cast<std::size_t>(index)]
                                                                      : std::string();
    }
    void SetStatusText(const std::string& text) override
    {
        status = text;
        // Statuses starting with "making " are per-movie progress: they update `status` but are
        // left out of `calls`, so the expected lists do not depend on how many there are.
        if (text.rfind("making ", 0) != 0) calls.push_back("status " + text);
    }
    void SetProgressMax(int max) override { progressMax = max; }
    int ProgressMax() override { return progressMax; }
    void SetProgressPosition(int position) override { progressPosition = position; }
    int ProgressPosition() override { return progressPosition; }
    void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override
    {
        char flags[8];
        // The icon is written as "0x" and two hex digits, e.g. "box 0x30 ..." in the warning
        // constants below.
        std::snprintf(flags, sizeof flags, "0x%02x", static_cast<unsigned>(icon));
        calls.push_back(std::string("box ") + flags + " " + caption + "|" + text);
    }
    void PumpEvents() override
    {
        if (onPump) onPump();
    }

    std::string DriveRoot() override { return drive; }
    int DiscItemIndex() override { return discIndex; }
    void SetDiscItemIndex(int index) override
    {
        // Recorded even when nothing changes. Choosing the item already chosen triggers no click:
        // with discIndex already 0, "choose 0" is followed by no extra "titles".
        calls.push_back("choose " + std::to_string(index));
        if (index == discIndex) return;
        discIndex = index;
        commands->DiscSelectorClicked();
    }
    void LoadTitles(std::string_view text) override
    {
        titles.clear();
        // One title per line of the text; only the count goes into the record.
        for (std::string_view line : ListLines(text)) titles.emplace_back(line);
        selected.clear();
        calls.push_back("titles " + std::to_string(titles.size()));
    }
    bool MovieSelected(int index) override { return selected.count(index) != 0; }
    std::string chosenFolder;  // the chooser's answer; empty: the user cancels
    std::string ChooseFolder(const std::string& title) override
    {
        calls.push_back("choose folder " + title);
        return chosenFolder;
    }
    void SetOutputFolderText(const std::string& text) override { folder = text; }
    // One line for a run of controls changed alike: "disable A,B,C".
    void EnableControl(Control control, bool enabled) override
    {
        const std::string verb = enabled ? "enable " : "disable ";
        // Consecutive calls with the same verb join onto the last line, so locking ten controls
        // records one line, e.g. "disable Button3,Edit1,...".
        if (!calls.empty() && calls.back().rfind(verb, 0) == 0) {
            calls.back() += std::string(",") + ControlName(control);
        } else {
            calls.push_back(verb + ControlName(control));
        }
    }
    void ControlsLocked(bool locked) override { calls.push_back(locked ? "locked" : "unlocked"); }
    void PassBegins(int movies) override { calls.push_back("begin " + std::to_string(movies)); }
    void MovieDone(int result) override { calls.push_back("done " + std::to_string(result)); }
    void PassEnds() override { calls.push_back("end"); }
    void CloseWindow() override { calls.push_back("close"); }
};

using Calls = std::vector<std::string>;

// Takes `a` by value, so expected lists can be chained as kLock + Calls{...} + kUnlock without
// changing the constants.
Calls operator+(Calls a, const Calls& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A call repeated `times` times, e.g. one "done 1" for each of 19 movies.
Calls Repeat(const std::string& call, int times)
{
    return Calls(static_cast<std::size_t>(times), call);
}

// The ten controls, in the order the lock disables them, as one merged line, then the lock itself.
const Calls kLock = {"disable Button3,Edit1,Label4,DriveComboBox1,Label2,ListBox1,Label1,Button2,Button1,RadioGroup1",
                     "locked"};
// Starts with "end": PassEnds is recorded before unlocking even when the pass stopped at a check
// and no "begin" came first.
const Calls kUnlock = {"end", "enable Button3,Edit1,Label4,DriveComboBox1,Label2,ListBox1,Label1,Button2,Button1,RadioGroup1",
                       "unlocked"};
const std::string kEmptyField = "box 0x30 警告！|出力先を設定して下さい。";
const std::string kNoDiscChosen = "box 0x30 警告！|DISCを選択して下さい。";
const std::string kWrongDisc = "box 0x30 エラー！|ディスクが違います！";
// %1 stands for the archive path.
const std::string kFileError = "box 0x30 エラー！|file error:%1\n";

// Picks which command the test clicks.
enum class Command { SplitAll, SplitSelected };
// What the drive holds. NoDrive: no drive is chosen at all.
enum class Drive { Empty, Disc1, Disc2, OddLength, NoDrive };

struct Case {
    const char* name;
    Command command;
    Drive drive;
    bool emptyField;
    // -1: SetDiscItemIndex is not called before the click, so no disc is chosen.
    int chosen;                 // the disc selector's item before the click
    std::vector<int> selected;  // items selected in the list before the click
    Calls calls;
    // Movie indices on the disc whose item ends up chosen; each must also match the archive byte
    // for byte.
    std::vector<int> written;   // the movies in the output folder afterwards
};

std::ostream& operator<<(std::ostream& out, const Case& c)
{
    return out << c.name;
}

// Every movie index of `disc`, from 0 to MovieCount(disc) - 1.
std::vector<int> AllOf(DiscId disc)
{
    std::vector<int> all(static_cast<std::size_t>(MovieCount(disc)));
    for (int i = 0; i < MovieCount(disc); ++i) all[static_cast<std::size_t>(i)] = i;
    return all;
}

// In the SplitSelected cases, a missing disc choice or an empty field records only the message,
// with no lock, so those checks come before the pass starts. SplitAll locks first. With both
// missing, only the disc message appears.
const Case kCases[] = {
    {"SplitAllWithAnEmptyField", Command::SplitAll, Drive::Disc2, true, -1, {}, kLock + Calls{kEmptyField} + kUnlock, {}},
    {"SplitAllWithoutTheArchive", Command::SplitAll, Drive::Empty, false, -1, {}, kLock + Calls{kFileError} + kUnlock, {}},
    {"SplitAllWithoutADriveLooksNowhere", Command::SplitAll, Drive::NoDrive, false, -1, {},
     kLock + Calls{"box 0x30 エラー！|file error:mildor4\n"} + kUnlock, {}},
    {"SplitAllWithAnArchiveOfAnotherLength", Command::SplitAll, Drive::OddLength, false, 1, {},
     kLock + Calls{"box 0x30 エラー！|error:分割できません\n"} + kUnlock, {}},
    // The click on the disc selector loads the titles, and they are loaded once more.
    {"SplitAllSwitchesToTheDiscInTheDrive", Command::SplitAll, Drive::Disc2, false, 0, {},
     kLock + Calls{"choose 1", "titles 19", "titles 19", "begin 19"} + Repeat("done 1", 19) + Calls{"status 完了"} +
         kUnlock,
     AllOf(kDisc2)},
    {"SplitAllReloadsTheTitlesOfTheChosenDisc", Command::SplitAll, Drive::Disc1, false, 0, {2},
     kLock + Calls{"choose 0", "titles 30", "begin 30"} + Repeat("done 1", 30) + Calls{"status 完了"} + kUnlock,
     AllOf(kDisc1)},
    {"SplitSelectedWithNoDiscChosen", Command::SplitSelected, Drive::Disc2, false, -1, {}, {kNoDiscChosen}, {}},
    {"SplitSelectedAsksForTheDiscBeforeTheField", Command::SplitSelected, Drive::Disc2, true, -1, {}, {kNoDiscChosen}, {}},
    {"SplitSelectedWithAnEmptyField", Command::SplitSelected, Drive::Disc2, true, 1, {1}, {kEmptyField}, {}},
    {"SplitSelectedWithTheOtherDisc", Command::SplitSelected, Drive::Disc2, false, 0, {1}, kLock + Calls{kWrongDisc} + kUnlock, {}},
    {"SplitSelectedWithoutTheArchive", Command::SplitSelected, Drive::Empty, false, 1, {1},
     kLock + Calls{kFileError, kWrongDisc} + kUnlock, {}},
    {"SplitSelectedWithoutADrive", Command::SplitSelected, Drive::NoDrive, false, 1, {1},
     kLock + Calls{"box 0x30 エラー！|file error:mildor4\n", kWrongDisc} + kUnlock, {}},
    {"SplitSelectedWithNothingSelected", Command::SplitSelected, Drive::Disc2, false, 1, {},
     kLock + Calls{"begin 0", "status 完了"} + kUnlock, {}},
    {"SplitSelectedCopiesTheSelected", Command::SplitSelected, Drive::Disc2, false, 1, {1, 8},
     kLock + Calls{"begin 2", "done 1", "done 1", "status 完了"} + kUnlock, {1, 8}},
};

class CommandsTest : public ::testing::TestWithParam<Case> {
protected:
    // A temporary folder standing for the drive's root; the archive is the file "mildor4" in it.
    fixture::TempDir drive;
    fixture::TempDir output;
    RecordingWindow window;
    // Declared after `window` because members are built in declaration order, and Commands is
    // given the window when it is built.
    Commands commands{window};

    fs::path Archive() const { return drive.path() / "mildor4"; }

    void SetUp() override
    {
        window.commands = &commands;
        window.drive = files::TextOf(drive.path());
        // The trailing "/" gives the field the same form that Browse produces.
        window.folder = files::TextOf(output.path()) + "/";
    }

    void Insert(Drive content)
    {
        if (content == Drive::Disc1) {
            ASSERT_TRUE(fixture::WriteArchive(Archive(), kDisc1));
        }
        // NoDrive writes the archive too, so a command that still finds it would be caught. The
        // expected "file error:mildor4" shows it looked for the bare name.
        if (content == Drive::Disc2 || content == Drive::NoDrive) {
            ASSERT_TRUE(fixture::WriteArchive(Archive(), kDisc2));
        }
        if (content == Drive::OddLength) {
            // One byte longer than disc 2's archive, which leads to the "分割できません" error case.
            ASSERT_TRUE(fixture::WriteArchive(Archive(), kDisc2, DiscCatalogue::Disc2ArchiveSize + 1));
        }
        // The archive is there, but no drive is chosen: it must not be found anyway.
        if (content == Drive::NoDrive) window.drive.clear();
    }

    std::vector<std::string> Written() const
    {
        std::vector<std::string> names;
        // Sorted, so the comparison does not depend on the order the directory lists its entries
        // in.
        for (const auto& entry : fs::directory_iterator(output.path())) names.push_back(files::TextOf(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_P(CommandsTest, ChecksItsInputsInOrderAndCopiesTheMovies)
{
    const Case& c = GetParam();
    Insert(c.drive);
    // Done before `calls` is cleared, so this choice's own "choose" and "titles" records do not
    // reach the comparison.
    if (c.chosen >= 0) window.SetDiscItemIndex(c.chosen);
    for (int i : c.selected) window.selected.insert(i);
    if (c.emptyField) window.folder.clear();
    // What a previous pass left: a command that stops early must not touch it.
    window.SetStatusText("before");
    window.progressPosition = 10;
    window.calls.clear();

    c.command == Command::SplitAll ? commands.SplitAll() : commands.SplitSelected();

    Calls expected = c.calls;
    for (std::string& call : expected) {
        const auto at = call.find("%1");
        // Replaces the first "%1" in each call, the only one any message has.
        if (at != std::string::npos) call.replace(at, 2, files::TextOf(Archive()));
    }
    EXPECT_EQ(window.calls, expected);
    EXPECT_FALSE(commands.PassRunning());

    // The disc in use is the chosen item's index plus one, so a case with chosen 1 looks up disc
    // 2's titles.
    const DiscId disc = window.discIndex + 1;
    std::vector<std::string> names;
    for (int i : c.written) names.push_back(fixture::Title(disc, i) + ".cpk");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Written(), names);
    for (int i : c.written) {
        EXPECT_EQ(fixture::CompareMovie(Archive(), disc, i, output.path() / files::PathOf(fixture::Title(disc, i) + ".cpk")), "");
    }
    // A pass counts as completed when more than one call was recorded and "status 完了" is among
    // them. "SplitSelectedWithNothingSelected" counts too, so its progress must be reset to 0 even
    // with nothing copied.
    const bool copied = expected.size() > 1 && std::find(expected.begin(), expected.end(), "status 完了") != expected.end();
    EXPECT_EQ(window.progressPosition, copied ? 0 : 10);
    if (!copied) {
        EXPECT_EQ(window.status, "before");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A close asked for in the middle of a pass is kept until the pass has ended, and then
// closes once; asked for without a pass, it closes at once and leaves nothing behind.
TEST_F(CommandsTest, ACloseDuringAPassTakesEffectAfterIt)
{
    Insert(Drive::Disc2);
    window.SetDiscItemIndex(1);
    window.selected = {1, 8};
    window.calls.clear();
    int asked = 0;
    // The first pump of the copy: on a busy machine the disc's identification pumps too,
    // while it waits for its reader.
    window.onPump = [&] {
        // The copy has begun once "begin 2" is recorded. Earlier pumps, e.g. from identifying the
        // disc, are skipped.
        const bool copying = std::find(window.calls.begin(), window.calls.end(), "begin 2") != window.calls.end();
        // asked++ makes the request happen on the first pump of the copy only, however many pumps
        // follow.
        if (copying && asked++ == 0) {
            // During a pass the close is refused for now, and it is kept for later: "close"
            // follows kUnlock in the expected calls.
            EXPECT_FALSE(commands.CloseMayProceed());
            EXPECT_TRUE(commands.PassRunning());
            window.calls.push_back("close asked");
        }
    };

    commands.SplitSelected();

    // The close request lands between "begin 2" and the first "done 1". The window closes once,
    // after the pass has fully ended.
    const Calls expected =
        kLock + Calls{"begin 2", "close asked", "done 1", "done 1", "status 完了"} + kUnlock + Calls{"close"};
    EXPECT_EQ(window.calls, expected);
    EXPECT_EQ(Written().size(), 2u);

    // The request was used up: the next pass does not close the window again.
    window.onPump = nullptr;
    window.calls.clear();
    window.selected = {8};
    // A second pass with no request must not close again. A close request with no pass running may
    // proceed at once, and records no "close" itself.
    commands.SplitSelected();
    EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "close"), 0);
    EXPECT_TRUE(commands.CloseMayProceed());
    EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "close"), 0);
}

TEST_F(CommandsTest, TheDiscSelectorLoadsTheChosenDiscsTitles)
{
    // No archive is in the drive here: choosing a disc loads its titles all the same, 30 for the
    // first item and 19 for the second.
    window.SetDiscItemIndex(0);
    ASSERT_EQ(window.titles.size(), 30u);
    EXPECT_EQ(window.titles[29], fixture::Title(kDisc1, 29));
    window.selected = {3};
    window.SetDiscItemIndex(1);
    ASSERT_EQ(window.titles.size(), 19u);
    EXPECT_EQ(window.titles[0], fixture::Title(kDisc2, 0));
    // Switching discs drops the selection along with the old list.
    EXPECT_TRUE(window.selected.empty());
    EXPECT_EQ(window.calls, (Calls{"choose 0", "titles 30", "choose 1", "titles 19"}));
}

TEST_F(CommandsTest, BrowseAppendsTheSeparatorToTheChosenFolder)
{
    const struct {
        std::string chosen;
        std::string field;
    } cases[] = {
#ifdef _WIN32
        {"D:\\movies", "D:\\movies\\"},
        {"D:\\", "D:\\\\"},  // a drive's root already ends in one
        {"C:\\動画 & <mine>", "C:\\動画 & <mine>\\"},
#else
        {"/home/user/movies", "/home/user/movies/"},
        {"/", "//"},
        {"/tmp/動画 & <mine>", "/tmp/動画 & <mine>/"},
#endif
        {"", "typed by hand"},
    };
    for (const auto& c : cases) {
        window.folder = "typed by hand";
        window.chosenFolder = c.chosen;
        window.calls.clear();
        commands.Browse();
        EXPECT_EQ(window.folder, c.field) << c.chosen;
        EXPECT_EQ(window.calls, Calls{"choose folder 出力先のフォルダを選択して下さい"});
    }
}

TEST_F(CommandsTest, AboutAndTheFirstStatus)
{
    // FormCreate sets the first status; About then shows its box, written with icon 0x40.
    commands.FormCreate();
    commands.About();
    const Calls expected = {"status 処理の設定をして下さい...",
                            "box 0x40 バージョン情報|ミルドア動画分割ツール for Windows\n"
                            "                  ver 0.00 1999/09/04\n"
                            "                cpksplit contributors\n"};
    EXPECT_EQ(window.calls, expected);
}

}  // namespace
