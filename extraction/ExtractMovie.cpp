// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExtractMovie.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <system_error>

#include "Archive.h"
#include "Messages.h"
#include "OutputFile.h"

namespace {

// The one transfer buffer of the program, reused for every block of every movie.
char CopyBuffer[CopyBlockSize];

std::string StatusText(const std::string& outputPath, std::int64_t size)
{
    char number[32];
    std::snprintf(number, sizeof number, " %d,%03d,%03dbytes\n", static_cast<int>(size / 1000000),
                  static_cast<int>(size % 1000000 / 1000), static_cast<int>(size % 1000));
    return "making " + outputPath + number;
}

void Warn(ExtractionHost& host, const std::string& text, const char* caption)
{
    host.ShowMessage(text, caption, ExtractionHost::MessageIcon::Warning);
}

// How long a read may keep the window waiting before it handles its events again. Short,
// because a busy virtual machine wakes a waiting thread up to tens of milliseconds late.
constexpr std::chrono::milliseconds kWaitSlice(5);

// Reads `size` bytes into `buffer`. What the system has at hand is read at once; for the
// rest of a slow source, the read goes on a thread of its own while the window handles its
// events every few milliseconds. A pass from the page cache never starts a thread.
std::size_t ReadPatiently(ExtractionHost& host, ArchiveReader& archive, char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        if (const auto atHand = archive.ReadAtHand(buffer + done, size - done)) {
            if (*atHand == 0) break;
            done += *atHand;
            continue;
        }
        std::future<std::size_t> waiting;
        try {
            waiting = std::async(std::launch::async, [&archive, at = buffer + done, left = size - done] {
                return archive.Read(at, left);
            });
        } catch (const std::system_error&) {
            return done + archive.Read(buffer + done, size - done);  // no thread to spare: wait here
        }
        while (waiting.wait_for(kWaitSlice) != std::future_status::ready) host.PumpEventsWhileWaiting();
        const std::size_t got = waiting.get();
        if (got == 0) break;
        done += got;
    }
    return done;
}

// Moves one block through CopyBuffer; on failure says which side failed.
bool CopyBlock(ExtractionHost& host, ArchiveReader& archive, OutputFile& output, std::size_t size)
{
    if (ReadPatiently(host, archive, CopyBuffer, size) != size) {
        Warn(host, Messages::ReadError, Messages::AbortCaption);
        return false;
    }
    if (!output.Write(CopyBuffer, size)) {
        Warn(host, Messages::WriteError, Messages::AbortCaption);
        return false;
    }
    host.SetProgressPosition(host.ProgressPosition() + 1);
    return true;
}

}  // namespace

int ExtractMovie(ExtractionHost& host, DiscId disc, int index, const std::string& archivePath)
{
    if (index < 0 || index >= MovieCount(disc)) return kMovieOpenFailed;

    Archive archive;
    if (!archive.Open(archivePath)) {
        Warn(host, Messages::FileError(archivePath), Messages::ErrorCaption);
        return kMovieOpenFailed;
    }

    const std::string outputPath =
        host.OutputFolderText() + host.MovieListItem(index) + std::string(DiscCatalogue::MovieExtension);
    OutputFile output;
    if (!output.Open(outputPath)) {
        Warn(host, Messages::FileError(outputPath), Messages::ErrorCaption);
        return kMovieOpenFailed;
    }

    const std::int64_t size = MovieSize(disc, index);
    if (!archive.Reader().Seek(MovieOffset(disc, index))) {
        Warn(host, Messages::ReadError, Messages::AbortCaption);
        return kMovieCopyFailed;
    }
    host.SetStatusText(StatusText(outputPath, size));

    const auto blocks = static_cast<int>(size / static_cast<std::int64_t>(CopyBlockSize));
    const auto rest = static_cast<std::size_t>(size % static_cast<std::int64_t>(CopyBlockSize));
    host.SetProgressMax(blocks);
    if (rest != 0) host.SetProgressMax(host.ProgressMax() + 1);
    host.SetProgressPosition(0);

    for (int block = 0; block < blocks; ++block) {
        host.PumpEvents();
        if (host.StopRequested()) return kMovieStopped;
        if (!CopyBlock(host, archive.Reader(), output, CopyBlockSize)) return kMovieCopyFailed;
    }
    // The last, shorter block follows at once, without giving the window a turn.
    if (rest != 0 && host.StopRequested()) return kMovieStopped;
    if (rest != 0 && !CopyBlock(host, archive.Reader(), output, rest)) return kMovieCopyFailed;

    archive.Close();
    if (!output.Close()) {
        Warn(host, Messages::WriteError, Messages::AbortCaption);
        return kMovieCopyFailed;
    }
    if (!output.Commit()) {
        Warn(host, Messages::FileError(outputPath), Messages::ErrorCaption);
        return kMovieOpenFailed;
    }
    return kMovieWritten;
}
