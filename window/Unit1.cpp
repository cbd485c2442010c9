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

#include "DesktopProgress.h"
#include "Dialogs.h"
#include "DriveComboBox.h"
#include "DriveDrop.h"
#include "RadioGroup.h"
#include "StatusLine.h"
#include "TextLines.h"
#include "WindowKeys.h"
#include "ui_Unit1.h"

TForm1* Form1 = nullptr;

namespace {

// The form description is laid out for 120 pixels per inch.
constexpr double kDesignDpi = 120.0;
constexpr int kDesignFontPixels = 15;
// Where the window opens; the form description's own position is not applied by uic.
constexpr QPoint kDesignPosition(244, 112);
// How often the status line and the progress bar catch up with a pass; what the copy
// reports is stored at once.
constexpr qint64 kShowIntervalMs = 30;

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
    commands_.FormCreate();
}

void TForm1::LockControls(bool locked)
{
    commands_.LockControls(locked);
}

void TForm1::RadioGroup1Click()
{
    commands_.DiscSelectorClicked();
}

void TForm1::Button3Click()
{
    commands_.Browse();
}

void TForm1::Button4Click()
{
    commands_.About();
}

void TForm1::Button1Click()
{
    commands_.SplitAll();
}

void TForm1::Button2Click()
{
    commands_.SplitSelected();
}

void TForm1::Box(const QString& text, const QString& caption, Dialogs::Icon icon)
{
    // The window may lag behind the copy by a few repaints; while the box waits for the
    // user it must show the movie and the block reached.
    ShowReported();
    CurrentDialogs().Message(this, text, caption, icon);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!commands_.CloseMayProceed()) {
        commands_.LeaveIfHopeless();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

std::string TForm1::DriveRoot()
{
    return DriveComboBox1->Drive();
}

int TForm1::DiscItemIndex()
{
    return RadioGroup1->ItemIndex();
}

void TForm1::SetDiscItemIndex(int index)
{
    RadioGroup1->SetItemIndex(index);
}

void TForm1::LoadTitles(std::string_view titles)
{
    ListBox1->clear();
    ListBox1->addItems(TextLines(titles));
}

bool TForm1::MovieSelected(int index)
{
    const QListWidgetItem* title = ListBox1->item(index);
    return title != nullptr && title->isSelected();
}

// The chooser opens in the folder that the field names, when there is one.
std::string TForm1::ChooseFolder(const std::string& title)
{
    return Native(CurrentDialogs().ExistingFolder(this, FromNative(title), NamedFolder(Edit1->text())));
}

void TForm1::SetOutputFolderText(const std::string& text)
{
    Edit1->setText(FromNative(text));
}

void TForm1::EnableControl(Control control, bool enabled)
{
    findChild<QWidget*>(ControlName(control), Qt::FindDirectChildrenOnly)->setEnabled(enabled);
}

void TForm1::ControlsLocked(bool locked)
{
    passRunning_ = locked;
    // A pass shows its first status at its first pump, however recent the last one was.
    showAtNextPump_ = locked;
    if (!locked) ShowReported();
}

void TForm1::PassBegins(int movies)
{
    desktop_->BeginPass(movies);
}

void TForm1::MovieDone(int result)
{
    desktop_->MovieDone(result);
}

void TForm1::PassEnds()
{
    // The desktop hears of passes that copied; a notification only if the user is elsewhere.
    desktop_->EndPass(Edit1->text(), !isActiveWindow());
}

void TForm1::CloseWindow()
{
    close();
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
    commands_.LeaveIfHopeless();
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
