// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "ArchiveFixture.h"
#include "DesktopProgress.h"
#include "DriveComboBox.h"
#include "ExtractMovie.h"
#include "RadioGroup.h"
#include "RecordingDialogs.h"
#include "Unit1.h"

namespace fs = std::filesystem;

namespace {

// What the bus and its thread may take on a machine that other builds keep busy: the waits
// end as soon as the answer is there, so only a failing run waits this long.
constexpr int kBusPatience = 30000;

// Builds a QString from UTF-8 source text; the Japanese expected strings go through it.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Set as the desktop file name in initTestCase; the tests expect it as the notification's icon and
// desktop-entry hint.
const QString kEntry = QStringLiteral("io.github.cpksplit.CpkSplit");
const QString kAppUri = QStringLiteral("application://io.github.cpksplit.CpkSplit.desktop");

// A session bus of the test's own: dbus-daemon on the socket "bus" in a fresh folder, as
// $XDG_RUNTIME_DIR/bus would be. Its configuration activates no service, so nothing of
// the machine's answers on it, only the test.
class PrivateBus {
public:
    // Returns an empty string when the bus is up and its address known, otherwise the reason it is
    // not.
    QString Start()
    {
        const QString config = folder_.filePath("bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return "cannot write " + config;
        // A session bus listening on the socket "bus" in the test's folder, with a default policy
        // that lets any client send, own names and eavesdrop.
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig>\n"
                                  "  <type>session</type>\n"
                                  "  <listen>unix:path=%1</listen>\n"
                                  "  <policy context=\"default\">\n"
                                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                  "    <allow eavesdrop=\"true\"/>\n"
                                  "    <allow own=\"*\"/>\n"
                                  "  </policy>\n"
                                  "</busconfig>\n")
                       .arg(folder_.filePath("bus"))
                       .toUtf8());
        file.close();

        daemon_.setProgram("dbus-daemon");
        // --nofork keeps the daemon as the child QProcess can terminate; --print-address writes
        // its address as the first line of output.
        daemon_.setArguments({"--config-file=" + config, "--nofork", "--print-address"});
        daemon_.start();
        if (!daemon_.waitForStarted(10000)) return "dbus-daemon did not start: " + daemon_.errorString();
        // Waits until a whole line has arrived, not merely some bytes.
        while (!daemon_.canReadLine()) {
            if (!daemon_.waitForReadyRead(10000)) return "dbus-daemon printed no address: " + daemon_.readAllStandardError();
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        return address_.isEmpty() ? QStringLiteral("dbus-daemon printed an empty address") : QString();
    }

    // Terminate first, kill if it is still running after 5 seconds, then wait once more so the
    // process is reaped.
    ~PrivateBus()
    {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) daemon_.kill();
        daemon_.waitForFinished(5000);
    }

    QString Address() const { return address_; }
    QString Folder() const { return folder_.path(); }

private:
    // Declared before daemon_, so the folder and its socket outlive the daemon when members are
    // destroyed.
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
};

}  // namespace

// What the desktop hears on the bus: the launcher's Update signals, and the notification
// server's two methods, which it answers as a server with `capabilities` would.
class Desktop : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One launcher Update signal: progress is -1 when the signal carried none, and keys records
    // which properties were sent.
    struct Update {
        QString app;
        double progress;
        bool visible;
        QStringList keys;
    };
    // One Notify call, field for field as its arguments.
    struct Notification {
        QString app;
        uint replaces;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };

    QList<Update> updates;
    QList<Notification> notifications;
    // What GetCapabilities answers; rows of the notification test replace it and Clear restores
    // it.
    QStringList capabilities{"body", "body-markup"};
    int capabilitiesAsked = 0;

    // Returns an empty string on success, otherwise the step that failed.
    QString Listen(const QString& address)
    {
        // A connection of its own under the name "test-desktop", so the destructor can close it by
        // that name.
        QDBusConnection bus = QDBusConnection::connectToBus(address, "test-desktop");
        if (!bus.isConnected()) return "cannot connect to the test's bus: " + bus.lastError().message();
        if (!bus.registerService("org.freedesktop.Notifications")) return "cannot own the notification service";
        if (!bus.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots)) {
            return "cannot register the notification server";
        }
        // Empty service and path match the Update signal from any sender and object.
        if (!bus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", this,
                         SLOT(LauncherUpdate(QString, QVariantMap)))) {
            return "cannot listen to launcher updates";
        }
        // A round trip: the bus has taken the match rule before anything is sent.
        bus.interface()->isServiceRegistered("org.freedesktop.Notifications");
        return QString();
    }
    ~Desktop() override { QDBusConnection::disconnectFromBus("test-desktop"); }

    // Run before each test, so nothing of a previous test's bus traffic is counted.
    void Clear()
    {
        updates.clear();
        notifications.clear();
        capabilitiesAsked = 0;
        capabilities = QStringList{"body", "body-markup"};
    }
    // A pass has ended once the last update received hides the progress.
    bool Cleared() const { return !updates.isEmpty() && !updates.last().visible; }

