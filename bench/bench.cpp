// SPDX-License-Identifier: GPL-3.0-or-later
// The speed and memory benchmark. One run measures, each against its own floor:
//
//   device speed  DISC2 on a loop-mounted volume whose reads are throttled to a fast CD
//                 drive's 8 MiB/s with its 128 KiB readahead, page cache dropped before every
//                 timing: `cat` of the archive (the source's own limit), the core's split and
//                 the window's split, all three in the throttled cgroup; and the window's
//                 longest pause in processing its events. Needs root, loop devices and a
//                 cgroup that can throttle reads; otherwise it says why it was left out.
//   start-up      from the start of the program's process to the window's first paint,
//                 under xcb in an Xvfb of its own.
//   warm cache    DISC1 from the page cache: `dd bs=20480` (any copy through a 20480-byte
//                 user buffer: the floor of this design), `cp` for information, the core's
//                 split, the window's split and `cpksplit-cli split` (a whole process, as
//                 `dd` is); and the window's memory over three splits.
//   CHD           DISC2 as a CHD that chdman makes of a raw MODE1 image (valid ECC, as a
//                 drive reads it) whose archive is random bytes: the game's movies are
//                 compressed video, which no codec shrinks, so its hunks are what a real
//                 disc's are. From the page cache: the window's split of every movie as a
//                 whole process, against `chdman extractcd` of the same CHD (which decodes
//                 the whole disc); and the window's longest pause meanwhile.
//
// Rounds alternate the contestants and rotate their order; figures are medians. The end is a
// table of every figure with its target, then the lines "window/dd ratio: X.XX",
// "cli/dd ratio: X.XX" and "chd window/extractcd ratio: X.XX".
//
//   bench [WARM_ROUNDS] [--device-rounds N] [--starts N] [--chd-rounds N]
//         [--only device|startup|warm|chd]
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DiscCatalogue.h"
#include "Ecc.h"
#include "Janitor.h"
#include "Processes.h"
#include "ThrottledVolume.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kDeviceBytesPerSecond = 8 * 1024 * 1024;  // a fast CD drive
constexpr int kDeviceReadAheadKb = 128;                          // a CD drive's default

// The targets, each checked on the medians of one run.
constexpr double kDeviceWindowPerCat = 1.03;
constexpr double kWarmCorePerDd = 1.10;
constexpr double kWarmWindowPerDd = 1.25;
constexpr double kWarmCliPerDd = 1.10;
constexpr double kLongestPauseMs = 50;
constexpr double kFirstPaintMs = 300;
constexpr double kPeakMemoryMb = 40;
constexpr double kNoGrowthMb = 0.25;  // a few pages of allocator noise
constexpr double kChdWindowPerExtract = 1.0;

struct Tools {
    std::string core, window, cli;
};

// The command line's warm-cache ratio to dd, once measured.
double cliPerDd = NAN;

// ---- archives ----

// Non-zero, non-repeating bytes, so that no layer can take a shortcut on the data.
bool WriteArchive(const std::string& path, std::int64_t size)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> chunk(1 << 17);
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (std::int64_t written = 0; written < size;) {
        for (auto& word : chunk) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            word = state | 0x0101010101010101ULL;
        }
        const auto n = std::min<std::int64_t>(size - written, static_cast<std::int64_t>(chunk.size() * 8));
        out.write(reinterpret_cast<const char*>(chunk.data()), n);
        written += n;
    }
    return out.good();
}

// True when the folder holds every movie of `disc`, byte for byte as the archive holds it.
bool SameBytes(const std::string& archive, const std::string& out, DiscId disc)
{
    std::ifstream in(archive, std::ios::binary);
    std::vector<char> a(1 << 20), b(1 << 20);
    for (int i = 0; i < MovieCount(disc); ++i) {
        const fs::path name = fs::path(out) / (std::string(MovieTitle(disc, i)) + ".cpk");
        std::ifstream movie(name, std::ios::binary);
        std::error_code ec;
        if (!movie || fs::file_size(name, ec) != static_cast<std::uintmax_t>(MovieSize(disc, i))) return false;
        for (std::int64_t left = MovieSize(disc, i); left > 0;) {
            const auto n = static_cast<std::streamsize>(std::min<std::int64_t>(left, 1 << 20));
            in.read(a.data(), n);
            movie.read(b.data(), n);
            if (!in || !movie || !std::equal(a.begin(), a.begin() + n, b.begin())) return false;
            left -= n;
        }
    }
    return true;
}

