// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;
class TDriveComboBox;

// Lets `window` take a folder or a disc image dropped on it from a file manager: the
// selector chooses it as the drive, as its choosers would. While the selector is disabled
// (a pass is running) the window refuses the drop.
void AcceptDriveDrops(QWidget* window, TDriveComboBox* selector);
