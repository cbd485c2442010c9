// SPDX-License-Identifier: GPL-3.0-or-later
#include "MountTable.h"

#include "ArchiveFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <filesystem>
#include <fstream>

Q_DECLARE_METATYPE(DriveRoot::Kind)
Q_DECLARE_METATYPE(MountPointAnswer)

namespace fs = std::filesystem;

namespace {

// Converts through the path's narrow native string, because DeviceTree fields and mount points are
// QStrings.
QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// The parent folders are made first so a deep sysfs file can be written in one call. The temporary
// stream is flushed and closed at the end of the statement.
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A sysfs of three disks: sdb removable with partition sdb1, sda fixed with sda2, sdc a
// removable disk without partitions.
void MakeSysfs(const fs::path& sys)
{
    // Real entries live under devices/pci0/block, where a partition folder sits inside its disk's
    // folder next to that disk's removable flag. So sdb1 can only learn it is removable through
    // its parent sdb.
    const fs::path block = sys / "devices/pci0/block";
    WriteText(block / "sda/removable", "0\n");
    WriteText(block / "sda/sda2/partition", "2\n");
    WriteText(block / "sdb/removable", "1\n");
    WriteText(block / "sdb/sdb1/partition", "1\n");
    WriteText(block / "sdc/removable", "1\n");
    fs::create_directories(sys / "class/block");
    // class/block holds only symlinks named after the last component, e.g. class/block/sdb1
    // pointing to ../../devices/pci0/block/sdb/sdb1. The relative target resolves from class/block
    // back up to sys.
    for (const char* link : {"sda/sda2", "sdb/sdb1", "sdc"})
        fs::create_directory_symlink(fs::path("../../devices/pci0/block") / link,
                                     sys / "class/block" / fs::path(link).filename());
}

}  // namespace

// Most slots feed the mount functions tables built in memory or files in a temporary folder. Only
// systemSourceListsTheRootAndWatches reads the running machine's mounts.
class MountTableTest : public QObject {
    Q_OBJECT
private slots:
    void parsesFieldsAndUndoesEscapes();

    void filterKeepsVolumesThatCanHoldADisc_data();
    void filterKeepsVolumesThatCanHoldADisc();

    void kindFollowsFileSystemDeviceAndSysfs_data();
    void kindFollowsFileSystemDeviceAndSysfs();

    void sourcesOutsideDevAreNeverResolved_data();
    void sourcesOutsideDevAreNeverResolved();
    void udevNamesAreDecodedToOneLine_data();
    void udevNamesAreDecodedToOneLine();

    void volumesCarryLabelsAndDevicesAndAreNotLookedAt();
    void volumeOfAPathIsTheLongestMountAboveIt_data();
    void volumeOfAPathIsTheLongestMountAboveIt();

    void systemSourceListsTheRootAndWatches();
    void systemLookTellsFoldersFromFiles_data();
    void systemLookTellsFoldersFromFiles();
};

void MountTableTest::parsesFieldsAndUndoesEscapes()
{
    // Mount points use octal escapes: \040 is a space, \134 a backslash, \011 a tab. The table
    // also holds an empty line, a one-field line, and a last line without a newline. Three entries
    // are expected, so blank and short lines are skipped while the unterminated last line still
    // counts.
    const QByteArray table = "/dev/sr0 /media/user/GAME\\040DISC iso9660 ro,nosuid 0 0\n"
                             "\n"
                             "//server/share /mnt/back\\134slash\\011tab cifs rw 0 0\n"
                             "broken-line\n"
                             "proc /proc proc rw 0 0";
    const QList<MountEntry> entries = ParseMountTable(table);
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0].device, QByteArray("/dev/sr0"));
    QCOMPARE(entries[0].mountPoint, QStringLiteral("/media/user/GAME DISC"));
    QCOMPARE(entries[0].type, QByteArray("iso9660"));
    // In the C++ literal "\\slash" is one backslash, the decoded \134.
    QCOMPARE(entries[1].mountPoint, QStringLiteral("/mnt/back\\slash\ttab"));
    QCOMPARE(entries[2].mountPoint, QStringLiteral("/proc"));
}

