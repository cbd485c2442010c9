// SPDX-License-Identifier: GPL-3.0-or-later
// The extraction core's share of the benchmark, in a process of its own so that it can be
// placed in the benchmark's cgroup like every other timed process.
//
//   core_bench DISC_FOLDER OUTPUT_FOLDER
//     Identifies the disc and splits all of its movies through a host that only keeps the
//     progress values, and prints seconds=<from the identification to the last movie> and
//     max_pause_ms=<the longest time between two event pumps>: the pause that a window
//     pumping its events there could not have avoided.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Archive.h"
#include "DiscCatalogue.h"
#include "ExtractMovie.h"
#include "FileAccess.h"
#include "IdentifyDisc.h"

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class QuietHost : public ExtractionHost {
public:
    DiscId disc = kNoDisc;
    std::string folder;
    int max = 0, position = 0, messages = 0;
    double lastPump = 0, longestPause = 0;

    void Pumped()
    {
        const double now = Now();
        longestPause = std::max(longestPause, now - lastPump);
        lastPump = now;
    }

    std::string OutputFolderText() override { return folder; }
    std::string MovieListItem(int index) override { return std::string(MovieTitle(disc, index)); }
    void SetStatusText(const std::string&) override {}
    void SetProgressMax(int value) override { max = value; }
    int ProgressMax() override { return max; }
    void SetProgressPosition(int value) override { position = value; }
    int ProgressPosition() override { return position; }
    void ShowMessage(const std::string& text, const std::string&, MessageIcon) override
    {
        ++messages;
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    void PumpEvents() override { Pumped(); }
};

}  // namespace

int Run(const std::vector<std::string>& argv)
{
    files::PrepareProcess();
    if (argv.size() != 3) {
        std::fprintf(stderr, "usage: core_bench DISC_FOLDER OUTPUT_FOLDER\n");
        return 2;
    }
    QuietHost host;
#ifdef _WIN32
    host.folder = argv[2] + "\\";
#else
    host.folder = argv[2] + "/";
#endif
    const double start = Now();
    host.lastPump = start;
    const std::string archive = BuildArchivePath(argv[1]);
    host.disc = IdentifyDisc(host, archive);
    if (host.disc == kNoDisc) return 1;
    for (int i = 0; i < MovieCount(host.disc); ++i) ExtractMovie(host, host.disc, i, archive);
    const double seconds = Now() - start;
    host.Pumped();  // the end of the split, where a window would return to its event loop
    if (host.messages != 0) return 1;
    std::printf("seconds=%.4f max_pause_ms=%.1f\n", seconds, host.longestPause * 1000);
    return 0;
}

// The arguments as UTF-8: on Windows from the wide command line (-municode), never through
// the ANSI code page.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(files::Utf8(argv[i]));
    return Run(arguments);
}
#else
int main(int argc, char** argv)
{
    return Run(std::vector<std::string>(argv, argv + argc));
}
#endif
