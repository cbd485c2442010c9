// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriveComboBox.h"

#include "ArchiveFixture.h"
#include "Dialogs.h"
#include "MountPointCheck.h"
#include "MountTable.h"
#include "RecordingDialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTest>
#include <QThread>
#include <QWheelEvent>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include <sched.h>
#include <sys/mount.h>

// Tests for the drive selector, driven through fake sources of mounted volumes and optical drives.
// Each test sets the fakes' lists, calls `Changed()` to play the watch callback, and checks the
// listed texts, the chosen item and what `Drive()` gives. Every mount-point look the selector
// makes goes through one shared `Looks`, which the test can hold so that the list can be seen
// before any answer and the looks still waiting can be counted. `init` makes a fresh recorder of
// chooser dialogs and a fresh `Looks`, `MakeBox` hands that `Looks` to the fakes, and `cleanup`
// releases it. The metatype declarations let these types serve as columns of the data tables.
Q_DECLARE_METATYPE(DriveRoot)
Q_DECLARE_METATYPE(OpticalDrive)
Q_DECLARE_METATYPE(MountPointAnswer)
Q_DECLARE_METATYPE(DriveRoot::Kind)

namespace {

// The selector's looks at mount points, answered as the test says. While `held`, every
// look waits, as one at a dead volume does.
struct Looks {
    // Guards every field below: `Look` runs on whatever thread calls the probe, while the test
    // reads and edits from the window thread.
    std::mutex mutex;
    // `Look` waits on this while `held` is true, and `Release` wakes every waiter.
    std::condition_variable released;
    bool held = false;
    QHash<QString, MountPointAnswer> answers;  // Folder where not set
    QStringList asked;                         // every mount point looked at, in order
    // Sticky: it turns true once any look has run on the application's main thread and never goes
    // back to false.
    bool onWindowThread = false;

    // Records the mount point before waiting, so `Asked()` shows a look as started even while it
    // hangs. The predicate form of `wait` also returns at once if `Release` came first, and it
    // ignores spurious wakeups. A mount point with no set answer gets `Folder`.
    MountPointAnswer Look(const QString& mountPoint)
    {
        std::unique_lock<std::mutex> lock(mutex);
        asked << mountPoint;
        // The application object lives on the window thread, so this tells whether the probe was
        // called from there.
        onWindowThread = onWindowThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        released.wait(lock, [this] { return !held; });
        return answers.value(mountPoint, MountPointAnswer::Folder);
    }
    // Only looks that reach the wait after this call are held; a look already past its wait is
    // not.
    void Hold()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        held = true;
    }
    // `held` is cleared under the lock so a waiter's predicate cannot miss it; the notify comes
    // after the unlock so woken waiters do not block again at once on the mutex.
    void Release()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            held = false;
        }
        released.notify_all();
    }
    void Answer(const QString& mountPoint, MountPointAnswer answer)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        answers.insert(mountPoint, answer);
    }
    // Returns a copy taken under the lock, so the test can sort it while later looks still append.
    QStringList Asked()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return asked;
    }
};

// Volumes the test edits; `Changed()` plays the kernel's signal.
class FakeMounts : public MountSource {
public:
    // Returned whole by `Volumes()` each time the selector asks, so edits take effect at the next
    // `Changed()`.
    QList<DriveRoot> volumes;
    // `VolumeOf` gives this for every path, so every box made by `MakeBox` starts on /home/user
    // and lists it even when `volumes` leaves it out.
    DriveRoot home{QStringLiteral("/home/user"), QString(), DriveRoot::Kind::Fixed};
    // Stored by `Watch`. Tests read the list right after `Changed()` without waiting, so they rely
    // on the callback refreshing at once; `Changed()` may only be called after the selector has
    // called `Watch`.
    std::function<void()> changed;
    // `MakeBox` swaps in the test's `looks_`, so the test holds and answers the very object the
    // probes call.
    std::shared_ptr<Looks> looks = std::make_shared<Looks>();

    QList<DriveRoot> Volumes() override { return volumes; }
    void Watch(std::function<void()> callback) override { changed = std::move(callback); }
    DriveRoot VolumeOf(const QString&) override { return home; }
    // The lambda holds its own `shared_ptr`, so the `Looks` outlives the box; answers released
    // after the box is gone still have somewhere to return from.
    MountPointProbe Probe() override
    {
        return [looks = looks](const QString& mountPoint) { return looks->Look(mountPoint); };
    }
    void Changed() { changed(); }
};

// Optical drives the test edits; `Changed()` plays udev's event.
class FakeDrives : public OpticalDriveSource {
public:
    QList<OpticalDrive> drives;
    std::function<void()> changed;

    QList<OpticalDrive> Drives() override { return drives; }
    // Kept so that `Changed()` can call the selector back, as for the mounts.
    void Watch(std::function<void()> callback) override { changed = std::move(callback); }
    void Changed() { changed(); }
};

// No device is set, so such a volume is never paired with an optical drive.
DriveRoot Volume(const QString& path, const QString& label = QString(), DriveRoot::Kind kind = DriveRoot::Kind::Fixed)
{
    return {path, label, kind};
}

// A volume mounted from a block device, as the mount table lists it.
DriveRoot Mounted(const QString& path, const QString& device, const QString& label = QString(),
                  DriveRoot::Kind kind = DriveRoot::Kind::Optical)
{
    // The device is set after construction; the default kind is Optical, so a mount of /dev/sr0
    // pairs with the optical drive of that node.
    DriveRoot volume(path, label, kind);
    volume.device = device;
    return volume;
}

// The braces take device, label and disc flag in that order, unlike the parameters.
OpticalDrive Drive(const QString& device, bool hasDisc = false, const QString& label = QString())
{
    return {device, label, hasDisc};
}

// Every item, the separator and the two choosers included.
QStringList Texts(const QComboBox& box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i)
        texts << box.itemText(i);
    return texts;
}

