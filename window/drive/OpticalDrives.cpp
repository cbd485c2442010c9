// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpticalDrives.h"

#include "MountTable.h"

#include <QFile>
#include <QSocketNotifier>

#include <libudev.h>

std::optional<OpticalDrive> OpticalDriveOf(const QByteArray& deviceNode, const QHash<QByteArray, QByteArray>& properties)
{
    // DEVTYPE defaults to "disk" when it is absent, so only an explicit non-disk type (a
    // partition, for example) is turned away; a node such as "/dev/sr0" passes, while an empty
    // node fails the prefix test.
    if (properties.value("ID_CDROM") != "1" || properties.value("DEVTYPE", "disk") != "disk" ||
        !deviceNode.startsWith("/dev/"))
        return std::nullopt;
    OpticalDrive drive;
    drive.device = QFile::decodeName(deviceNode);
    // A missing ID_CDROM_MEDIA, or any value but "1", means no disc, and the label then keeps its
    // default.
    drive.hasDisc = properties.value("ID_CDROM_MEDIA") == "1";
    if (drive.hasDisc) {
        // The _ENC form keeps every byte of the label, escaping the unsafe ones; the plain
        // one has them replaced.
        if (properties.contains("ID_FS_LABEL_ENC"))
            drive.label = DecodeUdevName(properties.value("ID_FS_LABEL_ENC"));
        else
            drive.label = DecodeUdevName(properties.value("ID_FS_LABEL"));
    }
    return drive;
}

// udev_new can return null (no udev), and every method checks udev_ first: Drives gives an empty
// list and Watch sets up nothing.
UdevOpticalDrives::UdevOpticalDrives() : udev_(udev_new()) {}

UdevOpticalDrives::~UdevOpticalDrives()
{
    // The notifier goes before the monitor so that nothing still watches the descriptor when
    // udev_monitor_unref releases it.
    notifier_.reset();
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
}

QList<OpticalDrive> UdevOpticalDrives::Drives()
{
    QList<OpticalDrive> drives;
    if (!udev_)
        return drives;
    udev_enumerate* enumerate = udev_enumerate_new(udev_);
    if (!enumerate)
        return drives;
    udev_enumerate_add_match_subsystem(enumerate, "block");
    // The enumeration can still yield partitions of a disc; OpticalDriveOf drops them by DEVTYPE.
    udev_enumerate_add_match_property(enumerate, "ID_CDROM", "1");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
    {
        udev_device* device = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
        if (!device)
            continue;
        QHash<QByteArray, QByteArray> properties;
        udev_list_entry* property = nullptr;
        udev_list_entry_foreach(property, udev_device_get_properties_list_entry(device))
        {
            properties.insert(udev_list_entry_get_name(property), udev_list_entry_get_value(property));
        }
        // A device with no node gives a null char pointer, which becomes an empty QByteArray and
        // fails the "/dev/" test.
        if (const auto drive = OpticalDriveOf(udev_device_get_devnode(device), properties))
            drives.append(*drive);
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
    // Sorting by path keeps the order stable between calls; being a string compare, "/dev/sr10"
    // sorts before "/dev/sr2".
    std::sort(drives.begin(), drives.end(),
              [](const OpticalDrive& a, const OpticalDrive& b) { return a.device < b.device; });
    return drives;
}

void UdevOpticalDrives::Watch(std::function<void()> changed)
{
    // The callback is replaced on each call, even when already watching, so a second call
    // redirects the events without opening a second monitor.
    changed_ = std::move(changed);
    if (notifier_ || !udev_)
        return;
    // Events from udev, not the kernel's own: udev has updated its database (a disc's
    // label, ID_CDROM_MEDIA) by the time it sends them.
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_)
        return;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", "disk") < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0 || udev_monitor_get_fd(monitor_) < 0) {
        // Clearing monitor_ keeps the destructor from releasing it again and leaves Watching
        // false.
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

bool UdevOpticalDrives::Watching() const
{
    return notifier_ && notifier_->isEnabled();
}

// Takes every waiting event (the monitor's socket does not block), then lists the drives
// once for the lot: a disc inserted brings several.
void UdevOpticalDrives::Drain()
{
    // The receive call returns null once no event is waiting; each device is released unread,
    // since only the fact of a change is passed on.
    while (udev_device* device = udev_monitor_receive_device(monitor_))
        udev_device_unref(device);
    if (changed_)
        changed_();
}

std::unique_ptr<OpticalDriveSource> SystemOpticalDrives()
{
    return std::make_unique<UdevOpticalDrives>();
}
