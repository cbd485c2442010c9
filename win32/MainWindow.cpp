// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindow.h"

#include <commctrl.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string_view>
#include <vector>

#include "FileDialogs.h"
#include "ListLines.h"
#include "Text.h"

namespace {

constexpr wchar_t kClassName[] = L"cpksplit.TForm1";
constexpr char kTitle[] = "ミルドア動画分割";
// The font height of the form description at its 120 dpi, in pixels.
constexpr int kDesignFontPixels = 15;
// The faces tried in turn; the last resort is any face of the Japanese character set.
constexpr const wchar_t* kFaces[] = {L"Yu Gothic UI", L"Meiryo UI", L"MS UI Gothic"};

bool FaceInstalled(HDC dc, const wchar_t* face)
{
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
    bool found = false;
    EnumFontFamiliesExW(
        dc, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
            *reinterpret_cast<bool*>(found) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

UniqueFont MakeFont(HWND window, UINT dpi)
{
    LOGFONTW font{};
    font.lfHeight = -MulDiv(kDesignFontPixels, static_cast<int>(dpi), FormTable::kDesignDpi);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = SHIFTJIS_CHARSET;
    font.lfQuality = CLEARTYPE_QUALITY;
    const WindowDC dc(window);
    for (const wchar_t* face : kFaces) {
        if (FaceInstalled(dc.get(), face)) {
            wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
            break;
        }
    }
    return UniqueFont(CreateFontIndirectW(&font));
}

// The documents folder, where the movies go unless the user chooses another; the user's own
// folder where there is none.
std::wstring DefaultOutputFolder()
{
    for (const KNOWNFOLDERID& id : {FOLDERID_Documents, FOLDERID_Profile}) {
        wchar_t* path = nullptr;
        const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
        const CoTaskMemPtr<wchar_t> owned(path);
        if (SUCCEEDED(result) && owned && owned.get()[0] != L'\0') return owned.get();
    }
    return std::wstring();
}

std::wstring CurrentFolder()
{
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
        if (length == 0) return std::wstring();
        if (length < folder.size()) {
            folder.resize(length);
            return folder;
        }
        folder.assign(length, L'\0');
    }
}

SIZE TextExtent(HWND control, HFONT font, const std::wstring& text)
{
    const WindowDC dc(control);
    const HGDIOBJ old = SelectObject(dc.get(), font);
    SIZE size{};
    GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc.get(), &metrics);
    size.cy = metrics.tmHeight;
    SelectObject(dc.get(), old);
    return size;
}

// Without WS_CLIPCHILDREN: the window paints the face under the radio group's frame, which
// paints only its line and caption.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kWindowExStyle = WS_EX_ACCEPTFILES;

}  // namespace

MainWindow::~MainWindow()
{
    if (window_ != nullptr) DestroyWindow(window_);
}

void MainWindow::ShowException(HWND owner, const char* what)
{
    const std::wstring text = Wide(what) + L".";
    MessageBoxW(owner, text.c_str(), Wide(kTitle).c_str(), MB_OK | MB_ICONERROR);
}

bool MainWindow::Create(HINSTANCE instance)
{
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_TAB_CLASSES};
    InitCommonControlsEx(&classes);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &MainWindow::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, L"MAINICON");
    if (windowClass.hIcon == nullptr) windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    if (RegisterClassExW(&windowClass) == 0) return false;

    taskbarCreatedMessage_ = RegisterWindowMessageW(L"TaskbarButtonCreated");
    // Placed and sized in ApplyDpi, once the monitor's resolution is known.
    window_ = CreateWindowExW(kWindowExStyle, kClassName, Wide(kTitle).c_str(), kWindowStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, this);
    if (window_ == nullptr) return false;
    // Run as administrator, the window would hear neither the taskbar nor a drop from
    // Explorer, which runs as the user: these few messages may come from below.
    constexpr UINT kCopyGlobalData = 0x0049;  // a drop's data, for which the headers have no name
    for (const UINT message : {taskbarCreatedMessage_, static_cast<UINT>(WM_DROPFILES), static_cast<UINT>(WM_COPYDATA),
                               kCopyGlobalData}) {
        if (message != 0) ChangeWindowMessageFilterEx(window_, message, MSGFLT_ALLOW, nullptr);
    }

    CreateControls();
    CreateTooltips();
    dpi_ = GetDpiForWindow(window_);
    ApplyDpi(dpi_);
    // Where the form description puts it, scaled like everything else.
    SetWindowPos(window_, nullptr, Scaled(FormTable::kForm.x), Scaled(FormTable::kForm.y), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    const std::wstring folder = DefaultOutputFolder();
    if (!folder.empty()) SetWindowTextW(Named("Edit1"), (folder + L"\\").c_str());
    drives_.Fill(CurrentFolder());
    commands_.FormCreate();
    return true;
}