void ClearFolder(const std::string& dir)
{
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
}

// Leaves the output's file system as every timing should find it: nothing of the last run
// still to write back, and the memory that the last run's deleted files freed touched again,
// so that no run pays for faulting in memory that another freed (on a virtual machine the
// host may have taken it back).
void Condition(const std::string& dir, std::int64_t size)
{
    ClearFolder(dir);
    const std::string path = dir + "/conditioning";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char> block(1 << 20, 'c');
    for (std::int64_t left = size; fd >= 0 && left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size())));
        if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) break;
        left -= static_cast<std::int64_t>(n);
    }
    if (fd >= 0) close(fd);
    unlink(path.c_str());
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        syncfs(dirFd);
        close(dirFd);
    }
}

// ---- figures ----

double Median(std::vector<double> values)
{
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The value of `key=` in a line of key=value fields.
double Field(const std::string& line, const std::string& key)
{
    const std::size_t at = (" " + line).find(" " + key + "=");
    return at == std::string::npos ? NAN : std::atof(line.c_str() + at + key.size() + 1);
}

struct Row {
    std::string measure, figure, target, verdict;
};
std::vector<Row> summary;
double chdRatio = NAN;

void AddRow(const std::string& measure, const std::string& figure, const std::string& target = {},
            int met = -1)
{
    summary.push_back({measure, figure, target, met < 0 ? "" : met ? "met" : "MISSED"});
}

std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Ends the run; unwinding takes down what the run set up before the janitor looks.
[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what);
}

// Runs each contestant once a round, starting each round with the next one, so that none
// always follows the same neighbour.
void Rounds(int rounds, const std::vector<std::function<void()>>& contestants)
{
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < contestants.size(); ++i) contestants[(round + i) % contestants.size()]();
    }
}

// ---- device speed ----

