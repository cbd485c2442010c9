// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"

#include <chrono>

#include "Archive.h"
#include "ExtractMovie.h"
#include "IdentifyDisc.h"
#include "Messages.h"
#include "Patience.h"

namespace {

constexpr const char* kWarningCaption = "警告！";
constexpr const char* kNoOutputFolder = "出力先を設定して下さい。";
constexpr const char* kNoDiscChosen = "DISCを選択して下さい。";
constexpr const char* kWrongDisc = "ディスクが違います！";
constexpr const char* kReady = "処理の設定をして下さい...";
constexpr const char* kDone = "完了";
constexpr const char* kAboutCaption = "バージョン情報";
constexpr const char* kBrowseTitle = "出力先のフォルダを選択して下さい";
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

}  // namespace

const char* ControlName(Control control)
{
    switch (control) {
    case Control::Button3: return "Button3";
    case Control::Edit1: return "Edit1";
    case Control::Label4: return "Label4";
    case Control::DriveComboBox1: return "DriveComboBox1";
    case Control::Label2: return "Label2";
    case Control::ListBox1: return "ListBox1";
    case Control::Label1: return "Label1";
    case Control::Button2: return "Button2";
    case Control::Button1: return "Button1";
    case Control::RadioGroup1: return "RadioGroup1";
    }
    return "";
}

void Commands::FormCreate()
{
    window_.SetStatusText(kReady);
}

void Commands::About()
{
    const std::string text = "ミルドア動画分割ツール for Windows\n" + std::string(18, ' ') + "ver 0.00 1999/09/04\n" +
                             std::string(16, ' ') + "cpksplit contributors\n";
    window_.ShowMessage(text, kAboutCaption, ExtractionHost::MessageIcon::Information);
}

void Commands::Browse()
{
    const std::string folder = window_.ChooseFolder(kBrowseTitle);
    // A cancelled chooser keeps what the field holds, which may be a typed path.
    if (folder.empty()) return;
    // A drive's or the system's root gets its second separator, as the text is used as it stands.
    window_.SetOutputFolderText(folder + kSeparator);
}

void Commands::LockControls(bool locked)
{
    passRunning_ = locked;
    for (Control control : kLockOrder) window_.EnableControl(control, !locked);
    window_.ControlsLocked(locked);
}

void Commands::DiscSelectorClicked()
{
    switch (window_.DiscItemIndex()) {
    case 0: LoadTitles(kDisc1); break;
    case 1: LoadTitles(kDisc2); break;
    default: break;
    }
}

void Commands::LoadTitles(DiscId disc)
{
    window_.LoadTitles(DiscTitles(disc));
}

// Finds the archive in the chosen drive and tells its disc. No drive at all is a drive
// without the disc: nothing is opened, and the message names the archive that is not there.
DiscId Commands::IdentifyDriveDisc()
{
    const std::string drive = window_.DriveRoot();
    if (drive.empty()) {
        archivePath_.clear();
        window_.ShowMessage(Messages::FileError(std::string(DiscCatalogue::ArchiveFileName)), Messages::ErrorCaption,
                            ExtractionHost::MessageIcon::Warning);
        return kNoDisc;
    }
    archivePath_ = FindArchivePath(window_, drive);
    return IdentifyDisc(window_, archivePath_);
}

void Commands::SplitAll()
{
    LockControls(true);
    if (window_.OutputFolderText().empty()) {
        Warn(kNoOutputFolder, kWarningCaption);
        EndPass();
        return;
    }

    const DiscId disc = IdentifyDriveDisc();
    if (disc == kNoDisc) {
        EndPass();
        return;
    }

    // Split all follows the disc in the drive, whatever was chosen before.
    const int item = disc - 1;
    window_.SetDiscItemIndex(item);
    if (window_.DiscItemIndex() == item) LoadTitles(disc);
    window_.PassBegins(MovieCount(disc));
    for (int i = 0; i < MovieCount(disc); ++i) window_.MovieDone(ExtractMovie(window_, disc, i, archivePath_));

    Finish();
}

void Commands::SplitSelected()
{
    const int item = window_.DiscItemIndex();
    if (item < 0) {
        Warn(kNoDiscChosen, kWarningCaption);
        return;
    }
    if (window_.OutputFolderText().empty()) {
        Warn(kNoOutputFolder, kWarningCaption);
        return;
    }
    LockControls(true);

    const DiscId identified = IdentifyDriveDisc();
    const DiscId chosen = item + 1;
    if (identified != chosen) {
        Warn(kWrongDisc, Messages::ErrorCaption);
        EndPass();
        return;
    }

    // The list holds the chosen disc's titles: the copy takes each output name from it.
    int selected = 0;
    for (int i = 0; i < MovieCount(chosen); ++i) selected += window_.MovieSelected(i) ? 1 : 0;
    window_.PassBegins(selected);
    for (int i = 0; i < MovieCount(chosen); ++i) {
        if (window_.MovieSelected(i)) window_.MovieDone(ExtractMovie(window_, chosen, i, archivePath_));
    }

    Finish();
}

void Commands::Warn(const char* text, const char* caption)
{
    window_.ShowMessage(text, caption, ExtractionHost::MessageIcon::Warning);
}

void Commands::Finish()
{
    window_.SetStatusText(kDone);
    window_.SetProgressPosition(0);
    EndPass();
}

void Commands::EndPass()
{
    window_.PassEnds();
    LockControls(false);
    // A close asked for during the pass takes effect now that every movie is done.
    if (closeRequested_) {
        closeRequested_ = false;
        window_.CloseWindow();
    }
}

bool Commands::CloseMayProceed()
{
    if (!passRunning_) return true;
    closeRequested_ = true;
    return false;
}

void Commands::LeaveIfHopeless()
{
    constexpr std::chrono::seconds kHopelessWait(10);
    const auto waited = CurrentWait();
    if (closeRequested_ && waited && *waited > kHopelessWait) EndAtOnce(0);
}