int MainWindow::Run(int show)
{
    ShowWindow(window_, show);
    UpdateWindow(window_);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
    return static_cast<int>(message.wParam);
}

void MainWindow::Dispatch(MSG& message)
{
    // Ctrl+Q closes the window like its close button, as on Linux.
    if (message.message == WM_KEYDOWN && message.wParam == 'Q' && (GetKeyState(VK_CONTROL) & 0x8000) != 0 &&
        (message.hwnd == window_ || IsChild(window_, message.hwnd))) {
        PostMessageW(window_, WM_CLOSE, 0, 0);
        return;
    }
    // Tab, Enter and the arrow keys move and press as in a dialog.
    if (IsDialogMessageW(window_, &message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

// No C++ exception may unwind through user32: whatever a handler throws is shown here, and
// the handler ends at that point.
LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->window_ = window;
    }
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    try {
        return self->HandleMessage(message, wParam, lParam);
    } catch (const std::exception& error) {
        ShowException(window, error.what());
    } catch (...) {
        ShowException(window, "unknown exception");
    }
    return 0;
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == taskbarCreatedMessage_ && taskbarCreatedMessage_ != 0) {
        taskbar_.Reset();
        if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&taskbar_)))) {
            if (FAILED(taskbar_->HrInit())) taskbar_.Reset();
        }
        return 0;
    }
    switch (message) {
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_MEASUREITEM: {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (measure == nullptr || measure->CtlType != ODT_COMBOBOX) break;
        drives_.Measure(*measure);
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (draw == nullptr || draw->CtlType != ODT_COMBOBOX || draw->hwndItem != Named("DriveComboBox1")) break;
        drives_.Draw(*draw);
        return TRUE;
    }
    case kDriveAnswersMessage:
        drives_.OnAnswers();
        return 0;
    case kDriveListClosedMessage:
        drives_.OnListClosed();
        return 0;
    case WM_DEVICECHANGE:
        drives_.OnDeviceChange(wParam, lParam);
        return TRUE;
    case WM_DROPFILES:
        OnDrop(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_DPICHANGED: {
        ApplyDpi(HIWORD(wParam));
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_ACTIVATE:
        // The control that had the focus gets it back with the window; at first, the first in
        // the tab order.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window_, focus)) lastFocus_ = focus;
        } else if (HIWORD(wParam) == 0) {
            SetFocus(lastFocus_ != nullptr && IsWindow(lastFocus_) ? lastFocus_ : GetNextDlgTabItem(window_, nullptr, FALSE));
        }
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        // Labels, the frame and the radio buttons on the window's own face colour.
        const HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(IsWindowEnabled(reinterpret_cast<HWND>(lParam)) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CLOSE:
        // During a pass the close waits for its end (Commands::EndPass), unless the source
        // has already kept it waiting so long that it may never answer.
        if (commands_.CloseMayProceed()) {
            DestroyWindow(window_);
        } else {
            commands_.LeaveIfHopeless();
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY: {
        const HWND window = window_;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        window_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    default: break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void MainWindow::OnCommand(int id, int code, HWND control)
{
    // Enter: IsDialogMessageW asks for IDOK; the focused push button is pressed.
    if (id == IDOK && control == nullptr) {
        const HWND focus = GetFocus();
        for (std::size_t row = 0; row < kControlCount; ++row) {
            if (controls_[row] == focus && FormTable::kControls[row].kind == FormTable::Kind::Button &&
                IsWindowEnabled(focus)) {
                SendMessageW(focus, BM_CLICK, 0, 0);
            }
        }
        return;
    }
    if (id == kRadioId || id == kRadioId + 1) {
        if (code != BN_CLICKED) return;
        // A click on the chosen item again is no change, and no click of the group.
        const int index = id - kRadioId;
        if (SendMessageW(radios_[static_cast<std::size_t>(index)], BM_GETCHECK, 0, 0) != BST_CHECKED) return;
        if (index == discIndex_) return;
        discIndex_ = index;
        commands_.DiscSelectorClicked();
        return;
    }
    const int row = id - kFirstId;
    if (row < 0 || row >= static_cast<int>(kControlCount)) return;
    if (control != nullptr && control == Named("DriveComboBox1")) {
        drives_.OnNotification(code);
        return;
    }
    if (code != BN_CLICKED) return;
    Clicked(static_cast<std::size_t>(row));
}

void MainWindow::Clicked(std::size_t row)
{
    const std::string_view name = FormTable::kControls[row].name;
    if (name == "Button1") commands_.SplitAll();
    if (name == "Button2") commands_.SplitSelected();
    if (name == "Button3") commands_.Browse();
    if (name == "Button4") commands_.About();
    AfterCommand();
}

void MainWindow::AfterCommand()
{
    // A quit request that the pass's pump took ends the program now that the pass is over.
    if (quitPending_ && !passRunning_) {
        quitPending_ = false;
        PostQuitMessage(quitCode_);
    }
}

std::size_t MainWindow::Row(const char* name) const
{
    for (std::size_t row = 0; row < kControlCount; ++row) {
        if (std::strcmp(FormTable::kControls[row].name, name) == 0) return row;
    }
    return 0;
}

int MainWindow::Scaled(int designPixels) const
{
    return MulDiv(designPixels, static_cast<int>(dpi_), FormTable::kDesignDpi);
}

RECT MainWindow::ScaledRect(const FormTable::Control& control) const
{
    const int left = Scaled(control.x);
    const int top = Scaled(control.y);
    return RECT{left, top, left + Scaled(control.width), top + Scaled(control.height)};
}

void MainWindow::Place(HWND control, const RECT& rect)
{
    SetWindowPos(control, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The controls in the stacking order that makes the tab order: the ones that take the focus
// in their tab order, each its own group for the arrow keys but for the two radio buttons,
// then the others, the status line above its bevel.
void MainWindow::CreateControls()
{
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
    std::array<std::size_t, kControlCount> order{};
    for (std::size_t i = 0; i < kControlCount; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) {
        const int ta = FormTable::kControls[a].tabOrder;
        const int tb = FormTable::kControls[b].tabOrder;
        if ((ta < 0) != (tb < 0)) return ta >= 0;
        if (ta >= 0) return ta < tb;
        // Without a tab place: a later control of the form lies above an earlier one.
        return a > b;
    });

    for (std::size_t row : order) {
        const FormTable::Control& control = FormTable::kControls[row];
        const std::wstring text = Wide(control.text);
        const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstId + static_cast<int>(row)));
        const DWORD tabbing = control.tabOrder >= 0 ? WS_TABSTOP | WS_GROUP : 0;
        const wchar_t* className = WC_STATICW;
        DWORD style = WS_CHILD | WS_VISIBLE;
        DWORD exStyle = 0;
        switch (control.kind) {
        case FormTable::Kind::Form: continue;
        case FormTable::Kind::Label:
            // The status line draws "&" as the accelerator prefix and stays one line (SetStatusText
            // fits a copy's path into it); the other labels draw their text as it stands.
            style |= std::strcmp(control.name, "Label3") == 0 ? SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS : SS_LEFT | SS_NOPREFIX;
            break;
        case FormTable::Kind::Bevel:
            exStyle |= WS_EX_STATICEDGE;
            style |= WS_CLIPSIBLINGS;
            break;
        case FormTable::Kind::Button:
            className = WC_BUTTONW;
            style |= BS_PUSHBUTTON | tabbing;
            break;
        case FormTable::Kind::Edit:
            className = WC_EDITW;
            style |= ES_AUTOHSCROLL | tabbing;
            exStyle |= WS_EX_CLIENTEDGE;
            break;
        case FormTable::Kind::ListBox:
            className = WC_LISTBOXW;
            style |= LBS_EXTENDEDSEL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | tabbing;
            exStyle |= WS_EX_CLIENTEDGE;
            break;
        case FormTable::Kind::DriveComboBox:
            // Drawn by DriveSelector, icons and all; its items keep their texts for the search
            // by the first letter.
            className = WC_COMBOBOXW;
            style |= CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | tabbing;
            break;
        case FormTable::Kind::ProgressBar:
            // It takes no focus, as on Linux.
            className = PROGRESS_CLASSW;
            break;
        case FormTable::Kind::RadioGroup: {
            // Its items are radio buttons above the frame: the first starts the group and takes
            // the tab, the frame after them ends it.
            const std::vector<std::string_view> items = ListLines(control.items);
            for (std::size_t i = 0; i < radios_.size() && i < items.size(); ++i) {
                radios_[i] = CreateWindowExW(
                    0, WC_BUTTONW, Wide(items[i]).c_str(),
                    WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0), 0, 0, 0, 0,
                    window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kRadioId + static_cast<int>(i))), instance,
                    nullptr);
            }
            className = WC_BUTTONW;
            style |= BS_GROUPBOX | WS_GROUP | WS_CLIPSIBLINGS;
            break;
        }
        }
        controls_[row] = CreateWindowExW(exStyle, className, text.c_str(), style, 0, 0, 0, 0, window_, id, instance,
                                         nullptr);
        if (control.kind == FormTable::Kind::DriveComboBox) drives_.Attach(window_, controls_[row]);
    }
}

void MainWindow::CreateTooltips()
{
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                               reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE)), nullptr);
    if (tooltip_ == nullptr) return;
    for (std::size_t row = 0; row < kControlCount; ++row) {
        const FormTable::Control& control = FormTable::kControls[row];
        if (*control.toolTip == '\0') continue;
        std::wstring text = Wide(control.toolTip);
        // A group's frame lets the mouse through to the window: the hint belongs to its buttons too.
        std::vector<HWND> targets{controls_[row]};
        if (control.kind == FormTable::Kind::RadioGroup) targets.assign(radios_.begin(), radios_.end());
        for (HWND target : targets) {
            TOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            tool.hwnd = window_;
            tool.uId = reinterpret_cast<UINT_PTR>(target);
            tool.lpszText = text.data();
            SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        }
    }
}

