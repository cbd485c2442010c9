// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>

#include "Archive.h"
#include "ArchiveFixture.h"
#include "DriveComboBox.h"
#include "ExtractMovie.h"
#include "RadioGroup.h"
#include "RecordingDialogs.h"
#include "Unit1.h"

namespace fs = std::filesystem;

namespace {

// Builds a QString from UTF-8 source text; the Japanese expected strings go through it.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// What a drive may hold in these tests. NoDrive: the selector yields no drive at all,
// while the current folder holds DISC2.
enum Drive { NoArchive = 0, Disc1 = 1, Disc2 = 2, OddLength = 3, NoDrive = 4 };

// The widgets a pass disables while it copies; About (Button4) is left out, as it stays usable
// during a pass.
const QStringList kLockable = {"Button3", "Edit1",   "Label4",  "DriveComboBox1", "Label2",
                               "ListBox1", "Label1", "Button2", "Button1",        "RadioGroup1"};

}  // namespace

class CommandTests : public QObject {
    Q_OBJECT

private:
    // Made first in init, so any box raised while the form is built or used is recorded rather
    // than shown.
    std::unique_ptr<RecordingDialogs> dialogs;
    std::unique_ptr<fixture::TempDir> drive;
    std::unique_ptr<fixture::TempDir> output;
    std::unique_ptr<TForm1> form;
    // Captured when the test object is made, so cleanup can return to it after tests that change
    // the current folder.
    const QString startFolder = QDir::currentPath();

    // The fixed file name the tests write into the drive folder; the no-drive rows expect the
    // error to name only this bare name.
    fs::path ArchivePath() const { return drive->path() / "mildor4"; }
    QString OutputFolder() const { return QString::fromStdString(output->path().string()) + "/"; }

    // NoArchive writes nothing; NoDrive still writes DISC2, so a lookup in the current folder
    // would find it; OddLength writes DISC2 one byte short of its catalogue size. Disc1 and Disc2
    // are passed on as the disc id, so their values 1 and 2 must match the ids.
    void InsertDisc(int content)
    {
        if (content == Disc1 || content == Disc2) QVERIFY(fixture::WriteArchive(ArchivePath(), content));
        if (content == NoDrive) QVERIFY(fixture::WriteArchive(ArchivePath(), kDisc2));
        if (content == OddLength) QVERIFY(fixture::WriteArchive(ArchivePath(), kDisc2, DiscCatalogue::Disc2ArchiveSize - 1));
    }

    // The names of the files in the output folder.
    QStringList Written() const
    {
        QStringList names;
        for (const auto& entry : fs::directory_iterator(output->path())) {
            names << QString::fromStdString(entry.path().filename().string());
        }
        // Sorted so that comparisons do not depend on the order in which the directory is
        // iterated.
        names.sort();
        return names;
    }

    // `movies` byte-exact, and nothing else in the output folder but the folder standing
    // under movie `blocked`'s name, as it was.
    void VerifyMovies(DiscId disc, const QList<int>& movies, int blocked = -1)
    {
        // Holds every name that should stand in the folder, the blocked one included, since its
        // folder stays there.
        QStringList expected;
        for (int i : movies) {
            const std::string name = fixture::Title(disc, i) + ".cpk";
            expected << QString::fromStdString(name);
            if (i == blocked) {
                // The program must not have written into the folder standing in for movie
                // `blocked`; it stays empty.
                QVERIFY(fs::is_empty(output->path() / name));
                continue;
            }
            // A non-empty result describes where the written file differs from the movie's bytes
            // in the archive and becomes the failure message.
            const std::string diff = fixture::CompareMovie(ArchivePath(), disc, i, output->path() / name);
            QVERIFY2(diff.empty(), diff.c_str());
        }
        expected.sort();
        QCOMPARE(Written(), expected);
    }

    fs::path MovieFile(DiscId disc, int index) const { return output->path() / (fixture::Title(disc, index) + ".cpk"); }