// The texts of the places, checking on the way that a separator and the two choosers
// close the list.
QStringList PlaceTexts(const QComboBox& box)
{
    // `takeLast` pops from the end: the image chooser, then the folder chooser, then the
    // separator's empty text. The size check comes first, so `takeLast` never runs on an empty
    // list; on a mismatch the one-line message becomes what `QCOMPARE` shows.
    QStringList texts = Texts(box);
    if (texts.size() < 3 || texts.takeLast() != TDriveComboBox::ImageChooserText() ||
        texts.takeLast() != TDriveComboBox::FolderChooserText() || !texts.takeLast().isEmpty())
        return {QStringLiteral("the list does not end in a separator and the two choosers")};
    return texts;
}

// Picks item `row` as a user does: in the open list, confirmed with Return.
void PickInPopup(QComboBox& box, int row)
{
    // Goes through the open list and Return, the path a user takes, unlike `setCurrentIndex`,
    // which the "program" row of the stepping test tries on its own.
    box.showPopup();
    QAbstractItemView* view = box.view();
    view->setCurrentIndex(box.model()->index(row, 0));
    QTest::keyClick(view, Qt::Key_Return);
}

// `findText` gives -1 when the text is absent, and an invalid index is then picked.
void Pick(QComboBox& box, const QString& text)
{
    PickInPopup(box, box.findText(text));
}

// `Drive()` gives a `std::string`; it is turned into a `QString` to compare with the tables.
QString DriveOf(const TDriveComboBox& box)
{
    return QString::fromStdString(box.Drive());
}

}  // namespace

// QtTest runs `initTestCase` once, then for each test function, and each row of its `_data` table,
// `init`, the test and `cleanup`.
class DriveComboBoxTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void itemShowsIconAndTextByKind_data();
    void itemShowsIconAndTextByKind();
    void startsOnTheCurrentDirectorysVolumeEvenWhenUnlisted();
    void startsOnTheCurrentDirectorysVolumeOfTheSystem();

    void refreshFollowsTheTableAndKeepsTheChoice_data();
    void refreshFollowsTheTableAndKeepsTheChoice();
    void volumeThatWentAwayLeavesOnceAnotherIsChosen();

    void choosersAddAndSelectOrGoBack_data();
    void choosersAddAndSelectOrGoBack();
    void selectRootAddsOnce();

    void steppingOnTheClosedBoxOpensNoChooser_data();
    void steppingOnTheClosedBoxOpensNoChooser();

    void volumeMountedWhileRunningIsListed();

    void listIsShownBeforeAnyMountPointIsLookedAt();
    void oneLookInFlightPerMountPointOffTheWindowThread();
    void lateAnswerDropsOnlyWhatIsNotAFolder_data();
    void lateAnswerDropsOnlyWhatIsNotAFolder();
    void newMountOnTheSamePointIsListedAndLookedAtAgain();
    void selectorGoneWhileLooksHangWaitsForNone();

    void opticalDrivesAreListedWithOrWithoutDisc_data();
    void opticalDrivesAreListedWithOrWithoutDisc();
    void chosenDriveStaysChosenAsItsDiscComesAndGoes();
    void startingOnAMountedDiscChoosesItsDrive();

    void choosePathTakesWhatTheChoosersTake_data();
    void choosePathTakesWhatTheChoosersTake();

    void closedBoxShortensLongTextsInTheMiddle_data();
    void closedBoxShortensLongTextsInTheMiddle();

private:
    // Builds a box with no optical source; the other overload adds `FakeDrives`.
    std::unique_ptr<TDriveComboBox> MakeBox(QList<DriveRoot> volumes);
    std::unique_ptr<TDriveComboBox> MakeBox(QList<DriveRoot> volumes, QList<OpticalDrive> drives);
    // Finds the box's `MountPointCheck` child; the tests read its `InFlight()` count of looks not
    // yet answered.
    MountPointCheck* Check(const TDriveComboBox& box) { return box.findChild<MountPointCheck*>(); }

    // Records each chooser dialog the box opens as one `choosers` entry, and gives the answers set
    // in `folderAnswer` and `fileAnswer`.
    std::unique_ptr<RecordingDialogs> dialogs_;
    // Not owning: the box owns the sources, so these point into the last box made and are valid
    // only while it lives.
    FakeMounts* mounts_ = nullptr;
    FakeDrives* drives_ = nullptr;
    // The looks of the next box, set up before it starts looking.
    std::shared_ptr<Looks> looks_;
};

// The handler that was in place before `QuietPopups`, to which every other message is passed on.
QtMessageHandler testLogger = nullptr;

// The offscreen platform says for every open list that it cannot raise it or grab the
// keyboard; nothing else is dropped.
void QuietPopups(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Only messages starting with this text are dropped.
    if (text.startsWith(QLatin1String("This plugin does not support")))
        return;
    testLogger(type, context, text);
}

void DriveComboBoxTest::initTestCase()
{
    // Installed once for the whole run; `qInstallMessageHandler` returns the previous handler.
    testLogger = qInstallMessageHandler(QuietPopups);
}

void DriveComboBoxTest::init()
{
    // A plain assignment would build the new recorder before destroying the old one, so the old
    // one's uninstall would come after the new install.
    dialogs_.reset();  // the old recorder uninstalls itself first
    dialogs_ = std::make_unique<RecordingDialogs>();
    // A fresh `Looks` per test, so no held state, set answer or asked list carries over.
    looks_ = std::make_shared<Looks>();
}

void DriveComboBoxTest::cleanup()
{
    looks_->Release();  // no look of this test waits on into the next
    dialogs_.reset();
}

std::unique_ptr<TDriveComboBox> DriveComboBoxTest::MakeBox(QList<DriveRoot> volumes)
{
    auto mounts = std::make_unique<FakeMounts>();
    mounts->volumes = std::move(volumes);
    mounts->looks = looks_;
    // Taken before the move, since `mounts` is empty afterwards.
    mounts_ = mounts.get();
    auto box = std::make_unique<TDriveComboBox>(std::move(mounts), nullptr);
    // Shown and exposed so that popups and key events have a real window; a failed exposure only
    // warns.
    box->show();
    if (!QTest::qWaitForWindowExposed(box.get()))
        qWarning("drive selector not exposed");
    return box;
}