// Sizes the window and places every control for `dpi`, with a font of the design's height
// at that resolution.
void MainWindow::ApplyDpi(UINT dpi)
{
    dpi_ = dpi;
    // The controls keep drawing with the old font until each has the new one.
    const UniqueFont old = std::move(font_);
    font_ = MakeFont(window_, dpi);
    const HFONT font = font_.get();
    drives_.ApplyDpi(dpi, font);

    RECT frame{0, 0, Scaled(FormTable::kForm.width), Scaled(FormTable::kForm.height)};
    AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, kWindowExStyle, dpi);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    RECT bevel{};
    for (std::size_t row = 0; row < kControlCount; ++row) {
        const FormTable::Control& control = FormTable::kControls[row];
        const HWND hwnd = controls_[row];
        if (hwnd == nullptr) continue;
        SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        RECT rect = ScaledRect(control);
        if (control.kind == FormTable::Kind::Bevel) bevel = rect;
        if (control.kind == FormTable::Kind::Label && std::strcmp(control.name, "Label3") != 0) {
            // A label is as large as its text, as on Linux.
            const SIZE needed = TextExtent(hwnd, font, WindowText(hwnd));
            rect.right = rect.left + needed.cx;
            rect.bottom = rect.top + needed.cy;
        }
        // A drop-down list's height is that of its open list.
        if (control.kind == FormTable::Kind::DriveComboBox) rect.bottom += Scaled(240);
        Place(hwnd, rect);
        if (control.kind == FormTable::Kind::RadioGroup) {
            // The items share the frame's inside under its caption evenly, one row each.
            const SIZE caption = TextExtent(hwnd, font, WindowText(hwnd));
            const int inside = rect.top + caption.cy;
            const int rowHeight = (rect.bottom - Scaled(4) - inside) / static_cast<int>(radios_.size());
            const int indent = Scaled(8);
            for (std::size_t i = 0; i < radios_.size(); ++i) {
                if (radios_[i] == nullptr) continue;
                SendMessageW(radios_[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
                const int height = std::min<int>(rowHeight, caption.cy + Scaled(4));
                const int top = inside + static_cast<int>(i) * rowHeight + (rowHeight - height) / 2;
                Place(radios_[i], RECT{rect.left + indent, top, rect.right - indent, top + height});
            }
        }
    }
    // The status line fills the bevel's inside, one line high, centred in it.
    const HWND status = Named("Label3");
    const int edge = GetSystemMetricsForDpi(SM_CXEDGE, dpi);
    const int line = TextExtent(status, font, L"Ag").cy;
    const int top = bevel.top + (bevel.bottom - bevel.top - line) / 2;
    Place(status, RECT{bevel.left + edge + 1, top, bevel.right - edge - 1, top + line});
    if (tooltip_ != nullptr) SendMessageW(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    InvalidateRect(window_, nullptr, TRUE);
}

std::wstring MainWindow::WindowText(HWND control) const
{
    const int length = GetWindowTextLengthW(control);
    if (length <= 0) return std::wstring();
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

// The first file or folder dropped on the window becomes the drive, as on Linux; not while a
// pass runs (the drive is locked then, and the window takes no drops).
void MainWindow::OnDrop(HDROP drop)
{
    std::wstring path;
    if (!commands_.PassRunning() && DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) > 0) {
        const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
        if (length > 0 && length < 32768) {
            path.assign(static_cast<std::size_t>(length) + 1, L'\0');
            const UINT copied = DragQueryFileW(drop, 0, path.data(), length + 1);
            path.resize(std::min(copied, length));
        }
    }
    DragFinish(drop);
    if (!path.empty()) drives_.ChoosePath(path);
}

std::string MainWindow::ChooseFolder(const std::string& title)
{
    return Utf8(PickFolder(window_, Wide(title)));
}

void MainWindow::SetOutputFolderText(const std::string& text)
{
    SetWindowTextW(Named("Edit1"), Wide(text).c_str());
}

std::string MainWindow::OutputFolderText()
{
    return Utf8(WindowText(Named("Edit1")));
}

std::string MainWindow::MovieListItem(int index)
{
    const HWND list = Named("ListBox1");
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (index < 0 || length == LB_ERR) return std::string();
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == LB_ERR ? 0 : static_cast<std::size_t>(copied));
    return Utf8(text);
}

// The status text as one line. A copy's "making <path> <n>bytes" too long for the line gives
// up the middle of its folders, so that "making", the movie's name and the count stay whole.
void MainWindow::SetStatusText(const std::string& text)
{
    std::wstring line = Wide(text);
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    std::replace(line.begin(), line.end(), L'\n', L' ');
    std::replace(line.begin(), line.end(), L'\r', L' ');

    const HWND status = Named("Label3");
    RECT client{};
    GetClientRect(status, &client);
    const WindowDC dc(status);
    const HGDIOBJ old = SelectObject(dc.get(), font_.get());
    const auto width = [&](const std::wstring& part) {
        SIZE size{};
        GetTextExtentPoint32W(dc.get(), part.c_str(), static_cast<int>(part.size()), &size);
        return static_cast<int>(size.cx);
    };
    const std::wstring making = L"making ";
    const std::size_t space = line.rfind(L' ');
    if (width(line) > client.right && line.compare(0, making.size(), making) == 0 && space > making.size()) {
        const std::wstring count = line.substr(space);
        const std::wstring path = line.substr(making.size(), space - making.size());
        // DT_MODIFYSTRING may write up to four characters more than the text.
        std::vector<wchar_t> fitted(path.begin(), path.end());
        fitted.resize(path.size() + 5, L'\0');
        RECT room{0, 0, std::max<LONG>(client.right - width(making + count), 0), client.bottom};
        DrawTextW(dc.get(), fitted.data(), -1, &room,
                  DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS | DT_MODIFYSTRING | DT_CALCRECT);
        line = making + fitted.data() + count;
    }
    SelectObject(dc.get(), old);
    SetWindowTextW(status, line.c_str());
}

void MainWindow::SetProgressMax(int max)
{
    progressMax_ = max;
    progressPosition_ = std::min(progressPosition_, max);
    if (!passRunning_) ShowProgress();
}

void MainWindow::SetProgressPosition(int position)
{
    progressPosition_ = std::clamp(position, 0, progressMax_);
    if (!passRunning_) ShowProgress();
}

// During a pass the bar catches up with the copy only at a pump, and at most every 30 ms:
// repainting it for every block would cost more than copying the block.
void MainWindow::ShowProgress()
{
    lastShown_ = GetTickCount64();
    const HWND bar = Named("ProgressBar1");
    if (static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0)) != progressMax_) {
        SendMessageW(bar, PBM_SETRANGE32, 0, progressMax_);
    }
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(progressPosition_), 0);
    if (taskbar_ && passRunning_ && passMovies_ > 0 && progressMax_ > 0) {
        // The taskbar button shows the whole pass: the movies done and the share of this one.
        const ULONGLONG total = static_cast<ULONGLONG>(passMovies_) * static_cast<ULONGLONG>(progressMax_);
        const ULONGLONG done = static_cast<ULONGLONG>(passDone_) * static_cast<ULONGLONG>(progressMax_) +
                               static_cast<ULONGLONG>(progressPosition_);
        // The button is told at most 200 times a pass: each call crosses to the shell.
        const ULONGLONG step = std::max<ULONGLONG>(total / 200, 1);
        if (done / step != taskbarShown_ / step || done == total) {
            taskbarShown_ = done;
            taskbar_->SetProgressValue(window_, std::min(done, total), total);
        }
    }
}

