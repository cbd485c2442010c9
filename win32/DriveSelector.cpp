// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriveSelector.h"

#include <dbt.h>
#include <shellapi.h>
#include <shlobj.h>
#include <winnetwk.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "DrivePlaces.h"
#include "FileDialogs.h"
#include "Handles.h"
#include "Text.h"

// What a worker found: the details of a drive, or what a chosen path is.
struct DriveSelector::Answer {
    wchar_t letter = 0;  // a drive's answer; 0 for a path's
    DriveDetails details;
    std::wstring path;
    std::optional<PlaceKind> kind;  // none when the path is not there
};

// Where the workers leave their answers for the window. The window and every worker hold it,
// so whichever ends last frees it: a worker that outlives the window leaves no dangling
// pointer behind, and the message it posts carries nothing to trust or to free.
class DriveSelector::Mailbox {
public:
    void Put(Answer answer)
    {
        AcquireSRWLockExclusive(&lock_);
        try {
            answers_.push_back(std::move(answer));
        } catch (...) {
            ReleaseSRWLockExclusive(&lock_);
            throw;
        }
        ReleaseSRWLockExclusive(&lock_);
    }
    std::vector<Answer> Take()
    {
        AcquireSRWLockExclusive(&lock_);
        std::vector<Answer> answers = std::exchange(answers_, {});
        ReleaseSRWLockExclusive(&lock_);
        return answers;
    }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    std::vector<Answer> answers_;
};

namespace {

constexpr std::size_t Index(wchar_t letter) { return static_cast<std::size_t>(letter - L'a'); }
constexpr DWORD Bit(wchar_t letter) { return DWORD{1} << Index(letter); }

// What the drive says of itself; it may take seconds, and never runs on the window thread.
// A removable drive is not asked for its label: that would spin up a floppy.
DriveDetails AskDrive(wchar_t letter)
{
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    DriveDetails details;
    details.kind = KindOfDriveType(GetDriveTypeW(root));
    if (details.kind == DriveKind::Removable || details.kind == DriveKind::Unknown) return details;
    if (details.kind == DriveKind::Network) {
        const wchar_t local[] = {letter, L':', L'\0'};
        std::wstring remote(MAX_PATH + 1, L'\0');
        DWORD size = static_cast<DWORD>(remote.size());
        DWORD result = WNetGetConnectionW(local, remote.data(), &size);
        if (result == ERROR_MORE_DATA && size > remote.size()) {
            remote.assign(size, L'\0');
            result = WNetGetConnectionW(local, remote.data(), &size);
        }
        if (result == NO_ERROR) {
            remote.resize(std::min<std::size_t>(remote.size(), wcsnlen(remote.c_str(), remote.size())));
            details.remoteName = remote;
        }
        if (!details.remoteName.empty()) return details;
    }
    wchar_t label[MAX_PATH + 1] = {};
    if (GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) {
        label[MAX_PATH] = L'\0';
        details.volumeLabel = label;
    }
    return details;
}

std::optional<PlaceKind> LookAtPath(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PlaceKind::Folder : PlaceKind::Image;
}

// One question for a worker: what to find out, where to leave the answer, whom to wake.
struct Errand {
    std::function<DriveSelector::Answer()> work;
    std::shared_ptr<DriveSelector::Mailbox> mailbox;
    HWND window = nullptr;
    UINT message = 0;
};

DWORD WINAPI RunErrand(void* parameter)
{
    const std::unique_ptr<Errand> errand(static_cast<Errand*>(parameter));
    try {
        errand->mailbox->Put(errand->work());
    } catch (...) {
        return 1;  // out of memory: the item stays as it is
    }
    PostMessageW(errand->window, errand->message, 0, 0);
    return 0;
}

// Runs `work` on a thread of its own, which leaves its answer in `mailbox` and wakes the
// window. False when no thread could be started. A system thread, not a std::thread:
// winpthread's detach races with a thread that ends at once, and these mostly do.
bool OnWorker(const std::shared_ptr<DriveSelector::Mailbox>& mailbox, HWND window, UINT message,
              std::function<DriveSelector::Answer()> work)
{
    auto errand = std::make_unique<Errand>(Errand{std::move(work), mailbox, window, message});
    const HANDLE thread = CreateThread(nullptr, 0, &RunErrand, errand.get(), 0, nullptr);
    if (thread == nullptr) return false;
    errand.release();
    CloseHandle(thread);
    return true;
}

std::wstring FullPath(const std::wstring& path)
{
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return path;
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.assign(length, L'\0');
    }
}

