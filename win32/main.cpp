// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>
#include <shellapi.h>

#include <exception>

#include "DiscImage.h"
#include "FileAccess.h"
#include "Handles.h"
#include "MainWindow.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    // An empty drive fails the call that met it instead of raising the system's box.
    files::PrepareProcess();
    InstallDiscImageReader();
    const ComApartment com;
    try {
        MainWindow window;
        if (!window.Create(instance)) return 1;
        // "cpksplit.exe PATH" (what Explorer's "Open with" runs): PATH is the drive. Further
        // arguments are ignored.
        int count = 0;
        if (wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count); arguments != nullptr) {
            const std::wstring path = count > 1 && arguments[1] != nullptr ? arguments[1] : L"";
            LocalFree(arguments);
            if (!path.empty()) window.ChoosePath(path);
        }
        return window.Run(show);
    } catch (const std::exception& error) {
        MainWindow::ShowException(nullptr, error.what());
    } catch (...) {
        MainWindow::ShowException(nullptr, "unknown exception");
    }
    return 0;
}