    // A form made while the current folder is one that no longer exists: the selector finds
    // no volume for it, and nothing is picked.
    void MakeFormWithoutADrive()
    {
        // The old form is destroyed first, so only one form exists while the new one is built.
        form.reset();
        const QString start = QDir::currentPath();
        {
            // The folder is entered and then deleted when `gone` leaves the block, so the process
            // stands in a folder that no longer exists when the form is built.
            fixture::TempDir gone;
            QVERIFY(QDir::setCurrent(QString::fromStdString(gone.path().string())));
        }
        form = std::make_unique<TForm1>();
        // The current folder is restored right after construction: only the form's initial drive
        // pick is meant to see the vanished folder.
        QVERIFY(QDir::setCurrent(start));
        QVERIFY2(form->DriveComboBox1->Drive().empty(), form->DriveComboBox1->Drive().c_str());
        form->Edit1->setText(OutputFolder());
        form->show();
    }

    void VerifyUnlocked()
    {
        // After any pass or early exit every lockable widget and About must be enabled again.
        for (const QString& name : kLockable + QStringList{"Button4"}) {
            QVERIFY2(form->findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
        }
    }

    QStringList EnabledLockable()
    {
        QStringList enabled;
        for (const QString& name : kLockable) {
            if (form->findChild<QWidget*>(name)->isEnabled()) enabled << name;
        }
        return enabled;
    }

private slots:
    void init()
    {
        dialogs = std::make_unique<RecordingDialogs>();
        drive = std::make_unique<fixture::TempDir>();
        output = std::make_unique<fixture::TempDir>();
        form = std::make_unique<TForm1>();
        // The drive selector is pointed at the temporary drive folder as a plain folder root.
        form->DriveComboBox1->SelectRoot(
            {QString::fromStdString(drive->path().string()), QString(), DriveRoot::Kind::Folder});
        form->Edit1->setText(OutputFolder());
        form->show();
    }
    void cleanup()
    {
        // Restoring the current folder comes first, in case a test failed after changing it; the
        // rest goes in reverse order of creation, so the form is gone before its folders and the
        // dialogs uninstall themselves last.
        QDir::setCurrent(startFolder);
        form.reset();
        output.reset();
        drive.reset();
        dialogs.reset();
    }

    // Expected boxes are "caption|text"; %1 stands for the archive path, %2 for the output
    // path of movie `blocked`, which a folder of its name keeps from being written. A pass
    // that completes writes the selected movies, or all of the disc's for split all.
    void commandChecksItsInputsAndCopiesTheSelectedMovies_data()
    {
        // 1 is split all (Button1) and 2 split selected (Button2).
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("content");
        // The radio index: -1 none, 0 DISC1, 1 DISC2; the disc id used for titles and sizes is
        // this plus one.
        QTest::addColumn<int>("chosenDisc");
        QTest::addColumn<bool>("emptyField");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("blocked");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("completes");

        const QString emptyField = U("警告！|出力先を設定して下さい。");
        const QString noDiscChosen = U("警告！|DISCを選択して下さい。");
        const QString fileError = U("エラー！|file error:%1\n");
        const QString wrongDisc = U("エラー！|ディスクが違います！");
        const QString cannotSplit = U("エラー！|error:分割できません\n");

        QTest::newRow("split all with an empty field") << 1 << 2 << -1 << true << QList<int>{}
                                                       << -1 << QStringList{emptyField} << false;
        QTest::newRow("split all without a disc") << 1 << 0 << -1 << false << QList<int>{}
                                                  << -1 << QStringList{fileError} << false;
        QTest::newRow("split all with an archive of another length")
            << 1 << 3 << 1 << false << QList<int>{} << -1 << QStringList{cannotSplit} << false;
        QTest::newRow("split selected with no disc chosen") << 2 << 2 << -1 << false << QList<int>{}
                                                            << -1 << QStringList{noDiscChosen} << false;
        // With both the disc and the field missing, only the missing disc is reported.
        QTest::newRow("split selected asks for the disc before the field")
            << 2 << 2 << -1 << true << QList<int>{} << -1 << QStringList{noDiscChosen} << false;
        QTest::newRow("split selected with an empty field") << 2 << 2 << 1 << true << QList<int>{1}
                                                            << -1 << QStringList{emptyField} << false;
        QTest::newRow("split selected with the other disc") << 2 << 2 << 0 << false << QList<int>{1}
                                                            << -1 << QStringList{wrongDisc} << false;
        // With no archive, split selected is expected to give a file error and then the wrong-disc
        // box, and to write nothing.
        QTest::newRow("split selected without a disc") << 2 << 0 << 1 << false << QList<int>{1}
                                                       << -1 << QStringList{fileError, wrongDisc} << false;
        // Nothing selected still counts as a completed pass, with no box and no file written.
        QTest::newRow("split selected with nothing selected")
            << 2 << 2 << 1 << false << QList<int>{} << -1 << QStringList{} << true;
        QTest::newRow("split selected copies just the two selected")
            << 2 << 2 << 1 << false << QList<int>{1, 8} << -1 << QStringList{} << true;
        QTest::newRow("split selected on DISC1") << 2 << 1 << 0 << false << QList<int>{3} << -1 << QStringList{} << true;
        // No drive: the error names the bare file name, and the DISC2 archive in the current
        // folder must not be found.
        QTest::newRow("split all with no drive looks nowhere else")
            << 1 << 4 << -1 << false << QList<int>{} << -1 << QStringList{U("エラー！|file error:mildor4\n")} << false;
        QTest::newRow("split selected with no drive")
            << 2 << 4 << 1 << false << QList<int>{1} << -1
            << QStringList{U("エラー！|file error:mildor4\n"), wrongDisc} << false;
        // Movie 5 cannot be written: one error box naming its output path, and every other movie
        // of the disc is still written.
        QTest::newRow("split all goes on past a movie it cannot write")
            << 1 << 2 << 1 << false << QList<int>{} << 5 << QStringList{U("エラー！|file error:%2\n")} << true;
        QTest::newRow("split selected goes on past a movie it cannot write")
            << 2 << 2 << 1 << false << QList<int>{1, 5, 8} << 5 << QStringList{U("エラー！|file error:%2\n")} << true;
    }
    void commandChecksItsInputsAndCopiesTheSelectedMovies()
    {
        QFETCH(int, button);
        QFETCH(int, content);
        QFETCH(int, chosenDisc);
        QFETCH(bool, emptyField);
        QFETCH(QList<int>, selected);
        QFETCH(int, blocked);
        QFETCH(QStringList, boxes);
        QFETCH(bool, completes);

        InsertDisc(content);
        if (content == NoDrive) {
            MakeFormWithoutADrive();
            // Were the archive looked up where the program stands, it would be found here.
            QVERIFY(QDir::setCurrent(QString::fromStdString(drive->path().string())));
        }
        // A folder under the movie's output name makes writing that one file fail.
        if (blocked >= 0) QVERIFY(fs::create_directory(MovieFile(chosenDisc + 1, blocked)));
        form->RadioGroup1->SetItemIndex(chosenDisc);
        for (int i : selected) form->ListBox1->item(i)->setSelected(true);
        if (emptyField) form->Edit1->clear();
        // What a previous pass left: an early exit must not touch it.
        form->SetStatusText("before\n");
        form->SetProgressMax(10);
        form->SetProgressPosition(10);

        (button == 1 ? form->Button1 : form->Button2)->click();
        // Restored right after the click, before any comparison can end the test early with the
        // current folder changed.
        QVERIFY(QDir::setCurrent(startFolder));

        const QString archive = QString::fromStdString(ArchivePath().string());
        for (QString& box : boxes) {
            // Placeholders are filled here, as the paths exist only once the temporary folders do.
            box.replace("%1", archive);
            if (blocked >= 0) box.replace("%2", QString::fromStdString(MovieFile(chosenDisc + 1, blocked).string()));
        }
        QCOMPARE(dialogs->Lines(), boxes);
        // Each box in these rows, the warnings and the errors alike, is expected with the Warning
        // icon.
        for (const auto& box : dialogs->boxes) QCOMPARE(box.icon, Dialogs::Icon::Warning);
        if (completes) {
            QCOMPARE(form->Label3->text(), U("完了"));
            QCOMPARE(form->ProgressPosition(), 0);
            QCOMPARE(form->ProgressBar1->value(), 0);
            QList<int> written = selected;
            // For split all every index of the chosen disc is added; those rows select nothing, so
            // no index appears twice.
            for (int i = 0; button == 1 && i < MovieCount(chosenDisc + 1); ++i) written << i;
            VerifyMovies(chosenDisc + 1, written, blocked);
        } else {
            QCOMPARE(form->StatusText(), QString("before\n"));
            QCOMPARE(form->ProgressPosition(), 10);
            QCOMPARE(form->ProgressBar1->value(), 10);
            QCOMPARE(Written(), QStringList{});
        }
        // The chosen disc stays as it was in all of these rows.
        QCOMPARE(form->RadioGroup1->ItemIndex(), chosenDisc);
        VerifyUnlocked();
    }

    // The one whole-disc pass of the suite: DISC2 in the drive while DISC1 is chosen.
    void splitAllFollowsTheDiscInTheDriveAndLocksWhileCopying()
    {
        InsertDisc(Disc2);
        form->RadioGroup1->SetItemIndex(0);
        // DISC1 lists 30 movies; after the pass the list must follow DISC2 in the drive and show
        // 19.
        QCOMPARE(form->ListBox1->count(), 30);

        // A sentinel: if the timer never fired during the pass, the comparison with an empty list
        // fails.
        QStringList enabledDuringCopy{"not pumped"};
        QString statusDuringCopy;
        int aboutBoxesDuringCopy = -1;
        // The click runs the whole pass before returning, so a zero timer can only fire inside it,
        // while the copy is going on.
        QTimer::singleShot(0, form.get(), [&] {
            enabledDuringCopy = EnabledLockable();
            statusDuringCopy = form->StatusText();
            // About stays usable: its box opens in the middle of the pass.
            QVERIFY(form->Button4->isEnabled());
            form->Button4->click();
            // RecordingDialogs records the About box at once, so the count read here already
            // includes it.
            aboutBoxesDuringCopy = static_cast<int>(dialogs->boxes.size());
        });

        form->Button1->click();

        QCOMPARE(enabledDuringCopy, QStringList{});
        QVERIFY2(statusDuringCopy.startsWith("making " + OutputFolder()), qPrintable(statusDuringCopy));
        QCOMPARE(aboutBoxesDuringCopy, 1);
        // The switch from DISC1 to DISC2 raised no box; the About box is the only one.
        QCOMPARE(dialogs->boxes.size(), 1);
        QCOMPARE(dialogs->boxes[0].caption, U("バージョン情報"));

        // The radio choice follows the disc actually in the drive.
        QCOMPARE(form->RadioGroup1->ItemIndex(), 1);
        QCOMPARE(form->ListBox1->count(), 19);
        QList<int> all;
        for (int i = 0; i < 19; ++i) all << i;
        VerifyMovies(kDisc2, all);
        QCOMPARE(form->Label3->text(), U("完了"));
        QCOMPARE(form->ProgressPosition(), 0);
        QCOMPARE(form->ProgressBar1->value(), 0);
        VerifyUnlocked();
    }

    void aMovieCopiedThroughTheWindowLeavesTheBarFullAndItsStatus()
    {
        InsertDisc(Disc2);
        form->RadioGroup1->SetItemIndex(1);
        const std::string archive = BuildArchivePath(drive->path().string());

        // Copies a single movie with the form as its progress display, outside any pass.
        QCOMPARE(ExtractMovie(*form, kDisc2, 8, archive), kMovieWritten);

        // The number of blocks rounded up: a movie of 10 bytes with a block size of 4 needs (10 +
        // 3) / 4 = 3 blocks.
        const int blocks = static_cast<int>((MovieSize(kDisc2, 8) + CopyBlockSize - 1) / CopyBlockSize);
        QCOMPARE(form->ProgressMax(), blocks);
        // A single movie leaves the bar full; only a whole pass resets it to 0.
        QCOMPARE(form->ProgressPosition(), blocks);
        QCOMPARE(form->ProgressBar1->maximum(), blocks);
        QCOMPARE(form->ProgressBar1->value(), blocks);
        // The status line gives the path and the size with thousands separators.
        QCOMPARE(form->StatusText(),
                 "making " + OutputFolder() + QString::fromStdString(fixture::Title(kDisc2, 8)) + ".cpk 2,365,440bytes\n");
        VerifyMovies(kDisc2, {8});
    }

    // A box that opens in the middle of a movie finds the bar at the block reached. During a
    // copy the bar repaints only every few dozen milliseconds, which a sparse archive outruns
    // by far: a bar not brought up to date before the box would show an older block.
    void aBoxDuringAPassFindsTheBarAtTheBlockReached_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("read error") << "the archive is cut short" << "ERROR" << "read error. abort.";
        QTest::newRow("write error") << "the disk is full" << "ERROR" << "write error. abort.";
        QTest::newRow("about") << "about" << U("バージョン情報") << U("ミルドア動画分割ツール for Windows\n");
    }
    void aBoxDuringAPassFindsTheBarAtTheBlockReached()
    {
        QFETCH(QString, cause);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        InsertDisc(Disc2);
        form->RadioGroup1->SetItemIndex(1);
        form->ListBox1->item(0)->setSelected(true);  // 1156 blocks
        // Half the movie's size: cutting the archive or limiting the file size there stops the
        // copy in the middle of the movie.
        const auto half = static_cast<std::uintmax_t>(MovieSize(kDisc2, 0) / 2);

        int barAtBox = -1;
        int positionAtBox = -1;
        int maxAtBox = -1;
        // Reads the bar, the position and the maximum at the moment the box is raised.
        dialogs->onMessage = [&] {
            barAtBox = form->ProgressBar1->value();
            positionAtBox = form->ProgressPosition();
            maxAtBox = form->ProgressMax();
        };
        // A file-size limit stands for a full disk, as root too.
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        // Kept so the limit can be put back after the pass.
        const rlimit before = limit;
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
        // process.
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        if (cause == "the disk is full") {
            // The output file cannot grow beyond half the movie, so a write fails part way.
            limit.rlim_cur = half;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        bool caused = false;
        // A zero-interval timer fires on every turn of the event loop during the copy; `caused`
        // makes the cause happen only once.
        QTimer everyPump;
        connect(&everyPump, &QTimer::timeout, this, [&] {
            if (caused) return;
            if (cause == "the archive is cut short") {
                // The archive is cut to the movie's offset plus half its size, so reading the
                // second half fails.
                fs::resize_file(ArchivePath(), static_cast<std::uintmax_t>(MovieOffset(kDisc2, 0)) + half);
                caused = true;
            }
            // About is clicked once the copy has passed block 500 of 1156, well inside the movie.
            if (cause == "about" && form->ProgressPosition() >= 500) {
                form->Button4->click();
                caused = true;
            }
        });
        everyPump.start(0);

        form->Button2->click();
        everyPump.stop();
        // Limit and handler are restored before the checks, which may end the test early.
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, oldHandler);

        QCOMPARE(dialogs->boxes.size(), 1);
        QCOMPARE(dialogs->boxes[0].caption, caption);
        QVERIFY2(dialogs->boxes[0].text.startsWith(text), qPrintable(dialogs->boxes[0].text));
        // Above 100 and below the maximum: the box came in the middle of the movie, not at its
        // start or end.
        QVERIFY2(positionAtBox > 100 && positionAtBox < maxAtBox, qPrintable(QString::number(positionAtBox)));
        // The bar must show the position reached, not the last value it repainted.
        QCOMPARE(barAtBox, positionAtBox);
        QCOMPARE(form->ProgressBar1->maximum(), maxAtBox);
        // Even after a read or write error the pass ends with the completion text.
        QCOMPARE(form->Label3->text(), U("完了"));
    }

