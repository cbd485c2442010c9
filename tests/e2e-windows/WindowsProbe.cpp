// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests under wine read of a running program and of the system, for the scripts that
// drive the program with xdotool: a message box's text lives in a child control, which wine
// draws without an X window of its own, so only a program inside the same wine session can
// read it; and the registry as Windows programs see it.
//   windows_probe dump CAPTION   every visible top-level window titled CAPTION and its controls
//   windows_probe drive LETTER   the drive's type and volume label
//   windows_probe reg KEY...     each key (HKCU\... or HKLM\...) with its values and subkeys
// dump prints one line for the window, then one for each control:
//   window <TAB> class <TAB> client width x height
//   control <TAB> class <TAB> enabled 0|1 <TAB> checked -|0|1 <TAB> centre x y on screen <TAB> text
// and, after a list box or a combo box, one line for each of its items:
//   item <TAB> index <TAB> selected 0|1 <TAB> centre x y on screen (list boxes; "-" for a
//   combo box's) <TAB> text
// reg prints, for each key and each of its subkeys, "key <TAB> KEY" and then one line for each
// value: "value <TAB> name <TAB> type <TAB> data" (strings as they are, a DWORD in decimal,
// anything else as its length in bytes), or "absent <TAB> KEY".
// Texts show a line feed as \n, a carriage return as \r and a tab as \t; dump exits 1 when no
// window has that title. Every question to the program is asked with a time limit, so a
// hung window makes a wrong answer ("?"), never a hung test.
#include <windows.h>

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace {

constexpr UINT kAnswerMs = 5000;

void Write(const std::wstring& text)
{
    if (text.empty()) return;
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return;
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::wstring Escaped(const std::wstring& text)
{
    std::wstring out;
    for (const wchar_t c : text) {
        if (c == L'\n') out += L"\\n";
        else if (c == L'\r') out += L"\\r";
        else if (c == L'\t') out += L"\\t";
        else out += c;
    }
    return out;
}

// Asks the window with a time limit; false when it does not answer.
bool Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerMs, &answer) == 0) {
        return false;
    }
    result = static_cast<LRESULT>(answer);
    return true;
}

std::wstring Text(HWND window)
{
    LRESULT length = 0;
    if (!Ask(window, WM_GETTEXTLENGTH, 0, 0, length)) return L"?";
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    LRESULT copied = 0;
    if (!Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), copied)) return L"?";
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return name;
}

bool SameClass(const std::wstring& name, const wchar_t* wanted)
{
    return CompareStringOrdinal(name.c_str(), -1, wanted, -1, TRUE) == CSTR_EQUAL;
}

// The items of a list box or of a combo box's list, each with its selection.
void WriteItems(HWND control, bool combo)
{
    const UINT count = combo ? CB_GETCOUNT : LB_GETCOUNT;
    const UINT textLength = combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN;
    const UINT getText = combo ? CB_GETLBTEXT : LB_GETTEXT;
    LRESULT items = 0;
    if (!Ask(control, count, 0, 0, items)) return;
    LRESULT current = -1;
    if (combo) Ask(control, CB_GETCURSEL, 0, 0, current);
    // A list box's items stand one under the other from its first visible one.
    LRESULT top = 0;
    LRESULT height = 0;
    POINT origin{};
    RECT client{};
    if (!combo) {
        Ask(control, LB_GETTOPINDEX, 0, 0, top);
        Ask(control, LB_GETITEMHEIGHT, 0, 0, height);
        ClientToScreen(control, &origin);
        GetClientRect(control, &client);
    }
    for (LRESULT i = 0; i < items; ++i) {
        LRESULT length = 0;
        std::wstring text = L"?";
        if (Ask(control, textLength, static_cast<WPARAM>(i), 0, length) && length >= 0) {
            text.assign(static_cast<std::size_t>(length) + 1, L'\0');
            LRESULT copied = 0;
            if (Ask(control, getText, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()), copied) && copied >= 0) {
                text.resize(static_cast<std::size_t>(copied));
            } else {
                text = L"?";
            }
        }
        LRESULT selected = 0;
        if (combo) selected = i == current;
        else Ask(control, LB_GETSEL, static_cast<WPARAM>(i), 0, selected);
        std::wstring centre = L"-";
        if (!combo) {
            centre = std::to_wstring(origin.x + client.right / 2) + L" " +
                     std::to_wstring(origin.y + static_cast<int>((i - top) * height + height / 2));
        }
        Write(L"item\t" + std::to_wstring(i) + L"\t" + (selected > 0 ? L"1" : L"0") + L"\t" + centre + L"\t" +
              Escaped(text) + L"\n");
    }
}