// Each icon of the list as the shell's stock icon, and as the icon resource of shell32.dll
// that has stood for it since the first shells.
struct IconSource {
    SHSTOCKICONID stock;
    int shell32Resource;
};
constexpr IconSource kIconSources[] = {
    {SIID_DRIVEUNKNOWN, 9},  // a drive not known yet: a drive
    {SIID_DRIVEREMOVE, 8},  {SIID_DRIVEFIXED, 9}, {SIID_DRIVENET, 10},  {SIID_DRIVECD, 12},
    {SIID_DRIVERAM, 13},    {SIID_FOLDER, 4},     {SIID_MEDIACDROM, 12}, {SIID_FOLDEROPEN, 5},
    {SIID_MEDIACDROM, 12},
};

bool StockIconLocation(SHSTOCKICONID id, SHSTOCKICONINFO& info)
{
    info = SHSTOCKICONINFO{};
    info.cbSize = sizeof info;
    return SUCCEEDED(SHGetStockIconInfo(id, SHGSI_ICONLOCATION, &info)) && info.szPath[0] != L'\0';
}

// Whether the shell tells its stock icons apart. Wine's gives every one the same file icon:
// there the drives get shell32's own icons instead.
bool StockIconsKnown()
{
    SHSTOCKICONINFO fixed{};
    SHSTOCKICONINFO cd{};
    if (!StockIconLocation(SIID_DRIVEFIXED, fixed) || !StockIconLocation(SIID_DRIVECD, cd)) return false;
    return fixed.iIcon != cd.iIcon || CompareStringOrdinal(fixed.szPath, -1, cd.szPath, -1, TRUE) != CSTR_EQUAL;
}

HICON ExtractIconAt(const wchar_t* file, int index, int size)
{
    HICON icon = nullptr;
    const UINT sizes = MAKELONG(static_cast<WORD>(size), static_cast<WORD>(size));
    if (SHDefExtractIconW(file, index, 0, &icon, nullptr, sizes) != S_OK) return nullptr;
    return icon;
}

// Icon `source` at `size` pixels: the shell's stock icon from its file at that size where
// the shell tells where it lies, else shell32's resource.
HICON LoadListIcon(const IconSource& source, bool stockKnown, int size)
{
    SHSTOCKICONINFO info{};
    if (stockKnown && StockIconLocation(source.stock, info)) {
        if (const HICON icon = ExtractIconAt(info.szPath, info.iIcon, size)) return icon;
    }
    wchar_t shell32[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(shell32, MAX_PATH);
    if (length == 0 || length + 13 > MAX_PATH) return nullptr;
    wcscat(shell32, L"\\shell32.dll");
    return ExtractIconAt(shell32, -source.shell32Resource, size);
}

int TextHeight(HWND window, HFONT font)
{
    const WindowDC dc(window);
    const HGDIOBJ old = font != nullptr ? SelectObject(dc.get(), font) : nullptr;
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc.get(), &metrics);
    if (old != nullptr) SelectObject(dc.get(), old);
    return metrics.tmHeight;
}

}  // namespace

DriveSelector::DriveSelector(UINT answerMessage, UINT chooserMessage)
    : answerMessage_(answerMessage), chooserMessage_(chooserMessage), mailbox_(std::make_shared<Mailbox>())
{
}

DriveSelector::~DriveSelector()
{
    DestroyIcons();
}

void DriveSelector::Attach(HWND owner, HWND combo)
{
    owner_ = owner;
    combo_ = combo;
}

void DriveSelector::Fill(std::wstring_view currentFolder)
{
    chosenLetter_ = DriveOfFolder(currentFolder);
    chosenPlace_.reset();
    logical_ = GetLogicalDrives();
    for (const wchar_t letter : ListedLetters(logical_, 0)) Ask(letter);
    Rebuild();
}

void DriveSelector::Ask(wchar_t letter)
{
    Drive& drive = drives_[Index(letter)];
    if (drive.asking) {
        drive.again = true;
        return;
    }
    drive.asking = OnWorker(mailbox_, owner_, answerMessage_, [letter] {
        Answer answer;
        answer.letter = letter;
        answer.details = AskDrive(letter);
        return answer;
    });
}

void DriveSelector::LookAt(const std::wstring& path)
{
    OnWorker(mailbox_, owner_, answerMessage_, [path] {
        Answer answer;
        answer.path = path;
        answer.kind = LookAtPath(path);
        return answer;
    });
}