void MainWindow::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon)
{
    // While the box waits for the user the bar shows the block reached.
    ShowProgress();
    MessageBoxW(window_, Wide(text).c_str(), Wide(caption).c_str(), MB_OK | static_cast<UINT>(icon));
}

// Everything pending, through the dialog manager like the main loop. A quit request is kept
// for after the pass; the window that asked for it may still be needed by the pass.
void MainWindow::PumpEvents()
{
    if (GetTickCount64() - lastShown_ >= kShowIntervalMs) ShowProgress();
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quitPending_ = true;
            quitCode_ = static_cast<int>(message.wParam);
            continue;
        }
        Dispatch(message);
    }
}

// A close asked for while the source keeps the pass waiting ends the program once the wait
// has lasted too long.
void MainWindow::PumpEventsWhileWaiting()
{
    PumpEvents();
    commands_.LeaveIfHopeless();
}

std::string MainWindow::DriveRoot()
{
    return Utf8(drives_.Root());
}

void MainWindow::SetDiscItemIndex(int index)
{
    index = std::clamp(index, -1, static_cast<int>(radios_.size()) - 1);
    if (index == discIndex_) return;
    for (std::size_t i = 0; i < radios_.size(); ++i) {
        SendMessageW(radios_[i], BM_SETCHECK, static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    discIndex_ = index;
    // Also while the group is locked: the click runs before the choice returns.
    commands_.DiscSelectorClicked();
}

void MainWindow::LoadTitles(std::string_view titles)
{
    const HWND list = Named("ListBox1");
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const std::string_view line : ListLines(titles)) {
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(line).c_str()));
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

bool MainWindow::MovieSelected(int index)
{
    return index >= 0 && SendMessageW(Named("ListBox1"), LB_GETSEL, static_cast<WPARAM>(index), 0) > 0;
}

void MainWindow::EnableControl(Control control, bool enabled)
{
    const HWND hwnd = Named(ControlName(control));
    const HWND focus = GetFocus();
    if (!enabled && focus != nullptr && (focus == hwnd || IsChild(hwnd, focus))) focusBeforeLock_ = focus;
    EnableWindow(hwnd, enabled ? TRUE : FALSE);
    // A locked group locks its buttons.
    if (control == Control::RadioGroup1) {
        for (HWND radio : radios_) EnableWindow(radio, enabled ? TRUE : FALSE);
    }
}

void MainWindow::ControlsLocked(bool locked)
{
    passRunning_ = locked;
    // A pass keeps its drive: the window refuses drops until it ends.
    DragAcceptFiles(window_, locked ? FALSE : TRUE);
    // Disabling the focused button left the focus nowhere; the window takes it, so that
    // Ctrl+Q still reaches it during the pass. Its end gives the controls the focus back.
    if (locked && (GetFocus() == nullptr || !IsWindowEnabled(GetFocus()))) SetFocus(window_);
    if (!locked && GetFocus() == window_ && focusBeforeLock_ != nullptr && IsWindow(focusBeforeLock_) &&
        IsWindowEnabled(focusBeforeLock_)) {
        SetFocus(focusBeforeLock_);
    }
    if (!locked) focusBeforeLock_ = nullptr;
    if (!locked) ShowProgress();
}

void MainWindow::PassBegins(int movies)
{
    passMovies_ = movies;
    passDone_ = 0;
    taskbarShown_ = 0;
    if (taskbar_ && movies > 0) taskbar_->SetProgressState(window_, TBPF_NORMAL);
}

void MainWindow::MovieDone(int result)
{
    ++passDone_;
    if (taskbar_ && result != 1) taskbar_->SetProgressState(window_, TBPF_ERROR);
}

void MainWindow::PassEnds()
{
    if (taskbar_) taskbar_->SetProgressState(window_, TBPF_NOPROGRESS);
    // A pass that copied and ended while the user looked elsewhere flashes the button.
    if (passMovies_ > 0 && GetForegroundWindow() != window_) {
        FLASHWINFO flash{sizeof flash, window_, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
        FlashWindowEx(&flash);
    }
    passMovies_ = 0;
}

void MainWindow::CloseWindow()
{
    SendMessageW(window_, WM_CLOSE, 0, 0);
}