std::unique_ptr<TDriveComboBox> DriveComboBoxTest::MakeBox(QList<DriveRoot> volumes, QList<OpticalDrive> drives)
{
    auto mounts = std::make_unique<FakeMounts>();
    mounts->volumes = std::move(volumes);
    mounts->looks = looks_;
    // Both fakes are reached through `mounts_` and `drives_` after ownership moves into the box.
    mounts_ = mounts.get();
    auto optical = std::make_unique<FakeDrives>();
    optical->drives = std::move(drives);
    drives_ = optical.get();
    auto box = std::make_unique<TDriveComboBox>(std::move(mounts), std::move(optical), nullptr);
    box->show();
    if (!QTest::qWaitForWindowExposed(box.get()))
        qWarning("drive selector not exposed");
    return box;
}

void DriveComboBoxTest::itemShowsIconAndTextByKind_data()
{
    QTest::addColumn<DriveRoot>("root");
    QTest::addColumn<QString>("text");

    using K = DriveRoot::Kind;
    QTest::newRow("fixed without label") << Volume("/", "", K::Fixed) << "/";
    QTest::newRow("optical with label") << Volume("/media/user/GAME DISC", "GAME DISC", K::Optical)
                                        << "/media/user/GAME DISC [GAME DISC]";
    QTest::newRow("removable with label") << Volume("/media/stick", "STICK", K::Removable) << "/media/stick [STICK]";
    QTest::newRow("network shows the remote") << Volume("/mnt/share", "//server/share", K::Network)
                                              << "/mnt/share [//server/share]";
    QTest::newRow("folder shows its path") << Volume("/data/disc copy", "", K::Folder) << "/data/disc copy";
    // An image shows just its file name; its whole path is in the tooltip, checked below.
    QTest::newRow("image shows its file name") << Volume("/data/images/DISC2.iso", "", K::Image) << "DISC2.iso";
}

void DriveComboBoxTest::itemShowsIconAndTextByKind()
{
    QFETCH(DriveRoot, root);
    QFETCH(QString, text);

    // With no volumes, `SelectRoot` adds the root as an item of its own and chooses it.
    auto box = MakeBox({});
    box->SelectRoot(root);
    QCOMPARE(box->currentText(), text);
    QVERIFY(!box->itemIcon(box->currentIndex()).isNull());
    QCOMPARE(DriveOf(*box), root.path);
    QCOMPARE(box->Chosen().kind, root.kind);
    // In the open list every item tells its whole path and label.
    const QString whole = root.kind == DriveRoot::Kind::Image ? root.path : text;
    QCOMPARE(box->itemData(box->currentIndex(), Qt::ToolTipRole).toString(), whole);
}

void DriveComboBoxTest::startsOnTheCurrentDirectorysVolumeEvenWhenUnlisted()
{
    // /home/user comes from `VolumeOf`, not from the volume list, and is still listed between "/"
    // and "/media/cd".
    auto box = MakeBox({Volume("/"), Volume("/media/cd", "GAME", DriveRoot::Kind::Optical)});
    QCOMPARE(PlaceTexts(*box), QStringList({"/", "/home/user", "/media/cd [GAME]"}));
    QCOMPARE(box->currentText(), QStringLiteral("/home/user"));
    QCOMPARE(DriveOf(*box), QStringLiteral("/home/user"));
    QVERIFY(dialogs_->NothingOpened());
}

void DriveComboBoxTest::startsOnTheCurrentDirectorysVolumeOfTheSystem()
{
    // /proc is a volume the filter skips, and always there.
    const QString before = QDir::currentPath();
    // The box reads the current directory at construction, so it is restored right after, before
    // the checks.
    QVERIFY(QDir::setCurrent(QStringLiteral("/proc")));
    // Default construction uses the system's own sources, not the fakes.
    TDriveComboBox box;
    QDir::setCurrent(before);

    QCOMPARE(DriveOf(box), QStringLiteral("/proc"));
    QCOMPARE(box.currentText(), QStringLiteral("/proc"));
    QVERIFY(PlaceTexts(box).contains(QStringLiteral("/")));
}

void DriveComboBoxTest::refreshFollowsTheTableAndKeepsTheChoice_data()
{
    QTest::addColumn<QList<DriveRoot>>("before");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QList<DriveRoot>>("after");
    QTest::addColumn<QStringList>("listed");

    // Each row picks `chosen`, swaps `before` for `after` and expects `listed`; a chosen volume
    // that leaves the table stays listed.
    const auto a = Volume("/mnt/a"), b = Volume("/mnt/b");
    QTest::newRow("volume appears, home stays chosen")
        << QList<DriveRoot>{b} << "/home/user" << QList<DriveRoot>{a, b} << QStringList{"/home/user", "/mnt/a", "/mnt/b"};
    QTest::newRow("volume appears before the chosen one")
        << QList<DriveRoot>{b} << "/mnt/b" << QList<DriveRoot>{a, b} << QStringList{"/home/user", "/mnt/a", "/mnt/b"};
    QTest::newRow("chosen volume goes away and stays")
        << QList<DriveRoot>{a, b} << "/mnt/a" << QList<DriveRoot>{b} << QStringList{"/home/user", "/mnt/a", "/mnt/b"};
    QTest::newRow("another volume goes away")
        << QList<DriveRoot>{a, b} << "/mnt/a" << QList<DriveRoot>{a} << QStringList{"/home/user", "/mnt/a"};
    QTest::newRow("disc changed on the chosen mount point")
        << QList<DriveRoot>{Volume("/mnt/a", "DISC1")} << "/mnt/a" << QList<DriveRoot>{Volume("/mnt/a", "DISC2")}
        << QStringList{"/home/user", "/mnt/a [DISC2]"};
}

