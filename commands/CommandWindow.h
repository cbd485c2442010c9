// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "ExtractionHost.h"

// The controls that a pass locks, by their names in the form description. About, the
// status line and the progress bar are never locked.
enum class Control {
    Button3,         // 参照...
    Edit1,           // the output folder
    Label4,          // 出力先
    DriveComboBox1,  // the drive selector
    Label2,          // 分割ファイル選択
    ListBox1,        // the movie list
    Label1,          // CDドライブ選択
    Button2,         // 個別に分割
    Button1,         // 全て分割
    RadioGroup1,     // DISC選択
};

// The order in which a pass locks the controls and unlocks them again.
inline constexpr std::array<Control, 10> kLockOrder = {
    Control::Button3, Control::Edit1,  Control::Label4,  Control::DriveComboBox1, Control::Label2,
    Control::ListBox1, Control::Label1, Control::Button2, Control::Button1,        Control::RadioGroup1,
};

// The control's name in the form description.
const char* ControlName(Control control);

// What the commands need from a window, whatever draws it. A window implements this with
// its controls and forwards its clicks to Commands; it draws and decides nothing else.
// Texts are UTF-8. Message boxes are ExtractionHost::ShowMessage, whose icon values are
// the Win32 flags (0x30 for errors and warnings, 0x40 for About).
class CommandWindow : public ExtractionHost {
public:
    // The root of the chosen drive (a mount point, a folder, an image, "q:\"), or empty
    // when no drive is chosen.
    virtual std::string DriveRoot() = 0;

    // The disc selector: -1 while nothing is chosen, 0 for DISC1, 1 for DISC2. Choosing a
    // different item calls Commands::DiscSelectorClicked before SetDiscItemIndex returns.
    virtual int DiscItemIndex() = 0;
    virtual void SetDiscItemIndex(int index) = 0;

    // The movie list's items become the lines of `titles` (ListLines), none selected.
    virtual void LoadTitles(std::string_view titles) = 0;
    // Whether item `index` of the movie list is selected; false past its end.
    virtual bool MovieSelected(int index) = 0;

    // The system's folder chooser titled `title`; the chosen folder, or empty when cancelled.
    virtual std::string ChooseFolder(const std::string& title) = 0;
    virtual void SetOutputFolderText(const std::string& text) = 0;

    virtual void EnableControl(Control control, bool enabled) = 0;
    // Called once the controls are locked for a pass (true) or unlocked after it (false):
    // a window may draw differently while a pass runs.
    virtual void ControlsLocked(bool locked) = 0;

    // The pass as the desktop sees it (a launcher's progress, the taskbar button): a pass of
    // `movies` movies begins, one of them is done with ExtractMovie's `result`, it ends. An
    // end comes for every command, also one that copied nothing.
    virtual void PassBegins(int movies) = 0;
    virtual void MovieDone(int result) = 0;
    virtual void PassEnds() = 0;

    // Closes the window as its close button would, once a pass allows it.
    virtual void CloseWindow() = 0;
};
