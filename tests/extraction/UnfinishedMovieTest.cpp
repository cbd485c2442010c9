// SPDX-License-Identifier: GPL-3.0-or-later
// Where a movie's bytes live while it is being written, on the file systems a user meets:
// a run killed in the middle of a movie must leave the output folder as it was, and a
// file system without unnamed files must still get the movie through a hidden file.
// Each case runs in a child process of its own: it may be killed, change its user, or
// mount file systems in a private mount namespace that vanishes with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "ArchiveFixture.h"
#include "ExtractMovie.h"
#include "RecordingHost.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMovie = 8;             // DISC2's "光の扉": 116 blocks
constexpr int kObservedBlock = 50;    // where the copy is looked at, or killed
constexpr uid_t kUnprivileged = 65534;

// Every file of a folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[entry.path().filename().string()] = bytes.str();
    }
    return files;
}

std::string Names(const fs::path& folder)
{
    std::string names;
    for (const auto& [name, bytes] : Snapshot(folder)) names += name + "/";
    return names;
}

bool KeepsUnnamedFiles(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The regular files this process has open for writing, by inode; found without /proc.
std::set<ino_t> FilesOpenForWriting()
{
    std::set<ino_t> files;
    for (int fd = 3; fd < 1024; ++fd) {
        const int flags = ::fcntl(fd, F_GETFL);
        struct stat file {};
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode)) {
            files.insert(file.st_ino);
        }
    }
    return files;
}

struct ChildOutcome {
    int status = 0;
    std::string report;
    bool Killed(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
    bool Succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs `body` in a forked child; what it writes to its report string comes back, along
// with how it ended (0 from `body` is success).
ChildOutcome RunInChild(const std::function<int(std::string& report)>& body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {-1, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string report;
        const int code = body(report);
        const ssize_t written = ::write(pipeFds[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? code : 99);
    }
    ::close(pipeFds[1]);
    ChildOutcome outcome;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) outcome.report.append(buffer, n);
    ::close(pipeFds[0]);
    ::waitpid(child, &outcome.status, 0);
    return outcome;
}

// In the child: takes on an unprivileged user for good.
bool BecomeUnprivileged()
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivileged) == 0 && ::setuid(kUnprivileged) == 0;
}