void MountTableTest::filterKeepsVolumesThatCanHoldADisc_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<bool>("kept");

    // The result depends on type and mount point together. tmpfs is kept on /tmp but dropped on
    // /dev/shm, /run and below it; overlay is kept on / but dropped under /var/lib/docker.
    // "/runner" is kept, so /run is matched as a whole path component, not as a text prefix.
    QTest::newRow("root disk") << QByteArray("ext4") << "/" << true;
    QTest::newRow("container root") << QByteArray("overlay") << "/" << true;
    QTest::newRow("container engine layer") << QByteArray("overlay") << "/var/lib/docker/overlay2/x/merged" << false;
    QTest::newRow("optical disc") << QByteArray("iso9660") << "/media/cdrom0" << true;
    QTest::newRow("stick under /run/media") << QByteArray("vfat") << "/run/media/user/STICK" << true;
    QTest::newRow("network share") << QByteArray("nfs4") << "/srv/share" << true;
    QTest::newRow("sshfs") << QByteArray("fuse.sshfs") << "/home/user/remote" << true;
    QTest::newRow("tmpfs on /tmp") << QByteArray("tmpfs") << "/tmp" << true;
    QTest::newRow("a sibling of /run") << QByteArray("ext4") << "/runner" << true;
    QTest::newRow("proc") << QByteArray("proc") << "/proc" << false;
    QTest::newRow("sysfs") << QByteArray("sysfs") << "/sys" << false;
    QTest::newRow("cgroup2") << QByteArray("cgroup2") << "/sys/fs/cgroup" << false;
    QTest::newRow("devtmpfs") << QByteArray("devtmpfs") << "/dev" << false;
    QTest::newRow("devpts") << QByteArray("devpts") << "/dev/pts" << false;
    QTest::newRow("tmpfs on /dev/shm") << QByteArray("tmpfs") << "/dev/shm" << false;
    QTest::newRow("tmpfs on /run") << QByteArray("tmpfs") << "/run" << false;
    QTest::newRow("tmpfs on /run/user") << QByteArray("tmpfs") << "/run/user/1000" << false;
    QTest::newRow("binfmt_misc") << QByteArray("binfmt_misc") << "/proc/sys/fs/binfmt_misc" << false;
    QTest::newRow("mqueue") << QByteArray("mqueue") << "/dev/mqueue" << false;
    QTest::newRow("hugetlbfs") << QByteArray("hugetlbfs") << "/dev/hugepages" << false;
    QTest::newRow("debugfs") << QByteArray("debugfs") << "/sys/kernel/debug" << false;
    QTest::newRow("fusectl") << QByteArray("fusectl") << "/sys/fs/fuse/connections" << false;
    // Some types are dropped wherever they are mounted, such as autofs under /mnt. Old /var/run
    // paths are dropped like /run.
    QTest::newRow("autofs anywhere") << QByteArray("autofs") << "/mnt/auto" << false;
    QTest::newRow("snap package") << QByteArray("squashfs") << "/snap/core/123" << false;
    QTest::newRow("old /var/run") << QByteArray("tmpfs") << "/var/run/lock" << false;
}

void MountTableTest::filterKeepsVolumesThatCanHoldADisc()
{
    QFETCH(QByteArray, type);
    QFETCH(QString, mountPoint);
    QFETCH(bool, kept);
    // The initializer lists device, mount point and type in that order. The device here is a
    // dummy, so only type and mount point can decide the outcome.
    QCOMPARE(CanHoldDisc({"device", mountPoint, type}), kept);
}

