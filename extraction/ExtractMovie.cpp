// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExtractMovie.h"

#include <cstdio>
#include <optional>

#include "Archive.h"
#include "Messages.h"
#include "OutputFile.h"
#include "Patience.h"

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

// Reads `size` bytes into `buffer`. What the system has at hand is read at once; the rest,
// and everything from a source that cannot tell what it has at hand, is read by a worker
// while the window handles its events. A pass from the page cache never leaves this thread.
std::size_t ReadPatiently(ExtractionHost& host, ArchiveReader& archive, char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        std::optional<std::size_t> got = archive.ReadAtHand(buffer + done, size - done);
        if (!got) got = Patiently(host, [&] { return archive.Read(buffer + done, size - done); });
        if (*got == 0) break;
        done += *got;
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

// Which step of a movie's opening or ending failed.
enum class Step { None, Archive, Output, Seek, Close, Commit };

// Everything that touches a file system, but for the writes and the reads at hand, is done
// by a worker: an open, a seek, a close or a rename may wait as long as a read. The steps
// go in two calls a movie, so that a pass from the page cache crosses threads rarely.
int CopyMovie(ExtractionHost& host, Archive& archive, OutputFile& output, DiscId disc, int index,
              const std::string& archivePath)
{
    const std::string outputPath =
        host.OutputFolderText() + host.MovieListItem(index) + std::string(DiscCatalogue::MovieExtension);
    const Step opening = Patiently(host, [&] {
        if (!archive.Open(archivePath)) return Step::Archive;
        if (!output.Open(outputPath)) return Step::Output;
        return archive.Reader().Seek(MovieOffset(disc, index)) ? Step::None : Step::Seek;
    });
    switch (opening) {
    case Step::Archive: Warn(host, Messages::FileError(archivePath), Messages::ErrorCaption); return kMovieOpenFailed;
    case Step::Output: Warn(host, Messages::FileError(outputPath), Messages::ErrorCaption); return kMovieOpenFailed;
    case Step::Seek: Warn(host, Messages::ReadError, Messages::AbortCaption); return kMovieCopyFailed;
    default: break;
    }

    const std::int64_t size = MovieSize(disc, index);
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

    const Step ending = Patiently(host, [&] {
        archive.Close();
        if (!output.Close()) return Step::Close;
        return output.Commit() ? Step::None : Step::Commit;
    });
    switch (ending) {
    case Step::Close: Warn(host, Messages::WriteError, Messages::AbortCaption); return kMovieCopyFailed;
    case Step::Commit: Warn(host, Messages::FileError(outputPath), Messages::ErrorCaption); return kMovieOpenFailed;
    default: return kMovieWritten;
    }
}

}  // namespace

int ExtractMovie(ExtractionHost& host, DiscId disc, int index, const std::string& archivePath)
{
    if (index < 0 || index >= MovieCount(disc)) return kMovieOpenFailed;
    Archive archive;
    OutputFile output;
    const int result = CopyMovie(host, archive, output, disc, index, archivePath);
    // What a failed copy left open is closed, and its bytes removed, the same way.
    if (result != kMovieWritten) {
        Patiently(host, [&] {
            archive.Close();
            output.Discard();
        });
    }
    return result;
}