public slots:
    QStringList GetCapabilities()
    {
        ++capabilitiesAsked;
        return capabilities;
    }
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        notifications << Notification{app, replaces, icon, summary, body, actions, hints, timeout};
        // Answers with the count so far as the notification id, so the first gets 1.
        return static_cast<uint>(notifications.size());
    }

private slots:
    void LauncherUpdate(const QString& app, const QVariantMap& properties)
    {
        // properties.keys() is kept whole so a test can check no other property was sent.
        updates << Update{app, properties.value("progress", -1.0).toDouble(),
                          properties.value("progress-visible").toBool(), properties.keys()};
    }
};

// Whatever reaches the standard error stream or Qt's message handler while it lives.
class Printed {
public:
    // stderr is flushed before the swap so earlier buffered output still reaches the real stream;
    // dup keeps the original, dup2 points the descriptor at the temporary file.
    Printed() : file_(std::tmpfile())
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
        messages_ = &lines_;
        // A lambda without captures converts to a function pointer, which is why the list is
        // reached through a static pointer; one Printed may be active at a time.
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            *messages_ << text;
        });
    }
    ~Printed() { Restore(); }

    // Restores first, flushing stderr into the file and stopping capture, then reads the whole
    // file; Qt messages come first, and the trimmed result is empty only when nothing was printed.
    QString Text()
    {
        Restore();
        std::rewind(file_);
        QByteArray bytes;
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) bytes.append(buffer, n);
        return (lines_ + QStringList{QString::fromLocal8Bit(bytes)}).join("").trimmed();
    }

private:
    void Restore()
    {
        // Restore runs from Text and from the destructor; a negative descriptor makes a second
        // call do nothing.
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        qInstallMessageHandler(previous_);
    }

    std::FILE* file_;
    int saved_ = -1;
    QStringList lines_;
    static inline QStringList* messages_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

