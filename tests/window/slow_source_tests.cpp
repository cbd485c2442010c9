// SPDX-License-Identifier: GPL-3.0-or-later
// Splits from FUSE volumes whose reads are held at a gate (heldfs) that only an event of
// the window's own opens: a timer of the form's thread. A read made on the window's thread
// would hold that thread, the timer would never fire, and the read would fail a minute
// later; so a split that completes proves that the window kept handling its events during
// every wait, however fast or slow this machine is.
// The whole test runs in a mount namespace of its own (entered in main), so nothing it
// mounts is seen outside, and everything goes with it.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "ArchiveFixture.h"
#include "DriveComboBox.h"
#include "Patience.h"
#include "RadioGroup.h"
#include "RecordingDialogs.h"
#include "Unit1.h"

namespace fs = std::filesystem;

namespace {

// This test program itself, to start its child: from argv[0], since Qt's
// applicationFilePath() comes back empty in some chroots.
std::string selfPath;

// DISC2's "再会", "光の扉" and its last movie: small, with the one in the middle to fail.
const QList<int> kMovies = {1, 8, 18};
constexpr int kFailing = 8;

// A byte in the middle of the failing movie.
std::int64_t BadByte()
{
    return MovieOffset(kDisc2, kFailing) + MovieSize(kDisc2, kFailing) / 2;
}

std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Waits until `mountPoint` is another file system than it was, or the daemon is gone.
bool WaitForMount(pid_t daemon, const fs::path& mountPoint)
{
    struct stat below {};
    ::stat(mountPoint.c_str(), &below);
    // Up to 30 s: a machine busy with builds starts a FUSE daemon slowly.
    for (int i = 0; i < 600; ++i) {
        struct stat mounted {};
        if (::stat(mountPoint.c_str(), &mounted) == 0 && mounted.st_dev != below.st_dev) return true;
        if (::waitpid(daemon, nullptr, WNOHANG) == daemon) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A FUSE daemon in the foreground, which dies with this process.
class Daemon {
public:
    Daemon(std::vector<std::string> args, const fs::path& mountPoint) : mountPoint_(mountPoint)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        mounted_ = pid_ > 0 && WaitForMount(pid_, mountPoint);
    }
    ~Daemon()
    {
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Mounted() const { return mounted_; }

private:
    fs::path mountPoint_;
    pid_t pid_ = -1;
    bool mounted_ = false;
};

// A DISC2 archive behind a heldfs volume in `mode`.
class GatedVolume {
public:
    explicit GatedVolume(const std::string& mode)
    {
        fixture::WriteArchive(folder_ / "archive", kDisc2);
        fs::create_directory(folder_ / "mnt");
        ::mkfifo(Gate().c_str(), 0600);
        gate_ = ::open(Gate().c_str(), O_RDWR | O_CLOEXEC);
        std::vector<std::string> args = {qEnvironmentVariable("HELDFS").toStdString(),
                                         (folder_ / "archive").string(),
                                         MountPoint().string(),
                                         Gate().string(),
                                         (folder_ / "report").string(),
                                         mode};
        if (mode != "slow") {
            args.push_back(std::to_string(BadByte()));
            args.push_back(std::to_string(BadByte() + 1));
        }
        daemon_ = std::make_unique<Daemon>(args, MountPoint());
    }
    ~GatedVolume()
    {
        daemon_.reset();
        if (gate_ >= 0) ::close(gate_);
    }

    bool Mounted() const { return daemon_->Mounted() && gate_ >= 0; }
    fs::path MountPoint() const { return folder_ / "mnt"; }
    fs::path Archive() const { return folder_ / "archive"; }
    fs::path Gate() const { return folder_ / "gate"; }
    // How many reads have been held at the gate so far.
    int HeldReads() const
    {
        std::error_code ec;
        const auto size = fs::file_size(folder_ / "report", ec);
        return ec ? 0 : static_cast<int>(size);
    }
    void Open() const
    {
        const char byte = 1;
        QVERIFY(::write(gate_, &byte, 1) == 1);
    }

private:
    fixture::TempDir folder_;
    int gate_ = -1;
    std::unique_ptr<Daemon> daemon_;
};

// A form set up to split kMovies of DISC2 from `drive` into `out`.
std::unique_ptr<TForm1> FormFor(const fs::path& drive, const fs::path& out)
{
    auto form = std::make_unique<TForm1>();
    form->DriveComboBox1->SelectRoot({QString::fromStdString(drive.string()), QString(), DriveRoot::Kind::Folder});
    form->Edit1->setText(QString::fromStdString(out.string()) + "/");
    form->RadioGroup1->SetItemIndex(1);
    for (int i : kMovies) form->ListBox1->item(i)->setSelected(true);
    form->show();
    return form;
}

// The longest time between two ticks of a timer of the window's thread, for the note: a
// figure to read, never a condition of the test.
class GapMeter {
public:
    void Tick()
    {
        if (clock_.isValid()) longest_ = std::max(longest_, clock_.restart());
        else clock_.start();
    }
    qint64 Longest() const { return longest_; }

private:
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The child of the close case: splits from a volume whose read of the failing movie never
// returns, and asks to close once that read has waited more than 10 s. Returns only when
// the close did not end the program.
int StuckChild(const QString& drive, const QString& out)
{
    RecordingDialogs dialogs;
    auto form = FormFor(drive.toStdString(), out.toStdString());
    const fs::path report = fs::path(drive.toStdString()).parent_path() / "report";
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, form.get(), [&] {
        std::error_code ec;
        const auto waited = CurrentWait();
        if (fs::file_size(report, ec) > 0 && waited && *waited > std::chrono::seconds(11)) form->close();
    });
    closer.start(50);
    form->Button2->click();
    return 3;  // the pass ended, or the close did not end the program
}

}  // namespace

class SlowSourceTests : public QObject {
    Q_OBJECT

private:
    RecordingDialogs* dialogs = nullptr;

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0) QSKIP("mounting FUSE volumes needs root");
        if (::access("/dev/fuse", R_OK | W_OK) != 0) QSKIP("no /dev/fuse to mount a FUSE volume with");
        QVERIFY2(QFileInfo(qEnvironmentVariable("HELDFS")).isExecutable(), "HELDFS names no program");
    }
    void init() { dialogs = new RecordingDialogs; }
    void cleanup()
    {
        delete dialogs;
        dialogs = nullptr;
    }

