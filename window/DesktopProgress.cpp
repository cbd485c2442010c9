// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>
#include <cstring>
#include <mutex>
#include <thread>

#include "Application.h"
#include "ExtractMovie.h"

namespace {

const QString kLauncherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
// Docks take the launcher from the signal's first argument; the path is the sender's own.
const QString kLauncherPath = QStringLiteral("/io/github/cpksplit/CpkSplit/LauncherEntry");
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// A value in a D-Bus address: bytes outside a small safe set are written as %XX.
QString EscapeAddressValue(const QString& value)
{
    QString escaped;
    for (const char byte : QFile::encodeName(value)) {
        const auto c = static_cast<unsigned char>(byte);
        const bool safe = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c != 0 && std::strchr("-_/.\\*", c) != nullptr);
        escaped += safe ? QString(QChar(c)) : QStringLiteral("%%1").arg(c, 2, 16, QChar('0'));
    }
    return escaped;
}

// The session bus that the environment announces, or empty. An "autolaunch:" entry would
// have libdbus start a bus of its own, which outlives the program: it is left out.
QString AnnouncedSessionBus()
{
    QStringList entries = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").split(';', Qt::SkipEmptyParts);
    entries.removeIf([](const QString& entry) { return entry.startsWith(QStringLiteral("autolaunch:")); });
    if (!entries.isEmpty()) return entries.join(';');

    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo::exists(runtime + "/bus")) return QString();
    return "unix:path=" + EscapeAddressValue(runtime + "/bus");
}

// The desktop entry that names the program's launcher, without ".desktop"; empty if unset.
QString DesktopEntry()
{
    QString entry = QGuiApplication::desktopFileName();
    if (entry.endsWith(QStringLiteral(".desktop"))) entry.chop(8);
    return entry;
}

}  // namespace

// What the connecting thread shares with the object, which may be gone when it ends.
struct DesktopProgress::Shared {
    std::mutex mutex;
    DesktopProgress* owner = nullptr;
};

DesktopProgress::DesktopProgress(QObject* parent)
    : QObject(parent),
      shared_(std::make_shared<Shared>()),
      connectionName_(QStringLiteral("cpksplit-desktop-%1").arg(reinterpret_cast<quintptr>(this)))
{
    shared_->owner = this;
}

DesktopProgress::~DesktopProgress()
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->owner = nullptr;
    if (connected_) QDBusConnection::disconnectFromBus(connectionName_);
}

// Connecting waits for the bus's answer to the greeting, for as long as libdbus lets it
// (25 s): a thread of its own does it, and hands the result to the window's thread.
void DesktopProgress::StartConnecting()
{
    if (connectTried_) return;
    connectTried_ = true;
    const QString address = AnnouncedSessionBus();
    if (address.isEmpty()) return;
    std::thread([shared = shared_, address, name = connectionName_] {
        const bool connected = QDBusConnection::connectToBus(address, name).isConnected();
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (!connected) QDBusConnection::disconnectFromBus(name);
        if (shared->owner != nullptr) {
            DesktopProgress* owner = shared->owner;
            QMetaObject::invokeMethod(owner, [owner, connected] { owner->TakeConnection(connected); }, Qt::QueuedConnection);
        } else if (connected) {
            QDBusConnection::disconnectFromBus(name);
        }
    }).detach();
}

void DesktopProgress::TakeConnection(bool connected)
{
    connected_ = connected;
    // A bus that did not answer in time (a machine busy with other work) is tried again at
    // the next pass.
    if (!connected_) {
        connectTried_ = false;
        return;
    }
    AskForBodyMarkup();
    if (passRunning_ && movies_ > 0 && !DesktopEntry().isEmpty()) {
        launcherShown_ = true;
        SendLauncherEntry(qMin(1.0, (done_ + movieFraction_) / movies_), true);
    }
    if (noticePending_) Notify(pendingNotice_);
    noticePending_ = false;
}

void DesktopProgress::BeginPass(int movies)
{
    passRunning_ = true;
    movies_ = qMax(0, movies);
    done_ = failed_ = 0;
    movieFraction_ = 0;
    launcherShown_ = false;
    noticePending_ = false;
    if (!connected_) {
        StartConnecting();
        return;
    }

    AskForBodyMarkup();
    if (movies_ > 0 && !DesktopEntry().isEmpty()) {
        launcherShown_ = true;
        SendLauncherEntry(0, true);
    }
}

void DesktopProgress::MovieProgress(int position, int maximum)
{
    movieFraction_ = maximum > 0 ? qBound(0.0, double(position) / maximum, 1.0) : 0.0;
    if (launcherShown_) Update();
}

void DesktopProgress::MovieDone(int result)
{
    if (!passRunning_) return;
    ++done_;
    if (result != kMovieWritten) ++failed_;
    movieFraction_ = 0;
    if (launcherShown_) Update();
}

void DesktopProgress::Update()
{
    if (!sinceUpdate_.hasExpired(kUpdateIntervalMs)) return;
    SendLauncherEntry(qMin(1.0, (done_ + movieFraction_) / movies_), true);
}

void DesktopProgress::EndPass(const QString& outputFolder, bool notify)
{
    if (!passRunning_) return;
    passRunning_ = false;
    if (launcherShown_) SendLauncherEntry(0, false);
    launcherShown_ = false;
    if (notify && connected_) Notify(outputFolder);
    // A bus still connecting gets the notification once it is up.
    if (notify && !connected_) {
        pendingNotice_ = outputFolder;
        noticePending_ = true;
    }
}

void DesktopProgress::SendLauncherEntry(double progress, bool visible)
{
    QDBusMessage update = QDBusMessage::createSignal(kLauncherPath, kLauncherInterface, QStringLiteral("Update"));
    update << "application://" + DesktopEntry() + ".desktop"
           << QVariantMap{{QStringLiteral("progress"), progress}, {QStringLiteral("progress-visible"), visible}};
    QDBusConnection(connectionName_).send(update);
    sinceUpdate_.start();
}

// The server's answer arrives while the pass runs, so the notification at its end needs no
// round trip, and is on its way even when the program ends right after the pass.
void DesktopProgress::AskForBodyMarkup()
{
    if (markupAsked_) return;
    markupAsked_ = true;
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection(connectionName_).asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QStringList> capabilities = *call;
        if (capabilities.isValid()) bodyMarkup_ = capabilities.value().contains(QStringLiteral("body-markup"));
        call->deleteLater();
    });
}

void DesktopProgress::Notify(const QString& outputFolder)
{
    QString body = QStringLiteral("分割が完了しました（%1本）").arg(movies_);
    if (failed_ > 0) body += QStringLiteral("（うち失敗 %1本）").arg(failed_);
    body += '\n' + (bodyMarkup_ ? outputFolder.toHtmlEscaped() : outputFolder);

    const QString title = QString::fromUtf8(ApplicationTitle);
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("Notify"));
    QVariantMap hints;
    if (!DesktopEntry().isEmpty()) hints.insert(QStringLiteral("desktop-entry"), DesktopEntry());
    notify << title << 0u << DesktopEntry() << title << body << QStringList() << hints << -1;
    QDBusConnection(connectionName_).send(notify);
}