class DesktopTests : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<Desktop> desktop;
    QByteArray savedAddress;
    QByteArray savedRuntime;

    // A null string unsets the variable, while an empty one would set it to empty; the bus-choice
    // rows depend on the difference.
    void UseBus(const QString& address, const QString& runtime)
    {
        if (address.isNull()) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        if (runtime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
        else qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    }

    // The launcher updates of one pass as the desktop got them: the first shows it, the last
    // clears it, and the progress in between only grows.
    void VerifyOnePass(int minimumUpdates)
    {
        // Waits for the update that ends the pass before looking at the rest.
        QTRY_VERIFY_WITH_TIMEOUT(desktop->Cleared(), kBusPatience);
        const auto& updates = desktop->updates;
        QVERIFY2(updates.size() >= minimumUpdates, qPrintable(QString::number(updates.size())));
        double last = 0;
        for (int i = 0; i < updates.size(); ++i) {
            QCOMPARE(updates[i].app, kAppUri);
            // Every update shows the progress except the last one, which hides it.
            QCOMPARE(updates[i].visible, i < updates.size() - 1);
            // Each update carries exactly these two properties.
            QCOMPARE(QSet<QString>(updates[i].keys.begin(), updates[i].keys.end()),
                     (QSet<QString>{"progress", "progress-visible"}));
            if (!updates[i].visible) continue;
            // While shown, the progress never goes back and never passes 1.
            QVERIFY(updates[i].progress >= last && updates[i].progress <= 1.0);
            last = updates[i].progress;
        }
        QCOMPARE(updates.first().progress, 0.0);
    }

private slots:
    // Without dbus-daemon the whole suite is skipped rather than failed.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
            QSKIP("dbus-daemon is missing (Debian's dbus-daemon package): no private session bus to test against");
        }
        // Set before any pass, so the launcher id and the desktop entry derive from it.
        QGuiApplication::setDesktopFileName(kEntry);
        // The environment is saved here and put back in cleanupTestCase.
        savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        bus = std::make_unique<PrivateBus>();
        const QString failure = bus->Start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        desktop = std::make_unique<Desktop>();
        const QString listening = desktop->Listen(bus->Address());
        QVERIFY2(listening.isEmpty(), qPrintable(listening));
    }
    void init()
    {
        desktop->Clear();
        // Each test starts with the private bus announced by address and no runtime folder.
        UseBus(bus->Address(), QString());
    }
    void cleanupTestCase()
    {
        // The desktop's connection closes before the daemon is stopped.
        desktop.reset();
        bus.reset();
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }

    void launcherShowsThePassMoviesDoneAndWithinAMovie()
    {
        DesktopProgress progress;
        // Four movies: each one done adds 0.25, and progress within a movie adds its fraction of
        // 0.25.
        progress.BeginPass(4);
        QTRY_VERIFY_WITH_TIMEOUT(progress.Connected(), kBusPatience);
        progress.MovieProgress(5, 10);  // too soon after the start: held back
        QTest::qWait(DesktopProgress::kUpdateIntervalMs + 50);
        // Half of the first movie: (0 + 5 / 10) / 4 = 0.125.
        progress.MovieProgress(5, 10);
        progress.MovieDone(kMovieWritten);
        QTest::qWait(DesktopProgress::kUpdateIntervalMs + 50);
        // The second movie complete, with one done: (1 + 10 / 10) / 4 = 0.5; the calls that follow
        // within the same interval send no further update.
        progress.MovieProgress(10, 10);
        progress.MovieDone(kMovieCopyFailed);
        progress.MovieDone(kMovieOpenFailed);
        progress.MovieDone(kMovieWritten);
        // With false as the second argument, no notification may follow.
        progress.EndPass("/out/", false);

        QTRY_VERIFY_WITH_TIMEOUT(desktop->Cleared(), kBusPatience);
        QList<QPair<double, bool>> seen;
        for (const auto& update : desktop->updates) seen << qMakePair(update.progress, update.visible);
        QCOMPARE(seen, (QList<QPair<double, bool>>{{0.0, true}, {0.125, true}, {0.5, true}, {0.0, false}}));
        VerifyOnePass(4);
        // Gives a late notification time to arrive before the count is checked.
        QTest::qWait(100);
        QCOMPARE(desktop->notifications.size(), 0);
    }

    void launcherUpdatesAFewTimesASecondAtMost()
    {
        DesktopProgress progress;
        progress.BeginPass(1);
        QTRY_VERIFY_WITH_TIMEOUT(progress.Connected(), kBusPatience);
        QElapsedTimer clock;
        clock.start();
        int reports = 0;
        // Reports as fast as possible for three intervals; every thousandth report lets events run
        // so the throttling timers can fire.
        while (clock.elapsed() < 3 * DesktopProgress::kUpdateIntervalMs) {
            progress.MovieProgress(++reports, 100000000);
            if (reports % 1000 == 0) QCoreApplication::processEvents();
        }
        const qint64 elapsed = clock.elapsed();
        progress.EndPass("/out/", false);

        VerifyOnePass(4);
        // At most one update per interval, plus the first one and the one that clears the pass.
        QVERIFY2(desktop->updates.size() <= 2 + elapsed / DesktopProgress::kUpdateIntervalMs,
                 qPrintable(QString("%1 updates in %2 ms").arg(desktop->updates.size()).arg(elapsed)));
        // More than 100 reports for each update sent shows that almost all were held back.
        QVERIFY(reports > 100 * desktop->updates.size());
    }

    // %1 stands for the output folder text.
    void aPassOfTheWindowShowsOnTheLauncherAndIsNotifiedInTheBackground_data()
    {
        // Whether the form is the active window when the pass ends.
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("capabilities");
        // A folder in the way of movie 8, so one of the two movies fails.
        QTest::addColumn<bool>("failOne");
        QTest::addColumn<QString>("body");
        const QStringList markup{"body", "body-markup"};
        QTest::newRow("in the background") << false << "movies" << markup << false << U("分割が完了しました（2本）\n%1");
        QTest::newRow("in the background with a failed movie")
            << false << "movies" << markup << true << U("分割が完了しました（2本）（うち失敗 1本）\n%1");
        QTest::newRow("the window active: no notification") << true << "movies" << markup << false << QString();
        // Signs in the folder name are escaped in the body only for a server that announces
        // body-markup.
        QTest::newRow("signs in the folder, a server reading markup")
            << false << "A & <B>" << markup << false << U("分割が完了しました（2本）\n%1");
        QTest::newRow("signs in the folder, a server of plain text")
            << false << "A & <B>" << QStringList{"body"} << false << U("分割が完了しました（2本）\n%1");
    }
    void aPassOfTheWindowShowsOnTheLauncherAndIsNotifiedInTheBackground()
    {
        QFETCH(bool, active);
        QFETCH(QString, folder);
        QFETCH(QStringList, capabilities);
        QFETCH(bool, failOne);
        QFETCH(QString, body);
        desktop->capabilities = capabilities;

        RecordingDialogs dialogs;
        fixture::TempDir drive;
        fixture::TempDir output;
        QVERIFY(fixture::WriteArchive(drive / "mildor4", kDisc2));
        const fs::path into = output.path() / folder.toStdString();
        fs::create_directories(into);
        // The folder under movie 8's output name makes its write fail and raise one error box.
        if (failOne) fs::create_directories(into / (fixture::Title(kDisc2, 8) + ".cpk"));

        TForm1 form;
        form.DriveComboBox1->SelectRoot({QString::fromStdString(drive.path().string()), QString(), DriveRoot::Kind::Folder});
        const QString folderText = QString::fromStdString(into.string()) + "/";
        form.Edit1->setText(folderText);
        form.RadioGroup1->SetItemIndex(1);
        form.ListBox1->item(1)->setSelected(true);
        form.ListBox1->item(8)->setSelected(true);
        form.show();
        // Another window takes the focus, so the form is in the background when the pass ends.
        QWidget elsewhere;
        QWidget* front = active ? static_cast<QWidget*>(&form) : &elsewhere;
        front->show();
        front->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(front));

        // The server's capabilities arrive while the copy runs, as they do on any real disc.
        QTimer::singleShot(0, &form, [&] {
            // QTRY pumps events while waiting, so the pass stays held until the program has asked
            // for capabilities once.
            QTRY_COMPARE_WITH_TIMEOUT(desktop->capabilitiesAsked, 1, kBusPatience);
            // Gives the answer time to travel back before the pass goes on.
            QTest::qWait(100);
        });
        form.Button2->click();

        QCOMPARE(dialogs.boxes.size(), failOne ? 1 : 0);
        VerifyOnePass(2);
        // The rows where no notification is expected: wait a little, then check that none came.
        if (body.isEmpty()) {
            QTest::qWait(200);
            QCOMPARE(desktop->notifications.size(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(desktop->notifications.size(), 1, kBusPatience);
        const auto& shown = desktop->notifications[0];
        const bool markup = capabilities.contains("body-markup");
        // The folder text is escaped with toHtmlEscaped only when the server reads markup.
        QCOMPARE(shown.body, body.arg(markup ? folderText.toHtmlEscaped() : folderText));
        QCOMPARE(shown.summary, U("ミルドア動画分割"));
        QCOMPARE(shown.app, U("ミルドア動画分割"));
        QCOMPARE(shown.icon, kEntry);
        QCOMPARE(shown.hints.value("desktop-entry").toString(), kEntry);
        // A new notification replacing none, with no actions and the server's default timeout.
        QCOMPARE(shown.replaces, 0u);
        QCOMPARE(shown.actions, QStringList());
        QCOMPARE(shown.timeout, -1);
    }

    // %1 stands for the test's bus address, %2 for the folder holding its socket "bus", %3
    // for a fresh empty folder; a null string leaves the variable unset.
    void theBusIsUsedOnlyWhereOneIsAnnounced_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<bool>("connects");
        QTest::newRow("the announced address") << "%1" << QString() << true;
        QTest::newRow("the runtime folder's bus") << QString() << "%2" << true;
        QTest::newRow("neither") << QString() << QString() << false;
        QTest::newRow("a runtime folder without a bus") << QString() << "%3" << false;
        // A unix path in the empty folder, where no bus listens.
        QTest::newRow("the address of a bus that is gone") << "unix:path=%3/bus" << QString() << false;
        // An autolaunch address with a runtime folder that has no bus must not connect.
        QTest::newRow("an address that would start a bus") << "autolaunch:" << "%3" << false;
        // The same address with a runtime folder that holds the bus connects to it.
        QTest::newRow("an address that would start a bus, and the runtime folder's") << "autolaunch:" << "%2" << true;
    }
    void theBusIsUsedOnlyWhereOneIsAnnounced()
    {
        QFETCH(QString, address);
        QFETCH(QString, runtime);
        QFETCH(bool, connects);
        QTemporaryDir empty;
        // A null string stays null so UseBus unsets the variable; otherwise each placeholder is
        // filled in the copy taken by value.
        const auto fill = [&](QString text) {
            return text.isNull() ? text : text.replace("%1", bus->Address()).replace("%2", bus->Folder()).replace("%3", empty.path());
        };
        UseBus(fill(address), fill(runtime));

        // Captures stderr and Qt messages around the pass: no row may print anything, whether or
        // not it connects.
        Printed printed;
        {
            // Destroyed at the end of the block, before the captured text is read.
            DesktopProgress progress;
            progress.BeginPass(1);
            // Rows that must not connect meet this at once, as Connected starts false.
            QTRY_COMPARE_WITH_TIMEOUT(progress.Connected(), connects, kBusPatience);
            progress.MovieDone(kMovieWritten);
            progress.EndPass("/out/", true);
        }
        QCOMPARE(printed.Text(), QString());

        if (connects) {
            VerifyOnePass(2);
            QTRY_COMPARE_WITH_TIMEOUT(desktop->notifications.size(), 1, kBusPatience);
        } else {
            // Gives stray messages time to arrive before checking that nothing reached the
            // desktop.
            QTest::qWait(200);
            QCOMPARE(desktop->updates.size(), 0);
            QCOMPARE(desktop->notifications.size(), 0);
        }
    }

    // A bus that takes the connection and never answers (a wedged session bus): a pass
    // begins, runs and ends on the window's thread while the greeting still waits for the
    // bus. The proof is the bus's own end: the program's connection is still open after
    // the pass, so nothing on this thread waited for it to fail.
    void aWedgedBusDoesNotHoldThePass()
    {
        // A bare listening socket in place of a bus: it accepts the connection and never answers.
        QTemporaryDir folder;
        const QByteArray path = QFile::encodeName(folder.filePath("bus"));
        const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed, so the bytes after the path end the string.
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QVERIFY(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        QVERIFY(::listen(listening, 4) == 0);
        UseBus("unix:path=" + QString::fromUtf8(path), QString());

        {
            DesktopProgress progress;
            // The whole pass runs while the bus has not answered.
            progress.BeginPass(2);
            progress.MovieProgress(1, 2);
            progress.MovieDone(kMovieWritten);
            progress.MovieDone(kMovieWritten);
            progress.EndPass("/out/", true);
            // The pass has ended without the connection being made.
            QVERIFY(!progress.Connected());

            // The greeting arrives, and the program waits for the answer on its own thread.
            pollfd waiting{listening, POLLIN, 0};
            // The program's attempt to connect must arrive within 10 seconds.
            QVERIFY(::poll(&waiting, 1, 10000) == 1);
            const int peer = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            QVERIFY(peer >= 0);
            pollfd greeting{peer, POLLIN, 0};
            // The program sends its greeting bytes and then waits for an answer.
            QVERIFY(::poll(&greeting, 1, 10000) == 1);
            char bytes[64];
            QVERIFY(::recv(peer, bytes, sizeof bytes, 0) > 0);
            // A zero-timeout poll for POLLRDHUP: 0 means the program has not hung up, so the
            // connection is still waiting after the pass ended.
            pollfd open{peer, POLLRDHUP, 0};
            QCOMPARE(::poll(&open, 1, 0), 0);
            ::close(peer);  // the bus goes: the connection fails
        }
        ::close(listening);
    }
};

// QTEST_MAIN makes the application object that the windows and bus connections need.
QTEST_MAIN(DesktopTests)
#include "desktop_tests.moc"
