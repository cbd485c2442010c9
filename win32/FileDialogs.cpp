// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileDialogs.h"

#include <shobjidl.h>
#include <wrl/client.h>

#include "Handles.h"

namespace {

// Shows the open dialog with the given options added to its defaults; every failure, and a cancel,
// gives an empty path.
std::wstring Pick(HWND owner, const std::wstring& title, FILEOPENDIALOGOPTIONS wanted,
                  const std::vector<std::pair<std::wstring, std::wstring>>& filters)
{
    Microsoft::WRL::ComPtr<IFileOpenDialog> dialog;
    // Creation needs COM on this thread (ComApartment); without it the caller gets an empty path.
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
        return std::wstring();
    }
    // If GetOptions fails, only `wanted` is set.
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | wanted);
    dialog->SetTitle(title.c_str());
    if (!filters.empty()) {
        std::vector<COMDLG_FILTERSPEC> types;
        // The specs point into the strings of `filters`, which outlive the dialog.
        for (const auto& [name, patterns] : filters) types.push_back({name.c_str(), patterns.c_str()});
        dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());
        // The file type index counts from 1, so this picks the first filter.
        dialog->SetFileTypeIndex(1);
    }
    // A cancel returns a failure HRESULT, not S_OK.
    if (dialog->Show(owner) != S_OK) return std::wstring();
    Microsoft::WRL::ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(&item))) return std::wstring();
    wchar_t* path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return std::wstring();
    // The shell allocated `path`; it is freed after being copied into the result.
    const CoTaskMemPtr<wchar_t> owned(path);
    return owned.get();
}

}  // namespace

std::wstring PickFolder(HWND owner, const std::wstring& title)
{
    return Pick(owner, title, FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM, {});
}

std::wstring PickFile(HWND owner, const std::wstring& title,
                      const std::vector<std::pair<std::wstring, std::wstring>>& filters)
{
    return Pick(owner, title, FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST, filters);
}
