// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DriveComboBox.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// Finds out, away from the window thread, which listed mount points are not folders (a
// file bound into a container, say). A look at a mount point can block for as long as
// its file system does, and a dead network server or FUSE daemon blocks it for ever, so:
// each look runs on a thread of its own that nobody waits for; a mount point has at most
// one look in flight, so a dead one holds one thread, however often the table changes;
// and an answer that comes after this object is gone is dropped.
class MountPointCheck : public QObject {
    Q_OBJECT
public:
    explicit MountPointCheck(QObject* parent = nullptr);
    // Returns at once: looks still in flight are abandoned.
    ~MountPointCheck() override;

    // Looks at every volume whose mount, as now listed, has not been looked at yet, unless a
    // look at its mount point is still in flight; that one is followed by a fresh look
    // when it answers. Forgets the mount points that are no longer listed.
    void Follow(const QList<DriveRoot>& volumes, const MountPointProbe& probe);

    // True once a look at this very mount (mount point, device and label as listed) found
    // something other than a folder.
    bool NotAFolder(const DriveRoot& volume) const;

    // How many looks are in flight (tests).
    int InFlight() const;

signals:
    // An answer changed what NotAFolder says for a listed volume.
    void Answered();

private:
    struct Shared;
    struct Point {
        QString listed;   // the mount as listed last
        QString looking;  // the mount the look in flight was started for; empty when none
        QString checked;  // the mount the last answer was about
        bool notAFolder = false;
    };

    void Start(const QString& mountPoint, const QString& mount, const MountPointProbe& probe);
    void Take(const QString& mountPoint, const QString& mount, MountPointAnswer answer);

    QHash<QString, Point> points_;
    MountPointProbe probe_;
    std::shared_ptr<Shared> shared_;
};