void MountTableTest::kindFollowsFileSystemDeviceAndSysfs_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<DriveRoot::Kind>("kind");

    using K = DriveRoot::Kind;
    // The rows imply an order of tests. iso9660 and udf are optical on any device, and sr0 is
    // optical with any file system. Network types are network whatever their source looks like,
    // even "C:\\". Only then does sysfs decide between removable and fixed, and devices it does
    // not know, or sources like "overlay", fall back to Fixed.
    QTest::newRow("iso9660 image on a loop") << QByteArray("iso9660") << QByteArray("/dev/loop0") << K::Optical;
    QTest::newRow("udf") << QByteArray("udf") << QByteArray("/dev/sr0") << K::Optical;
    QTest::newRow("any file system on sr0") << QByteArray("hfsplus") << QByteArray("/dev/sr0") << K::Optical;
    QTest::newRow("nfs") << QByteArray("nfs4") << QByteArray("server:/export") << K::Network;
    QTest::newRow("cifs") << QByteArray("cifs") << QByteArray("//server/share") << K::Network;
    QTest::newRow("9p") << QByteArray("9p") << QByteArray("C:\\") << K::Network;
    QTest::newRow("sshfs") << QByteArray("fuse.sshfs") << QByteArray("user@host:") << K::Network;
    QTest::newRow("partition of a removable disk") << QByteArray("vfat") << QByteArray("/dev/sdb1") << K::Removable;
    QTest::newRow("removable disk without partitions") << QByteArray("vfat") << QByteArray("/dev/sdc") << K::Removable;
    QTest::newRow("partition of a fixed disk") << QByteArray("ext4") << QByteArray("/dev/sda2") << K::Fixed;
    QTest::newRow("device unknown to sysfs") << QByteArray("ext4") << QByteArray("/dev/vdz9") << K::Fixed;
    QTest::newRow("overlay") << QByteArray("overlay") << QByteArray("overlay") << K::Fixed;
}

void MountTableTest::kindFollowsFileSystemDeviceAndSysfs()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, device);
    QFETCH(DriveRoot::Kind, kind);

    // Each row builds a fresh sysfs. Only tree.sys is pointed at it, so byLabel and dev keep their
    // defaults.
    fixture::TempDir dir;
    MakeSysfs(dir / "sys");
    DeviceTree tree;
    tree.sys = Q(dir / "sys");
    QCOMPARE(KindOf({device, "/mnt/x", type}, tree), kind);
}

void MountTableTest::sourcesOutsideDevAreNeverResolved_data()
{
    QTest::addColumn<QString>("source");  // "@" stands for the test's folder
    QTest::addColumn<DriveRoot::Kind>("kind");
    QTest::addColumn<QString>("device");

    // Each source is a link to the test's sr0: resolving it makes the volume optical.
    using K = DriveRoot::Kind;
    // A link under the tree's dev folder is followed. Its target, not the link, is reported as the
    // volume's device.
    QTest::newRow("a node's link under dev is resolved") << "@/dev/cdrom" << K::Optical << "@/dev/sr0";
    // "hangfs" is a relative name that is also a link to sr0 in the current folder. Not following
    // it keeps the kind Fixed and the device empty.
    QTest::newRow("a FUSE daemon's name, as a file in the current folder") << "hangfs" << K::Fixed << "";
    QTest::newRow("a path on another volume") << "@/elsewhere/cd" << K::Fixed << "";
}

void MountTableTest::sourcesOutsideDevAreNeverResolved()
{
    QFETCH(QString, source);
    QFETCH(DriveRoot::Kind, kind);
    QFETCH(QString, device);

    fixture::TempDir dir;
    const QString top = Q(dir.path());
    // sr0 is an empty plain file, not a device node, so only its name and path can make the volume
    // optical.
    WriteText(dir / "dev/sr0", "");
    fs::create_symlink("sr0", dir / "dev/cdrom");
    fs::create_directories(dir / "elsewhere");
    fs::create_symlink(dir / "dev/sr0", dir / "elsewhere/cd");
    fs::create_symlink(dir / "dev/sr0", dir / "hangfs");
    DeviceTree tree;
    tree.sys = top + "/sys";
    tree.byLabel = top + "/dev/disk/by-label";
    tree.dev = top + "/dev";

    const QString before = QDir::currentPath();
    // The current folder is moved so the relative "hangfs" would resolve if the code followed it.
    // It is restored before any QCOMPARE, because a failing QCOMPARE returns from the slot and
    // would skip the restore.
    QVERIFY(QDir::setCurrent(top));
    const MountEntry entry{QFile::encodeName(source.replace('@', top)), "/mnt/x", "fuse.hangfs"};
    const DriveRoot::Kind found = KindOf(entry, tree);
    // DiscVolumes gets the same entry and tree, checking that it reports the same resolution in
    // its device field.
    const QList<DriveRoot> volumes = DiscVolumes({entry}, tree);
    QDir::setCurrent(before);

    QCOMPARE(found, kind);
    QCOMPARE(volumes.size(), 1);
    QCOMPARE(volumes[0].device, device.replace('@', top));
}

