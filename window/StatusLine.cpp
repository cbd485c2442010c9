// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusLine.h"

#include <QFontMetrics>
#include <QRegularExpression>

namespace {

const QString kEllipsis(QChar(0x2026));

bool Fits(const QString& line, const QFontMetrics& metrics, int width)
{
    return metrics.horizontalAdvance(line) <= width;
}

// "making " + path + " 23,695,360bytes", as the copy of a movie announces itself.
struct CopyStatus {
    QString folder;  // up to and with the path's last '/'
    QString name;    // the file's name
    QString count;   // " 23,695,360bytes"
};

bool ParseCopyStatus(const QString& line, CopyStatus& status)
{
    static const QRegularExpression pattern(QStringLiteral("^making (.+)( [0-9]+,[0-9]{3},[0-9]{3}bytes)$"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch()) return false;
    const QString path = match.captured(1);
    const qsizetype slash = path.lastIndexOf('/');
    status.folder = path.left(slash + 1);
    status.name = path.mid(slash + 1);
    status.count = match.captured(2);
    return true;
}

QString FitCopyStatus(const CopyStatus& status, const QFontMetrics& metrics, int width)
{
    const QString making = QStringLiteral("making ");
    const QString tail = status.name + status.count;

    // The folder gives way first, from its middle, so that its start and its last folders show;
    const int folderWidth = width - metrics.horizontalAdvance(making + tail);
    if (!status.folder.isEmpty() && folderWidth >= metrics.horizontalAdvance(kEllipsis)) {
        QString folder = metrics.elidedText(status.folder, Qt::ElideMiddle, folderWidth);
        if (folder.isEmpty()) folder = kEllipsis;
        const QString line = making + folder + tail;
        if (Fits(line, metrics, width)) return line;
    }
    // then altogether;
    if (Fits(making + tail, metrics, width)) return making + tail;

    // then the name gives up its middle and keeps its ending (".cpk").
    const qsizetype dot = status.name.lastIndexOf('.');
    const QString extension = dot > 0 ? status.name.mid(dot) : QString();
    const QString stem = status.name.left(status.name.size() - extension.size());
    const int stemWidth = width - metrics.horizontalAdvance(making + extension + status.count);
    if (stemWidth >= metrics.horizontalAdvance(kEllipsis)) {
        const QString line = making + metrics.elidedText(stem, Qt::ElideMiddle, stemWidth) + extension + status.count;
        if (Fits(line, metrics, width)) return line;
    }
    return metrics.elidedText(making + status.folder + tail, Qt::ElideMiddle, width);
}

}  // namespace

QString FitStatusLine(const QString& text, const QFontMetrics& metrics, int width)
{
    QString line = text;
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    line.replace('\n', ' ').replace('\r', ' ');
    if (Fits(line, metrics, width)) return line;

    CopyStatus status;
    if (ParseCopyStatus(line, status)) return FitCopyStatus(status, metrics, width);
    return metrics.elidedText(line, Qt::ElideMiddle, width);
}