void DriveComboBoxTest::refreshFollowsTheTableAndKeepsTheChoice()
{
    QFETCH(QList<DriveRoot>, before);
    QFETCH(QString, chosen);
    QFETCH(QList<DriveRoot>, after);
    QFETCH(QStringList, listed);

    auto box = MakeBox(before);
    // The item data holds the path, so `findData` finds the row of the chosen path.
    PickInPopup(*box, box->findData(chosen));
    QCOMPARE(DriveOf(*box), chosen);

    mounts_->volumes = after;
    mounts_->Changed();

    QCOMPARE(PlaceTexts(*box), listed);
    QCOMPARE(DriveOf(*box), chosen);
    // The current item itself still carries the chosen path, not only `Drive()`.
    QCOMPARE(box->itemData(box->currentIndex()).toString(), chosen);
    QVERIFY(dialogs_->NothingOpened());
}

void DriveComboBoxTest::volumeThatWentAwayLeavesOnceAnotherIsChosen()
{
    auto box = MakeBox({Volume("/mnt/a"), Volume("/mnt/b")});
    // /mnt/b is chosen when it leaves the table, so it stays.
    Pick(*box, "/mnt/b");
    mounts_->volumes = {Volume("/mnt/a")};
    mounts_->Changed();
    QVERIFY(PlaceTexts(*box).contains("/mnt/b"));

    Pick(*box, "/mnt/a");
    // The table has not changed since the last refresh; /mnt/b goes only at this refresh, once it
    // is no longer chosen.
    mounts_->Changed();
    QCOMPARE(PlaceTexts(*box), QStringList({"/home/user", "/mnt/a"}));
    QCOMPARE(DriveOf(*box), QStringLiteral("/mnt/a"));
}

void DriveComboBoxTest::choosersAddAndSelectOrGoBack_data()
{
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QStringList>("listed");

    // Rows: `image` picks the chooser, an empty answer is a cancel, and "/mnt/a/" with its
    // trailing slash chooses the listed /mnt/a instead of adding an item.
    const QStringList volumes{"/home/user", "/mnt/a", "/mnt/b"};
    QTest::newRow("folder chosen") << false << "/data/disc copy" << "/data/disc copy" << "/data/disc copy"
                                   << volumes + QStringList{"/data/disc copy"};
    QTest::newRow("folder cancelled") << false << "" << "/mnt/b" << "/mnt/b" << volumes;
    QTest::newRow("folder that is a listed volume") << false << "/mnt/a/" << "/mnt/a" << "/mnt/a" << volumes;
    QTest::newRow("image chosen") << true << "/data/images/DISC2.bin" << "DISC2.bin" << "/data/images/DISC2.bin"
                                  << volumes + QStringList{"DISC2.bin"};
    QTest::newRow("image cancelled") << true << "" << "/mnt/b" << "/mnt/b" << volumes;
}

void DriveComboBoxTest::choosersAddAndSelectOrGoBack()
{
    QFETCH(bool, image);
    QFETCH(QString, answer);
    QFETCH(QString, text);
    QFETCH(QString, drive);
    QFETCH(QStringList, listed);

    auto box = MakeBox({Volume("/mnt/a"), Volume("/mnt/b")});
    Pick(*box, "/mnt/b");
    // Both answers are set, so whichever chooser opens gets it.
    dialogs_->folderAnswer = dialogs_->fileAnswer = answer;
    Pick(*box, image ? TDriveComboBox::ImageChooserText() : TDriveComboBox::FolderChooserText());

    QCOMPARE(dialogs_->choosers.size(), 1);
    // Each entry is split on '|': field 0 is "file" or "folder", field 1 must not be empty, field
    // 2 holds the filters of the image chooser.
    const QStringList opened = dialogs_->choosers.value(0).split('|');
    QCOMPARE(opened.value(0), image ? QStringLiteral("file") : QStringLiteral("folder"));
    QVERIFY(!opened.value(1).isEmpty());
    if (image) {
        QVERIFY(opened.value(2).contains("(*.iso *.bin *.img *.cue *.chd *.ccd *.mds *.mdf *.nrg)"));
        QVERIFY(opened.value(2).contains("(*)"));
    }
    QCOMPARE(PlaceTexts(*box), listed);
    QCOMPARE(box->currentText(), text);
    QCOMPARE(DriveOf(*box), drive);
    if (image && !answer.isEmpty())
        QCOMPARE(box->itemData(box->currentIndex(), Qt::ToolTipRole).toString(), answer);

    // A folder or image stays listed and chosen while the volumes come and go.
    mounts_->volumes = {Volume("/mnt/0"), Volume("/mnt/b")};
    // /mnt/a is replaced by /mnt/0, so a folder answer of "/mnt/a/" now points at a volume that
    // left the table.
    mounts_->Changed();
    QCOMPARE(box->currentText(), text);
    QCOMPARE(DriveOf(*box), drive);
    // Still one: the refresh opened no chooser.
    QCOMPARE(dialogs_->choosers.size(), 1);
}

void DriveComboBoxTest::selectRootAddsOnce()
{
    auto box = MakeBox({Volume("/mnt/a")});
    const DriveRoot folder = Volume("/data/copy", "", DriveRoot::Kind::Folder);
    // The second `SelectRoot` of the same folder chooses the item already there; the list holds
    // /data/copy once, after the volumes.
    box->SelectRoot(folder);
    Pick(*box, "/mnt/a");
    box->SelectRoot(folder);
    QCOMPARE(PlaceTexts(*box), QStringList({"/home/user", "/mnt/a", "/data/copy"}));
    QCOMPARE(DriveOf(*box), QStringLiteral("/data/copy"));
}

void DriveComboBoxTest::steppingOnTheClosedBoxOpensNoChooser_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("drive");

    // From /mnt/b, the last place, no step may land on a chooser. Up and the wheel going up move
    // to /mnt/a; a program setting the index to the folder chooser opens nothing either.
    QTest::newRow("arrow down past the last place") << "down" << "/mnt/b";
    QTest::newRow("page down") << "pagedown" << "/mnt/b";
    QTest::newRow("end") << "end" << "/mnt/b";
    QTest::newRow("wheel down") << "wheeldown" << "/mnt/b";
    QTest::newRow("arrow up still steps") << "up" << "/mnt/a";
    QTest::newRow("wheel up still steps") << "wheelup" << "/mnt/a";
    QTest::newRow("index set by the program") << "program" << "/mnt/b";
}

