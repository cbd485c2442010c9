// SPDX-License-Identifier: GPL-3.0-or-later
// cpksplit-cli as a user or a script meets it: the built program run as a process, its
// exit status, what it prints, and the output folder it leaves. On Windows (under wine) its
// standard output and error are pipes, so every expected text here is also the UTF-8 bytes
// that a pipe gets. Rows that exist on one system only say so.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "ArchiveFixture.h"
#include "DiscImageFixtures.h"
#include "FileAccess.h"
#include "Process.h"
#ifndef _WIN32
#include "LoopDevice.h"
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// What the program puts between a folder and a name.
constexpr const char* kSeparator = "\\";
#else
// The separator that Expand puts in place of {/} and that messages are checked against when a path
// is joined outside Expand.
constexpr const char* kSeparator = "/";
// The user id that AnUnwritableFolderFailsEveryMovieAndKeepsWhatWasThere passes as
// RunOptions::user to run the program as someone other than the folder's owner.
constexpr uid_t kUnprivileged = 65534;
#endif
// The exact two usage lines. BadUsage expects them right after the one-line complaint on standard
// error, and the help test expects standard output to begin with them.
const std::string kUsage =
    "usage: cpksplit-cli list [--json] [--disc 1|2] SOURCE\n"
    "       cpksplit-cli split [-q] [--disc 1|2] [-o FOLDER] SOURCE [MOVIE...]\n";

// Reads one level of `folder` into a map from file name to its bytes. A subfolder maps to
// "<folder>", so a folder standing where a movie's file would go differs from an empty file.
// Because std::map keeps names sorted, two snapshots compare equal regardless of the order the
// directory is listed in.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[fixture::Text(entry.path().filename())] = entry.is_directory() ? "<folder>" : bytes.str();
    }
    return files;
}

// Lists the names from Snapshot in sorted order, each followed by "\n". An empty folder gives "",
// which is how the tests check that nothing was written.
std::string Names(const fs::path& folder)
{
    std::string names;
    for (const auto& [name, bytes] : Snapshot(folder)) names += name + "\n";
    return names;
}

// Builds the path of DISC2's movie `index` (0-based): its title plus ".cpk", turned into a path by
// files::PathOf. It always uses DISC2's titles, whatever disc was split.
fs::path MovieFile(const fs::path& folder, int index)
{
    return folder / files::PathOf(fixture::Title(kDisc2, index) + ".cpk");
}

// Puts the built program's path in front of the arguments as argv[0]. Because `args` is taken by
// value, the caller's vector is left as it was.
Finished Cli(std::vector<std::string> args, RunOptions options = {})
{
    args.insert(args.begin(), CPKSPLIT_CLI);
    return Run(args, options);
}

// Folders standing for discs, each holding a sparse archive: DISC1, DISC2, one of neither
// length, and none at all. Any user may read them. The output folder has a Japanese name, so
// that it passes through the arguments, the file calls and every message that names it.
class CliTest : public testing::Test {
protected:
    // Each test gets a fresh `temp`, so `out` starts empty. `temp` already exists, so one
    // create_directory is enough.
    CliTest() { fs::create_directory(out); }

