// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QFontMetrics;

// The status text as one line that fits `width` pixels. A copy's "making <path> <n>bytes"
// gives up the folder part of its path first, so that "making", the file's name and the
// byte count stay whole; any other text is shortened in the middle.
QString FitStatusLine(const QString& text, const QFontMetrics& metrics, int width);