void DriveSelector::OnAnswers()
{
    for (Answer& answer : mailbox_->Take()) {
        if (answer.letter >= L'a' && answer.letter <= L'z') {
            Drive& drive = drives_[Index(answer.letter)];
            drive.asking = false;
            // A drive that went away while it was asked is not known any more.
            drive.details = (logical_ & Bit(answer.letter)) != 0 ? std::move(answer.details) : DriveDetails{};
            if (std::exchange(drive.again, false)) Ask(answer.letter);
        } else if (answer.kind) {
            for (Place& place : places_) {
                if (SamePath(place.path, answer.path)) place.kind = *answer.kind;
            }
        }
    }
    Rebuild();
}

void DriveSelector::OnDeviceChange(WPARAM event, LPARAM data)
{
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_VOLUME ||
        header->dbch_size < sizeof(DEV_BROADCAST_VOLUME)) {
        return;
    }
    // The letters of the volume, or of the drive whose disc came or went.
    Refresh(reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header)->dbcv_unitmask & 0x03FFFFFF);
}

// Reads the drive letters again and asks the drives that are new or that `changed`.
void DriveSelector::Refresh(DWORD changed)
{
    const DWORD now = GetLogicalDrives();
    for (wchar_t letter = L'a'; letter <= L'z'; ++letter) {
        const DWORD bit = Bit(letter);
        if ((now & bit) == 0) {
            drives_[Index(letter)].details = DriveDetails{};
        } else if ((logical_ & bit) == 0 || (changed & bit) != 0) {
            drives_[Index(letter)].details = DriveDetails{};
            Ask(letter);
        }
    }
    logical_ = now;
    Rebuild();
}

std::vector<DriveSelector::Row> DriveSelector::Rows() const
{
    std::vector<Row> rows;
    for (const wchar_t letter : ListedLetters(logical_, chosenLetter_)) {
        Row row;
        row.role = Role::Drive;
        row.letter = letter;
        const DriveDetails& details = drives_[Index(letter)].details;
        row.text = DriveItemText(letter, details);
        switch (details.kind) {
        case DriveKind::Pending:
        case DriveKind::Unknown: row.icon = Icon::Drive; break;
        case DriveKind::Removable: row.icon = Icon::Removable; break;
        case DriveKind::Fixed: row.icon = Icon::Fixed; break;
        case DriveKind::Network: row.icon = Icon::Network; break;
        case DriveKind::Optical: row.icon = Icon::Optical; break;
        case DriveKind::Ram: row.icon = Icon::Ram; break;
        }
        rows.push_back(std::move(row));
    }
    for (std::size_t i = 0; i < places_.size(); ++i) {
        Row row;
        row.role = Role::Place;
        row.place = i;
        row.text = PlaceItemText(places_[i].kind, places_[i].path);
        row.icon = places_[i].kind == PlaceKind::Image ? Icon::Image : Icon::Folder;
        rows.push_back(std::move(row));
    }
    Row folder;
    folder.role = Role::ChooseFolder;
    folder.text = Wide(DrivePlaces::kFolderChooserItem);
    folder.icon = Icon::ChooseFolder;
    rows.push_back(std::move(folder));
    Row image;
    image.role = Role::ChooseImage;
    image.text = Wide(DrivePlaces::kImageChooserItem);
    image.icon = Icon::ChooseImage;
    rows.push_back(std::move(image));
    return rows;
}

// Makes the list show the places as they are now, with the chosen one selected. While the
// list is open it waits for the list to close: items moving under the mouse would make the
// user pick another place than the one aimed at.
void DriveSelector::Rebuild()
{
    if (combo_ == nullptr) return;
    if (listOpen_) {
        rebuildPending_ = true;
        return;
    }
    std::vector<Row> rows = Rows();
    const bool same = rows == rows_ && SendMessageW(combo_, CB_GETCOUNT, 0, 0) == static_cast<LRESULT>(rows.size());
    if (!same) {
        rows_ = std::move(rows);
        SendMessageW(combo_, WM_SETREDRAW, FALSE, 0);
        SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
        for (const Row& row : rows_) SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.text.c_str()));
        SendMessageW(combo_, WM_SETREDRAW, TRUE, 0);
        FitDroppedWidth();
    }
    ShowChosen();
    if (!same) InvalidateRect(combo_, nullptr, TRUE);
}