// In the child: a mount namespace of its own, so nothing it mounts is seen outside.
bool PrivateMounts()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In the child: an empty file system over /proc, as in a chroot that has none.
bool HideProc()
{
    return ::mount("cpksplit-no-proc", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=16k") == 0;
}

// In the child: `source` mirrored at `mountPoint` by a FUSE file system (bindfs), as an
// sshfs or exFAT volume would be; FUSE keeps no unnamed files. The daemon runs in the
// foreground and ends with the child. Returns its pid, or -1.
pid_t MountFuseMirror(const fs::path& source, const fs::path& mountPoint)
{
    const pid_t daemon = ::fork();
    if (daemon == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::execlp("bindfs", "bindfs", "-f", source.c_str(), mountPoint.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    struct stat below {};
    ::stat(source.c_str(), &below);
    for (int i = 0; i < 200; ++i) {
        struct stat mounted {};
        if (::stat(mountPoint.c_str(), &mounted) == 0 && mounted.st_dev != below.st_dev) return daemon;
        if (::waitpid(daemon, nullptr, WNOHANG) == daemon) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(daemon, SIGTERM);
    return -1;
}

bool IsRoot()
{
    return ::geteuid() == 0;
}

// A DISC2 archive that any user may read, and an output folder that already holds an
// older file of the movie's name and a file of the user's.
class UnfinishedMovie : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        discs = new fixture::TempDir;
        ASSERT_TRUE(fixture::WriteArchive(Archive(), kDisc2));
        // Whatever the umask of the run.
        fs::permissions(discs->path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(Archive(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::others_read);
    }
    static void TearDownTestSuite() { delete discs; }
    static fs::path Archive() { return *discs / "mildor4"; }

    void SetUp() override
    {
        std::ofstream(MovieFile()) << "the user's own older cut";
        std::ofstream(out / "notes.txt") << "kept as it is";
    }

    fs::path MovieFile() const { return out / (fixture::Title(kDisc2, kMovie) + ".cpk"); }

    // Whether the unprivileged user can read the archive and write into the output folder:
    // not where a parent folder is closed to others (a chroot made in a private folder).
    bool UnprivilegedCanReach()
    {
        const ChildOutcome child = RunInChild([&](std::string&) {
            const bool reach = BecomeUnprivileged() && ::access(Archive().c_str(), R_OK) == 0 &&
                               ::access(out.path().c_str(), W_OK | X_OK) == 0;
            return reach ? 0 : 1;
        });
        return child.Succeeded();
    }

    void HandTo(uid_t uid)
    {
        for (const fs::path& path : {out.path(), MovieFile(), out / "notes.txt"}) {
            ASSERT_EQ(::chown(path.c_str(), uid, uid), 0) << path;
        }
    }

    // In the child: copies the movie into `folder`; `atBlock` runs at the observed block.
    static int CopyMovie(const fs::path& folder, std::string& report, const std::function<void()>& atBlock)
    {
        RecordingHost host;
        host.titlesOf = kDisc2;
        host.folder = folder.string() + "/";
        host.recordPositions = false;
        int pumps = 0;
        host.onPump = [&] {
            if (++pumps == kObservedBlock) atBlock();
        };
        const int result = ExtractMovie(host, kDisc2, kMovie, Archive().string());
        report += " result=" + std::to_string(result) + " messages=" + std::to_string(host.messages.size());
        for (const auto& message : host.messages) report += " [" + message.text + "]";
        return result == kMovieWritten && host.messages.empty() ? 0 : 1;
    }

    static fixture::TempDir* discs;
    fixture::TempDir out;
};

fixture::TempDir* UnfinishedMovie::discs = nullptr;

class KilledInTheMiddle : public UnfinishedMovie, public testing::WithParamInterface<bool> {};

TEST_P(KilledInTheMiddle, LeavesTheOutputFolderExactlyAsItWas)
{
    const bool unprivileged = GetParam();
    if (unprivileged && !IsRoot()) GTEST_SKIP() << "changing to an unprivileged user needs root";
    if (!KeepsUnnamedFiles(out.path())) GTEST_SKIP() << "the temporary folder's file system keeps no unnamed files";
    if (unprivileged) HandTo(kUnprivileged);
    if (unprivileged && !UnprivilegedCanReach()) GTEST_SKIP() << "an unprivileged user cannot reach the temporary folder";
    const auto before = Snapshot(out.path());

    const ChildOutcome child = RunInChild([&](std::string& report) {
        if (unprivileged && !BecomeUnprivileged()) return 2;
        return CopyMovie(out.path(), report, [] { ::raise(SIGKILL); });
    });

    ASSERT_TRUE(child.Killed(SIGKILL)) << "status " << child.status << child.report;
    EXPECT_EQ(Snapshot(out.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Users, KilledInTheMiddle, testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "AsAnUnprivilegedUser" : "AsTheUserRunningTheTests");
});

// Where the copy goes, and what the folder shows while it runs.
enum class Place {
    TemporaryFolder,    // an ordinary local file system: an unnamed file
    FuseVolume,         // no unnamed files: a hidden file from the start
    NoProc,             // unnamed files, but no /proc to name one through: a hidden file
    ProcGoneBeforeLink, // /proc vanishes during the copy: the complete bytes are copied out
};

struct WriteCase {
    const char* name;
    Place place;
    bool unprivileged;
    bool hiddenWhileCopying;  // else the folder shows nothing new until the movie is complete
    bool copiedAtTheEnd;      // else the movie is the very file that was written
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class WhereTheBytesGo : public UnfinishedMovie, public testing::WithParamInterface<WriteCase> {};

TEST_P(WhereTheBytesGo, TheMovieAppearsCompleteAndNothingElseStays)
{
    const WriteCase& c = GetParam();
    if (!IsRoot() && (c.unprivileged || c.place != Place::TemporaryFolder)) {
        GTEST_SKIP() << "changing users and mounting file systems need root";
    }
    if (c.place != Place::FuseVolume && !KeepsUnnamedFiles(out.path())) {
        GTEST_SKIP() << "the temporary folder's file system keeps no unnamed files";
    }
    if (c.place == Place::FuseVolume && ::access("/dev/fuse", R_OK | W_OK) != 0) {
        GTEST_SKIP() << "no /dev/fuse to mount a FUSE volume with";
    }
    if (c.unprivileged) HandTo(kUnprivileged);
    if (c.unprivileged && !UnprivilegedCanReach()) {
        GTEST_SKIP() << "an unprivileged user cannot reach the temporary folder";
    }
    const auto before = Snapshot(out.path());
    const std::string namesBefore = Names(out.path());
    fixture::TempDir mountPoint;

    const ChildOutcome child = RunInChild([&](std::string& report) {
        const auto fail = [&report](const char* why) {
            report = why;
            return 2;
        };
        fs::path folder = out.path();
        pid_t daemon = -1;
        if (c.place != Place::TemporaryFolder && !PrivateMounts()) return fail("no private mount namespace");
        if (c.place == Place::FuseVolume) {
            daemon = MountFuseMirror(out.path(), mountPoint.path());
            if (daemon < 0) return fail("bindfs did not mount (scripts/install-deps.sh test installs it)");
            folder = mountPoint.path();
        }
        if (c.place == Place::NoProc && !HideProc()) return fail("cannot hide /proc");
        if (c.unprivileged && !BecomeUnprivileged()) return fail("cannot become an unprivileged user");

        const std::set<ino_t> openBefore = FilesOpenForWriting();
        ino_t written = 0;
        const int code = CopyMovie(folder, report, [&] {
            report += "while copying: " + Names(folder);
            for (ino_t file : FilesOpenForWriting()) {
                if (openBefore.count(file) == 0) written = file;
            }
            if (c.place == Place::ProcGoneBeforeLink && !HideProc()) report += " (cannot hide /proc)";
        });
        struct stat movie {};
        const bool same = ::stat((folder / MovieFile().filename()).c_str(), &movie) == 0 && written != 0 &&
                          movie.st_ino == written;
        report += same ? " the movie is the file written" : " the movie is a copy";
        if (daemon > 0) {
            ::umount2(folder.c_str(), MNT_DETACH);
            ::kill(daemon, SIGTERM);
            ::waitpid(daemon, nullptr, 0);
        }
        return code;
    });

    ASSERT_TRUE(child.Succeeded()) << "status " << child.status << ": " << child.report;
    const std::string whileCopying = child.report.substr(0, child.report.find(" result="));
    const std::string prefix = "while copying: ";
    if (c.hiddenWhileCopying) {
        // One hidden name more than before (it sorts first), and nothing else.
        const std::size_t end = whileCopying.find('/');
        ASSERT_NE(end, std::string::npos) << child.report;
        EXPECT_EQ(whileCopying.substr(0, prefix.size() + 1), prefix + ".") << child.report;
        EXPECT_EQ(whileCopying.substr(end + 1), namesBefore) << child.report;
    } else {
        EXPECT_EQ(whileCopying, prefix + namesBefore) << child.report;
    }
    EXPECT_NE(child.report.find(c.copiedAtTheEnd ? "the movie is a copy" : "the movie is the file written"),
              std::string::npos)
        << child.report;

    EXPECT_EQ(fixture::CompareMovie(Archive(), kDisc2, kMovie, MovieFile()), "");
    auto after = Snapshot(out.path());
    auto expected = before;
    after.erase(MovieFile().filename().string());
    expected.erase(MovieFile().filename().string());
    EXPECT_EQ(Names(out.path()), namesBefore) << "no file more, no file less";
    EXPECT_EQ(after, expected) << "only the movie changed";
    if (c.unprivileged) {
        struct stat movie {};
        ASSERT_EQ(::stat(MovieFile().c_str(), &movie), 0);
        EXPECT_EQ(movie.st_uid, kUnprivileged);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, WhereTheBytesGo,
    testing::Values(WriteCase{"UnnamedFileInALocalFolder", Place::TemporaryFolder, false, false, false},
                    WriteCase{"UnnamedFileOfAnUnprivilegedUser", Place::TemporaryFolder, true, false, false},
                    WriteCase{"HiddenFileOnAFuseVolume", Place::FuseVolume, false, true, false},
                    WriteCase{"HiddenFileWithoutProc", Place::NoProc, false, true, false},
                    WriteCase{"CopiedOutWhenProcGoesBeforeTheLink", Place::ProcGoneBeforeLink, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
