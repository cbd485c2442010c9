// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ArchiveFixture.h"
#include "DiscImage.h"
#include "DiscImageFixtures.h"
#include "DriveComboBox.h"
#include "LoopDevice.h"
#include "RadioGroup.h"
#include "RecordingDialogs.h"
#include "Unit1.h"

namespace fs = std::filesystem;

namespace {

// Source literals are UTF-8 bytes. Passing them through fromUtf8 keeps the Japanese status and
// message texts comparable with what the window shows.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Builds a QString from the path's narrow native string. It serves both for the chooser's answer
// and for the expected texts, so the two are converted alike.
QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

}  // namespace

// A user picks a CD image in the drive selector and splits from it as from a drive.
class WindowImageTests : public QObject {
    Q_OBJECT

private:
    // All three are rebuilt by init before each test and dropped by cleanup afterwards, so no
    // state carries from one test to the next.
    std::unique_ptr<RecordingDialogs> dialogs;
    std::unique_ptr<fixture::TempDir> output;
    std::unique_ptr<TForm1> form;

    // Picks "ディスクイメージを指定..." in the open list and answers the chooser with `image`.
    void ChooseImage(const fs::path& image)
    {
        // The answer is set before the item is picked. The chooser then receives the image path
        // without anyone typing it.
        dialogs->fileAnswer = Q(image);
        TDriveComboBox* box = form->DriveComboBox1;
        // The popup is opened, the chooser item is made current in its view, and Return activates
        // it, as a keyboard user would.
        box->showPopup();
        box->view()->setCurrentIndex(box->model()->index(box->findText(TDriveComboBox::ImageChooserText()), 0));
        QTest::keyClick(box->view(), Qt::Key_Return);
        // The selector's drive is the full image path, while its shown text is the file name
        // alone.
        QCOMPARE(QString::fromStdString(box->Drive()), Q(image));
        QCOMPARE(box->currentText(), Q(image.filename()));
    }

    // What a split of all from a DISC2 drive leaves: the window switched to DISC2 and every
    // movie written byte for byte.
    void VerifyAllOfDisc2Written()
    {
        // No recorded dialog line means no message box was shown during the split.
        QCOMPARE(dialogs->Lines(), QStringList());
        // Each caller sets index 0 first, so index 1 here shows the window switched itself to
        // DISC2 from what it read.
        QCOMPARE(form->RadioGroup1->ItemIndex(), 1);
        // There are 19 list items, one for each DISC2 movie, and the loop below checks the same
        // 19.
        QCOMPARE(form->ListBox1->count(), 19);
        QCOMPARE(form->StatusText(), U("完了"));
        QCOMPARE(form->ProgressBar1->value(), 0);
        QCOMPARE(Written().size(), 19);
        for (int i = 0; i < 19; ++i) {
            // Each written file is named after its title with ".cpk" and is compared byte for byte
            // with the movie's range in the DISC2 fixture archive.
            const std::string diff = fixture::CompareMovie(images::Disc2Archive(), kDisc2, i,
                                                           output->path() / (fixture::Title(kDisc2, i) + ".cpk"));
            QVERIFY2(diff.empty(), diff.c_str());
        }
        QVERIFY(form->Button1->isEnabled());
    }

    QStringList Written() const
    {
        QStringList names;
        // The order of directory_iterator is unspecified. Callers therefore compare only the count
        // or an empty list.
        for (const auto& entry : fs::directory_iterator(output->path())) names << Q(entry.path().filename());
        return names;
    }

private slots:
    void initTestCase() { InstallDiscImageReader(); }

    void init()
    {
        dialogs = std::make_unique<RecordingDialogs>();
        output = std::make_unique<fixture::TempDir>();
        form = std::make_unique<TForm1>();
        // The output folder text ends with a separator, as a user would type it.
        form->Edit1->setText(Q(output->path()) + "/");
        form->show();
    }

    void cleanup()
    {
        // The form goes first, so the window is gone before its output folder is removed and
        // before the dialogs it answers through.
        form.reset();
        output.reset();
        dialogs.reset();
    }