void DriveComboBoxTest::steppingOnTheClosedBoxOpensNoChooser()
{
    QFETCH(QString, input);
    QFETCH(QString, drive);

    auto box = MakeBox({Volume("/mnt/a"), Volume("/mnt/b")});
    Pick(*box, "/mnt/b");
    // An answer is set so that a chooser opened by mistake would be recorded and would change the
    // choice.
    dialogs_->folderAnswer = dialogs_->fileAnswer = "/data/never";
    // Every branch yields `void`: `setCurrentIndex` returns nothing, and `void(...)` drops the
    // `bool` of `sendEvent`, so the lambda's deduced return type stays `void`.
    const auto send = [&] {
        if (input == "program")
            return box->setCurrentIndex(box->findText(TDriveComboBox::FolderChooserText()));
        if (input.startsWith("wheel")) {
            const QPoint at = box->rect().center();
            // An angle delta of 120 is one wheel notch, positive going up.
            QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, input == "wheelup" ? 120 : -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            return void(QApplication::sendEvent(box.get(), &wheel));
        }
        const Qt::Key key = input == "down" ? Qt::Key_Down
                            : input == "pagedown" ? Qt::Key_PageDown
                            : input == "end"      ? Qt::Key_End
                                                  : Qt::Key_Up;
        QTest::keyClick(box.get(), key);
    };
    send();
    // Downward inputs are sent twice, so the box is also tried from wherever the first step left
    // it; upward ones are sent once, since a second step would leave /mnt/a.
    if (input != "up" && input != "wheelup")
        send();

    // Polls while processing events, in case the key or wheel is handled later.
    QTRY_COMPARE(box->currentText(), drive);
    QVERIFY2(dialogs_->NothingOpened(), qPrintable(dialogs_->choosers.join(' ')));
    QCOMPARE(DriveOf(*box), drive);
}

