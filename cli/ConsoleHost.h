// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "DiscCatalogue.h"
#include "ExtractionHost.h"

// The progress line of a pass: "movie n of N", the title, percent, speed and time left,
// rewritten in place on a terminal. Does nothing when not enabled.
class ProgressLine {
public:
    ProgressLine(std::FILE* terminal, bool enabled, int movies, std::int64_t bytes);
    void StartMovie(const std::string& title, std::int64_t size);
    void Blocks(int done, int of);
    // Takes the line off the screen, before a message or at the end.
    void Clear();

private:
    void Show();

    std::FILE* terminal_;
    bool enabled_;
    bool shown_ = false;
    int movies_, movie_ = 0;
    std::int64_t passBytes_, before_ = 0, size_ = 0, done_ = 0;  // before_: of the earlier movies
    std::string title_;
    std::chrono::steady_clock::time_point start_, lastShown_;
};

// The extraction's host on a console: messages are lines on standard error, the progress
// goes to the progress line, and an interruption stops the copy between blocks.
class ConsoleHost : public ExtractionHost {
public:
    ConsoleHost(DiscId disc, std::string folderText, ProgressLine* progress);

    // The output file of the movie about to be copied; messages that name no path name it.
    void SetMoviePath(const std::string& path) { moviePath_ = path; }

    std::string OutputFolderText() override { return folderText_; }
    std::string MovieListItem(int index) override;
    void SetStatusText(const std::string&) override {}
    void SetProgressMax(int max) override;
    int ProgressMax() override { return max_; }
    void SetProgressPosition(int position) override;
    int ProgressPosition() override { return position_; }
    void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
    void PumpEvents() override {}
    void PumpEventsWhileWaiting() override {}
    bool StopRequested() override;

private:
    DiscId disc_;
    std::string folderText_;
    ProgressLine* progress_;
    std::string moviePath_;
    int max_ = 0, position_ = 0;
};

// One line on standard error: "cpksplit-cli: " and `text` without its trailing line feed.
void Complain(const std::string& text);