// The same volume through a FUSE mirror (bindfs), as sshfs, a CD mounted as iso9660 or UDF,
// NFS or CIFS would be: a file system that cannot tell what it has at hand (it refuses the
// non-waiting read), so every read of the window waits on a worker. The bindfs daemon runs
// in the throttled cgroup: the throttle charges whoever issues the block reads.
void FuseMirror(const Tools& tools, ThrottledVolume& volume, const std::string& archive, int rounds,
                const SpawnOptions& throttled)
{
    if (!HaveProgram("bindfs")) {
        std::printf("device-speed fuse mode skipped: bindfs is missing (Debian package bindfs)\n");
        AddRow("device speed through FUSE", "skipped: no bindfs");
        return;
    }
    const std::string mirror = (fs::path(volume.Root()).parent_path() / "mirror").string();
    fs::create_directories(mirror);
    struct stat below {};
    stat(mirror.c_str(), &below);
    const pid_t daemon = Start({"bindfs", "-f", "-r", volume.Root(), mirror}, volume.CgroupProcs());
    bool mounted = false;
    for (int i = 0; i < 200 && !mounted && daemon > 0; ++i) {
        struct stat now {};
        mounted = stat(mirror.c_str(), &now) == 0 && now.st_dev != below.st_dev;
        if (!mounted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto unmount = [&] {
        umount2(mirror.c_str(), MNT_DETACH);
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            waitpid(daemon, nullptr, 0);
        }
    };
    if (!mounted) {
        unmount();
        std::printf("device-speed fuse mode skipped: bindfs did not mount\n");
        AddRow("device speed through FUSE", "skipped: bindfs did not mount");
        return;
    }
    std::printf("device speed through a FUSE mirror (bindfs in the throttled cgroup) at %s\n", mirror.c_str());
    const std::string mirrored = mirror + "/" + std::string(DiscCatalogue::ArchiveFileName);
    const auto prepare = [&] {
        ClearFolder(volume.Scratch());
        if (!volume.DropCache(archive) || !volume.DropCache(mirrored)) {
            unmount();
            Fail("the page cache of the volume or of its mirror could not be dropped");
        }
    };
    std::vector<double> cat, window, pauses;
    Rounds(rounds, {
                       [&] {
                           prepare();
                           SpawnOptions plain = throttled;
                           plain.captureOutput = false;
                           const Finished run = Run({"cat", mirrored}, plain);
                           if (run.status != 0) Fail("cat through the mirror failed (" + run.How() + ")");
                           cat.push_back(run.seconds);
                           std::printf("  cat     %7.2f s\n", run.seconds);
                       },
                       [&] {
                           prepare();
                           const Finished run =
                               Run({tools.window, "split", mirror, volume.Scratch(), "1", "--pauses"}, throttled);
                           const double seconds = Field(run.output, "seconds");
                           if (run.status != 0 || std::isnan(seconds)) {
                               Fail("window through the mirror failed (" + run.How() + "): " + run.output);
                           }
                           if (window.empty() && !SameBytes(archive, volume.Scratch(), kDisc2)) {
                               Fail("the movies that the window split through the mirror differ from the archive");
                           }
                           window.push_back(seconds);
                           pauses.push_back(Field(run.output, "max_pause_ms"));
                           std::printf("  window  %7.2f s, longest pause %.1f ms\n", window.back(), pauses.back());
                       },
                   });
    ClearFolder(volume.Scratch());
    unmount();

    const double ratio = Median(window) / Median(cat);
    const double longest = *std::max_element(pauses.begin(), pauses.end());
    std::string each;
    for (double ms : pauses) each += Format(" %.0f", ms);
    std::printf("device-speed fuse window/cat ratio: %.2f\n", ratio);
    std::printf("device-speed fuse longest pause of the window: %.0f ms (rounds:%s)\n", longest, each.c_str());
    const std::string label = "device speed through a FUSE mirror, DISC2 at 8 MiB/s, cold cache: ";
    AddRow(label + "`cat`", Format("%.2f s", Median(cat)));
    AddRow(label + "split, window", Format("%.2f s", Median(window)) + Format(" (%.2f × cat)", ratio),
           Format("≤ %.2f × cat", kDeviceWindowPerCat), ratio <= kDeviceWindowPerCat);
    AddRow("device speed through FUSE: longest pause of the window's events",
           Format("%.0f ms (rounds:", longest) + each + ")", Format("≤ %.0f ms", kLongestPauseMs),
           longest <= kLongestPauseMs);
}

void DeviceSpeed(const Tools& tools, int rounds)
{
    const std::string unavailable = ThrottledVolume::Unavailable();
    if (!unavailable.empty()) {
        std::printf("device-speed mode skipped: %s\n", unavailable.c_str());
        AddRow("device speed", "skipped: " + unavailable);
        return;
    }
    std::printf("device speed: DISC2 on a loop-mounted volume, reads throttled to %lld MiB/s, readahead %d KiB\n",
                static_cast<long long>(kDeviceBytesPerSecond >> 20), kDeviceReadAheadKb);
    ThrottledVolume volume;
    const std::string error = volume.Create(
        std::string(DiscCatalogue::ArchiveFileName),
        [](const std::string& path) { return WriteArchive(path, DiscCatalogue::Disc2ArchiveSize); },
        kDeviceBytesPerSecond, kDeviceReadAheadKb);
    if (!error.empty()) {
        std::printf("device-speed mode skipped: %s\n", error.c_str());
        AddRow("device speed", "skipped: " + error);
        return;
    }
    std::printf("  %s on %s, throttled through %s\n", volume.Root().c_str(), volume.Device().c_str(),
                volume.Throttle().c_str());
    const std::string archive = volume.Root() + "/" + std::string(DiscCatalogue::ArchiveFileName);
    SpawnOptions throttled;
    throttled.cgroupProcs = volume.CgroupProcs();
    throttled.captureOutput = true;
    throttled.environment = {{"QT_QPA_PLATFORM", "offscreen"}};

    const auto prepare = [&] {
        ClearFolder(volume.Scratch());
        if (!volume.DropCache(archive)) Fail("the volume's page cache could not be dropped");
    };
    std::vector<double> cat, core, window, corePauses, pauses, acrossMovies;
    const auto check = [&](const Finished& run, const char* who, std::vector<double>& into) {
        const double seconds = Field(run.output, "seconds");
        if (run.status != 0 || std::isnan(seconds)) {
            Fail(std::string(who) + " failed (" + run.How() + "): " + run.output);
        }
        // The first split of each kind is checked byte for byte against the archive.
        if (into.empty() && !SameBytes(archive, volume.Scratch(), kDisc2)) {
            Fail(std::string("the movies that the ") + who + " split differ from the archive");
        }
        into.push_back(seconds);
    };
    Rounds(rounds, {
                       [&] {
                           prepare();
                           SpawnOptions plain = throttled;
                           plain.captureOutput = false;
                           const Finished run = Run({"cat", archive}, plain);
                           if (run.status != 0) Fail("cat of the archive failed (" + run.How() + ")");
                           cat.push_back(run.seconds);
                           std::printf("  cat     %7.2f s\n", run.seconds);
                       },
                       [&] {
                           prepare();
                           const Finished run = Run({tools.core, volume.Root(), volume.Scratch()}, throttled);
                           check(run, "core", core);
                           corePauses.push_back(Field(run.output, "max_pause_ms"));
                           std::printf("  core    %7.2f s, longest time between two pumps %.1f ms\n", core.back(),
                                       corePauses.back());
                       },
                       [&] {
                           prepare();
                           const Finished run = Run(
                               {tools.window, "split", volume.Root(), volume.Scratch(), "1", "--pauses"}, throttled);
                           check(run, "window", window);
                           pauses.push_back(Field(run.output, "max_pause_ms"));
                           acrossMovies.push_back(Field(run.output, "across_movies_ms"));
                           std::printf("  window  %7.2f s, longest pause %.1f ms, across movies %.1f ms\n",
                                       window.back(), pauses.back(), acrossMovies.back());
                       },
                   });
    ClearFolder(volume.Scratch());
    FuseMirror(tools, volume, archive, rounds, throttled);
    volume.Remove();

    const double catMedian = Median(cat), windowRatio = Median(window) / catMedian;
    const double coreRatio = Median(core) / catMedian;
    const auto longest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    // The longest of all rounds, then each round's own: on a busy machine one round can
    // lose the processor for longer than the source ever makes it wait.
    const auto eachRound = [&](const std::vector<double>& v) {
        std::string text = Format("%.0f ms (rounds:", longest(v));
        for (double ms : v) text += Format(" %.0f", ms);
        return text + ")";
    };
    const double longestPause = longest(pauses), across = longest(acrossMovies);
    std::printf("device-speed window/cat ratio: %.2f\n", windowRatio);
    std::printf("device-speed core/cat ratio: %.2f\n", coreRatio);
    std::printf("device-speed longest pause of the window: %s; across movies %s; the core's longest time "
                "between two pumps %s\n",
                eachRound(pauses).c_str(), eachRound(acrossMovies).c_str(), eachRound(corePauses).c_str());

    const std::string label = "device speed, DISC2 at 8 MiB/s, cold cache: ";
    AddRow(label + "`cat`", Format("%.2f s", catMedian));
    AddRow(label + "split, core", Format("%.2f s", Median(core)) + Format(" (%.2f × cat)", coreRatio));
    AddRow(label + "split, window", Format("%.2f s", Median(window)) + Format(" (%.2f × cat)", windowRatio),
           Format("≤ %.2f × cat", kDeviceWindowPerCat), windowRatio <= kDeviceWindowPerCat);
    AddRow("device speed: longest pause of the window's events", eachRound(pauses),
           Format("≤ %.0f ms", kLongestPauseMs), longestPause <= kLongestPauseMs);
    AddRow("device speed: the same, across movies", eachRound(acrossMovies), Format("≤ %.0f ms", kLongestPauseMs),
           across <= kLongestPauseMs);
    AddRow("device speed: the core's longest time between two pumps", eachRound(corePauses), "for information");
}

// ---- start-up ----

void StartUp(const Tools& tools, int starts)
{
    if (!HaveProgram("Xvfb")) {
        std::printf("start-up skipped: Xvfb is missing (Debian package xvfb)\n");
        AddRow("first paint after start", "skipped: no Xvfb");
        return;
    }
    // The X server picks a free display itself and writes its number to the pipe.
    int displayPipe[2];
    if (pipe(displayPipe) != 0) Fail("pipe");
    fcntl(displayPipe[0], F_SETFD, FD_CLOEXEC);
    const pid_t xvfb = Start({"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen", "0", "1280x1024x24",
                              "-nolisten", "tcp"});
    close(displayPipe[1]);
    std::string display;
    char c;
    while (read(displayPipe[0], &c, 1) == 1 && c != '\n') display += c;
    close(displayPipe[0]);
    if (display.empty()) Fail("Xvfb did not start");

    SpawnOptions options;
    options.captureOutput = true;
    options.environment = {{"DISPLAY", ":" + display}, {"QT_QPA_PLATFORM", "xcb"}};
    std::vector<double> paints;
    for (int start = 0; start <= starts; ++start) {
        const long long begin = MonotonicNs();
        const Finished run = Run({tools.window, "startup"}, options);
        const double paint = Field(run.output, "first_paint_ns");
        if (run.status != 0 || std::isnan(paint)) Fail("the window did not start (" + run.How() + "): " + run.output);
        // The first start fills the caches of the font and of the libraries' loader.
        if (start == 0) continue;
        paints.push_back((paint - static_cast<double>(begin)) / 1e6);
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);

    const double median = Median(paints);
    std::printf("first paint: median %.0f ms over %d starts (%.0f to %.0f ms), xcb in Xvfb\n", median, starts,
                *std::min_element(paints.begin(), paints.end()), *std::max_element(paints.begin(), paints.end()));
    AddRow("first paint after the process starts (xcb, Xvfb)", Format("%.0f ms", median),
           Format("< %.0f ms", kFirstPaintMs), median < kFirstPaintMs);
}

// ---- warm cache ----

double WarmCache(const Tools& tools, int rounds)
{
    std::string pattern = (fs::temp_directory_path() / "cpksplit-bench-warm.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a temporary folder");
    const std::string base = pattern, disc = base + "/disc", out = base + "/out";
    Janitor::RemoveTree(base);
    fs::create_directories(disc);
    fs::create_directories(out);
    const std::string archive = disc + "/" + std::string(DiscCatalogue::ArchiveFileName);
    const std::int64_t size = DiscCatalogue::Disc1ArchiveSize;
    std::printf("warm cache: DISC1 (%lld bytes) in %s\n", static_cast<long long>(size), base.c_str());
    if (!WriteArchive(archive, size)) Fail("cannot write the archive");
    Run({"cat", archive});  // into the page cache

    SpawnOptions options;
    options.captureOutput = true;
    options.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
    const auto split = [&](const std::vector<std::string>& args, const char* who, bool verify) {
        Condition(out, size);
        const Finished run = Run(args, options);
        const double seconds = Field(run.output, "seconds");
        if (run.status != 0 || std::isnan(seconds)) {
            Fail(std::string(who) + " failed (" + run.How() + "): " + run.output);
        }
        if (verify && !SameBytes(archive, out, kDisc1)) {
            Fail(std::string("the movies that the ") + who + " split differ from the archive");
        }
        return run;
    };
    const std::vector<std::string> coreArgs{tools.core, disc, out};
    const std::vector<std::string> windowArgs{tools.window, "split", disc, out, "1"};
    const std::vector<std::string> cliArgs{tools.cli, "split", "-q", disc, "-o", out};
    split(coreArgs, "core", true);
    split(windowArgs, "window", true);

    std::vector<double> cp, dd, core, window, cli;
    const auto timed = [&](std::vector<double>& into, const std::vector<std::string>& args) {
        Condition(out, size);
        const Finished run = Run(args);
        if (run.status != 0) Fail(args[0] + " failed (" + run.How() + ")");
        into.push_back(run.seconds);
    };
    // The command line is timed as a whole process, like dd: its start and end are part of
    // what a script pays.
    timed(cli, cliArgs);
    if (!SameBytes(archive, out, kDisc1)) Fail("the movies that cpksplit-cli split differ from the archive");
    cli.clear();
    Rounds(rounds, {
                       [&] { timed(cp, {"cp", "--reflink=never", archive, out + "/copy"}); },
                       [&] { timed(dd, {"dd", "if=" + archive, "of=" + out + "/copy", "bs=20480", "status=none"}); },
                       [&] { core.push_back(Field(split(coreArgs, "core", false).output, "seconds")); },
                       [&] { window.push_back(Field(split(windowArgs, "window", false).output, "seconds")); },
                       [&] { timed(cli, cliArgs); },
                   });
    for (int round = 0; round < rounds; ++round) {
        std::printf("  round %d: cp %.3f s, dd %.3f s, core %.3f s, window %.3f s, cli %.3f s\n", round + 1,
                    cp[round], dd[round], core[round], window[round], cli[round]);
    }

    // Memory: one window process, three splits in a row.
    std::vector<std::string> memoryArgs = windowArgs;
    memoryArgs.back() = "3";
    const Finished memory = split(memoryArgs, "window", false);
    const double peakMb = Field(memory.output, "peak_kb") / 1024;
    const double growthMb = (Field(memory.output, "after3_kb") - Field(memory.output, "after1_kb")) / 1024;
    const std::string qt = memory.output.substr(memory.output.find("qt=") + 3);
    ClearFolder(out);

    const double ddMedian = Median(dd);
    const double cpRatio = Median(cp) / ddMedian, coreRatio = Median(core) / ddMedian;
    const double windowRatio = Median(window) / ddMedian;
    cliPerDd = Median(cli) / ddMedian;
    std::printf("warm cache, medians of %d rounds:\n", rounds);
    std::printf("  dd bs=20480  %.3f s\n", ddMedian);
    std::printf("  cp           %.3f s  cp/dd ratio: %.2f\n", Median(cp), cpRatio);
    std::printf("  core         %.3f s  core/dd ratio: %.2f\n", Median(core), coreRatio);
    std::printf("  window       %.3f s  window/core ratio: %.2f\n", Median(window), Median(window) / Median(core));
    std::printf("  cli          %.3f s  cli/dd ratio: %.2f\n", Median(cli), cliPerDd);
    std::printf("window peak memory %.1f MB; after three splits %+.2f MB against one\n", peakMb, growthMb);

    const std::string label = "warm cache, DISC1: ";
    AddRow(label + "`dd bs=20480`", Format("%.3f s", ddMedian));
    AddRow(label + "`cp --reflink=never`", Format("%.3f s", Median(cp)) + Format(" (%.2f × dd)", cpRatio),
           "for information");
    AddRow(label + "split, core", Format("%.3f s", Median(core)) + Format(" (%.2f × dd)", coreRatio),
           Format("≤ %.2f × dd", kWarmCorePerDd), coreRatio <= kWarmCorePerDd);
    AddRow(label + "split, window", Format("%.3f s", Median(window)) + Format(" (%.2f × dd)", windowRatio),
           Format("≤ %.2f × dd", kWarmWindowPerDd), windowRatio <= kWarmWindowPerDd);
    AddRow(label + "`cpksplit-cli split`, whole process",
           Format("%.3f s", Median(cli)) + Format(" (%.2f × dd)", cliPerDd),
           Format("≤ %.2f × dd", kWarmCliPerDd), cliPerDd <= kWarmCliPerDd);
    AddRow("window peak memory (Qt " + qt.substr(0, qt.find_first_of(" \n")) + ")", Format("%.1f MB", peakMb),
           Format("< %.0f MB", kPeakMemoryMb), peakMb < kPeakMemoryMb);
    AddRow("window memory after three splits against one", Format("%+.2f MB", growthMb), "no growth",
           growthMb <= kNoGrowthMb);
    return windowRatio;
}

// ---- the machine ----

std::string FirstMatch(const std::string& file, const std::string& prefix)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            const std::size_t colon = line.find(':');
            return line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    }
    return "?";
}

