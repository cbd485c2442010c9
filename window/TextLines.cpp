// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextLines.h"

#include <QString>

#include "ListLines.h"

QStringList TextLines(std::string_view text)
{
    QStringList lines;
    for (const std::string_view line : ListLines(text)) {
        // Each slice from ListLines is decoded from UTF-8 with its explicit length, since a
        // string_view slice need not end in a null.
        lines << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    }
    return lines;
}