void MountTableTest::udevNamesAreDecodedToOneLine_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("decoded");

    // The rows imply the rules: \x must be followed by exactly two hex digits of either case, and
    // the resulting bytes are read as UTF-8. A byte that is not valid UTF-8 and a line feed both
    // become U+FFFD. A malformed escape is kept literally.
    QTest::newRow("plain") << QByteArray("GAME_DISC") << "GAME_DISC";
    QTest::newRow("an escaped space") << QByteArray("GAME\\x20DISC") << "GAME DISC";
    QTest::newRow("escaped UTF-8") << QByteArray("\\xe3\\x82\\xb2\\xe3\\x83\\xbc\\xe3\\x83\\xa0") << QString::fromUtf8("ゲーム");
    QTest::newRow("upper-case hex") << QByteArray("A\\x2FB") << "A/B";
    QTest::newRow("a line feed becomes one mark") << QByteArray("TWO\\x0aLINES") << QString("TWO") + QChar(0xFFFD) + "LINES";
    QTest::newRow("a byte that is no UTF-8") << QByteArray("BAD\\xff") << QString("BAD") + QChar(0xFFFD);
    QTest::newRow("no hex digits") << QByteArray("A\\xZZ") << "A\\xZZ";
    QTest::newRow("a sign is no digit") << QByteArray("A\\x+1") << "A\\x+1";
    QTest::newRow("cut short at the end") << QByteArray("A\\x2") << "A\\x2";
}

void MountTableTest::udevNamesAreDecodedToOneLine()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, decoded);
    QCOMPARE(DecodeUdevName(name), decoded);
}

void MountTableTest::volumesCarryLabelsAndDevicesAndAreNotLookedAt()
{
    // The by-label links use relative targets such as "../../sr0". The sr0 label carries an
    // escaped space, which must be decoded in the result.
    fixture::TempDir dir;
    WriteText(dir / "dev/sr0", "");
    WriteText(dir / "dev/sdb1", "");
    fs::create_directories(dir / "dev/disk/by-label");
    fs::create_symlink("../../sr0", dir / "dev/disk/by-label/GAME\\x20DISC");
    fs::create_symlink("../../sdb1", dir / "dev/disk/by-label/STICK");
    for (const char* folder : {"cd", "stick", "plain"})
        fs::create_directories(dir / "mnt" / folder);
    // A plain file stands as a mount point, as a bind mount of a file would.
    WriteText(dir / "etc/hosts", "");
    DeviceTree tree;
    tree.sys = Q(dir / "sys");
    tree.byLabel = Q(dir / "dev/disk/by-label");
    tree.dev = Q(dir / "dev");

    const QString mnt = Q(dir / "mnt");
    const QList<MountEntry> entries = {
        {QFile::encodeName(Q(dir / "dev/sr0")), mnt + "/cd", "iso9660"},
        {QFile::encodeName(Q(dir / "dev/sdb1")), mnt + "/stick", "ext4"},
        {"tmpfs", mnt + "/plain", "tmpfs"},
        // A file bound on a mount point is listed too: whether it is a folder is for the
        // drive selector to find out, away from the window thread.
        {"/dev/vda", Q(dir / "etc/hosts"), "ext4"},
        {"server:/export", mnt + "/not-there", "nfs4"},
        // A second mount on the same point covers the first one.
        {"tmpfs", mnt + "/stick", "tmpfs"},
    };
    const QList<DriveRoot> volumes = DiscVolumes(entries, tree);

    // Six entries give five volumes in table order. The later tmpfs on mnt/stick replaces the
    // earlier sdb1 mount there and takes the last position, so the STICK label is never reported.
    // mnt/not-there is listed although it does not exist, a network volume without a label takes
    // its source as label, and tmpfs gets neither label nor device.
    QCOMPARE(volumes.size(), 5);
    QCOMPARE(volumes[0].path, mnt + "/cd");
    QCOMPARE(volumes[0].label, QStringLiteral("GAME DISC"));
    QCOMPARE(volumes[0].kind, DriveRoot::Kind::Optical);
    QCOMPARE(volumes[0].device, Q(dir / "dev/sr0"));
    QCOMPARE(volumes[1].path, mnt + "/plain");
    QCOMPARE(volumes[1].label, QString());
    QCOMPARE(volumes[1].device, QString());
    QCOMPARE(volumes[2].path, Q(dir / "etc/hosts"));
    QCOMPARE(volumes[3].path, mnt + "/not-there");
    QCOMPARE(volumes[3].label, QStringLiteral("server:/export"));
    QCOMPARE(volumes[3].kind, DriveRoot::Kind::Network);
    QCOMPARE(volumes[4].path, mnt + "/stick");
    QCOMPARE(volumes[4].label, QString());
}