// The type of the file system that holds `path`, from the longest mount point above it.
std::string FileSystemOf(const std::string& path)
{
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string best, type;
    for (std::string line; std::getline(mountinfo, line);) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, mountPoint, field, fsType;
        fields >> id >> parent >> dev >> root >> mountPoint;
        while (fields >> field && field != "-") {}
        fields >> fsType;
        const bool above = path.rfind(mountPoint, 0) == 0 &&
                           (mountPoint == "/" || path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
        if (above && mountPoint.size() >= best.size()) best = mountPoint, type = fsType;
    }
    return type;
}

// The load averages over one and five minutes: how busy the machine was.
std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " / " + five;
}

std::string OsName()
{
    std::ifstream in("/etc/os-release");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            line.erase(0, std::strlen("PRETTY_NAME="));
            line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
            return line;
        }
    }
    return "?";
}

std::string Machine()
{
    utsname name{};
    uname(&name);
    const double memoryGb = std::atof(FirstMatch("/proc/meminfo", "MemTotal").c_str()) / (1024 * 1024);
    return std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, " + FirstMatch("/proc/cpuinfo", "model name") +
           Format(", %.0f GB", memoryGb) + ", Linux " + name.release + ", " + OsName() +
           ", temporary folder on " + FileSystemOf(fs::temp_directory_path().string());
}

