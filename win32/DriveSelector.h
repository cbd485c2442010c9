// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DriveItems.h"

// The drive selector: an owner-drawn drop-down list of the drive letters a to z, each with
// its kind's icon and its label, then the folders and images the user chose, then
// "フォルダを指定..." and "ディスクイメージを指定...", which open the choosers.
//
// Only GetLogicalDrives() runs on the window thread. Whatever a drive says of itself (its
// kind, label, network share) may take seconds (an empty CD drive, a dead network drive), so
// each drive is asked on a thread of its own, which leaves its answer in a mailbox and posts
// `answerMessage` to the window; a drive shows as "x:" until its answer is in. A drive that
// never answers holds one thread and nothing else.
//
// The choice is the user's: a refresh never changes it, and a chosen drive that went away
// stays listed and chosen until the user picks another place. The choosers open only when
// picked from the open list; stepping through the closed box moves among the places only.
class DriveSelector {
public:
    DriveSelector(UINT answerMessage, UINT chooserMessage);
    DriveSelector(const DriveSelector&) = delete;
    DriveSelector& operator=(const DriveSelector&) = delete;
    ~DriveSelector();

    // The combo box (CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS) and the window
    // that gets its notifications and the two messages.
    void Attach(HWND owner, HWND combo);
    // Lists the drives and starts on the one of `currentFolder`, on none for a network path.
    void Fill(std::wstring_view currentFolder);
    // Icons, item height and font for the window's resolution.
    void ApplyDpi(UINT dpi, HFONT font);

    // The window's WM_MEASUREITEM and WM_DRAWITEM of the combo box.
    void Measure(MEASUREITEMSTRUCT& measure) const;
    void Draw(const DRAWITEMSTRUCT& draw) const;
    // A CBN_* notification of the combo box.
    void OnNotification(int code);
    // `answerMessage`: the drives' and paths' answers are in.
    void OnAnswers();
    // `chooserMessage`: the open list has closed; a chooser picked there opens now.
    void OnListClosed();
    // WM_DEVICECHANGE: a volume or a disc came or went.
    void OnDeviceChange(WPARAM event, LPARAM data);

    // Chooses `path` as the drive, as the choosers do: the root of a drive letter chooses that
    // drive; anything else is added as a folder or an image, unless it is listed already. A
    // relative path is taken from the current folder. `kind` is what the path is known to be;
    // without it the name decides at once and a look on a worker thread corrects it.
    void ChoosePath(const std::wstring& path, std::optional<PlaceKind> kind = std::nullopt);

    // The root of the chosen place as the commands take it: "q:\", a folder, an image file;
    // empty when nothing is chosen.
    std::wstring Root() const;

    struct Answer;
    class Mailbox;

private:
    enum class Icon { Drive, Removable, Fixed, Network, Optical, Ram, Folder, Image, ChooseFolder, ChooseImage, Count };
    enum class Role { Drive, Place, ChooseFolder, ChooseImage };
    struct Row {
        Role role = Role::Drive;
        wchar_t letter = 0;      // Role::Drive
        std::size_t place = 0;   // Role::Place: the index in places_
        std::wstring text;
        Icon icon = Icon::Drive;
        bool operator==(const Row& other) const
        {
            return role == other.role && letter == other.letter && place == other.place && text == other.text &&
                   icon == other.icon;
        }
    };
    struct Drive {
        DriveDetails details;
        bool asking = false;  // a worker is asking the drive
        bool again = false;   // ask once more when it answers: something changed meanwhile
    };
    struct Place {
        PlaceKind kind = PlaceKind::Folder;
        std::wstring path;
    };

    void Ask(wchar_t letter);
    void LookAt(const std::wstring& path);
    void Refresh(DWORD changed);
    void Rebuild();
    std::vector<Row> Rows() const;
    int ChosenRow() const;
    void ShowChosen();
    const Row* SelectedRow() const;
    void Take(const Row& row);
    void FitDroppedWidth();
    int ItemHeight() const;
    void LoadIcons();
    void DestroyIcons();

    UINT answerMessage_;
    UINT chooserMessage_;
    HWND owner_ = nullptr;
    HWND combo_ = nullptr;
    std::shared_ptr<Mailbox> mailbox_;

    DWORD logical_ = 0;  // GetLogicalDrives() as last read
    std::array<Drive, 26> drives_{};
    std::vector<Place> places_;
    wchar_t chosenLetter_ = 0;
    std::optional<std::size_t> chosenPlace_;
    std::vector<Row> rows_;

    bool listOpen_ = false;       // from CBN_DROPDOWN until the posted close is handled
    bool closePosted_ = false;
    bool picked_ = false;         // the open list closed with a pick, not a cancel
    bool rebuildPending_ = false; // the list changed while it was open

    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    HFONT font_ = nullptr;
    int iconSize_ = 16;
    std::array<HICON, static_cast<std::size_t>(Icon::Count)> icons_{};
};
