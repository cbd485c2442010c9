// SPDX-License-Identifier: GPL-3.0-or-later
// The mount table as the kernel or a hostile /etc/mtab could have it.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "MountTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QList<MountEntry> entries =
        ParseMountTable(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    qsizetype total = 0;
    for (const MountEntry& entry : entries) total += entry.device.size() + entry.mountPoint.size() + entry.type.size();
    return total < 0;
}
