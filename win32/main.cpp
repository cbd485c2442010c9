// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include <exception>

#include "Handles.h"
#include "MainWindow.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    const ComApartment com;
    try {
        MainWindow window;
        if (!window.Create(instance)) return 1;
        return window.Run(show);
    } catch (const std::exception& error) {
        MainWindow::ShowException(nullptr, error.what());
    }
    return 0;
}