    // During a copy into a folder too long for the status line, the line keeps the title.
    void statusLineKeepsTheTitleWhileCopyingIntoADeepFolder()
    {
        InsertDisc(Disc2);
        fs::path deep = output->path();
        // Four nested folders of 60 letters each, from "aaaa…" to "dddd…", make a path of more
        // than 240 characters.
        for (int i = 0; i < 4; ++i) deep /= std::string(60, char('a' + i));
        fs::create_directories(deep);
        form->Edit1->setText(QString::fromStdString(deep.string()) + "/");
        form->RadioGroup1->SetItemIndex(1);
        form->ListBox1->item(8)->setSelected(true);

        QString shown;
        // Samples the status label while the copy runs.
        QTimer::singleShot(0, form.get(), [&] { shown = form->Label3->text(); });
        form->Button2->click();

        const QString title = QString::fromStdString(fixture::Title(kDisc2, 8));
        // The text is shortened in the middle with U+2026, keeping its start and the title at its
        // end.
        QVERIFY2(shown.startsWith("making /") && shown.endsWith("/" + title + ".cpk 2,365,440bytes") &&
                     shown.contains(QChar(0x2026)),
                 qPrintable(shown));
        QVERIFY(form->Label3->fontMetrics().horizontalAdvance(shown) <= form->Label3->width());
        // No tooltip carries the full text.
        QCOMPARE(form->Label3->toolTip(), QString());
        QVERIFY(fs::exists(deep / (fixture::Title(kDisc2, 8) + ".cpk")));
    }