    // Every read of the volume waits until the window has handled one more timer event.
    void aSlowVolumeSplitsByteExactWhileTheWindowOpensEveryRead()
    {
        GatedVolume volume("slow");
        QVERIFY2(volume.Mounted(), "heldfs did not mount");
        fixture::TempDir out;
        auto form = FormFor(volume.MountPoint(), out.path());
        int opened = 0;
        GapMeter gaps;
        QTimer opener;
        connect(&opener, &QTimer::timeout, form.get(), [&] {
            gaps.Tick();
            if (opened < volume.HeldReads()) {
                volume.Open();
                ++opened;
            }
        });
        opener.start(1);

        form->Button2->click();

        qInfo("%d reads, each let through by the window; its longest time between two timer events: %lld ms",
              opened, gaps.Longest());
        QVERIFY(opened > 10);
        QCOMPARE(opened, volume.HeldReads());
        QCOMPARE(dialogs->Lines(), QStringList());
        for (int i : kMovies) {
            const std::string diff = fixture::CompareMovie(volume.Archive(), kDisc2, i,
                                                           out / (fixture::Title(kDisc2, i) + ".cpk"));
            QVERIFY2(diff.empty(), diff.c_str());
        }
        QCOMPARE(form->StatusText(), QString::fromUtf8("完了"));
    }

