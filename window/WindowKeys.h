// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// The keys a window of this program answers beyond what its widgets do by themselves:
// Enter and the keypad's Enter press the focused push button, as they do in dialogs, and
// Ctrl+Q closes the window as its close button does.
void InstallWindowKeys(QWidget* window);
