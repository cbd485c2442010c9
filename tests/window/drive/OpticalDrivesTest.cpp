// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpticalDrives.h"

#include <QTest>

// Registers OpticalDrive with Qt's meta-type system, so that a value of it can be held in a
// QVariant.
Q_DECLARE_METATYPE(OpticalDrive)

namespace {

using Properties = QHash<QByteArray, QByteArray>;

}  // namespace

// What udev's properties of a block device make of it, and the system's own source.
class OpticalDrivesTest : public QObject {
    Q_OBJECT
private slots:
    // Each data row pairs a device node and its udev property map with three expectations: whether
    // a drive comes out, whether it holds a disc, and what its label reads.
    void propertiesDescribeADrive_data();
    void propertiesDescribeADrive();
    void systemSourceListsWithoutOpeningAndWatches();
};

// Every row's label column is a QString. A row with no disc or no label expects the empty string,
// never a null one.
void OpticalDrivesTest::propertiesDescribeADrive_data()
{
    QTest::addColumn<QByteArray>("node");
    QTest::addColumn<Properties>("properties");
    QTest::addColumn<bool>("isDrive");
    QTest::addColumn<bool>("hasDisc");
    QTest::addColumn<QString>("label");

    const Properties drive{{"ID_CDROM", "1"}, {"DEVTYPE", "disk"}};
    // `with` copies the base drive's two properties into the extra ones. Because insert replaces
    // an existing key, the base values win on a clash. For example, with({{"ID_CDROM_MEDIA",
    // "1"}}) yields a map of three keys: ID_CDROM, DEVTYPE and ID_CDROM_MEDIA.
    auto with = [&drive](Properties more) {
        for (auto it = drive.cbegin(); it != drive.cend(); ++it)
            more.insert(it.key(), it.value());
        return more;
    };
    // The bare drive has no ID_CDROM_MEDIA at all. It still counts as a drive, but as one with no
    // disc.
    QTest::newRow("an empty drive") << QByteArray("/dev/sr0") << drive << true << false << "";
    QTest::newRow("a disc without a file system") << QByteArray("/dev/sr0") << with({{"ID_CDROM_MEDIA", "1"}}) << true
                                                  << true << "";
    // When both the plain label and the escaped one are present, the expected text follows the
    // escaped form. The \x20 turns into a space, while the plain form keeps its underscore.
    QTest::newRow("a labelled disc, unsafe bytes escaped")
        << QByteArray("/dev/sr0")
        << with({{"ID_CDROM_MEDIA", "1"}, {"ID_FS_LABEL", "GAME_DISC"}, {"ID_FS_LABEL_ENC", "GAME\\x20DISC"}}) << true
        << true << "GAME DISC";
    // An escaped label made only of \x byte escapes is expected to come out as those bytes read as
    // UTF-8.
    QTest::newRow("a Japanese label")
        << QByteArray("/dev/sr1")
        << with({{"ID_CDROM_MEDIA", "1"}, {"ID_FS_LABEL_ENC", "\\xe3\\x83\\x87\\xe3\\x82\\xa3\\xe3\\x82\\xb9\\xe3\\x82\\xaf"}})
        << true << true << QString::fromUtf8("ディスク");
    // When there is no ID_FS_LABEL_ENC, the plain ID_FS_LABEL is taken as it stands.
    QTest::newRow("only the plain label") << QByteArray("/dev/sr0")
                                          << with({{"ID_CDROM_MEDIA", "1"}, {"ID_FS_LABEL", "DISC2"}}) << true << true
                                          << "DISC2";
    // A media value of "0" means no disc. The label is then expected to be empty even though an
    // escaped label is still listed.
    QTest::newRow("the label of a disc no longer in")
        << QByteArray("/dev/sr0") << with({{"ID_CDROM_MEDIA", "0"}, {"ID_FS_LABEL_ENC", "OLD"}}) << true << false << "";
    // The rows from here on produce no drive. They have no ID_CDROM, an ID_CDROM other than "1", a
    // partition, an empty node, or a node outside /dev.
    QTest::newRow("a hard disk") << QByteArray("/dev/sda") << Properties{{"DEVTYPE", "disk"}} << false << false << "";
    QTest::newRow("ID_CDROM other than 1") << QByteArray("/dev/sr0") << Properties{{"ID_CDROM", "0"}} << false << false
                                           << "";
    QTest::newRow("a partition") << QByteArray("/dev/sr0p1")
                                 << Properties{{"ID_CDROM", "1"}, {"DEVTYPE", "partition"}} << false << false << "";
    // These two rows carry the full drive properties, so the node by itself decides that no drive
    // comes out.
    QTest::newRow("no device node") << QByteArray() << drive << false << false << "";
    QTest::newRow("a node outside /dev") << QByteArray("/tmp/sr0") << drive << false << false << "";
}

void OpticalDrivesTest::propertiesDescribeADrive()
{
    QFETCH(QByteArray, node);
    QFETCH(Properties, properties);
    QFETCH(bool, isDrive);
    QFETCH(bool, hasDisc);
    QFETCH(QString, label);

    // OpticalDriveOf returns nullopt for anything that is not a drive. The fields are compared
    // only when a drive came back.
    const std::optional<OpticalDrive> drive = OpticalDriveOf(node, properties);
    QCOMPARE(drive.has_value(), isDrive);
    if (!drive)
        return;
    // The drive's device is the node's bytes read as UTF-8.
    QCOMPARE(drive->device, QString::fromUtf8(node));
    QCOMPARE(drive->hasDisc, hasDisc);
    QCOMPARE(drive->label, label);
}

// Machines without udev's database (a container, a build chroot) list no drive; with
// one, every drive listed is a node under /dev.
void OpticalDrivesTest::systemSourceListsWithoutOpeningAndWatches()
{
    // Whatever the system reports is checked, and an empty list passes. The test therefore holds
    // on machines without udev, where the loop body never runs.
    UdevOpticalDrives drives;
    for (const OpticalDrive& drive : drives.Drives())
        QVERIFY2(drive.device.startsWith("/dev/"), qPrintable(drive.device));
    // A fresh source is not watching until Watch is called.
    QVERIFY(!drives.Watching());
    // The callback does nothing; only the watching state matters. If the monitor cannot start, the
    // test is skipped rather than failed. If it does start, the test passes here.
    drives.Watch([] {});
    if (!drives.Watching())
        QSKIP("udev's monitor is not available here");
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, since no widget is made.
QTEST_GUILESS_MAIN(OpticalDrivesTest)
#include "OpticalDrivesTest.moc"
