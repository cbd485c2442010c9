// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingHost.h"

#include <algorithm>

#include "ArchiveFixture.h"

// Titles always come from the disc in `titlesOf`, whatever the caller is splitting.
std::string RecordingHost::MovieListItem(int index)
{
    return fixture::Title(titlesOf, index);
}

void RecordingHost::SetStatusText(const std::string& text)
{
    status = text;
    calls.push_back("status:" + text);
}

void RecordingHost::SetProgressMax(int max)
{
    progressMax = max;
    calls.push_back("max:" + std::to_string(max));
}

void RecordingHost::SetProgressPosition(int position)
{
    progressPosition = position;
    // The position is always stored. It is logged only when recordPositions is set, which keeps a
    // full disc's log short.
    if (recordPositions) calls.push_back("pos:" + std::to_string(position));
}

void RecordingHost::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon)
{
    messages.push_back({text, caption, icon});
    calls.push_back("message:" + text);
}

void RecordingHost::PumpEvents()
{
    // onPump runs even when nothing is logged. This lets a test act in the middle of an
    // extraction.
    if (recordPositions) calls.push_back("pump");
    if (onPump) onPump();
}

int RecordingHost::Count(const std::string& call) const
{
    // Counts exact matches of a whole log line. For example, Count("pump") counts the logged event
    // pumps.
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}