BOOL CALLBACK DumpControl(HWND control, LPARAM)
{
    if (!IsWindowVisible(control)) return TRUE;
    const std::wstring name = ClassOf(control);
    std::wstring checked = L"-";
    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
    if (SameClass(name, L"Button") && (style == BS_AUTORADIOBUTTON || style == BS_RADIOBUTTON ||
                                       style == BS_AUTOCHECKBOX || style == BS_CHECKBOX)) {
        LRESULT state = 0;
        checked = Ask(control, BM_GETCHECK, 0, 0, state) ? (state == BST_CHECKED ? L"1" : L"0") : L"?";
    }
    RECT rect{};
    GetWindowRect(control, &rect);
    Write(L"control\t" + name + L"\t" + (IsWindowEnabled(control) ? L"1" : L"0") + L"\t" + checked + L"\t" +
          std::to_wstring((rect.left + rect.right) / 2) + L" " + std::to_wstring((rect.top + rect.bottom) / 2) + L"\t" +
          Escaped(Text(control)) + L"\n");
    if (SameClass(name, L"ListBox")) WriteItems(control, false);
    if (SameClass(name, L"ComboBox")) WriteItems(control, true);
    return TRUE;
}

struct Search {
    std::wstring caption;
    int found = 0;
};

BOOL CALLBACK DumpWindow(HWND window, LPARAM parameter)
{
    auto& search = *reinterpret_cast<Search*>(parameter);
    if (!IsWindowVisible(window)) return TRUE;
    // The caption as the system holds it: asking the window itself could wait on it.
    const int length = GetWindowTextLengthW(window);
    std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
    caption.resize(static_cast<std::size_t>(GetWindowTextW(window, caption.data(), length + 1)));
    if (caption != search.caption) return TRUE;
    ++search.found;
    RECT client{};
    GetClientRect(window, &client);
    Write(L"window\t" + ClassOf(window) + L"\t" + std::to_wstring(client.right) + L"x" + std::to_wstring(client.bottom) +
          L"\n");
    EnumChildWindows(window, DumpControl, 0);
    return TRUE;
}

void DumpKey(HKEY root, const std::wstring& rootName, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        Write(L"absent\t" + rootName + L"\\" + path + L"\n");
        return;
    }
    Write(L"key\t" + rootName + L"\\" + path + L"\n");
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD nameLength = 16384;
        DWORD type = 0;
        DWORD size = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        std::vector<BYTE> data(size + sizeof(wchar_t), 0);
        nameLength = 16384;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
        std::wstring kind = L"REG_BINARY";
        std::wstring text = std::to_wstring(size) + L" bytes";
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            kind = type == REG_SZ ? L"REG_SZ" : L"REG_EXPAND_SZ";
            text = reinterpret_cast<const wchar_t*>(data.data());
        } else if (type == REG_DWORD && size == sizeof(DWORD)) {
            kind = L"REG_DWORD";
            DWORD number = 0;
            memcpy(&number, data.data(), sizeof number);
            text = std::to_wstring(number);
        } else if (type == REG_NONE) {
            kind = L"REG_NONE";
        } else if (type == REG_MULTI_SZ) {
            kind = L"REG_MULTI_SZ";
        }
        Write(L"value\t" + Escaped(name) + L"\t" + kind + L"\t" + Escaped(text) + L"\n");
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.push_back(name);
    }
    RegCloseKey(key);
    for (const std::wstring& subkey : subkeys) DumpKey(root, rootName, path + L"\\" + subkey);
}

int Registry(int argc, wchar_t** argv)
{
    for (int i = 2; i < argc; ++i) {
        const std::wstring full = argv[i];
        const std::size_t slash = full.find(L'\\');
        const std::wstring rootName = full.substr(0, slash);
        const std::wstring path = slash == std::wstring::npos ? std::wstring() : full.substr(slash + 1);
        HKEY root = nullptr;
        if (rootName == L"HKCU") root = HKEY_CURRENT_USER;
        if (rootName == L"HKLM") root = HKEY_LOCAL_MACHINE;
        if (root == nullptr || path.empty()) return 2;
        DumpKey(root, rootName, path);
    }
    return 0;
}

int Drive(const wchar_t* letter)
{
    if (letter[0] == L'\0' || !iswalpha(letter[0])) return 2;
    const wchar_t root[] = {letter[0], L':', L'\\', L'\0'};
    const wchar_t* kinds[] = {L"unknown", L"none", L"removable", L"fixed", L"remote", L"cdrom", L"ramdisk"};
    const UINT type = GetDriveTypeW(root);
    wchar_t label[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) label[0] = L'\0';
    Write(std::wstring(type < 7 ? kinds[type] : L"unknown") + L"\t" + label + L"\n");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"dump" && argc == 3) {
        Search search{argv[2]};
        EnumWindows(DumpWindow, reinterpret_cast<LPARAM>(&search));
        return search.found > 0 ? 0 : 1;
    }
    if (command == L"drive" && argc == 3) return Drive(argv[2]);
    if (command == L"reg" && argc >= 3) return Registry(argc, argv);
    Write(L"usage: windows_probe dump CAPTION | drive LETTER | reg KEY...\n");
    return 2;
}