// ---- CHD ----

// The .iso's sectors as a drive reads them: MODE1, with address, EDC and ECC.
bool WriteRawImage(const std::string& iso, const std::string& bin)
{
    std::ifstream in(iso, std::ios::binary);
    std::ofstream out(bin, std::ios::binary | std::ios::trunc);
    std::vector<char> data(2048);
    const auto bcd = [](int n) { return static_cast<std::uint8_t>((n / 10) << 4 | n % 10); };
    for (int sector = 0; in.read(data.data(), 2048), in.gcount() == 2048; ++sector) {
        std::uint8_t raw[2352] = {};
        std::memset(raw + 1, 0xFF, 10);
        const int address = sector + 150;
        raw[12] = bcd(address / 4500);
        raw[13] = bcd(address / 75 % 60);
        raw[14] = bcd(address % 75);
        raw[15] = 1;
        std::memcpy(raw + 16, data.data(), 2048);
        ecc::Complete(raw, 1);
        out.write(reinterpret_cast<const char*>(raw), sizeof raw);
    }
    return in.eof() && out.good();
}

void ChdSplit(const Tools& tools, int rounds)
{
    std::string pattern = (fs::temp_directory_path() / "cpksplit-bench-chd.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a temporary folder");
    const std::string base = pattern, disc = base + "/disc", out = base + "/out", chd = base + "/disc2.chd";
    Janitor::RemoveTree(base);
    fs::create_directories(disc);
    fs::create_directories(out);
    const std::string archive = disc + "/" + std::string(DiscCatalogue::ArchiveFileName);
    const std::int64_t size = DiscCatalogue::Disc2ArchiveSize;
    std::printf("CHD: DISC2 (%lld bytes of random data) in %s\n", static_cast<long long>(size), base.c_str());
    if (!WriteArchive(archive, size)) Fail("cannot write the archive");
    if (Run({"genisoimage", "-quiet", "-o", base + "/disc2.iso", disc}).status != 0) Fail("genisoimage failed");
    if (!WriteRawImage(base + "/disc2.iso", base + "/disc2.bin")) Fail("cannot write the raw image");
    fs::remove(base + "/disc2.iso");
    std::ofstream(base + "/disc2.cue") << "FILE \"disc2.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    const Finished made = Run({"chdman", "createcd", "-f", "-i", base + "/disc2.cue", "-o", chd});
    if (made.status != 0) Fail("chdman createcd failed (" + made.How() + "): is mame-tools installed?");
    fs::remove(base + "/disc2.bin");
    std::printf("chdman createcd: %.1f s, %lld bytes; its mix of hunks:\n", made.seconds,
                static_cast<long long>(fs::file_size(chd)));
    SpawnOptions capture;
    capture.captureOutput = true;
    const std::string info = Run({"chdman", "info", "-v", "-i", chd}, capture).output;
    const auto table = info.find("Hunks  Percent");
    std::printf("%s\n", table == std::string::npos ? info.c_str() : info.substr(table).c_str());
    Run({"cat", chd});  // into the page cache

    SpawnOptions options;
    options.captureOutput = true;
    options.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
    const std::vector<std::string> windowArgs{tools.window, "split", chd, out, "1", "--pauses"};
    const std::vector<std::string> extractArgs{"chdman", "extractcd", "-f", "-i", chd, "-o", out + "/disc2.cue",
                                               "-ob", out + "/disc2.bin"};
    Condition(out, size);
    const Finished first = Run(windowArgs, options);
    if (first.status != 0 || !SameBytes(archive, out, kDisc2)) {
        Fail("the window's split of the CHD failed or differs from the archive (" + first.How() + "): " + first.output);
    }
    std::vector<double> window, extract, pauses;
    Rounds(rounds, {
                       [&] {
                           Condition(out, size);
                           const Finished run = Run(windowArgs, options);
                           if (run.status != 0) Fail("the window's split failed (" + run.How() + ")");
                           window.push_back(run.seconds);
                           pauses.push_back(Field(run.output, "max_pause_ms"));
                       },
                       [&] {
                           Condition(out, size);
                           const Finished run = Run(extractArgs, capture);
                           if (run.status != 0) Fail("chdman extractcd failed (" + run.How() + ")");
                           extract.push_back(run.seconds);
                       },
                   });
    std::string eachPause;
    for (int round = 0; round < rounds; ++round) {
        std::printf("  round %d: window %.3f s (longest pause %.1f ms), chdman extractcd %.3f s\n", round + 1,
                    window[round], pauses[round], extract[round]);
        eachPause += Format(round == 0 ? "%.0f" : ", %.0f", pauses[round]);
    }
    ClearFolder(out);
    const double ratio = Median(window) / Median(extract);
    const double longest = *std::max_element(pauses.begin(), pauses.end());
    std::printf("CHD, medians of %d rounds: window %.3f s, chdman extractcd %.3f s\n", rounds, Median(window),
                Median(extract));
    AddRow("CHD of DISC2, warm cache: split, window (whole process)",
           Format("%.3f s", Median(window)) + Format(" (%.2f × extractcd)", ratio),
           Format("≤ %.1f × `chdman extractcd`", kChdWindowPerExtract), ratio <= kChdWindowPerExtract);
    AddRow("CHD of DISC2: window's longest pause", Format("%.0f ms", longest) + " (" + eachPause + ")",
           Format("≤ %.0f ms", kLongestPauseMs), longest <= kLongestPauseMs);
    std::printf("chd window/extractcd ratio: %.2f\n", ratio);
    chdRatio = ratio;
}

