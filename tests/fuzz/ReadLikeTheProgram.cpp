// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReadLikeTheProgram.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "Archive.h"
#include "DiscImage.h"
#include "ExtractionHost.h"
#include "IdentifyDisc.h"

namespace fuzz {

namespace {

// Takes every message and answers as an idle window would.
class QuietHost : public ExtractionHost {
public:
    std::string OutputFolderText() override { return {}; }
    std::string MovieListItem(int) override { return {}; }
    void SetStatusText(const std::string&) override {}
    // Only the progress values are kept, so ProgressMax and ProgressPosition return what the code
    // under test last set. Every other message is dropped.
    void SetProgressMax(int max) override { max_ = max; }
    int ProgressMax() override { return max_; }
    void SetProgressPosition(int position) override { position_ = position; }
    int ProgressPosition() override { return position_; }
    void ShowMessage(const std::string&, const std::string&, MessageIcon) override {}
    void PumpEvents() override {}

private:
    int max_ = 0;
    int position_ = 0;
};

// One 20480-byte buffer is shared by every ReadBlocks call. Its bytes are never checked; only how
// many bytes each read returns matters.
char block[20480];

// Seeks to `from`, then reads up to `count` whole blocks. It stops at a refused seek or at the
// first short read, so offsets near or past the end are tried without counting as failures.
void ReadBlocks(ArchiveReader& reader, std::int64_t from, int count)
{
    if (!reader.Seek(from)) return;
    for (int i = 0; i < count; ++i) {
        if (reader.Read(block, sizeof block) != sizeof block) return;
    }
}

}  // namespace

// fd_ is declared before path_, so it is set first and the path can name it. If memfd_create
// fails, fd_ is -1 and the process aborts.
MemoryFile::MemoryFile() : fd_(memfd_create("image", MFD_CLOEXEC)), path_("/proc/self/fd/" + std::to_string(fd_))
{
    if (fd_ < 0) std::abort();
}

void MemoryFile::Fill(std::size_t head, const std::uint8_t* data, std::size_t size)
{
    // Truncating to 0 first drops the tail of a longer earlier input. The file then holds `head`
    // zero bytes followed by `data`. A short or failed write aborts rather than leaving a partial
    // image.
    std::vector<char> zeros(head);
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, zeros.data(), head, 0) != static_cast<ssize_t>(head) ||
        pwrite(fd_, data, size, static_cast<off_t>(head)) != static_cast<ssize_t>(size)) {
        std::abort();
    }
}

void ReadLikeTheProgram(const std::string& driveRoot)
{
    // The function-local static calls InstallDiscImageReader once, on the first input, however
    // many inputs follow.
    static const bool installed = (InstallDiscImageReader(), true);
    (void)installed;
    const std::string archivePath = BuildArchivePath(driveRoot);
    QuietHost host;
    IdentifyDisc(host, archivePath);

    Archive archive;
    if (!archive.Open(archivePath)) return;
    ArchiveReader& reader = archive.Reader();
    const std::int64_t length = reader.Length();
    // Reads at the start, just past the middle, 5000 bytes before the end, and one byte past the
    // end. With length 10000 these are offsets 0, 5001, 5000 and 10001. A length under 5000 makes
    // the third offset negative.
    ReadBlocks(reader, 0, 4);
    ReadBlocks(reader, length / 2 + 1, 2);
    ReadBlocks(reader, length - 5000, 2);
    ReadBlocks(reader, length + 1, 1);
}

}  // namespace fuzz