void DriveComboBoxTest::volumeMountedWhileRunningIsListed()
{
    // A private mount namespace lets the test mount without touching the machine; it
    // needs root, so elsewhere the fake source's tests above stand in.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        QSKIP("needs the right to make a private mount namespace");
    fixture::TempDir dir;
    const QString mountPoint = QString::fromStdString(dir.path().string());

    TDriveComboBox box;
    // The starting drive, to go back to later.
    const std::string drive = box.Drive();
    QVERIFY(box.findData(mountPoint) < 0);

    if (::mount("cpksplit-test", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("cannot mount a tmpfs here");
    // Waits until the real watch has noticed the mount.
    QTRY_VERIFY(box.findData(mountPoint) >= 0);
    Pick(box, mountPoint);
    QCOMPARE(DriveOf(box), mountPoint);

    QCOMPARE(::umount(dir.path().c_str()), 0);
    // The unmount happens while the mount point is chosen; after the wait it must still be listed
    // and chosen.
    QTest::qWait(200);
    QVERIFY(box.findData(mountPoint) >= 0);
    QCOMPARE(DriveOf(box), mountPoint);

    // Choosing the starting drive lets the gone mount point drop. The mount and unmount that
    // follow make the table change again, and that next refresh drops it.
    box.setCurrentIndex(box.findData(QString::fromStdString(drive)));
    QCOMPARE(::mount("cpksplit-test", dir.path().c_str(), "tmpfs", 0, "size=64k"), 0);
    QCOMPARE(::umount(dir.path().c_str()), 0);
    QTRY_VERIFY(box.findData(mountPoint) < 0);
}

void DriveComboBoxTest::listIsShownBeforeAnyMountPointIsLookedAt()
{
    looks_->Hold();
    auto box = MakeBox({Volume("/mnt/a"), Volume("/mnt/file")});
    // The list is complete while every look still hangs.
    QCOMPARE(PlaceTexts(*box), QStringList({"/home/user", "/mnt/a", "/mnt/file"}));
    QCOMPARE(DriveOf(*box), QStringLiteral("/home/user"));
    // Two looks, one per listed volume; /home/user, from `VolumeOf`, adds none here.
    QCOMPARE(Check(*box)->InFlight(), 2);
}

void DriveComboBoxTest::oneLookInFlightPerMountPointOffTheWindowThread()
{
    looks_->Hold();
    auto box = MakeBox({Volume("/mnt/a", "ONE"), Volume("/mnt/b")});
    // Waits until both looks have started and hang.
    QTRY_COMPARE(looks_->Asked().size(), 2);

    // The disc on /mnt/a changes three times while the first look still hangs.
    for (const char* label : {"TWO", "THREE", "FOUR"}) {
        mounts_->volumes = {Volume("/mnt/a", label), Volume("/mnt/b")};
        mounts_->Changed();
    }
    // Three label changes on /mnt/a started no further look, since its first one still hangs.
    QCOMPARE(Check(*box)->InFlight(), 2);
    QCOMPARE(PlaceTexts(*box), QStringList({"/home/user", "/mnt/a [FOUR]", "/mnt/b"}));

    // Once it answers, the mount as listed now gets the one look it still needs.
    looks_->Release();
    QTRY_COMPARE(Check(*box)->InFlight(), 0);
    QStringList asked = looks_->Asked();
    asked.sort();
    // Sorted because the two mount points may be asked in either order. /mnt/a is asked twice,
    // once at the start and once for the mount as it stands after the changes, not once per
    // change.
    QCOMPARE(asked, QStringList({"/mnt/a", "/mnt/a", "/mnt/b"}));
    // Every look ran off the window thread.
    QVERIFY(!looks_->onWindowThread);
}

void DriveComboBoxTest::lateAnswerDropsOnlyWhatIsNotAFolder_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<MountPointAnswer>("answer");
    QTest::addColumn<QStringList>("listed");

    const QStringList all{"/home/user", "/mnt/a", "/mnt/file"};
    const QStringList dropped{"/home/user", "/mnt/a"};
    // Only a `NotAFolder` answer drops a place; `Unknown` keeps it, and the chosen place is kept
    // whatever its answer.
    QTest::newRow("a file bound on a mount point goes") << "/home/user" << MountPointAnswer::NotAFolder << dropped;
    QTest::newRow("a folder stays") << "/home/user" << MountPointAnswer::Folder << all;
    QTest::newRow("a look that failed keeps it") << "/home/user" << MountPointAnswer::Unknown << all;
    QTest::newRow("the chosen place stays whatever it is") << "/mnt/file" << MountPointAnswer::NotAFolder << all;
}

void DriveComboBoxTest::lateAnswerDropsOnlyWhatIsNotAFolder()
{
    QFETCH(QString, chosen);
    QFETCH(MountPointAnswer, answer);
    QFETCH(QStringList, listed);

    looks_->Hold();
    looks_->Answer("/mnt/file", answer);
    auto box = MakeBox({Volume("/mnt/a"), Volume("/mnt/file")});
    // Picked before the release, so the answer arrives while this place is chosen.
    PickInPopup(*box, box->findData(chosen));

    looks_->Release();
    QTRY_COMPARE(Check(*box)->InFlight(), 0);
    QCOMPARE(PlaceTexts(*box), listed);
    QCOMPARE(DriveOf(*box), chosen);
    QCOMPARE(box->itemData(box->currentIndex()).toString(), chosen);
    QVERIFY(dialogs_->NothingOpened());
}

void DriveComboBoxTest::newMountOnTheSamePointIsListedAndLookedAtAgain()
{
    looks_->Answer("/mnt/x", MountPointAnswer::NotAFolder);
    auto box = MakeBox({Mounted("/mnt/x", "/dev/vdb", "", DriveRoot::Kind::Fixed)});
    // The answer comes from another thread, so the drop is awaited.
    QTRY_COMPARE(PlaceTexts(*box), QStringList({"/home/user"}));

    // Another device mounted there is listed at once, then looked at.
    looks_->Hold();
    looks_->Answer("/mnt/x", MountPointAnswer::Folder);
    // A different device on the same mount point counts as a new mount, though the point was
    // dropped before.
    mounts_->volumes = {Mounted("/mnt/x", "/dev/vdc", "", DriveRoot::Kind::Fixed)};
    mounts_->Changed();
    QCOMPARE(PlaceTexts(*box), QStringList({"/home/user", "/mnt/x"}));
    looks_->Release();
    QTRY_COMPARE(Check(*box)->InFlight(), 0);
    // Two looks: the first for /dev/vdb, the second for /dev/vdc.
    QCOMPARE(looks_->Asked(), QStringList({"/mnt/x", "/mnt/x"}));
    QCOMPARE(PlaceTexts(*box), QStringList({"/home/user", "/mnt/x"}));
}

void DriveComboBoxTest::selectorGoneWhileLooksHangWaitsForNone()
{
    looks_->Hold();
    auto box = MakeBox({Volume("/mnt/dead"), Volume("/mnt/also-dead")});
    QTRY_COMPARE(looks_->Asked().size(), 2);
    // Both looks still hang here, so the destructor has to return without waiting for them.
    box.reset();  // would never return if it waited for a look

    // The answers come after the selector is gone, and are dropped.
    looks_->Release();
    // Gives the released answers time to arrive within this test, after the box is gone.
    QTest::qWait(50);
}

void DriveComboBoxTest::opticalDrivesAreListedWithOrWithoutDisc_data()
{
    QTest::addColumn<QList<OpticalDrive>>("drives");
    QTest::addColumn<QList<DriveRoot>>("volumes");
    QTest::addColumn<QStringList>("listed");
    // Rows: a drive is listed by its node, with the disc label only while a disc is in; a mounted
    // disc shares its drive's item, and `Drive()` then gives the mount point. A loop device is not
    // one of the drives, so its mount stays an item of its own.
    QTest::addColumn<QString>("drive");    // the item picked
    QTest::addColumn<QString>("path");     // what Drive() gives for it
    QTest::addColumn<QString>("tooltip");  // of that item

    const auto root = Volume("/");
    QTest::newRow("a drive without a disc")
        << QList<OpticalDrive>{Drive("/dev/sr0")} << QList<DriveRoot>{root} << QStringList{"/", "/dev/sr0", "/home/user"}
        << "/dev/sr0"
        << "/dev/sr0"
        << "/dev/sr0";
    QTest::newRow("a disc in, not mounted")
        << QList<OpticalDrive>{Drive("/dev/sr0", true, "GAME DISC")} << QList<DriveRoot>{root}
        << QStringList{"/", "/dev/sr0 [GAME DISC]", "/home/user"} << "/dev/sr0 [GAME DISC]"
        << "/dev/sr0"
        << "/dev/sr0 [GAME DISC]";
    QTest::newRow("a disc mounted is the same one item")
        << QList<OpticalDrive>{Drive("/dev/sr0", true, "GAME")}
        << QList<DriveRoot>{root, Mounted("/media/user/GAME", "/dev/sr0", "GAME")}
        << QStringList{"/", "/dev/sr0 [GAME]", "/home/user"} << "/dev/sr0 [GAME]"
        << "/media/user/GAME"
        << "/dev/sr0 [GAME]\n/media/user/GAME";
    QTest::newRow("a label that only the mount table knows")
        << QList<OpticalDrive>{Drive("/dev/sr0", true)} << QList<DriveRoot>{Mounted("/media/cd", "/dev/sr0", "CDROM")}
        << QStringList{"/dev/sr0 [CDROM]", "/home/user"} << "/dev/sr0 [CDROM]"
        << "/media/cd"
        << "/dev/sr0 [CDROM]\n/media/cd";
    QTest::newRow("a label left over from an ejected disc is not shown")
        << QList<OpticalDrive>{Drive("/dev/sr0", false, "OLD")} << QList<DriveRoot>{}
        << QStringList{"/dev/sr0", "/home/user"} << "/dev/sr0"
        << "/dev/sr0"
        << "/dev/sr0";
    QTest::newRow("two drives, the second one mounted")
        << QList<OpticalDrive>{Drive("/dev/sr1", true, "DISC2"), Drive("/dev/sr0")}
        << QList<DriveRoot>{Mounted("/media/b", "/dev/sr1", "DISC2")}
        << QStringList{"/dev/sr0", "/dev/sr1 [DISC2]", "/home/user"} << "/dev/sr1 [DISC2]"
        << "/media/b"
        << "/dev/sr1 [DISC2]\n/media/b";
    QTest::newRow("an image mounted on a loop device stays a volume")
        << QList<OpticalDrive>{Drive("/dev/sr0")} << QList<DriveRoot>{Mounted("/mnt/iso", "/dev/loop0", "IMG")}
        << QStringList{"/dev/sr0", "/home/user", "/mnt/iso [IMG]"} << "/mnt/iso [IMG]"
        << "/mnt/iso"
        << "/mnt/iso [IMG]";
}

void DriveComboBoxTest::opticalDrivesAreListedWithOrWithoutDisc()
{
    QFETCH(QList<OpticalDrive>, drives);
    QFETCH(QList<DriveRoot>, volumes);
    QFETCH(QStringList, listed);
    QFETCH(QString, drive);
    QFETCH(QString, path);
    QFETCH(QString, tooltip);

    auto box = MakeBox(volumes, drives);
    QCOMPARE(PlaceTexts(*box), listed);
    Pick(*box, drive);
    QCOMPARE(box->currentText(), drive);
    QCOMPARE(DriveOf(*box), path);
    // Every picked item in the table is Optical; the loop-device row gets that kind from the
    // `Mounted` default.
    QCOMPARE(box->Chosen().kind, DriveRoot::Kind::Optical);
    QVERIFY(!box->itemIcon(box->currentIndex()).isNull());
    QCOMPARE(box->itemData(box->currentIndex(), Qt::ToolTipRole).toString(), tooltip);
    QVERIFY(dialogs_->NothingOpened());
}

void DriveComboBoxTest::chosenDriveStaysChosenAsItsDiscComesAndGoes()
{
    auto box = MakeBox({Volume("/")}, {Drive("/dev/sr0")});
    Pick(*box, "/dev/sr0");

    struct Step {
        const char* what;
        QList<OpticalDrive> drives;
        QList<DriveRoot> volumes;
        QString text;
        QString drive;
    };
    // Through every step the /dev/sr0 item stays chosen: `Drive()` gives the mount point while the
    // disc is mounted and the node otherwise, and after the unplug the item is kept because it is
    // chosen.
    const QList<Step> steps = {
        {"disc inserted", {Drive("/dev/sr0", true, "GAME")}, {Volume("/")}, "/dev/sr0 [GAME]", "/dev/sr0"},
        {"disc mounted", {Drive("/dev/sr0", true, "GAME")}, {Volume("/"), Mounted("/media/GAME", "/dev/sr0", "GAME")},
         "/dev/sr0 [GAME]", "/media/GAME"},
        {"another drive comes", {Drive("/dev/sr0", true, "GAME"), Drive("/dev/scd")},
         {Volume("/"), Mounted("/media/GAME", "/dev/sr0", "GAME")}, "/dev/sr0 [GAME]", "/media/GAME"},
        {"disc unmounted", {Drive("/dev/sr0", true, "GAME"), Drive("/dev/scd")}, {Volume("/")}, "/dev/sr0 [GAME]",
         "/dev/sr0"},
        {"disc ejected", {Drive("/dev/sr0"), Drive("/dev/scd")}, {Volume("/")}, "/dev/sr0", "/dev/sr0"},
        {"drive unplugged", {Drive("/dev/scd")}, {Volume("/")}, "/dev/sr0", "/dev/sr0"},
    };
    for (const Step& step : steps) {
        // udev and the mount table each tell in their own time; either order keeps the choice.
        drives_->drives = step.drives;
        // Drives first, then mounts; the checks come only after both have been told.
        drives_->Changed();
        mounts_->volumes = step.volumes;
        mounts_->Changed();
        QVERIFY2(box->currentText() == step.text, step.what);
        QVERIFY2(DriveOf(*box) == step.drive, step.what);
        // Exactly one item carries the chosen text, so no step adds a duplicate.
        QVERIFY2(PlaceTexts(*box).count(step.text) == 1, step.what);
    }
    QVERIFY(dialogs_->NothingOpened());
}

void DriveComboBoxTest::startingOnAMountedDiscChoosesItsDrive()
{
    // Built without `MakeBox`, so `mounts_` and `drives_` are not set here; this box keeps its own
    // `Looks`.
    auto mounts = std::make_unique<FakeMounts>();
    // The box starts on the current directory's volume, here the mounted disc, and must choose the
    // item of its drive.
    mounts->home = Mounted("/media/GAME", "/dev/sr0", "GAME");
    mounts->volumes = {Volume("/"), mounts->home};
    auto drives = std::make_unique<FakeDrives>();
    drives->drives = {Drive("/dev/sr0", true, "GAME")};
    TDriveComboBox box(std::move(mounts), std::move(drives), nullptr);

    QCOMPARE(PlaceTexts(box), QStringList({"/", "/dev/sr0 [GAME]"}));
    QCOMPARE(box.currentText(), QStringLiteral("/dev/sr0 [GAME]"));
    QCOMPARE(DriveOf(box), QStringLiteral("/media/GAME"));
}

void DriveComboBoxTest::choosePathTakesWhatTheChoosersTake_data()
{
    // Each row gives what `ChoosePath` takes, what `Drive()` then gives, the shown text and the
    // kind; any existing regular file is taken as an image, and a path that is not there is taken
    // by its name.
    QTest::addColumn<QString>("argument");  // "@" stands for the test's folder
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QString>("text");
    QTest::addColumn<DriveRoot::Kind>("kind");

    using K = DriveRoot::Kind;
    QTest::newRow("a folder, relative") << "disc" << "@/disc" << "@/disc" << K::Folder;
    QTest::newRow("a folder, with dots and a slash") << "./other/../disc/" << "@/disc" << "@/disc" << K::Folder;
    QTest::newRow("an image, relative") << "DISC2.iso" << "@/DISC2.iso" << "DISC2.iso" << K::Image;
    QTest::newRow("a file of any name is an image") << "disc/mildor4" << "@/disc/mildor4" << "mildor4" << K::Image;
    QTest::newRow("an image that is not there") << "@/gone.bin" << "@/gone.bin" << "gone.bin" << K::Image;
    QTest::newRow("a folder that is not there") << "gone" << "@/gone" << "@/gone" << K::Folder;
    QTest::newRow("a listed mount point") << "/mnt/a" << "/mnt/a" << "/mnt/a" << K::Fixed;
    QTest::newRow("an optical drive's node") << "/dev/sr0" << "/media/GAME" << "/dev/sr0 [GAME]" << K::Optical;
    QTest::newRow("its mount point") << "/media/GAME" << "/media/GAME" << "/dev/sr0 [GAME]" << K::Optical;
}

void DriveComboBoxTest::choosePathTakesWhatTheChoosersTake()
{
    QFETCH(QString, argument);
    QFETCH(QString, drive);
    QFETCH(QString, text);
    QFETCH(DriveRoot::Kind, kind);

    fixture::TempDir dir;
    const QString top = QString::fromStdString(dir.path().string());
    // The folders and files the rows point at; "other" lets "./other/../disc/" resolve.
    QVERIFY(QDir(top).mkpath("disc") && QDir(top).mkpath("other"));
    std::ofstream(dir / "DISC2.iso") << "not really";
    std::ofstream(dir / "disc" / "mildor4") << "not really";

    auto box = MakeBox({Volume("/mnt/a"), Mounted("/media/GAME", "/dev/sr0", "GAME")}, {Drive("/dev/sr0", true, "GAME")});
    const QString before = QDir::currentPath();
    // Relative arguments resolve against the current directory, so it is set to the test folder
    // only around `ChoosePath`.
    QVERIFY(QDir::setCurrent(top));
    // `replace` changes `argument` in place; the same holds for `drive` and `text` below.
    box->ChoosePath(argument.replace('@', top));
    QDir::setCurrent(before);

    QCOMPARE(DriveOf(*box), drive.replace('@', top));
    QCOMPARE(box->currentText(), text.replace('@', top));
    QCOMPARE(box->Chosen().kind, kind);
    // Whatever the argument names, it ends as exactly one item.
    QCOMPARE(PlaceTexts(*box).count(box->currentText()), 1);
    QVERIFY(dialogs_->NothingOpened());
}

void DriveComboBoxTest::closedBoxShortensLongTextsInTheMiddle_data()
{
    QTest::addColumn<DriveRoot>("root");
    // Rows: a short path shows whole; a long one keeps its last part after the "…", or, when even
    // the last part is too long, the end of that part.
    QTest::addColumn<QString>("end");  // what must show whole at the end; empty: not shortened

    using K = DriveRoot::Kind;
    QTest::newRow("a short path as it stands") << Volume("/mnt/a", "", K::Fixed) << "";
    QTest::newRow("a long folder keeps its last part")
        << Volume("/home/user/movies/from the game/disc2", "", K::Folder) << "/disc2";
    QTest::newRow("a long Japanese folder keeps its last part")
        << Volume(QString::fromUtf8("/home/user/ゲーム/ディスクのコピー/二枚目"), "", K::Folder)
        << QString::fromUtf8("/二枚目");
    QTest::newRow("a last part too long keeps its end")
        << Volume("/home/user/an-extremely-long-name-of-a-folder-with-the-demo-disc", "", K::Folder) << "disc";
    QTest::newRow("a long image name keeps its end")
        << Volume("/data/the very long name of the image of the second disc.iso", "", K::Image) << "iso";
}

void DriveComboBoxTest::closedBoxShortensLongTextsInTheMiddle()
{
    QFETCH(DriveRoot, root);
    QFETCH(QString, end);

    auto box = MakeBox({});
    // 145 × 96 / 120 = 116 wide and 21 × 96 / 120 = 16 high, the fraction dropped by integer
    // division.
    box->setFixedSize(145 * 96 / 120, 21 * 96 / 120);  // its size in the window at 96 dpi
    box->SelectRoot(root);
    const QString full = box->currentText();
    const QString shown = box->ShownText();

    if (end.isEmpty()) {
        QCOMPARE(shown, full);
        return;
    }
    // Whole letters from both ends around one "…", and the end of the path is there.
    QCOMPARE(shown.count(QChar(0x2026)), 1);
    // `section` splits at the ellipsis: the head is everything before it, the tail everything
    // after.
    const QString head = shown.section(QChar(0x2026), 0, 0);
    const QString tail = shown.section(QChar(0x2026), 1);
    QVERIFY2(full.startsWith(head) && full.endsWith(tail), qPrintable(shown));
    QVERIFY2(tail.endsWith(end), qPrintable(shown));
    // Head and tail together are shorter than the full text, so something was cut.
    QVERIFY(head.size() + tail.size() < full.size());
    QVERIFY(box->fontMetrics().horizontalAdvance(shown) < box->width());
    // The tooltip keeps the full text even while the closed box shortens it.
    QCOMPARE(box->itemData(box->currentIndex(), Qt::ToolTipRole).toString(), TDriveComboBox::FullText(root));
}

// `QTEST_MAIN` makes the application object and runs the tests; the moc file is included because
// the `Q_OBJECT` class is defined in this .cpp.
QTEST_MAIN(DriveComboBoxTest)
#include "DriveComboBoxTest.moc"