int DriveSelector::ChosenRow() const
{
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        if ((row.role == Role::Drive && chosenLetter_ != 0 && row.letter == chosenLetter_) ||
            (row.role == Role::Place && chosenPlace_ && row.place == *chosenPlace_)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void DriveSelector::ShowChosen()
{
    const int row = ChosenRow();
    if (SendMessageW(combo_, CB_GETCURSEL, 0, 0) != row) SendMessageW(combo_, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
}

const DriveSelector::Row* DriveSelector::SelectedRow() const
{
    const LRESULT selected = SendMessageW(combo_, CB_GETCURSEL, 0, 0);
    if (selected < 0 || static_cast<std::size_t>(selected) >= rows_.size()) return nullptr;
    return &rows_[static_cast<std::size_t>(selected)];
}

void DriveSelector::Take(const Row& row)
{
    if (row.role == Role::Drive) {
        chosenLetter_ = row.letter;
        chosenPlace_.reset();
    } else if (row.role == Role::Place) {
        chosenLetter_ = 0;
        chosenPlace_ = row.place;
    }
}

void DriveSelector::OnNotification(int code)
{
    switch (code) {
    case CBN_DROPDOWN:
        listOpen_ = true;
        picked_ = false;
        break;
    case CBN_SELENDOK: picked_ = true; break;
    case CBN_SELENDCANCEL: picked_ = false; break;
    case CBN_CLOSEUP:
        // The combo box has not finished closing (its notifications come in no fixed order):
        // what was picked is looked at once it has.
        if (!closePosted_) closePosted_ = PostMessageW(owner_, chooserMessage_, 0, 0) != 0;
        if (!closePosted_) {
            listOpen_ = false;
            ShowChosen();
        }
        break;
    case CBN_SELCHANGE: {
        const Row* row = SelectedRow();
        if (row != nullptr && (row->role == Role::Drive || row->role == Role::Place)) {
            Take(*row);
        } else if (!listOpen_) {
            // A step of the keys or the wheel on the closed box stops at the last place.
            ShowChosen();
        }
        break;
    }
    default: break;
    }
}

void DriveSelector::OnListClosed()
{
    if (!closePosted_) return;
    closePosted_ = false;
    listOpen_ = false;
    const bool picked = std::exchange(picked_, false);
    const Row* row = SelectedRow();
    const Role role = row != nullptr ? row->role : Role::Drive;
    if (row != nullptr && (role == Role::Drive || role == Role::Place)) Take(*row);
    // The box goes on showing the chosen place while a chooser is open, so a cancel needs
    // nothing more.
    ShowChosen();
    if (std::exchange(rebuildPending_, false)) Rebuild();
    if (!picked || row == nullptr) return;
    if (role == Role::ChooseFolder) {
        const std::wstring folder = PickFolder(owner_, Wide(DrivePlaces::kFolderChooserTitle));
        if (!folder.empty()) ChoosePath(folder, PlaceKind::Folder);
    } else if (role == Role::ChooseImage) {
        const std::wstring image =
            PickFile(owner_, Wide(DrivePlaces::kImageChooserTitle),
                     {{Wide(DrivePlaces::kImageFilterName), Wide(DrivePlaces::ImagePatterns(";"))},
                      {Wide(DrivePlaces::kAllFilesFilterName), L"*.*"}});
        if (!image.empty()) ChoosePath(image, PlaceKind::Image);
    }
}

void DriveSelector::ChoosePath(const std::wstring& path, std::optional<PlaceKind> kind)
{
    if (path.empty()) return;
    const std::wstring full = FullPath(path);
    if (const wchar_t letter = DriveOfRoot(full); letter != 0) {
        chosenLetter_ = letter;
        chosenPlace_.reset();
        Rebuild();
        return;
    }
    const std::wstring kept = WithoutTrailingSeparator(full);
    for (std::size_t i = 0; i < places_.size(); ++i) {
        if (SamePath(places_[i].path, kept)) {
            chosenLetter_ = 0;
            chosenPlace_ = i;
            Rebuild();
            return;
        }
    }
    const PlaceKind guess =
        kind.value_or(DrivePlaces::LooksLikeImageName(Utf8(kept)) ? PlaceKind::Image : PlaceKind::Folder);
    places_.push_back(Place{guess, kept});
    chosenLetter_ = 0;
    chosenPlace_ = places_.size() - 1;
    Rebuild();
    if (!kind) LookAt(kept);
}

std::wstring DriveSelector::Root() const
{
    if (chosenLetter_ != 0) return std::wstring{chosenLetter_, L':', L'\\'};
    if (chosenPlace_ && *chosenPlace_ < places_.size()) return places_[*chosenPlace_].path;
    return std::wstring();
}

// The open list is as wide as its widest item, as far as the monitor allows.
void DriveSelector::FitDroppedWidth()
{
    const WindowDC dc(combo_);
    const HGDIOBJ old = font_ != nullptr ? SelectObject(dc.get(), font_) : nullptr;
    int widest = 0;
    for (const Row& row : rows_) {
        SIZE size{};
        GetTextExtentPoint32W(dc.get(), row.text.c_str(), static_cast<int>(row.text.size()), &size);
        widest = std::max<int>(widest, size.cx);
    }
    if (old != nullptr) SelectObject(dc.get(), old);
    const int edges = MulDiv(12, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
    int wanted = widest + iconSize_ + edges + GetSystemMetricsForDpi(SM_CXVSCROLL, dpi_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(combo_, MONITOR_DEFAULTTONEAREST), &monitor)) {
        wanted = std::min<int>(wanted, monitor.rcWork.right - monitor.rcWork.left);
    }
    SendMessageW(combo_, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(std::max(wanted, 0)), 0);
}

int DriveSelector::ItemHeight() const
{
    const int text = combo_ != nullptr ? TextHeight(combo_, font_) : 0;
    return std::max(text, iconSize_) + MulDiv(2, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
}

void DriveSelector::ApplyDpi(UINT dpi, HFONT font)
{
    dpi_ = dpi;
    font_ = font;
    iconSize_ = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
    LoadIcons();
    if (combo_ == nullptr) return;
    const int height = ItemHeight();
    SendMessageW(combo_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height);
    SendMessageW(combo_, CB_SETITEMHEIGHT, 0, height);
    FitDroppedWidth();
    InvalidateRect(combo_, nullptr, TRUE);
}

void DriveSelector::LoadIcons()
{
    static_assert(std::size(kIconSources) == static_cast<std::size_t>(Icon::Count));
    DestroyIcons();
    const bool stockKnown = StockIconsKnown();
    for (std::size_t i = 0; i < icons_.size(); ++i) icons_[i] = LoadListIcon(kIconSources[i], stockKnown, iconSize_);
}

void DriveSelector::DestroyIcons()
{
    for (HICON& icon : icons_) {
        if (icon != nullptr) DestroyIcon(icon);
        icon = nullptr;
    }
}

void DriveSelector::Measure(MEASUREITEMSTRUCT& measure) const
{
    measure.itemHeight = static_cast<UINT>(ItemHeight());
}

void DriveSelector::Draw(const DRAWITEMSTRUCT& draw) const
{
    const HDC dc = draw.hDC;
    RECT rect = draw.rcItem;
    const bool selected = (draw.itemState & ODS_SELECTED) != 0;
    const bool disabled = (draw.itemState & ODS_DISABLED) != 0;
    const bool field = (draw.itemState & ODS_COMBOBOXEDIT) != 0;
    int back = COLOR_WINDOW;
    int fore = COLOR_WINDOWTEXT;
    if (disabled) {
        back = field ? COLOR_BTNFACE : COLOR_WINDOW;
        fore = COLOR_GRAYTEXT;
    } else if (selected) {
        back = COLOR_HIGHLIGHT;
        fore = COLOR_HIGHLIGHTTEXT;
    }
    FillRect(dc, &rect, GetSysColorBrush(back));

    if (draw.itemID < rows_.size()) {
        const Row& row = rows_[draw.itemID];
        const int gap = MulDiv(2, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
        const HICON icon = icons_[static_cast<std::size_t>(row.icon)];
        if (icon != nullptr) {
            const int top = rect.top + (rect.bottom - rect.top - iconSize_) / 2;
            DrawIconEx(dc, rect.left + gap, top, icon, iconSize_, iconSize_, 0, nullptr, DI_NORMAL);
        }
        RECT text = rect;
        text.left += gap + iconSize_ + 2 * gap;
        text.right -= gap;
        const HGDIOBJ old = font_ != nullptr ? SelectObject(dc, font_) : nullptr;
        const int oldMode = SetBkMode(dc, TRANSPARENT);
        const COLORREF oldColour = SetTextColor(dc, GetSysColor(fore));
        // A place too long for the box keeps its end, which tells places apart, in view.
        std::wstring shown = row.text;
        if (row.role == Role::Place) {
            shown = ShortenedPath(row.text, text.right - text.left, [dc](std::wstring_view part) {
                SIZE size{};
                GetTextExtentPoint32W(dc, part.data(), static_cast<int>(part.size()), &size);
                return static_cast<int>(size.cx);
            });
        }
        DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        SetTextColor(dc, oldColour);
        SetBkMode(dc, oldMode);
        if (old != nullptr) SelectObject(dc, old);
    }
    if ((draw.itemState & ODS_FOCUS) != 0 && (draw.itemState & ODS_NOFOCUSRECT) == 0) DrawFocusRect(dc, &rect);
}
