// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <array>
#include <exception>
#include <string>

#include "CommandWindow.h"
#include "Commands.h"
#include "DriveSelector.h"
#include "FormTable.h"
#include "Handles.h"

// The program's window drawn with user32 and comctl32: the controls of the form table at
// the monitor's resolution, whose clicks go to Commands. It draws; the commands decide.
class MainWindow final : public CommandWindow {
public:
    MainWindow() = default;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow() override;

    // Makes the window and its controls; false when the system refused.
    bool Create(HINSTANCE instance);
    HWND Handle() const { return window_; }
    // Shows the window and dispatches messages until a quit request; returns its code.
    int Run(int show);
    // Chooses `path` (a folder, a CD image, a drive's root) as the drive, as a drop does.
    void ChoosePath(const std::wstring& path) { drives_.ChoosePath(path); }

    // The exception display: the message and a full stop, the program's title, a stop icon.
    static void ShowException(HWND owner, const char* what);

    std::string OutputFolderText() override;
    std::string MovieListItem(int index) override;
    void SetStatusText(const std::string& text) override;
    void SetProgressMax(int max) override;
    int ProgressMax() override { return progressMax_; }
    void SetProgressPosition(int position) override;
    int ProgressPosition() override { return progressPosition_; }
    void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
    void PumpEvents() override;
    void PumpEventsWhileWaiting() override;

    std::string DriveRoot() override;
    int DiscItemIndex() override { return discIndex_; }
    void SetDiscItemIndex(int index) override;
    void LoadTitles(std::string_view titles) override;
    bool MovieSelected(int index) override;
    std::string ChooseFolder(const std::string& title) override;
    void SetOutputFolderText(const std::string& text) override;
    void EnableControl(Control control, bool enabled) override;
    void ControlsLocked(bool locked) override;
    void PassBegins(int movies) override;
    void MovieDone(int result) override;
    void PassEnds() override;
    void CloseWindow() override;

private:
    static constexpr std::size_t kControlCount = std::size(FormTable::kControls);
    static constexpr int kFirstId = 100;
    static constexpr int kRadioId = 200;
    // The drive selector's: its workers' answers are in; its open list has closed.
    static constexpr UINT kDriveAnswersMessage = WM_APP + 1;
    static constexpr UINT kDriveListClosedMessage = WM_APP + 2;

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Dispatch(MSG& message);
    void OnCommand(int id, int code, HWND control);
    void Clicked(std::size_t row);
    void AfterCommand();

    void CreateControls();
    void CreateTooltips();
    void ApplyDpi(UINT dpi);
    int Scaled(int designPixels) const;
    RECT ScaledRect(const FormTable::Control& control) const;
    void Place(HWND control, const RECT& rect);

    std::size_t Row(const char* name) const;
    HWND Named(const char* name) const { return controls_[Row(name)]; }
    std::wstring WindowText(HWND control) const;

    void OnDrop(HDROP drop);
    void ShowProgress();

    HWND window_ = nullptr;
    std::array<HWND, kControlCount> controls_{};
    std::array<HWND, 2> radios_{};
    HWND tooltip_ = nullptr;
    HWND lastFocus_ = nullptr;
    // The control that had the focus when a pass locked it; it gets it back at the end.
    HWND focusBeforeLock_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    UniqueFont font_;
    DriveSelector drives_{kDriveAnswersMessage, kDriveListClosedMessage};

    Commands commands_{*this};
    int discIndex_ = -1;
    int progressMax_ = 100;
    int progressPosition_ = 0;
    bool passRunning_ = false;
    static constexpr ULONGLONG kShowIntervalMs = 30;
    ULONGLONG lastShown_ = 0;
    // A quit request taken by the pump during a pass, posted again once the pass is over.
    bool quitPending_ = false;
    int quitCode_ = 0;

    UINT taskbarCreatedMessage_ = 0;
    Microsoft::WRL::ComPtr<ITaskbarList3> taskbar_;
    int passMovies_ = 0;
    int passDone_ = 0;
    ULONGLONG taskbarShown_ = 0;
};
