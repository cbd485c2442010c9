// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>

#include "Archive.h"
#include "DesktopProgress.h"
#include "Dialogs.h"
#include "DriveComboBox.h"
#include "DriveDrop.h"
#include "ExtractMovie.h"
#include "IdentifyDisc.h"
#include "Messages.h"
#include "Patience.h"
#include "RadioGroup.h"
#include "StatusLine.h"
#include "TextLines.h"
#include "WindowKeys.h"
#include "ui_Unit1.h"

TForm1* Form1 = nullptr;

namespace {

// The archive path of the pass that is running, or of the last one.
std::string ArchivePath;

// The form description is laid out for 120 pixels per inch.
constexpr double kDesignDpi = 120.0;
constexpr int kDesignFontPixels = 15;
// Where the window opens; the form description's own position is not applied by uic.
constexpr QPoint kDesignPosition(244, 112);
// How often the status line and the progress bar catch up with a pass; what the copy
// reports is stored at once.
constexpr qint64 kShowIntervalMs = 30;
// A source that has kept a pass waiting this long may never answer (a hard network mount
// whose server is gone, a drive retrying for minutes): a close asked for then ends the
// program at once instead of waiting for the pass.
constexpr std::chrono::seconds kHopelessWait(10);

QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

std::string Native(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

QString FromNative(const std::string& bytes)
{
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// The user's documents folder, where a desktop user expects new files to go. A new account
// or a minimal system may have none, and a folder that is not there fails every movie.
QString StartFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// Finds the archive in `drive` and tells its disc. No drive at all is a drive without the
// disc: nothing is opened, and the message names the archive that is not there.
DiscId IdentifyDriveDisc(ExtractionHost& host, const std::string& drive)
{
    if (drive.empty()) {
        ArchivePath.clear();
        host.ShowMessage(Messages::FileError(std::string(DiscCatalogue::ArchiveFileName)), Messages::ErrorCaption,
                         ExtractionHost::MessageIcon::Warning);
        return kNoDisc;
    }
    ArchivePath = FindArchivePath(host, drive);
    return IdentifyDisc(host, ArchivePath);
}

// The existing folder that an output folder text names: the text itself, or the part up to
// its last '/', since the titles are appended to the text as it stands. Empty if neither is one.
QString NamedFolder(const QString& text)
{
    for (const QString& candidate : {text, text.left(text.lastIndexOf('/') + 1)}) {
        const QFileInfo folder(candidate);
        if (!candidate.isEmpty() && folder.isDir()) return QDir::cleanPath(folder.absoluteFilePath());
    }
    return QString();
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    Form1 = this;

    Ui::TForm1 ui;
    ui.setupUi(this);
    DriveComboBox1 = ui.DriveComboBox1;
    Label1 = ui.Label1;
    Label2 = ui.Label2;
    ListBox1 = ui.ListBox1;
    RadioGroup1 = ui.RadioGroup1;
    Button1 = ui.Button1;
    Button2 = ui.Button2;
    ProgressBar1 = ui.ProgressBar1;
    Bevel1 = ui.Bevel1;
    Label3 = ui.Label3;
    Button3 = ui.Button3;
    Edit1 = ui.Edit1;
    Label4 = ui.Label4;
    Button4 = ui.Button4;
    desktop_ = new DesktopProgress(this);

    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    ApplyFormScale();

    // The radio buttons take the group's place in the tab order.
    setTabOrder(ListBox1, RadioGroup1->Button(0));
    setTabOrder(RadioGroup1->Button(0), RadioGroup1->Button(1));
    setTabOrder(RadioGroup1->Button(1), Button1);
    InstallWindowKeys(this);

    Edit1->setText(StartFolder() + "/");

    sinceShown_.start();

    connect(RadioGroup1, &TRadioGroup::Click, this, &TForm1::RadioGroup1Click);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    // A folder or disc image dropped on the window becomes the drive.
    AcceptDriveDrops(this, DriveComboBox1);

    FormCreate();
}

TForm1::~TForm1()
{
    if (Form1 == this) Form1 = nullptr;
}

// Scales the form description from its 120 dpi to the screen's, sets the font, and
// fits the labels to their texts.
void TForm1::ApplyFormScale()
{
    const double scale = logicalDpiY() / kDesignDpi;
    const auto scaled = [scale](int v) { return qRound(v * scale); };
    const auto scaledRect = [&](const QRect& r) {
        return QRect(scaled(r.x()), scaled(r.y()), scaled(r.width()), scaled(r.height()));
    };

    QFont font;
    font.setFamilies({Text("ＭＳ Ｐゴシック"), "IPAPGothic", "Noto Sans CJK JP"});
    font.setPixelSize(scaled(kDesignFontPixels));
    setFont(font);

    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->setGeometry(scaledRect(child->geometry()));
    }
    move(scaled(kDesignPosition.x()), scaled(kDesignPosition.y()));
    setFixedSize(scaledRect(rect()).size());

    for (QLabel* label : {Label1, Label2, Label4}) label->adjustSize();

    // The status line fills the bevel's inside, one line high, centred in it. It starts right
    // after the frame's line: the longest title with "making" and its byte count needs all of it.
    const QRect bevel = Bevel1->geometry();
    const int inset = Bevel1->frameWidth();
    const int height = Label3->fontMetrics().height();
    Label3->setGeometry(bevel.x() + inset, bevel.y() + (bevel.height() - height) / 2, bevel.width() - 2 * inset,
                        height);
}

void TForm1::FormCreate()
{
    ShowStatus(Text("処理の設定をして下さい..."));
}

void TForm1::LockControls(bool locked)
{
    passRunning_ = locked;
    // A pass shows its first status at its first pump, however recent the last one was.
    showAtNextPump_ = locked;
    const bool enabled = !locked;
    for (QWidget* control : std::initializer_list<QWidget*>{Button3, Edit1, Label4, DriveComboBox1, Label2, ListBox1,
                                                            Label1, Button2, Button1, RadioGroup1}) {
        control->setEnabled(enabled);
    }
}

void TForm1::RadioGroup1Click()
{
    switch (RadioGroup1->ItemIndex()) {
    case 0: LoadTitles(kDisc1); break;
    case 1: LoadTitles(kDisc2); break;
    default: break;
    }
}

void TForm1::LoadTitles(DiscId disc)
{
    ListBox1->clear();
    ListBox1->addItems(TextLines(DiscTitles(disc)));
}

void TForm1::Button3Click()
{
    const QString folder =
        CurrentDialogs().ExistingFolder(this, Text("出力先のフォルダを選択して下さい"), NamedFolder(Edit1->text()));
    // A cancelled chooser keeps what the field holds, which may be a typed path.
    if (folder.isEmpty()) return;
    Edit1->setText(folder);
    Edit1->setText(Edit1->text() + "/");
}

void TForm1::Button4Click()
{
    const QString text = Text("ミルドア動画分割ツール for Windows\n") + QString(18, ' ') +
                         "ver 0.00 1999/09/04\n" + QString(16, ' ') + "cpksplit contributors\n";
    Box(text, Text("バージョン情報"), Dialogs::Icon::Information);
}

void TForm1::Button1Click()
{
    LockControls(true);
    if (Edit1->text().isEmpty()) {
        Warn(Text("出力先を設定して下さい。"), Text("警告！"));
        EndPass();
        return;
    }

    const DiscId disc = IdentifyDriveDisc(*this, DriveComboBox1->Drive());
    if (disc == kNoDisc) {
        EndPass();
        return;
    }

    // Split all follows the disc in the drive, whatever was chosen before.
    const int item = disc - 1;
    RadioGroup1->SetItemIndex(item);
    if (RadioGroup1->ItemIndex() == item) LoadTitles(disc);
    desktop_->BeginPass(MovieCount(disc));
    for (int i = 0; i < MovieCount(disc); ++i) desktop_->MovieDone(ExtractMovie(*this, disc, i, ArchivePath));

    SetStatusText("完了");
    SetProgressPosition(0);
    EndPass();
}

void TForm1::Button2Click()
{
    const int item = RadioGroup1->ItemIndex();
    if (item < 0) {
        Warn(Text("DISCを選択して下さい。"), Text("警告！"));
        return;
    }
    if (Edit1->text().isEmpty()) {
        Warn(Text("出力先を設定して下さい。"), Text("警告！"));
        return;
    }
    LockControls(true);

    const DiscId identified = IdentifyDriveDisc(*this, DriveComboBox1->Drive());
    const DiscId chosen = item + 1;
    if (identified != chosen) {
        Warn(Text("ディスクが違います！"), Text("エラー！"));
        EndPass();
        return;
    }

    // The list holds the chosen disc's titles: the copy takes each output name from it.
    desktop_->BeginPass(static_cast<int>(ListBox1->selectedItems().size()));
    for (int i = 0; i < MovieCount(chosen); ++i) {
        const QListWidgetItem* title = ListBox1->item(i);
        if (title != nullptr && title->isSelected()) desktop_->MovieDone(ExtractMovie(*this, chosen, i, ArchivePath));
    }

    SetStatusText("完了");
    SetProgressPosition(0);
    EndPass();
}

void TForm1::Warn(const QString& text, const QString& caption)
{
    Box(text, caption, Dialogs::Icon::Warning);
}

void TForm1::Box(const QString& text, const QString& caption, Dialogs::Icon icon)
{
    // The window may lag behind the copy by a few repaints; while the box waits for the
    // user it must show the movie and the block reached.
    ShowReported();
    CurrentDialogs().Message(this, text, caption, icon);
}

void TForm1::EndPass()
{
    // The desktop hears of passes that copied; a notification only if the user is elsewhere.
    desktop_->EndPass(Edit1->text(), !isActiveWindow());
    LockControls(false);
    ShowReported();
    // A close asked for during the pass takes effect now that every movie is done.
    if (closeRequested_) close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (passRunning_) {
        closeRequested_ = true;
        LeaveIfHopeless();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

std::string TForm1::OutputFolderText()
{
    return Native(Edit1->text());
}

std::string TForm1::MovieListItem(int index)
{
    const QListWidgetItem* item = ListBox1->item(index);
    return item != nullptr ? Native(item->text()) : std::string();
}

void TForm1::SetStatusText(const std::string& text)
{
    ShowStatus(FromNative(text));
}

void TForm1::ShowStatus(const QString& text)
{
    statusText_ = text;
    statusShown_ = false;
    if (!passRunning_) ShowReported();
}

void TForm1::SetProgressMax(int max)
{
    progressMax_ = max;
    progressPosition_ = qMin(progressPosition_, max);
    if (!passRunning_) ShowReported();
}

void TForm1::SetProgressPosition(int position)
{
    progressPosition_ = qBound(0, position, progressMax_);
    desktop_->MovieProgress(progressPosition_, progressMax_);
    if (!passRunning_ && (progressPosition_ == 0 || progressPosition_ == progressMax_)) ShowReported();
}

// Painting the status line for every movie and the bar for every block would cost more
// than copying them, so during a pass both catch up with what the copy reported only a few
// dozen times a second, always before the window handles its events.
void TForm1::PumpEvents()
{
    const bool behind = !statusShown_ || ProgressBar1->value() != progressPosition_ ||
                        ProgressBar1->maximum() != progressMax_;
    if (behind && (showAtNextPump_ || sinceShown_.hasExpired(kShowIntervalMs))) ShowReported();
    QCoreApplication::processEvents();
}

void TForm1::PumpEventsWhileWaiting()
{
    PumpEvents();
    LeaveIfHopeless();
}

// Ends the program where it stands, as a killed run would: the movie being written leaves
// nothing behind, the ones before stay. The worker stuck in the source is not waited for.
void TForm1::LeaveIfHopeless()
{
    const auto waited = CurrentWait();
    if (closeRequested_ && waited && *waited > kHopelessWait) EndAtOnce(0);
}

// The status line and the bar as the copy reported them last. The line is drawn as it
// stands; a long path gives up its folders before the movie's title.
void TForm1::ShowReported()
{
    if (!statusShown_) {
        Label3->setText(FitStatusLine(statusText_, Label3->fontMetrics(), Label3->width()));
        statusShown_ = true;
    }
    ShowProgress();
    showAtNextPump_ = false;
    sinceShown_.start();
}

void TForm1::ShowProgress()
{
    // QProgressBar paints itself at once on a new value, three times a movie; held back, the
    // bar takes its values now and is painted once, by the next pump, with whatever else changed.
    ProgressBar1->setUpdatesEnabled(false);
    // Lowering the maximum below the bar's value resets the bar, so the value comes after.
    if (ProgressBar1->maximum() != progressMax_) ProgressBar1->setMaximum(progressMax_);
    ProgressBar1->setValue(progressPosition_);
    ProgressBar1->setUpdatesEnabled(true);
}

void TForm1::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon)
{
    Dialogs::Icon shown = Dialogs::Icon::Warning;
    if (icon == MessageIcon::Critical) shown = Dialogs::Icon::Critical;
    if (icon == MessageIcon::Information) shown = Dialogs::Icon::Information;
    Box(FromNative(text), FromNative(caption), shown);
}
