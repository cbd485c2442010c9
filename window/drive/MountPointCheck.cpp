// SPDX-License-Identifier: GPL-3.0-or-later
#include "MountPointCheck.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// What tells one mount on a mount point from the next one there.
QString MountOf(const DriveRoot& volume)
{
    return volume.path + QLatin1Char('\n') + volume.device + QLatin1Char('\n') + volume.label + QLatin1Char('\n') +
           QString::number(int(volume.kind));
}

}  // namespace

MountPointAnswer StatMountPoint(const QString& mountPoint)
{
    // What the kernel already knows is enough to tell a folder from a file: FUSE, NFS and
    // CIFS then answer from their caches instead of asking a server or daemon that may be
    // gone. A request already sent to a dead FUSE daemon cannot even be killed.
    struct statx status {};
    const QByteArray path = QFile::encodeName(mountPoint);
    if (::statx(AT_FDCWD, path.constData(), AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, STATX_TYPE, &status) == 0 &&
        (status.stx_mask & STATX_TYPE))
        return S_ISDIR(status.stx_mode) ? MountPointAnswer::Folder : MountPointAnswer::NotAFolder;
    struct stat fallback {};
    if (::stat(path.constData(), &fallback) != 0)
        return MountPointAnswer::Unknown;
    return S_ISDIR(fallback.st_mode) ? MountPointAnswer::Folder : MountPointAnswer::NotAFolder;
}

// What a look's thread shares with the check: the check, while it lives.
struct MountPointCheck::Shared {
    std::mutex mutex;
    MountPointCheck* check = nullptr;
};

MountPointCheck::MountPointCheck(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>())
{
    shared_->check = this;
}

MountPointCheck::~MountPointCheck()
{
    // After this no thread posts to us; an answer posted before is dropped with us by Qt.
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->check = nullptr;
}

void MountPointCheck::Follow(const QList<DriveRoot>& volumes, const MountPointProbe& probe)
{
    probe_ = probe;
    QHash<QString, Point> kept;
    for (const DriveRoot& volume : volumes) {
        Point point = points_.value(volume.path);
        point.listed = MountOf(volume);
        kept.insert(volume.path, point);
    }
    // A mount point that went away keeps its look in flight on record, so that coming back
    // does not start a second one.
    for (auto it = points_.cbegin(); it != points_.cend(); ++it) {
        if (!kept.contains(it.key()) && !it->looking.isEmpty()) {
            Point gone = *it;
            gone.listed.clear();
            kept.insert(it.key(), gone);
        }
    }
    points_ = kept;
    for (auto it = points_.begin(); it != points_.end(); ++it) {
        if (it->looking.isEmpty() && !it->listed.isEmpty() && it->checked != it->listed)
            Start(it.key(), it->listed, probe_);
    }
}

bool MountPointCheck::NotAFolder(const DriveRoot& volume) const
{
    const auto it = points_.constFind(volume.path);
    return it != points_.cend() && it->notAFolder && it->checked == MountOf(volume);
}

int MountPointCheck::InFlight() const
{
    return int(std::count_if(points_.cbegin(), points_.cend(), [](const Point& p) { return !p.looking.isEmpty(); }));
}

void MountPointCheck::Start(const QString& mountPoint, const QString& mount, const MountPointProbe& probe)
{
    if (!probe)
        return;
    try {
        std::thread([shared = shared_, probe, mountPoint, mount] {
            const MountPointAnswer answer = probe(mountPoint);
            const std::lock_guard<std::mutex> lock(shared->mutex);
            if (MountPointCheck* check = shared->check) {
                QMetaObject::invokeMethod(
                    check, [check, mountPoint, mount, answer] { check->Take(mountPoint, mount, answer); },
                    Qt::QueuedConnection);
            }
        }).detach();
    } catch (const std::system_error&) {
        return;  // no thread to be had: the mount point stays listed, unchecked
    }
    points_[mountPoint].looking = mount;
}

void MountPointCheck::Take(const QString& mountPoint, const QString& mount, MountPointAnswer answer)
{
    auto it = points_.find(mountPoint);
    if (it == points_.end())
        return;
    it->looking.clear();
    const bool wasHidden = it->notAFolder && it->checked == it->listed;
    it->checked = mount;
    it->notAFolder = answer == MountPointAnswer::NotAFolder;
    const bool hidden = it->notAFolder && it->checked == it->listed;
    if (it->listed.isEmpty()) {
        points_.erase(it);
        return;
    }
    if (it->checked != it->listed)
        Start(mountPoint, it->listed, probe_);
    if (hidden != wasHidden)
        emit Answered();
}
