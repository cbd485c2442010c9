// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriveComboBox.h"

#include "ArchiveFixture.h"
#include "RecordingDialogs.h"
#include "Unit1.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <fstream>

// A folder or disc image dragged from a file manager onto the window.
class DriveDropTest : public QObject {
    Q_OBJECT
private slots:
    void dropChoosesTheDriveOrIsRefused_data();
    void dropChoosesTheDriveOrIsRefused();
};

// Each row is one drag from a file manager. Every refused row also expects the combo box to keep
// its starting drive and text, so a refused drop must leave no trace.
void DriveDropTest::dropChoosesTheDriveOrIsRefused_data()
{
    QTest::addColumn<QStringList>("urls");  // "@" stands for the test's folder
    QTest::addColumn<int>("offered");       // Qt::DropActions
    QTest::addColumn<bool>("passRunning");
    QTest::addColumn<int>("taken");         // the drop action accepted; 0: refused
    QTest::addColumn<QString>("drive");     // empty: the drive the window started with
    QTest::addColumn<QString>("text");

    // Offering both copy and move checks which one the window picks: every accepted row with this
    // set expects Qt::CopyAction, never the move.
    const int copyOrMove = Qt::CopyAction | Qt::MoveAction;
    QTest::newRow("a folder") << QStringList{"file://@/disc"} << copyOrMove << false << int(Qt::CopyAction) << "@/disc"
                              << "@/disc";
    // An image is expected to show only its file name as text while the drive holds the full path,
    // whereas a folder shows its full path in both.
    QTest::newRow("an image") << QStringList{"file://@/DISC2.iso"} << copyOrMove << false << int(Qt::CopyAction)
                              << "@/DISC2.iso"
                              << "DISC2.iso";
    QTest::newRow("a CHD") << QStringList{"file://@/disc2.chd"} << copyOrMove << false << int(Qt::CopyAction)
                           << "@/disc2.chd"
                           << "disc2.chd";
    // The rows mix upper- and lower-case names and extensions (.iso, .chd, .MDF), and each one is
    // expected to be taken.
    QTest::newRow("an Alcohol data file") << QStringList{"file://@/DISC2.MDF"} << copyOrMove << false
                                          << int(Qt::CopyAction) << "@/DISC2.MDF"
                                          << "DISC2.MDF";
    // Only the first address decides. The folder listed after the image is ignored even though it
    // would be accepted on its own.
    QTest::newRow("the first of several") << QStringList{"file://@/DISC2.iso", "file://@/disc"} << copyOrMove << false
                                          << int(Qt::CopyAction) << "@/DISC2.iso"
                                          << "DISC2.iso";
    QTest::newRow("a link is as good as a copy") << QStringList{"file://@/disc"} << int(Qt::LinkAction) << false
                                                 << int(Qt::LinkAction) << "@/disc"
                                                 << "@/disc";
    // Accepting a move would have the file manager delete the image.
    QTest::newRow("a move alone is refused") << QStringList{"file://@/DISC2.iso"} << int(Qt::MoveAction) << false << 0
                                             << ""
                                             << "";
    // With passRunning the form locks its controls before the drag, and even a valid folder must
    // then be refused.
    QTest::newRow("refused while a pass runs") << QStringList{"file://@/disc"} << copyOrMove << true << 0 << ""
                                               << "";
    QTest::newRow("a web address is refused") << QStringList{"https://example.org/DISC2.iso"} << copyOrMove << false << 0
                                              << ""
                                              << "";
    // Mime data without any address must be refused on enter as well as on drop.
    QTest::newRow("no address at all") << QStringList{} << copyOrMove << false << 0 << ""
                                       << "";
}

void DriveDropTest::dropChoosesTheDriveOrIsRefused()
{
    QFETCH(QStringList, urls);
    QFETCH(int, offered);
    QFETCH(bool, passRunning);
    QFETCH(int, taken);
    QFETCH(QString, drive);
    QFETCH(QString, text);

    // The image files hold text that is no real image, so an accepted row shows the drop is
    // decided without opening the file.
    fixture::TempDir dir;
    const QString top = QString::fromStdString(dir.path().string());
    std::filesystem::create_directory(dir / "disc");
    for (const char* image : {"DISC2.iso", "disc2.chd", "DISC2.MDF"}) std::ofstream(dir / image) << "not really";

    // The recorder is checked last, proving no dialog opened during the drag, the drop or a
    // refusal.
    RecordingDialogs dialogs;
    TForm1 form;
    form.show();
    // The drive and text are read before locking and dropping, so refused rows can compare against
    // the window's starting state.
    const std::string before = form.DriveComboBox1->Drive();
    const QString beforeText = form.DriveComboBox1->currentText();
    form.LockControls(passRunning);

    QMimeData data;
    QList<QUrl> dropped;
    // url is a per-iteration copy, so replace() rewrites only that copy and leaves the fetched
    // list unchanged.
    for (QString url : urls) dropped << QUrl(url.replace('@', top));
    data.setUrls(dropped);
    const QPoint at = form.rect().center();
    const auto actions = Qt::DropActions(offered);

    // Enter and drop are checked separately, so a window that accepts one but refuses the other
    // fails.
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QCOMPARE(enter.isAccepted(), taken != 0);
    QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    QCOMPARE(drop.isAccepted(), taken != 0);
    // The chosen action is compared only for accepted drops; for refused ones the test makes no
    // claim about it.
    if (taken) QCOMPARE(int(drop.dropAction()), taken);

    form.LockControls(false);
    if (drive.isEmpty()) {
        QCOMPARE(form.DriveComboBox1->Drive(), before);
        QCOMPARE(form.DriveComboBox1->currentText(), beforeText);
    } else {
        // drive and text are local copies from QFETCH, so replacing "@" here changes nothing
        // outside this row.
        QCOMPARE(QString::fromStdString(form.DriveComboBox1->Drive()), drive.replace('@', top));
        QCOMPARE(form.DriveComboBox1->currentText(), text.replace('@', top));
    }
    QVERIFY(dialogs.NothingOpened());
}

QTEST_MAIN(DriveDropTest)
#include "DriveDropTest.moc"
