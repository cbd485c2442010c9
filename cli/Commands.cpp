// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"

#include <cstdio>
#include <numeric>
#include <string>

#include "Archive.h"
#include "ConsoleHost.h"
#include "ExtractMovie.h"
#include "IdentifyDisc.h"
#include "Json.h"
#include "Messages.h"
#include "Platform.h"

namespace {

constexpr const char* kWrongDisc = "ディスクが違います！";

// Finds the archive under `source` and tells its disc, as the window does with the drive it
// is given; says why when there is none, or when it is not the disc that --disc names.
DiscId FindDisc(const CommandLine& line, std::string& archivePath)
{
    DiscId disc = kNoDisc;
    if (line.source.empty()) {
        Complain(Messages::FileError(std::string(DiscCatalogue::ArchiveFileName)));
    } else {
        ConsoleHost host(kNoDisc, {}, nullptr);
        archivePath = BuildArchivePath(line.source);
        disc = IdentifyDisc(host, archivePath);
    }
    // Like the window's split of chosen titles, which says so after a missing disc as well.
    if (line.disc != kNoDisc && disc != line.disc) {
        Complain(kWrongDisc);
        return kNoDisc;
    }
    return disc;
}

// Standard output as a whole was written; a full disk or a closed pipe must not pass for success.
int Flushed(int status)
{
    if (!FlushText(stdout)) {
        Complain("standard output: write error");
        return kSomeFailed;
    }
    return status;
}

// The output folder's text: FOLDER and the separator, so that the title lands inside it.
// Windows takes "\\" (or "/" as typed), as its archive paths do.
#ifdef _WIN32
std::string FolderText(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' || folder.back() == '\\' ? folder : folder + "\\";
}
#else
std::string FolderText(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}
#endif

// The help's lines that differ by system: the drive a SOURCE names, and what stops a split.
#ifdef _WIN32
constexpr const char* kSourceHelp =
    "SOURCE is a disc's drive (D:) or a folder holding a copy of one, a CD image (.iso, a\n"
    "raw .bin or .img, a .cue sheet, CloneCD .ccd, Alcohol .mds or Nero .nrg).\n";
constexpr const char* kStopHelp =
    "Ctrl+C or Ctrl+Break discards the movie being written and ends the program.\n";
#else
constexpr const char* kSourceHelp =
    "SOURCE is a mounted disc or a folder holding a copy of one, a CD image (.iso, a raw\n"
    ".bin or .img, a .cue sheet, a .chd, CloneCD .ccd, Alcohol .mds or Nero .nrg) or an\n"
    "optical drive's device such as /dev/sr0.\n";
constexpr const char* kStopHelp = "SIGINT, SIGTERM and SIGHUP discard the movie being written and end the program.\n";
#endif

}  // namespace

int ListMovies(const CommandLine& line)
{
    std::string archivePath;
    const DiscId disc = FindDisc(line, archivePath);
    if (disc == kNoDisc) return kNotStarted;

    std::string out;
    const int count = MovieCount(disc);
    if (line.json) {
        out = "{\"disc\": " + std::to_string(disc) + ", \"movies\": [";
        for (int i = 0; i < count; ++i) {
            out += std::string(i == 0 ? "" : ",") + "\n  {\"number\": " + std::to_string(i + 1) +
                   ", \"title\": " + JsonString(MovieTitle(disc, i)) + ", \"size\": " +
                   std::to_string(MovieSize(disc, i)) + ", \"offset\": " + std::to_string(MovieOffset(disc, i)) +
                   "}";
        }
        out += "\n]}\n";
    } else {
        out = "DISC" + std::to_string(disc) + "\t" + std::to_string(count) + "\n";
        for (int i = 0; i < count; ++i) {
            out += std::to_string(i + 1) + "\t" + std::to_string(MovieSize(disc, i)) + "\t" +
                   std::string(MovieTitle(disc, i)) + "\n";
        }
    }
    WriteText(stdout, out);
    return Flushed(kAllWritten);
}

int SplitMovies(const CommandLine& line)
{
    CatchInterruptions();
    const auto ended = [](int status) {
        if (const int signal = Interruption()) EndBySignal(signal);
        return status;
    };

    std::string archivePath;
    const DiscId disc = FindDisc(line, archivePath);
    if (disc == kNoDisc) return ended(kNotStarted);
    std::string error;
    const std::vector<int> movies = ChosenMovies(line, disc, error);
    if (!error.empty()) {
        Complain(error);
        return ended(kNotStarted);
    }

    const std::string folderText = FolderText(line.folder);
    const std::int64_t bytes = std::accumulate(movies.begin(), movies.end(), std::int64_t{0},
                                               [disc](std::int64_t sum, int i) { return sum + MovieSize(disc, i); });
    ProgressLine progress(stderr, !line.quiet && IsTerminal(stderr), static_cast<int>(movies.size()), bytes);
    ConsoleHost host(disc, folderText, &progress);
    int failed = 0;
    for (const int index : movies) {
        // Once asked to stop, no other movie is started.
        if (Interruption() != 0) break;
        const std::string title(MovieTitle(disc, index));
        host.SetMoviePath(folderText + title + std::string(DiscCatalogue::MovieExtension));
        progress.StartMovie(title, MovieSize(disc, index));
        const int result = ExtractMovie(host, disc, index, archivePath);
        if (result == kMovieStopped) break;
        if (result != kMovieWritten) ++failed;
    }
    progress.Clear();
    return ended(failed == 0 ? kAllWritten : kSomeFailed);
}

int ShowHelp()
{
    WriteText(stdout, kUsage);
    WriteText(stdout, "Cuts the movie archive (mildor4) of a game disc into one .cpk file a movie.\n\n");
    WriteText(stdout, kSourceHelp);
    WriteText(stdout,
        "\n"
        "  list     the disc found (DISC1 or DISC2) and the number of its movies, then one\n"
        "           line a movie: number, a tab, size in bytes, a tab, title\n"
        "  split    writes every movie of the disc, or the numbers and ranges given (3 5-7),\n"
        "           each as FOLDER/TITLE.cpk; a file appears only once it is complete\n"
        "\n"
        "  -o, --output FOLDER  where the movies go (default: the current folder)\n"
        "      --disc 1|2       refuse any other disc\n"
        "      --json           list as one JSON document (disc; number, title, size, offset)\n"
        "  -q, --quiet          no progress line, only errors\n"
        "  -h, --help           show this help and exit\n"
        "      --version        show the version and exit\n"
        "\n"
        "Exit status: 0 when every movie asked for was written, 1 when some movie failed,\n"
        "2 for bad usage, no disc identified, or another disc than --disc names.\n");
    WriteText(stdout, kStopHelp);
    return Flushed(kAllWritten);
}

int ShowVersion()
{
    WriteText(stdout, "cpksplit-cli " CPKSPLIT_VERSION "\n");
    return Flushed(kAllWritten);
}
