// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConsoleHost.h"

#include <algorithm>

#include "ExtractMovie.h"
#include "Messages.h"
#include "Platform.h"

namespace {

// How often the progress line is redrawn: often enough to look alive, rarely enough to cost
// nothing next to the copy.
constexpr std::chrono::milliseconds kShowInterval(100);

// The columns `text` (UTF-8) takes on a terminal, counting every character beyond ASCII as
// two: the titles are Japanese, and a line that wraps could no longer be rewritten.
int Columns(const std::string& text)
{
    int columns = 0;
    // Continuation bytes (10xxxxxx) add nothing, and each lead byte adds two, so "映画A" takes 5
    // columns.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) ++columns;
        else if ((byte & 0xC0) != 0x80) columns += 2;
    }
    return columns;
}

// `text` cut at a character boundary to at most `columns`.
std::string Fit(const std::string& text, int columns)
{
    std::string fitted;
    int used = 0;
    // Each step takes a lead byte with its continuation bytes, and stops before a character that
    // would pass `columns`; a wide character never fills a single spare column, and columns <= 0
    // give "".
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) ++length;
        const int width = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : 2;
        if (used + width > columns) break;
        fitted.append(text, i, length);
        used += width;
        i += length;
    }
    return fitted;
}

}  // namespace

void Complain(const std::string& text)
{
    std::string line = "cpksplit-cli: " + text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    line += '\n';
    WriteText(stderr, line);
}

ProgressLine::ProgressLine(std::FILE* terminal, bool enabled, int movies, std::int64_t bytes)
    : terminal_(terminal), enabled_(enabled), movies_(movies), passBytes_(bytes),
      start_(std::chrono::steady_clock::now())
{
}

void ProgressLine::StartMovie(const std::string& title, std::int64_t size)
{
    // The previous movie's whole size counts as done, however much of it was copied; on the first
    // call size_ is 0.
    before_ += size_;
    size_ = size;
    done_ = 0;
    ++movie_;
    title_ = title;
    if (enabled_) Show();
}

void ProgressLine::Blocks(int done, int of)
{
    if (!enabled_ || of <= 0) return;
    // The last block may be short, so blocks times CopyBlockSize can pass the movie's size; hence
    // the clamp.
    done_ = std::min<std::int64_t>(size_, static_cast<std::int64_t>(done) * static_cast<std::int64_t>(CopyBlockSize));
    // Redraws at most once per kShowInterval; StartMovie shows the line regardless.
    if (std::chrono::steady_clock::now() - lastShown_ >= kShowInterval) Show();
}

void ProgressLine::Show()
{
    lastShown_ = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(lastShown_ - start_).count();
    const std::int64_t passDone = before_ + done_;
    const int percent = size_ > 0 ? static_cast<int>(done_ * 100 / size_) : 0;
    char figures[96];
    // Speed and time left wait for 0.2 s and some bytes, which avoids dividing by zero. For
    // example, 300 MiB left at 10 MiB/s prints "0:30 left".
    if (seconds >= 0.2 && passDone > 0) {
        const double rate = static_cast<double>(passDone) / seconds;
        const auto left = static_cast<long long>(static_cast<double>(passBytes_ - passDone) / rate + 0.5);
        std::snprintf(figures, sizeof figures, " %3d%%  %.1f MiB/s  %lld:%02lld left", percent, rate / (1 << 20),
                      left / 60, left % 60);
    } else {
        std::snprintf(figures, sizeof figures, " %3d%%", percent);
    }
    const std::string head = "movie " + std::to_string(movie_) + " of " + std::to_string(movies_) + " ";
    // One column is kept spare so the line never reaches the edge and wraps, which would keep "\r"
    // from rewriting it; "\033[K" erases what a longer earlier line left behind.
    const int room = TerminalColumns(terminal_) - 1 - Columns(head) - Columns(figures);
    const std::string line = "\r" + head + Fit(title_, std::max(0, room)) + figures + "\033[K";
    WriteText(terminal_, line);
    FlushText(terminal_);
    shown_ = true;
}

void ProgressLine::Clear()
{
    if (!shown_) return;
    WriteText(terminal_, "\r\033[K");
    FlushText(terminal_);
    shown_ = false;
}

ConsoleHost::ConsoleHost(DiscId disc, std::string folderText, ProgressLine* progress)
    : disc_(disc), folderText_(std::move(folderText)), progress_(progress)
{
}

std::string ConsoleHost::MovieListItem(int index)
{
    return std::string(MovieTitle(disc_, index));
}

void ConsoleHost::SetProgressMax(int max)
{
    max_ = max;
}

void ConsoleHost::SetProgressPosition(int position)
{
    position_ = position;
    if (progress_ != nullptr) progress_->Blocks(position, max_);
}

void ConsoleHost::ShowMessage(const std::string& text, const std::string&, MessageIcon)
{
    // The progress line is taken off the screen first, so the message starts at the beginning of a
    // clean line.
    if (progress_ != nullptr) progress_->Clear();
    // Read and write errors carry no file name, so the movie's path is put in front of them once
    // SetMoviePath has given one.
    const bool namesNoPath = text == Messages::WriteError || text == Messages::ReadError;
    Complain(namesNoPath && !moviePath_.empty() ? moviePath_ + ": " + text : text);
}

bool ConsoleHost::StopRequested()
{
    return Interruption() != 0;
}