void MountTableTest::volumeOfAPathIsTheLongestMountAboveIt_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("volume");

    // None of these paths exists, so the match is on text alone: the longest mount point that
    // equals the path or is followed by "/" in it. "/no-such-disc2" is therefore not under
    // "/no-such-disc". Volumes that CanHoldDisc drops, like /proc, still count here.
    QTest::newRow("on the root") << "/no-such-folder/file" << "/";
    QTest::newRow("on a nested mount") << "/no-such-disc/sub/deeper" << "/no-such-disc/sub";
    QTest::newRow("the mount point itself") << "/no-such-disc" << "/no-such-disc";
    QTest::newRow("a name that only starts alike") << "/no-such-disc2/x" << "/";
    QTest::newRow("a filtered volume") << "/proc/self" << "/proc";
}

void MountTableTest::volumeOfAPathIsTheLongestMountAboveIt()
{
    QFETCH(QString, path);
    QFETCH(QString, volume);
    const QList<MountEntry> entries = {{"/dev/vda", "/", "ext4"},
                                       {"/dev/sr0", "/no-such-disc", "iso9660"},
                                       {"/dev/sdb1", "/no-such-disc/sub", "vfat"},
                                       {"proc", "/proc", "proc"}};
    QCOMPARE(VolumeOf(path, entries).path, volume);
}

void MountTableTest::systemSourceListsTheRootAndWatches()
{
    // Reads the running system. The test relies on / being mounted and on /proc being filtered out
    // of Volumes().
    ProcMountSource source;
    QList<QString> paths;
    for (const DriveRoot& root : source.Volumes())
        paths.append(root.path);
    QVERIFY2(paths.contains(QStringLiteral("/")), qPrintable(paths.join(QLatin1Char(' '))));
    QVERIFY(!paths.contains(QStringLiteral("/proc")));

    // The current folder must fall on a real volume whose path is a prefix of it.
    const DriveRoot home = source.VolumeOf(QDir::currentPath());
    QVERIFY(!home.path.isEmpty());
    QVERIFY(QDir::currentPath().startsWith(home.path));

    // Watching stays false until Watch is given a callback; an empty lambda is enough to start it.
    QVERIFY(!source.Watching());
    source.Watch([] {});
    QVERIFY(source.Watching());
}

void MountTableTest::systemLookTellsFoldersFromFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<MountPointAnswer>("answer");

    // A link to a folder counts as a folder, so links are followed. A missing name gives Unknown
    // rather than NotAFolder.
    QTest::newRow("a folder") << "folder" << MountPointAnswer::Folder;
    QTest::newRow("a file") << "file" << MountPointAnswer::NotAFolder;
    QTest::newRow("a link to a folder") << "link" << MountPointAnswer::Folder;
    QTest::newRow("nothing there") << "missing" << MountPointAnswer::Unknown;
}

void MountTableTest::systemLookTellsFoldersFromFiles()
{
    QFETCH(QString, name);
    QFETCH(MountPointAnswer, answer);

    fixture::TempDir dir;
    fs::create_directory(dir / "folder");
    WriteText(dir / "file", "");
    fs::create_directory_symlink(dir / "folder", dir / "link");
    QCOMPARE(StatMountPoint(Q(dir.path()) + "/" + name), answer);
}

QTEST_GUILESS_MAIN(MountTableTest)
#include "MountTableTest.moc"