    // Each row is the same DISC2 content in a different image form: an ISO, and a raw bin read
    // without its cue sheet.
    void splitAllFromAnImageWritesEveryMovieByteExact_data()
    {
        QTest::addColumn<QString>("image");
        QTest::newRow("iso") << Q(images::Disc2Iso());
        QTest::newRow("raw bin without cue") << Q(images::Disc2Bin());
    }

    void splitAllFromAnImageWritesEveryMovieByteExact()
    {
        QFETCH(QString, image);
        form->RadioGroup1->SetItemIndex(0);
        ChooseImage(image.toStdString());

        form->Button1->click();

        VerifyAllOfDisc2Written();
    }

    // An optical drive that is not mounted is chosen by its device; a loop device holding
    // the image stands for it.
    void splitAllFromADriveThatIsNotMountedWritesEveryMovieByteExact()
    {
        // The loop device needs privileges or kernel support that a test machine may lack. In that
        // case the test is skipped, not failed.
        LoopDevice drive(images::Disc2Iso());
        if (!drive.IsAttached()) QSKIP(("loop device unavailable: " + drive.WhyNot()).c_str());
        form->RadioGroup1->SetItemIndex(0);
        form->DriveComboBox1->SelectRoot(DriveRoot{Q(drive.Path()), QString(), DriveRoot::Kind::Optical});
        QCOMPARE(QString::fromStdString(form->DriveComboBox1->Drive()), Q(drive.Path()));

        form->Button1->click();

        VerifyAllOfDisc2Written();
    }

    void aDriveWithoutAReadableDiscGivesTheFileErrorOfItsDevicePath()
    {
        // This creates a file and grows it to 1 << 20 = 1048576 bytes of zeros, so the drive holds
        // no readable disc.
        std::ofstream(output->path() / "blank").close();
        fs::resize_file(output->path() / "blank", 1 << 20);
        LoopDevice drive(output->path() / "blank");
        if (!drive.IsAttached()) QSKIP(("loop device unavailable: " + drive.WhyNot()).c_str());
        form->DriveComboBox1->SelectRoot(DriveRoot{Q(drive.Path()), QString(), DriveRoot::Kind::Optical});
        // Output goes to a separate folder because "blank" itself sits in the temporary folder.
        // The emptiness check then sees only what the split wrote.
        fs::create_directory(output->path() / "out");
        form->Edit1->setText(Q(output->path() / "out") + "/");

        form->Button1->click();

        // The error names the archive as the file "mildor4" under the device path, the same form a
        // mounted drive would give.
        QCOMPARE(dialogs->Lines(), QStringList{U("エラー！|file error:") + Q(drive.Path()) + "/mildor4\n"});
        QVERIFY(fs::is_empty(output->path() / "out"));
    }

    void splitSelectedWithTheOtherDiscsImageCopiesNothing()
    {
        ChooseImage(images::Disc2Iso());
        // DISC1 is chosen while the image holds DISC2. Splitting the first selected movie must
        // then stop with the wrong-disc message.
        form->RadioGroup1->SetItemIndex(0);
        form->ListBox1->item(0)->setSelected(true);

        form->Button2->click();

        QCOMPARE(dialogs->Lines(), QStringList{U("エラー！|ディスクが違います！")});
        QCOMPARE(Written(), QStringList());
        // Button2 is enabled again after the refusal, so the user can retry.
        QVERIFY(form->Button2->isEnabled());
    }

    void aFileThatIsNoImageIsLikeADriveWithoutTheDisc()
    {
        const fs::path notAnImage = output->path() / "notes.iso";
        // The file is 100000 'x' bytes with an ".iso" name, and it is chosen through the same
        // image path as a real image.
        std::ofstream(notAnImage) << std::string(100000, 'x');
        ChooseImage(notAnImage);
        fs::create_directory(output->path() / "out");
        form->Edit1->setText(Q(output->path() / "out") + "/");

        form->Button1->click();

        // The result matches the blank loop device: a file error on "/mildor4" under the chosen
        // path, and nothing written.
        QCOMPARE(dialogs->Lines(), QStringList{U("エラー！|file error:") + Q(notAnImage) + "/mildor4\n"});
        QVERIFY(fs::is_empty(output->path() / "out"));
    }
};

QTEST_MAIN(WindowImageTests)
#include "WindowImageTest.moc"
