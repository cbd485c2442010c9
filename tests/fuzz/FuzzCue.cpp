// SPDX-License-Identifier: GPL-3.0-or-later
// A cue sheet and the files around it. The input is the sheet, a zero byte, then a raw
// image from its sector 16 on. The sheet lies in a scratch folder that also holds that
// image as "track.bin" and as "Discs/Track 1.BIN", a plain .iso of the same bytes as
// "track.iso", a FIFO "fifo.bin" and a link "zero.bin" to /dev/zero: whatever the sheet
// names, only the regular files may be read, and nothing may wait.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "ReadLikeTheProgram.h"

namespace {

std::string MakeScratch()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz-cue-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr || mkdir((folder + "/Discs").c_str(), 0700) != 0 ||
        mkfifo((folder + "/fifo.bin").c_str(), 0600) != 0 || symlink("/dev/zero", (folder + "/zero.bin").c_str()) != 0) {
        std::abort();
    }
    return folder;
}

void Write(const std::string& path, std::size_t head, const char* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(head, '\0');
    out.write(data, static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string folder = MakeScratch();
    const char* bytes = reinterpret_cast<const char*>(data);
    const auto* zero = static_cast<const char*>(std::memchr(bytes, 0, size));
    const std::size_t sheet = zero != nullptr ? static_cast<std::size_t>(zero - bytes) : size;
    const std::size_t rest = sheet < size ? sheet + 1 : size;
    Write(folder + "/disc.cue", 0, bytes, sheet);
    Write(folder + "/track.bin", 16 * 2352, bytes + rest, size - rest);
    Write(folder + "/Discs/Track 1.BIN", 16 * 2352, bytes + rest, size - rest);
    Write(folder + "/track.iso", 16 * 2048, bytes + rest, size - rest);
    fuzz::ReadLikeTheProgram(folder + "/disc.cue");
    return 0;
}
