// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DriveComboBox.h"

#include <QByteArray>
#include <QHash>
#include <memory>
#include <optional>

class QSocketNotifier;
struct udev;
struct udev_monitor;

// The drive that udev's properties of a block device describe, or nothing when they
// describe no optical drive (ID_CDROM=1 on a whole disk with a node under /dev). A disc is
// in when ID_CDROM_MEDIA=1; its label comes from ID_FS_LABEL_ENC, else ID_FS_LABEL.
std::optional<OpticalDrive> OpticalDriveOf(const QByteArray& deviceNode, const QHash<QByteArray, QByteArray>& properties);

// The optical drives of the running system, as udev's database knows them: no drive is
// opened to look. A udev monitor, watched on the window thread, tells when a disc or a
// drive comes or goes. Without udev (a container, a chroot) the list is empty.
class UdevOpticalDrives : public OpticalDriveSource {
public:
    UdevOpticalDrives();
    ~UdevOpticalDrives() override;

    QList<OpticalDrive> Drives() override;
    void Watch(std::function<void()> changed) override;

    // True while a notifier is waiting for udev's events.
    bool Watching() const;

private:
    void Drain();

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> changed_;
};
