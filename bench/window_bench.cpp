// SPDX-License-Identifier: GPL-3.0-or-later
// The window's share of the benchmark, in a process of its own so that its memory and its
// cgroup are its own.
//
//   window_bench split DISC_FOLDER OUTPUT_FOLDER [SPLITS] [--pauses]
//     DISC_FOLDER may also be a disc image. Splits the disc SPLITS times (3 unless given) through the real window, each time from
//     the click on "全て分割" to "完了", and prints one line:
//       seconds=<first split> peak_kb=<peak RSS> after1_kb=<RSS after one> after3_kb=<RSS at the end>
//       qt=<Qt's version>
//     With --pauses, a posted event marks every moment at which the window really delivers
//     its events, and the line also holds max_pause_ms=<longest time between two of them> and
//     across_movies_ms=<the longest of those in which one movie ended and the next began>.
//
//   window_bench startup
//     Starts as the program starts and prints first_paint_ns=<CLOCK_MONOTONIC> once the
//     window's first frame has been painted and handed to the window system; the caller
//     subtracts its own clock from just before it started this process.
#include <time.h>

#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Application.h"
#include "DiscImage.h"
#include "DriveComboBox.h"
#include "Unit1.h"

namespace {

long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    }
    return 0;
}

// Keeps one event of its own posted while a split runs. Events posted during delivery wait
// for the next pass, so the probe is delivered exactly once each time the window processes
// its pending events: the time between two deliveries is how long the window could not.
class PauseProbe : public QObject {
public:
    explicit PauseProbe(const TForm1& form) : form_(form) {}

    void Start()
    {
        running_ = true;
        last_ = MonotonicNs();
        status_ = form_.StatusText();
        Post();
    }
    // The click returns to the event loop: that is a moment of processing events too.
    void Stop()
    {
        Mark();
        running_ = false;
    }
    double LongestMs() const { return longest_ / 1e6; }
    // The longest of the pauses in which one movie ended and the next began.
    double LongestAcrossMoviesMs() const { return longestAcross_ / 1e6; }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != kType) return QObject::event(event);
        if (running_) {
            Mark();
            Post();
        }
        return true;
    }

private:
    static constexpr auto kType = static_cast<QEvent::Type>(QEvent::User + 17);

    void Post() { QCoreApplication::postEvent(this, new QEvent(kType)); }
    void Mark()
    {
        const long long now = MonotonicNs();
        longest_ = std::max(longest_, now - last_);
        // Each movie shows its own status line from its start to the next one's.
        if (form_.StatusText() != status_) longestAcross_ = std::max(longestAcross_, now - last_);
        status_ = form_.StatusText();
        last_ = now;
    }

    const TForm1& form_;
    bool running_ = false;
    QString status_;
    long long last_ = 0;
    long long longest_ = 0, longestAcross_ = 0;
};

int Split(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: window_bench split DISC_FOLDER OUTPUT_FOLDER [SPLITS] [--pauses]\n");
        return 2;
    }
    const QString disc = QString::fromLocal8Bit(argv[2]), out = QString::fromLocal8Bit(argv[3]);
    int splits = 3;
    bool pauses = false;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pauses") == 0) {
            pauses = true;
        } else {
            splits = std::max(1, std::atoi(argv[i]));
        }
    }

    QApplication app(argc, argv);
    TForm1 form;
    form.show();
    QApplication::processEvents();
    // A file stands for a disc image (a CHD, say), read as the program reads one.
    const bool image = QFileInfo(disc).isFile();
    if (image) InstallDiscImageReader();
    form.DriveComboBox1->SelectRoot({disc, QString(), image ? DriveRoot::Kind::Image : DriveRoot::Kind::Folder});
    form.Edit1->setText(out + "/");

    PauseProbe probe(form);
    double firstSeconds = 0;
    long afterFirstKb = 0;
    for (int run = 0; run < splits; ++run) {
        if (pauses) probe.Start();
        const long long start = MonotonicNs();
        form.Button1->click();
        const long long end = MonotonicNs();
        if (pauses) probe.Stop();
        if (run == 0) firstSeconds = (end - start) / 1e9;
        if (form.StatusText() != QString::fromUtf8("完了")) {
            std::fprintf(stderr, "the split did not finish: %s\n", form.StatusText().toUtf8().constData());
            return 1;
        }
        if (run == 0) afterFirstKb = StatusKb("VmRSS:");
    }
    std::printf("seconds=%.4f peak_kb=%ld after1_kb=%ld after3_kb=%ld", firstSeconds, StatusKb("VmHWM:"),
                afterFirstKb, StatusKb("VmRSS:"));
    if (pauses) {
        std::printf(" max_pause_ms=%.1f across_movies_ms=%.1f", probe.LongestMs(), probe.LongestAcrossMoviesMs());
    }
    std::printf(" qt=%s\n", qVersion());
    return 0;
}

// The first paint of the form ends inside the event that painted it and flushed the frame to
// the window system; a call posted from the paint runs right after that event returns.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                std::printf("first_paint_ns=%lld\n", MonotonicNs());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

int Startup(int argc, char** argv)
{
    // The program's own start-up, step by step as its main() takes it.
    TApplication application(argc, argv);
    TApplication::setDesktopFileName("io.github.cpksplit.CpkSplit");
    TApplication::setWindowIcon(QIcon(":/cpksplit.xpm"));
    InstallDiscImageReader();
    TForm1 form;
    FirstPaint watcher;
    form.installEventFilter(&watcher);
    form.show();
    return TApplication::exec();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "split") == 0) return Split(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "startup") == 0) return Startup(argc, argv);
    std::fprintf(stderr, "usage: window_bench split DISC_FOLDER OUTPUT_FOLDER [SPLITS] [--pauses]\n"
                         "       window_bench startup\n");
    return 2;
}