    // gtest calls this once per test suite. CliTest, ExitStatus, BadUsage and SourceKinds
    // therefore each build their own disc folders, and TearDownTestSuite removes them again.
    static void SetUpTestSuite()
    {
        discs = new fixture::TempDir;
        for (const char* name : {"disc1", "disc2", "odd", "empty"}) fs::create_directory(*discs / name);
        // A fatal failure here only returns from SetUpTestSuite, so it shows up as a failed setup
        // rather than stopping the run.
        ASSERT_TRUE(fixture::WriteArchive(*discs / "disc1" / "mildor4", kDisc1));
        ASSERT_TRUE(fixture::WriteArchive(*discs / "disc2" / "mildor4", kDisc2));
        // DISC2's contents are written one byte shorter than Disc2ArchiveSize, so the length
        // matches neither disc. The NeitherDisc case expects "分割できません" for this folder.
        ASSERT_TRUE(fixture::WriteArchive(*discs / "odd" / "mildor4", kDisc2, DiscCatalogue::Disc2ArchiveSize - 1));
#ifndef _WIN32
        // Lets group and others read every file and enter every folder below the root. The
        // unprivileged run in AnUnwritableFolderFailsEveryMovieAndKeepsWhatWasThere can then read
        // disc2. The iterator skips the root itself, which the next step after the loop covers.
        for (const auto& entry : fs::recursive_directory_iterator(discs->path())) {
            fs::permissions(entry.path(), fs::perms::others_read | fs::perms::group_read, fs::perm_options::add);
            if (entry.is_directory()) {
                fs::permissions(entry.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
            }
        }
        fs::permissions(discs->path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
#endif
    }
    // Deletes the TempDir that SetUpTestSuite created, so the next suite starts from a new one.
    static void TearDownTestSuite() { delete discs; }

    // Gives a disc folder's path as text. It is only valid between SetUpTestSuite and
    // TearDownTestSuite.
    static std::string Disc(const char* name) { return fixture::Text(*discs / name); }

    // The placeholders {DISC1}, {DISC2}, {ODD}, {EMPTY}, {OUT}, {/} (the separator the
    // program joins a folder and a name with) and {T<n>}, the title of DISC2's movie n,
    // replaced.
    std::string Expand(std::string text) const
    {
        // Each placeholder is replaced at every occurrence by searching again from the start after
        // each replacement. The values are computed per call, since `out` differs from test to
        // test.
        const std::map<std::string, std::string> names = {
            {"{DISC1}", Disc("disc1")}, {"{DISC2}", Disc("disc2")}, {"{ODD}", Disc("odd")},
            {"{EMPTY}", Disc("empty")}, {"{OUT}", fixture::Text(out)},  {"{/}", kSeparator}};
        for (const auto& [name, value] : names) {
            for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
        }
        // {T<n>} is 1-based and takes title n-1, so {T2} becomes the title of movie index 1. The
        // closing brace keeps {T1} from matching inside {T10} to {T19}.
        for (int n = 1; n <= MovieCount(kDisc2); ++n) {
            const std::string name = "{T" + std::to_string(n) + "}";
            for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
                text.replace(at, name.size(), fixture::Title(kDisc2, n - 1));
            }
        }
        return text;
    }
    // Expands each argument on its own, so a placeholder never spans two arguments.
    std::vector<std::string> Expand(const std::vector<std::string>& args) const
    {
        std::vector<std::string> expanded;
        for (const std::string& arg : args) expanded.push_back(Expand(arg));
        return expanded;
    }

    // True when exactly `movies` (0-based) of DISC2 lie in `folder`, each byte-exact.
    void ExpectMovies(const fs::path& folder, const std::vector<int>& movies, const fs::path& archive) const
    {
        // The map dedups and sorts the movies' file names, so `expected` has the same order as
        // Names(folder). The whole listing is compared, so any extra file fails the check, such as
        // a leftover or a movie that was not asked for.
        std::string expected;
        std::map<std::string, std::string> names;
        // operator[] only inserts the name; its value stays empty and is never used.
        for (const int i : movies) names[fixture::Text(MovieFile(folder, i).filename())];
        for (const auto& [name, nothing] : names) expected += name + "\n";
        EXPECT_EQ(Names(folder), expected);
        for (const int i : movies) {
            // CompareMovie returns "" when the file matches the archive's movie byte for byte.
            // Otherwise its text explains the difference, and the message adds the 1-based movie
            // number.
            EXPECT_EQ(fixture::CompareMovie(archive, kDisc2, i, MovieFile(folder, i)), "") << "movie " << i + 1;
        }
    }

    // This is a pointer because the folders are created in SetUpTestSuite and freed in
    // TearDownTestSuite, not at static initialisation.
    static fixture::TempDir* discs;
    fixture::TempDir temp;
    // This is declared after `temp` because members are initialised in declaration order, and
    // `out` is built from `temp`.
    const fs::path out = temp / "分割先";
};
fixture::TempDir* CliTest::discs = nullptr;

// ---- exit status ----

struct StatusCase {
    // This also names the test instance, so it must consist only of letters and digits.
    const char* name;
    std::vector<std::string> args;
    // The exit status the run must end with: 0 for success, 1 when some movie failed, 2 when
    // nothing could be attempted.
    int exit;
    const char* err;            // all of standard error, placeholders expanded
    std::vector<int> written;   // the DISC2 movies in {OUT} afterwards, 0-based
    // -1 means no folder is placed in the way.
    int blockedMovie = -1;      // a folder in {OUT} stands where this movie's file would go
    bool fromOut = false;       // run in {OUT}
};

class ExitStatus : public CliTest, public testing::WithParamInterface<StatusCase> {};

// Every case also requires empty standard output, since split and failing list runs print nothing
// there.
TEST_P(ExitStatus, TellsWhatHappenedAndWritesExactlyTheMoviesItCould)
{
    const StatusCase& c = GetParam();
    // A folder at the movie file's path makes writing that one movie fail while the others go
    // through.
    if (c.blockedMovie >= 0) fs::create_directory(MovieFile(out, c.blockedMovie));
    RunOptions options;
    // Without -o, the program writes into its current folder, so this case runs it inside {OUT}.
    if (c.fromOut) options.folder = fixture::Text(out);
    const Finished run = Cli(Expand(c.args), options);

    EXPECT_TRUE(run.Exited(c.exit)) << run.How() << "\n" << run.err;
    EXPECT_EQ(run.err, Expand(c.err));
    EXPECT_EQ(run.out, "");
    // The blocking folder is removed before ExpectMovies, because it would otherwise appear in
    // Names(out) and fail the listing.
    if (c.blockedMovie >= 0) fs::remove(MovieFile(out, c.blockedMovie));
    ExpectMovies(out, c.written, *discs / "disc2" / "mildor4");
}

// Returns 0 to MovieCount(kDisc2)-1, every DISC2 movie 0-based.
std::vector<int> AllOfDisc2()
{
    std::vector<int> all;
    for (int i = 0; i < MovieCount(kDisc2); ++i) all.push_back(i);
    return all;
}

// Movie numbers on the command line are 1-based, and `written` is 0-based. For example, "3 5-7"
// selects 3, 5, 6 and 7, giving {2,4,5,6}. "7 5-7 19" gives {4,5,6,18} with 7 written once. In
// MovieOutOfRange, 18-25 names movie 20, so nothing is written, not even movie 3. In
// OneMovieFailsTheOthersAreWritten, blockedMovie 1 makes movie 2 fail: exit 1, with 0 and 2
// written. NoArchiveAndADiscAskedFor reports both the missing archive and the wrong disc.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatus,
    testing::Values(
        StatusCase{"EveryMovie", {"split", "{DISC2}", "-o", "{OUT}"}, 0, "", AllOfDisc2()},
        StatusCase{"NumbersAndRanges", {"split", "{DISC2}", "-o", "{OUT}", "3", "5-7"}, 0, "", {2, 4, 5, 6}},
        StatusCase{"OverlapsOnceOptionsLast", {"split", "{DISC2}", "7", "5-7", "19", "--output={OUT}/"}, 0, "",
                   {4, 5, 6, 18}},
        StatusCase{"TheDiscAskedFor", {"split", "--disc", "2", "{DISC2}", "-o{OUT}", "1"}, 0, "", {0}},
        StatusCase{"CurrentFolderByDefault", {"split", "-q", "{DISC2}", "2"}, 0, "", {1}, -1, true},
        StatusCase{"OneMovieFailsTheOthersAreWritten",
                   {"split", "{DISC2}", "-o", "{OUT}", "1-3"},
                   1,
                   "cpksplit-cli: file error:{OUT}{/}{T2}.cpk\n",
                   {0, 2},
                   1},
        StatusCase{"AMissingFolderFailsEveryMovie",
                   {"split", "{DISC2}", "-o", "{OUT}{/}none", "1", "4"},
                   1,
                   "cpksplit-cli: file error:{OUT}{/}none{/}{T1}.cpk\ncpksplit-cli: file error:{OUT}{/}none{/}{T4}.cpk\n",
                   {}},
        StatusCase{"AnotherDisc", {"split", "--disc", "1", "{DISC2}", "-o", "{OUT}"}, 2,
                   "cpksplit-cli: ディスクが違います！\n", {}},
        StatusCase{"AnotherDiscListed", {"list", "{DISC1}", "--disc=2"}, 2, "cpksplit-cli: ディスクが違います！\n",
                   {}},
        StatusCase{"NoArchive", {"split", "{EMPTY}", "-o", "{OUT}"}, 2, "cpksplit-cli: file error:{EMPTY}{/}mildor4\n",
                   {}},
        StatusCase{"NoArchiveAndADiscAskedFor", {"split", "{EMPTY}", "--disc", "2", "-o", "{OUT}"}, 2,
                   "cpksplit-cli: file error:{EMPTY}{/}mildor4\ncpksplit-cli: ディスクが違います！\n", {}},
        StatusCase{"NeitherDisc", {"list", "{ODD}"}, 2, "cpksplit-cli: error:分割できません\n", {}},
        StatusCase{"EmptySource", {"split", "", "-o", "{OUT}"}, 2, "cpksplit-cli: file error:mildor4\n", {}},
        StatusCase{"MovieOutOfRange", {"split", "{DISC2}", "-o", "{OUT}", "3", "18-25"}, 2,
                   "cpksplit-cli: DISC2 has no movie 20 (it has 1-19)\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// Linux only: a file-size limit stands for a full disk.
TEST_F(CliTest, AFailedWriteNamesTheMovieKeepsItsOlderFileAndGoesOn)
{
    // An existing file for movie 1 lets the test check that a failed write leaves it as it was.
    std::ofstream(MovieFile(out, 0)) << "an older cut";
    // Files of at most 6000 blocks of 512 bytes: movie 19 fits, movie 1 does not.
    const Finished run = ::Run({"/bin/sh", "-c",
                                "ulimit -f 6000 && trap '' XFSZ && exec \"$0\" split \"$1\" -o \"$2\" 1 19",
                                CPKSPLIT_CLI, Disc("disc2"), fixture::Text(out)});
    // ulimit -f 6000 caps files at 6000×512 = 3,072,000 bytes. Because the shell ignores SIGXFSZ,
    // the write past the limit fails with an error instead of killing the program, and exec keeps
    // the limit for it. $0, $1 and $2 are the program, the disc folder and {OUT}.
    EXPECT_TRUE(run.Exited(1)) << run.How();
    // A write that fails midway has its own message: the path, then "write error. abort.". This
    // differs from the "file error:" that an open failure gives.
    EXPECT_EQ(run.err, Expand("cpksplit-cli: {OUT}/{T1}.cpk: write error. abort.\n"));
    // The first line of movie 1's file must still be the older text, so the failed copy did not
    // replace it.
    std::ifstream older(MovieFile(out, 0));
    std::string kept;
    std::getline(older, kept);
    EXPECT_EQ(kept, "an older cut");
    // The older file is removed so that ExpectMovies sees only movie 19, the one that fit under
    // the limit.
    fs::remove(MovieFile(out, 0));
    ExpectMovies(out, {18}, *discs / "disc2" / "mildor4");
}
#endif

// ---- usage ----

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    // The text expected between "cpksplit-cli: " and the usage lines.
    const char* complaint;
};

class BadUsage : public CliTest, public testing::WithParamInterface<UsageCase> {};

// A usage fault always ends with status 2, prints nothing on standard output, and creates nothing
// in {OUT}.
TEST_P(BadUsage, NamesTheFaultShowsTheUsageAndTouchesNothing)
{
    const Finished run = Cli(Expand(GetParam().args));
    EXPECT_TRUE(run.Exited(2)) << run.How();
    // Standard error must be exactly the prefixed complaint, a newline, then the usage text, with
    // nothing else.
    EXPECT_EQ(run.err, "cpksplit-cli: " + std::string(GetParam().complaint) + "\n" + kUsage);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Names(out), "");
}

// NoSource shows that "-o" consumes "{OUT}" as its folder rather than taking it as SOURCE.
// NegativeLooksLikeAnOption shows that "-3" is read as an option, not as a movie number.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadUsage,
    testing::Values(
        UsageCase{"Nothing", {}, "no command given (list or split)"},
        UsageCase{"UnknownCommand", {"cut", "{DISC2}"}, "unknown command 'cut'"},
        UsageCase{"NoSource", {"split", "-o", "{OUT}"}, "no SOURCE given"},
        UsageCase{"UnknownOption", {"split", "{DISC2}", "-o", "{OUT}", "--fast"}, "unknown option '--fast'"},
        UsageCase{"UnknownShortOption", {"list", "-x", "{DISC2}"}, "unknown option '-x'"},
        UsageCase{"FolderMissing", {"split", "{DISC2}", "-o"}, "option '-o' needs a FOLDER"},
        UsageCase{"DiscNotOneOrTwo", {"split", "{DISC2}", "--disc", "3"}, "option '--disc' takes 1 or 2, not '3'"},
        UsageCase{"ValueForAFlag", {"split", "--quiet=yes", "{DISC2}"}, "option '--quiet' takes no value"},
        UsageCase{"JsonWithSplit", {"split", "--json", "{DISC2}", "-o", "{OUT}"}, "option '--json' belongs to list"},
        UsageCase{"FolderWithList", {"list", "-o", "{OUT}", "{DISC2}"}, "option '-o' belongs to split"},
        UsageCase{"MoviesWithList", {"list", "{DISC2}", "3"}, "list takes one SOURCE, not '3'"},
        UsageCase{"MovieZero", {"split", "{DISC2}", "-o", "{OUT}", "0"},
                  "'0' is not a movie number or range (such as 3 or 5-7)"},
        UsageCase{"RangeBackwards", {"split", "{DISC2}", "-o", "{OUT}", "7-5"},
                  "'7-5' is not a movie number or range (such as 3 or 5-7)"},
        UsageCase{"NotANumber", {"split", "{DISC2}", "-o", "{OUT}", "3,4"},
                  "'3,4' is not a movie number or range (such as 3 or 5-7)"},
        UsageCase{"NegativeLooksLikeAnOption", {"split", "{DISC2}", "-o", "{OUT}", "-3"}, "unknown option '-3'"}),
    [](const auto& info) { return std::string(info.param.name); });