    void closingDuringAPassEndsTheProgramAfterIt_data()
    {
        QTest::addColumn<bool>("byCtrlQ");
        QTest::newRow("the close button") << false;
        QTest::newRow("Ctrl+Q") << true;
    }
    void closingDuringAPassEndsTheProgramAfterIt()
    {
        QFETCH(bool, byCtrlQ);
        // The window must be active for Ctrl+Q to reach it as a shortcut.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        InsertDisc(Disc2);
        form->RadioGroup1->SetItemIndex(1);
        form->ListBox1->item(1)->setSelected(true);
        form->ListBox1->item(8)->setSelected(true);

        bool closedAtOnce = true;
        bool visibleAfterRequest = false;
        // The close request arrives while the pass is copying.
        QTimer::singleShot(0, form.get(), [&] {
            if (byCtrlQ) {
                QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
                // With Ctrl+Q there is no return value, so being hidden at once counts as closing
                // at once.
                closedAtOnce = !form->isVisible();
            } else {
                closedAtOnce = form->close();
            }
            visibleAfterRequest = form->isVisible();
        });

        form->Button2->click();

        // Closing is refused while the pass runs, yet the pass finishes both movies and the window
        // closes afterwards.
        QVERIFY(!closedAtOnce);
        QVERIFY(visibleAfterRequest);
        VerifyMovies(kDisc2, {1, 8});
        QCOMPARE(form->Label3->text(), U("完了"));
        QVERIFY(!form->isVisible());
    }

    void closingWhenIdleClosesAtOnce()
    {
        // With no pass running, close returns true and hides the window.
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
    }
};

// QTEST_MAIN makes the application object, so the form can be built in init.
QTEST_MAIN(CommandTests)
#include "commands_tests.moc"
