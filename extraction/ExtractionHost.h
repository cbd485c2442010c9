// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// What the movie extraction needs from the window around it. The window implements
// it with its controls; tests implement it with a recorder. Every call comes from
// the thread that runs the extraction.
class ExtractionHost {
public:
    // The icon of a message box. The values are the Win32 message-box flags.
    enum class MessageIcon { Critical = 0x10, Warning = 0x30, Information = 0x40 };

    virtual ~ExtractionHost() = default;

    // The output folder text, used verbatim: the title is appended without a separator.
    virtual std::string OutputFolderText() = 0;
    // Item `index` of the movie list: the title of that movie of the current disc.
    virtual std::string MovieListItem(int index) = 0;
    virtual void SetStatusText(const std::string& text) = 0;

    virtual void SetProgressMax(int max) = 0;
    virtual int ProgressMax() = 0;
    virtual void SetProgressPosition(int position) = 0;
    virtual int ProgressPosition() = 0;

    // A modal box with one OK button; returns once the user has dismissed it.
    virtual void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
    // Handles every pending window event once, then returns.
    virtual void PumpEvents() = 0;
    // The same, called again and again while a read waits for a slow source (a drive
    // spinning up, a busy network), so that the window never freezes for long. These come
    // on top of the one pump before every block.
    virtual void PumpEventsWhileWaiting() { PumpEvents(); }
    // Asked before every block: true ends the movie at once, discarding what was copied
    // (kMovieStopped). The window never stops a movie half-way; a command line does when
    // it is interrupted.
    virtual bool StopRequested() { return false; }
};