int Measure(const Tools& tools, const std::function<bool(const char*)>& selected, int warmRounds,
            int deviceRounds, int starts, int chdRounds)
{
    // Qt wants a private runtime folder; root's shell often has none.
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        std::string runtime = (fs::temp_directory_path() / "cpksplit-bench-runtime.XXXXXX").string();
        if (mkdtemp(runtime.data()) != nullptr) {
            Janitor::RemoveTree(runtime);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        }
    }

    const std::string machine = Machine(), loadBefore = LoadAverage();
    std::printf("machine: %s\nload average (1 / 5 min) at the start: %s\n", machine.c_str(), loadBefore.c_str());

    double windowPerDd = NAN;
    if (selected("device")) DeviceSpeed(tools, deviceRounds);
    if (selected("startup")) StartUp(tools, starts);
    if (selected("warm")) windowPerDd = WarmCache(tools, warmRounds);
    if (selected("chd")) ChdSplit(tools, chdRounds);
    Janitor::Finish();

    std::printf("\nSummary\n\nmachine: %s\nload average (1 / 5 min): %s at the start, %s at the end\n\n",
                machine.c_str(), loadBefore.c_str(), LoadAverage().c_str());
    std::printf("Times and ratios are medians; a pause is the longest of all rounds, each round's in brackets.\n\n");
    std::printf("| measure | figure | target | |\n|---|---|---|---|\n");
    for (const Row& row : summary) {
        std::printf("| %s | %s | %s | %s |\n", row.measure.c_str(), row.figure.c_str(), row.target.c_str(),
                    row.verdict.c_str());
    }
    std::printf("\n");
    if (!std::isnan(windowPerDd)) std::printf("window/dd ratio: %.2f\n", windowPerDd);
    if (!std::isnan(cliPerDd)) std::printf("cli/dd ratio: %.2f\n", cliPerDd);
    if (!std::isnan(chdRatio)) std::printf("chd window/extractcd ratio: %.2f\n", chdRatio);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int warmRounds = 9, deviceRounds = 3, starts = 7, chdRounds = 5;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--device-rounds" && i + 1 < argc) {
            deviceRounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--starts" && i + 1 < argc) {
            starts = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--chd-rounds" && i + 1 < argc) {
            chdRounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--only" && i + 1 < argc) {
            only.emplace_back(argv[++i]);
        } else if (!arg.empty() && std::isdigit(static_cast<unsigned char>(arg[0]))) {
            warmRounds = std::max(1, std::atoi(arg.c_str()));
        } else {
            std::fprintf(stderr,
                         "usage: bench [WARM_ROUNDS] [--device-rounds N] [--starts N] [--chd-rounds N] "
                         "[--only device|startup|warm|chd]\n");
            return 2;
        }
    }
    const auto selected = [&](const char* mode) {
        return only.empty() || std::count(only.begin(), only.end(), mode) > 0;
    };

    // The system folders, where mkfs.ext4 lies, are not in every user's PATH.
    const char* path = std::getenv("PATH");
    setenv("PATH", (std::string(path != nullptr ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin").c_str(), 1);
    const fs::path here = fs::absolute(argv[0]).parent_path();
    const Tools tools{(here / "core_bench").string(), (here / "window_bench").string(),
                      (here.parent_path() / "cli" / "cpksplit-cli").string()};
    for (const auto& tool : {tools.core, tools.window, tools.cli}) {
        if (access(tool.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "bench: %s is missing: build the target bench\n", tool.c_str());
            return 1;
        }
    }
    if (!Janitor::Start()) {
        std::fprintf(stderr, "bench: cannot start the janitor\n");
        return 1;
    }
    try {
        return Measure(tools, selected, warmRounds, deviceRounds, starts, chdRounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench: %s\n", error.what());
        Janitor::Finish();
        return 1;
    }
}
