// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "CommandWindow.h"
#include "DiscCatalogue.h"

// What the window's buttons do, written once for every toolkit: the input checks, the lock
// around a pass, the disc identification, the copy of the movies, and what the user is told.
// Every call comes from the window's thread; a pass runs inside the click that started it,
// the window staying alive through ExtractionHost::PumpEvents.
class Commands {
public:
    explicit Commands(CommandWindow& window) : window_(window) {}
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    // The status line of a window that has just opened.
    void FormCreate();

    // 全て分割: identifies the disc in the drive, chooses it in the disc selector and copies
    // all of its movies.
    void SplitAll();
    // 個別に分割: copies the selected movies of the chosen disc, once the drive is seen to hold it.
    void SplitSelected();
    // The disc selector's choice has changed: the list shows that disc's titles.
    void DiscSelectorClicked();
    // 参照...: the chosen folder and a separator become the output folder text, so that the
    // titles go into that folder; a cancelled chooser leaves the text as it was.
    void Browse();
    // About...
    void About();

    // Locks (true) or unlocks the controls in their order; a pass runs while they are locked.
    void LockControls(bool locked);
    bool PassRunning() const { return passRunning_; }

    // The window's close button, or anything standing for it: true when the window may close
    // now. During a pass the request is kept and the window closes when the pass ends.
    bool CloseMayProceed();
    // Called by the window while it waits for the source (its PumpEventsWhileWaiting) and on
    // a close request: a source that has kept a pass waiting for more than 10 s may never
    // answer (a hard network mount whose server is gone, a drive retrying for minutes), so
    // a close asked for then ends the program at once, leaving the output folder as a
    // killed run would.
    void LeaveIfHopeless();

    // The archive path of the pass that is running, or of the last one; empty without a drive.
    const std::string& ArchivePath() const { return archivePath_; }

private:
    DiscId IdentifyDriveDisc();
    void LoadTitles(DiscId disc);
    void Warn(const char* text, const char* caption);
    void Finish();
    void EndPass();

    CommandWindow& window_;
    std::string archivePath_;
    bool passRunning_ = false;
    bool closeRequested_ = false;
};