// The third list has "--help" before the unknown "--bogus". It must still exit 0 with an empty
// standard error, so help is honoured even with an unknown option present.
TEST_F(CliTest, HelpAndVersionGoToStandardOutputAndSucceed)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"split", "-h"},
                                                 {"list", "{DISC2}", "--help", "--bogus"}}) {
        const Finished run = Cli(Expand(args));
        EXPECT_TRUE(run.Exited(0)) << args[0] << ": " << run.How();
        // rfind(kUsage, 0) == 0 checks that the output begins with the usage text; more may
        // follow.
        EXPECT_EQ(run.out.rfind(kUsage, 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
    const Finished run = Cli({"--version"});
    EXPECT_TRUE(run.Exited(0)) << run.How();
    // CPKSPLIT_VERSION must be a string literal, because it is joined to the neighbouring literals
    // at compile time.
    EXPECT_EQ(run.out, "cpksplit-cli " CPKSPLIT_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

// ---- list ----

TEST_F(CliTest, ListGivesTheDiscThenNumberSizeAndTitleOfEveryMovie)
{
    // The expected list is a header of "DISC<n>\t<count>", then one "<number>\t<size>\t<title>"
    // line per movie, with numbers 1-based.
    for (const DiscId disc : {kDisc1, kDisc2}) {
        const Finished run = Cli({"list", Disc(disc == kDisc1 ? "disc1" : "disc2")});
        ASSERT_TRUE(run.Exited(0)) << run.How() << run.err;
        std::string expected = "DISC" + std::to_string(disc) + "\t" + std::to_string(MovieCount(disc)) + "\n";
        for (int i = 0; i < MovieCount(disc); ++i) {
            expected += std::to_string(i + 1) + "\t" + std::to_string(MovieSize(disc, i)) + "\t" +
                        fixture::Title(disc, i) + "\n";
        }
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
    }
    const Finished first = Cli({"list", Disc("disc1")});
    // This finds the end of the second line, so the substring covers the header and movie 1.
    const std::size_t secondLineEnd = first.out.find('\n', first.out.find('\n') + 1);
    // These fixed values pin down the format independently of the fixture calls: DISC1 has 30
    // movies, and movie 1 has 23695360 bytes.
    EXPECT_EQ(first.out.substr(0, secondLineEnd + 1), "DISC1\t30\n1\t23695360\tオープニング\n");
}

TEST_F(CliTest, ListAsJsonHoldsTheDiscAndEachMoviesNumberTitleSizeAndOffset)
{
    const Finished run = Cli({"list", "--json", Disc("disc2")});
    ASSERT_TRUE(run.Exited(0)) << run.How() << run.err;
    // The output starts with the disc and the opening of the movies array on its own line.
    EXPECT_EQ(run.out.rfind("{\"disc\": 2, \"movies\": [\n", 0), 0u) << run.out;
    // Movie 2 appears as its own line with two spaces of indent, followed by a comma, with size
    // 3160064 and offset 23656448.
    EXPECT_NE(run.out.find("  {\"number\": 2, \"title\": \"" + fixture::Title(kDisc2, 1) +
                           "\", \"size\": 3160064, \"offset\": 23656448},\n"),
              std::string::npos)
        << run.out;
    // The last five bytes close the last movie object, the array and the outer object.
    EXPECT_EQ(run.out.substr(run.out.size() - 5), "}\n]}\n");
    int movies = 0;
    // Each match counts one movie. The ++at steps past it so the same match is not found again.
    for (std::size_t at = 0; (at = run.out.find("\"number\": ", at)) != std::string::npos; ++at) ++movies;
    // 19 matches DISC2's movie count, as in the list header "DISC2\t19".
    EXPECT_EQ(movies, 19);
}

// A full disk on Linux; on Windows a pipe whose reader is gone (on Linux that one is SIGPIPE's).
TEST_F(CliTest, AListThatCannotBeWrittenFails)
{
#ifdef _WIN32
    RunOptions closed;
    closed.outputClosed = true;
    const Finished run = Cli({"list", Disc("disc1")}, closed);
#else
    // Writes to /dev/full fail with ENOSPC, so the listing cannot reach standard output.
    const Finished run = ::Run({"/bin/sh", "-c", std::string(CPKSPLIT_CLI) + " list " + Disc("disc1") + " >/dev/full"});
#endif
    EXPECT_TRUE(run.Exited(1)) << run.How();
    // A failed write to standard output ends with status 1 and names standard output, not a file.
    EXPECT_EQ(run.err, "cpksplit-cli: standard output: write error\n");
}

// ---- sources ----

struct SourceCase {
    const char* name;
    // For the "Device" case, the function returns the image that the loop device is attached to.
    fs::path (*source)();  // for "Device", the image that a loop device stands for
};

class SourceKinds : public CliTest, public testing::WithParamInterface<SourceCase> {};

TEST_P(SourceKinds, ListAndSplitReadTheDiscWhereverItLies)
{
    // For every case except Device, this path itself is given to the program.
    std::string source = fixture::Text(GetParam().source());
#ifndef _WIN32
    std::unique_ptr<LoopDevice> device;
    // The case is chosen by name. If no loop device can be attached, the test is skipped rather
    // than failed.
    if (std::string(GetParam().name) == "Device") {
        device = std::make_unique<LoopDevice>(GetParam().source());
        if (!device->IsAttached()) GTEST_SKIP() << "loop device unavailable: " << device->WhyNot();
        source = device->Path();
    }
#endif

    const Finished list = Cli({"list", source});
    EXPECT_TRUE(list.Exited(0)) << list.How() << list.err;
    // Only the header is checked here; that the disc was found as DISC2 is enough.
    EXPECT_EQ(list.out.substr(0, list.out.find('\n') + 1), "DISC2\t19\n");

    // "1 18-19" selects 0-based {0,17,18}: the first movie and the last two.
    const Finished split = Cli({"split", "--disc", "2", source, "-o", fixture::Text(out), "1", "18-19"});
    EXPECT_TRUE(split.Exited(0)) << split.How() << split.err;
    EXPECT_EQ(split.err, "");
    // Each source is checked against images::Disc2Archive(), the archive file that the Folder case
    // reads directly.
    ExpectMovies(out, {0, 17, 18}, images::Disc2Archive());
}

// The Folder case gives the folder holding the archive. The Device case reuses Disc2Iso, attached
// through a loop device. The comma before the Device entry sits inside the #ifndef, so the list
// stays well formed on Windows.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SourceKinds,
    testing::Values(SourceCase{"Folder", [] { return images::Disc2Archive().parent_path(); }},
                    SourceCase{"Iso", images::Disc2Iso}, SourceCase{"RawBin", images::Disc2Bin},
                    SourceCase{"CueSheet", images::Disc2Cue}
#ifndef _WIN32
                    // Linux only: an optical drive that is not mounted, read through its device.
                    ,
                    SourceCase{"Device", images::Disc2Iso}
#endif
                    ),
    [](const auto& info) { return std::string(info.param.name); });

// An image that lacks the archive gets the same "file error:" as an empty folder, naming the image
// path joined with mildor4.
TEST_F(CliTest, AnImageWithoutTheArchiveIsNoDisc)
{
    const std::string image = fixture::Text(images::NoArchiveIso());
    const Finished run = Cli({"split", image, "-o", fixture::Text(out)});
    EXPECT_TRUE(run.Exited(2)) << run.How();
    EXPECT_EQ(run.err, "cpksplit-cli: file error:" + image + kSeparator + "mildor4\n");
    EXPECT_EQ(Names(out), "");
}

#ifdef _WIN32
// ---- Windows only: drive letters, a file as standard output ----

// A drive letter is the root of the disc in that drive, as "D:" is a CD drive's, and a letter
// without a drive is a drive without the disc. Under wine the ctest fixture maps Q: to a
// folder of the build (cmake/wineserver.sh).
TEST_F(CliTest, ADriveLetterIsTheDiscsRootAndALetterWithoutADriveHasNoDisc)
{
    if (GetFileAttributesW(L"Q:\\") == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "run through ctest: Q: is not mapped";
    // Its destructor removes the archive even when a fatal assertion ends the test early. The
    // error_code overload keeps it from throwing.
    struct Remove {
        ~Remove()
        {
            std::error_code ec;
            fs::remove(L"Q:\\mildor4", ec);
        }
    } remove;
    ASSERT_TRUE(fixture::WriteArchive(L"Q:\\mildor4", kDisc2));

    // Both "q:" without a backslash and "Q:\" are accepted as the drive's root.
    const Finished list = Cli({"list", "q:"});
    EXPECT_TRUE(list.Exited(0)) << list.How() << list.err;
    EXPECT_EQ(list.out.substr(0, list.out.find('\n') + 1), "DISC2\t19\n");
    const Finished split = Cli({"split", "Q:\\", "-o", fixture::Text(out), "19"});
    EXPECT_TRUE(split.Exited(0)) << split.How() << split.err;
    ExpectMovies(out, {18}, L"Q:\\mildor4");

    std::string letter;
    // Searches from P: down to D: for the first letter with no drive behind it.
    for (char c = 'P'; c >= 'D' && letter.empty(); --c) {
        if (GetDriveTypeW((std::wstring(1, static_cast<wchar_t>(c)) + L":\\").c_str()) == DRIVE_NO_ROOT_DIR) {
            letter = std::string(1, c) + ":";
        }
    }
    ASSERT_FALSE(letter.empty()) << "every letter from D: to P: has a drive";
    const Finished missing = Cli({"split", letter, "-o", fixture::Text(out)});
    EXPECT_TRUE(missing.Exited(2)) << missing.How();
    // The message joins the bare letter and mildor4 with a backslash.
    EXPECT_EQ(missing.err, "cpksplit-cli: file error:" + letter + "\\mildor4\n");
}

// The same UTF-8 bytes go to a file as to a pipe (every other test here reads a pipe): no
// "\r\n", no code page.
TEST_F(CliTest, AListToAFileHoldsTheSameBytesAsToAPipe)
{
    RunOptions toFile;
    // The file name is Japanese, so the redirect also passes a non-ASCII path.
    toFile.outputFile = fixture::Text(temp / "一覧.json");
    const Finished filed = Cli({"list", "--json", Disc("disc1")}, toFile);
    EXPECT_TRUE(filed.Exited(0)) << filed.How() << filed.err;
    std::ifstream in(temp / "一覧.json", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();

    const Finished piped = Cli({"list", "--json", Disc("disc1")});
    EXPECT_EQ(bytes.str(), piped.out);
    EXPECT_NE(bytes.str().find("\"title\": \"オープニング\""), std::string::npos) << bytes.str();
    // No '\r' anywhere means no newline was translated on the way to the file.
    EXPECT_EQ(bytes.str().find('\r'), std::string::npos);
}
#endif

// ---- where it runs ----

#ifndef _WIN32
// Linux only: the environment of a display, ldd, other users, and a pseudo-terminal.
TEST_F(CliTest, RunsWithoutAnyDisplayAndLinksNothingGraphical)
{
    RunOptions headless;
    // The program runs with every display-related variable removed, and the split must still
    // succeed.
    headless.environment = EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"});
    const Finished run = Cli({"split", Disc("disc2"), "-o", fixture::Text(out), "2"}, headless);
    EXPECT_TRUE(run.Exited(0)) << run.How() << run.err;
    EXPECT_EQ(run.err, "");
    ExpectMovies(out, {1}, *discs / "disc2" / "mildor4");

    const Finished ldd = ::Run({"/usr/bin/ldd", CPKSPLIT_CLI});
    ASSERT_TRUE(ldd.Exited(0)) << ldd.How() << ldd.err;
    // These are substring searches, so "libQt" matches any linked Qt library in ldd's output.
    for (const char* library : {"libQt", "libX11", "libxcb", "libwayland", "libGL", "libEGL", "libfontconfig",
                                "libdbus", "libglib"}) {
        EXPECT_EQ(ldd.out.find(library), std::string::npos) << library << " in\n" << ldd.out;
    }
}

TEST_F(CliTest, AnUnwritableFolderFailsEveryMovieAndKeepsWhatWasThere)
{
    // Running as another user requires root, so without it the test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    // Others may enter `temp`, and therefore reach `out` inside it.
    fs::permissions(temp.path(), fs::perms::others_exec, fs::perm_options::add);
    // An older file for movie 3 (index 2) checks that the failed run leaves it as it was.
    std::ofstream(MovieFile(out, 2)) << "an older cut";
    // This makes `out` 0755: others can list and enter it but not write to it.
    fs::permissions(out, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    RunOptions unprivileged;
    unprivileged.user = kUnprivileged;
    // If the unprivileged user cannot even list disc2, the environment blocks the test, so it is
    // skipped rather than failed.
    if (!Cli({"list", Disc("disc2")}, unprivileged).Exited(0)) {
        GTEST_SKIP() << "the unprivileged user cannot reach the temporary folder";
    }
    const auto before = Snapshot(out);

    // "2-3 5" selects movies 2, 3 and 5, and each must give its own "file error:" line.
    const Finished run = Cli({"split", Disc("disc2"), "-o", fixture::Text(out), "2-3", "5"}, unprivileged);
    EXPECT_TRUE(run.Exited(1)) << run.How();
    EXPECT_EQ(run.err, Expand("cpksplit-cli: file error:{OUT}/{T2}.cpk\n"
                              "cpksplit-cli: file error:{OUT}/{T3}.cpk\n"
                              "cpksplit-cli: file error:{OUT}/{T5}.cpk\n"));
    // The folder must be unchanged: the older movie 3 is intact, and there is no new or temporary
    // file.
    EXPECT_EQ(Snapshot(out), before);
}

// ---- progress ----

TEST_F(CliTest, ProgressIsOneLineRewrittenOnATerminalAndNothingWithQuiet)
{
    RunOptions terminal;
    terminal.terminal = true;
    // Movies 1, 3 and 4 make three movies in the run, so progress counts "movie n of 3".
    const Finished run = Cli({"split", Disc("disc2"), "-o", fixture::Text(out), "1", "3-4"}, terminal);
    EXPECT_TRUE(run.Exited(0)) << run.How() << run.err;
    for (int n = 1; n <= 3; ++n) {
        EXPECT_NE(run.err.find("\rmovie " + std::to_string(n) + " of 3 "), std::string::npos) << run.err;
    }
    // The fourth movie's title (index 3) appears in the progress line.
    EXPECT_NE(run.err.find(fixture::Title(kDisc2, 3)), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), std::string::npos) << "one line, rewritten";
    // "\r\033[K" returns to the line's start and erases it, so no progress is left behind.
    EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\033[K") << "taken off the screen at the end";

    const Finished quiet = Cli({"split", "-q", Disc("disc2"), "-o", fixture::Text(out), "1"}, terminal);
    EXPECT_TRUE(quiet.Exited(0)) << quiet.How();
    EXPECT_EQ(quiet.err, "");

    // A message takes the line's place, and stands on a line of its own.
    fs::create_directory(MovieFile(out, 4));
    // Movie 5's file path is a folder, so movie 4 is written and movie 5 fails.
    const Finished failing = Cli({"split", Disc("disc2"), "-o", fixture::Text(out), "4-5"}, terminal);
    EXPECT_TRUE(failing.Exited(1)) << failing.How();
    const std::string message = Expand("cpksplit-cli: file error:{OUT}/{T5}.cpk\n");
    const std::size_t at = failing.err.find(message);
    ASSERT_NE(at, std::string::npos) << failing.err;
    // The four bytes before the message must clear the progress line, so the message starts at the
    // line's beginning.
    EXPECT_EQ(failing.err.substr(at - 4, 4), "\r\033[K");
}
#endif

}  // namespace