    // A read of a bad range waits, then fails. While it waits, the window opens About and
    // paints; only then does the window's timer open the gate. That movie fails with one
    // box, and the pass goes on.
    void aReadThatFailsAfterAWaitFailsThatMovieAloneWhileTheWindowLives()
    {
        GatedVolume volume("fail");
        QVERIFY2(volume.Mounted(), "heldfs did not mount");
        fixture::TempDir out;
        auto form = FormFor(volume.MountPoint(), out.path());
        PaintCounter painted;
        form->installEventFilter(&painted);
        enum { Reading, AboutAsked, PaintAsked, Opened } step = Reading;
        int paintsBefore = 0;
        GapMeter gaps;
        QTimer opener;
        connect(&opener, &QTimer::timeout, form.get(), [&] {
            gaps.Tick();
            if (volume.HeldReads() == 0) return;
            switch (step) {
            case Reading:
                form->Button4->click();
                step = AboutAsked;
                break;
            case AboutAsked:
                paintsBefore = painted.paints;
                form->update();
                step = PaintAsked;
                break;
            case PaintAsked:
                if (painted.paints == paintsBefore) return;
                volume.Open();
                step = Opened;
                break;
            case Opened: break;
            }
        });
        opener.start(1);

        form->Button2->click();

        qInfo("the window's longest time between two timer events, the failing read included: %lld ms",
              gaps.Longest());
        QCOMPARE(step, Opened);
        const QStringList lines = dialogs->Lines();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(QString::fromUtf8("バージョン情報|")), qPrintable(lines[0]));
        QCOMPARE(lines[1], QStringLiteral("ERROR|read error. abort."));
        for (int i : kMovies) {
            const fs::path movie = out / (fixture::Title(kDisc2, i) + ".cpk");
            if (i == kFailing) {
                QVERIFY(!fs::exists(movie));
                continue;
            }
            const std::string diff = fixture::CompareMovie(volume.Archive(), kDisc2, i, movie);
            QVERIFY2(diff.empty(), diff.c_str());
        }
        QCOMPARE(static_cast<int>(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator())), 2);
    }

    // A read that never returns, and a close asked for after it has waited more than 10 s:
    // the program (a child here) ends at once, the movie before is complete, the older file
    // of the stuck movie's name is intact, and no hidden file stays behind (the output is
    // a FUSE mirror, where the movie is written to a hidden file from the start).
    void aCloseDuringAStuckReadEndsTheProgramAndLeavesNothing()
    {
        GatedVolume volume("stuck");
        QVERIFY2(volume.Mounted(), "heldfs did not mount");
        fixture::TempDir out;
        fixture::TempDir mirror;
        const std::string older = "the user's older cut";
        std::ofstream(out / (fixture::Title(kDisc2, kFailing) + ".cpk")) << older;
        Daemon bindfs({"bindfs", "-f", out.path().string(), mirror.path().string()}, mirror.path());
        QVERIFY2(bindfs.Mounted(), "bindfs did not mount (scripts/install-deps.sh test installs it)");

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QString::fromStdString(selfPath),
                    {"--stuck-child", QString::fromStdString(volume.MountPoint().string()),
                     QString::fromStdString(mirror.path().string())});
        QVERIFY2(child.waitForStarted(), qPrintable(child.program() + ": " + child.errorString()));
        QVERIFY2(child.waitForFinished(90000), "the child did not end");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        QCOMPARE(volume.HeldReads() > 0, true);
        const auto names = [&] {
            QStringList listed;
            for (const auto& entry : fs::directory_iterator(out.path())) {
                listed << QString::fromStdString(entry.path().filename().string());
            }
            listed.sort();
            return listed;
        };
        QStringList expected{QString::fromStdString(fixture::Title(kDisc2, 1) + ".cpk"),
                             QString::fromStdString(fixture::Title(kDisc2, kFailing) + ".cpk")};
        expected.sort();
        // The hidden file was removed while still open: bindfs keeps it under a name of its
        // own until the file is closed, which the end of the process does, and then lets go.
        QTRY_COMPARE_WITH_TIMEOUT(names(), expected, 10000);
        const std::string diff = fixture::CompareMovie(volume.Archive(), kDisc2, 1, out / (fixture::Title(kDisc2, 1) + ".cpk"));
        QVERIFY2(diff.empty(), diff.c_str());
        QCOMPARE(Contents(out / (fixture::Title(kDisc2, kFailing) + ".cpk")), older);
    }
};

int main(int argc, char* argv[])
{
    selfPath = fs::absolute(argv[0]).string();
    if (argc == 4 && std::string(argv[1]) == "--stuck-child") {
        QApplication application(argc, argv);
        return StuckChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    // Before any thread starts: a mount namespace of the test's own.
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            std::perror("no private mount namespace");
            return 1;
        }
    }
    QApplication application(argc, argv);
    SlowSourceTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "slow_source_tests.moc"
