// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>

// Shows a pass outside the window: its progress on the program's launcher while it runs,
// through the com.canonical.Unity.LauncherEntry signal that docks and task managers read,
// and a desktop notification when it ends while the user is looking elsewhere.
//
// It uses the session bus only where one is announced (DBUS_SESSION_BUS_ADDRESS, or
// $XDG_RUNTIME_DIR/bus), connects when the first pass begins, and never starts a bus:
// without one it does nothing and prints nothing. Nothing here waits for an answer: the
// connection is made on a thread of its own (a wedged bus holds only that thread), and
// the pass shows on the launcher from the moment it is up.
class DesktopProgress : public QObject {
public:
    // Launcher updates are at least this far apart, however often the copy reports.
    static constexpr qint64 kUpdateIntervalMs = 250;

    explicit DesktopProgress(QObject* parent = nullptr);
    ~DesktopProgress() override;

    // A pass of `movies` movies begins.
    void BeginPass(int movies);
    // The movie being copied has `position` of its `maximum` blocks done.
    void MovieProgress(int position, int maximum);
    // The movie being copied is finished; `result` is ExtractMovie's.
    void MovieDone(int result);
    // The pass has ended. With `notify`, a notification tells how many movies it split,
    // how many of them failed, and the output folder text. Without a pass, does nothing.
    void EndPass(const QString& outputFolder, bool notify);

    // Whether a session bus has been found and connected.
    bool Connected() const { return connected_; }

private:
    void StartConnecting();
    void TakeConnection(bool connected);
    void AskForBodyMarkup();
    void Update();
    void SendLauncherEntry(double progress, bool visible);
    void Notify(const QString& outputFolder);

    struct Shared;
    std::shared_ptr<Shared> shared_;
    QString connectionName_;
    QString pendingNotice_;  // the output folder of a notification asked for before the bus was up
    bool noticePending_ = false;
    bool connectTried_ = false;
    bool connected_ = false;
    // Whether the notification server reads markup in a body; assumed until it has said.
    bool bodyMarkup_ = true;
    bool markupAsked_ = false;

    bool passRunning_ = false;
    int movies_ = 0;
    int done_ = 0;
    int failed_ = 0;
    double movieFraction_ = 0;
    bool launcherShown_ = false;
    QElapsedTimer sinceUpdate_;
};
