// SPDX-License-Identifier: GPL-3.0-or-later
// The track tables of CloneCD, Alcohol and Nero images. The input's first byte picks the
// kind; the rest is the .ccd sheet or the .mds descriptor (beside a sound raw image as the
// .img or .mdf, in 2352- and 2448-byte sectors), or the chunks and footer that follow a
// sound raw image in an .nrg.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "CraftedImage.h"
#include "ReadLikeTheProgram.h"

namespace {

std::string MakeScratch()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz-tables-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    return folder;
}

std::string SoundRaw()
{
    using namespace crafted;
    return Raw(Iso(OneSectorRoot(Record("MILDOR4.;1", ArchiveSector(1), 5000)), Pattern(5000)), 1);
}

void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string folder = MakeScratch();
    static const std::string raw = SoundRaw();
    static const bool written = [] {
        Write(folder + "/disc.img", raw);
        Write(folder + "/disc.mdf", raw);
        std::string withSubcode;
        for (std::size_t at = 0; at < raw.size(); at += 2352) withSubcode += raw.substr(at, 2352) + std::string(96, '\0');
        Write(folder + "/sub.mdf", withSubcode);
        return true;
    }();
    (void)written;
    if (size == 0) return 0;
    const std::string table(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        Write(folder + "/disc.ccd", table);
        fuzz::ReadLikeTheProgram(folder + "/disc.ccd");
        break;
    case 1:
        Write(folder + "/disc.mds", table);
        fuzz::ReadLikeTheProgram(folder + "/disc.mds");
        break;
    default:
        Write(folder + "/disc.nrg", raw + table);
        fuzz::ReadLikeTheProgram(folder + "/disc.nrg");
        break;
    }
    return 0;
}
