// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the first inputs of the image harnesses: make_fuzz_seeds <folder>. Sound volumes
// made byte by byte, less the system area each harness puts back in front.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "CraftedImage.h"
#include "CraftedTables.h"
#ifdef CPKSPLIT_CHD
#include "CraftedChd.h"
#include "Ecc.h"
#endif

namespace fs = std::filesystem;
using namespace crafted;

namespace {

void Write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Sound()
{
    return Iso(OneSectorRoot(Record("MILDOR4.;1", ArchiveSector(1), 5000) + Record("README.TXT;1", ArchiveSector(1), 10)),
               Pattern(5000));
}

// A root of two sectors, the archive in the second.
std::string TwoSectorRoot()
{
    std::string first = DotRecords();
    while (first.size() + 254 <= kSector) first += Filler(254);
    return Iso({first, Record("MILDOR4", ArchiveSector(2), 3000)}, Pattern(3000));
}

std::string WithoutSystemArea(const std::string& image, std::size_t sectorSize)
{
    return image.substr(16 * sectorSize);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_fuzz_seeds <folder>\n";
        return 2;
    }
    const fs::path out = argv[1];
    const std::string sound = Sound(), twoSectors = TwoSectorRoot();

    Write(out / "iso" / "sound", WithoutSystemArea(sound, kSector));
    Write(out / "iso" / "two-sector-root", WithoutSystemArea(twoSectors, kSector));

    Write(out / "bin" / "mode1", WithoutSystemArea(Raw(sound, 1), 2352));
    Write(out / "bin" / "mode2-two-sector-root", WithoutSystemArea(Raw(twoSectors, 2), 2352));

    const std::string raw = WithoutSystemArea(Raw(sound, 2), 2352);
    const std::string sheets[][2] = {
        {"plain", "FILE \"track.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"},
        {"windows", "\xEF\xBB\xBF" "FILE \"C:\\Rips\\Discs\\track 1.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                    "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"},
        {"folders", "REM made by hand\nfile Discs/../Discs/TRACK\\ 1.BIN binary\ntrack 1 mode2/2352\nindex 1 0:0:0\n"},
        {"iso", "FILE \"track.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"},
        {"fifo", "FILE \"fifo.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"},
        {"device", "FILE \"zero.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"},
    };
    for (const auto& sheet : sheets) Write(out / "cue" / sheet[0], sheet[1] + std::string(1, '\0') + raw);

    // Tables: a first byte for the kind, then the table (for Nero, what follows the data).
    const std::string soundRaw = Raw(sound, 1);
    Write(out / "tables" / "ccd", std::string(1, '\0') + CloneCdSheet(1, 0));
    Write(out / "tables" / "mds", std::string(1, '\1') + AlcoholDescriptor(2352, 0, u"*.mdf", false));
    Write(out / "tables" / "mds-wide-subcode", std::string(1, '\1') + AlcoholDescriptor(2448, 0, u"sub.mdf", true));
    Write(out / "tables" / "nrg-dao", std::string(1, '\2') + NeroImage(soundRaw, true, true, 0x05, 2352, 0).substr(soundRaw.size()));
    Write(out / "tables" / "nrg-tao", std::string(1, '\2') + NeroImage(soundRaw, false, false, 0x05, 2352, 0).substr(soundRaw.size()));

#ifdef CPKSPLIT_CHD
    // CHDs of every kind of hunk: zstd, deflate and stored, with valid ECC left out; and
    // 2048-byte sectors, whose zero hunks are copies. The harness reads the whole file.
    std::string withEcc = Raw(twoSectors, 1);
    for (std::size_t at = 0; at < withEcc.size(); at += 2352) ecc::Complete(reinterpret_cast<std::uint8_t*>(&withEcc[at]), 1);
    Write(out / "chd" / "mixed", Chd(withEcc));
    ChdOptions cooked;
    cooked.cooked = true;
    Write(out / "chd" / "cooked-copies", Chd(twoSectors, cooked));
    ChdOptions stored;
    stored.keep = [](std::size_t) { return static_cast<std::uint8_t>(kChdStored); };
    Write(out / "chd" / "stored", Chd(Raw(sound, 1), stored));
    // What scripts/fuzz.sh has chdman make its seeds of: a volume of 20 hunks (fewer can
    // make chdman fail), its archive of bytes that compress well.
    std::string repeating;
    while (repeating.size() < 300000) repeating += Pattern(1000);
    std::string source = Raw(Iso(OneSectorRoot(Record("MILDOR4", ArchiveSector(1), 300000)), repeating), 1);
    for (std::size_t at = 0; at < source.size(); at += 2352) ecc::Complete(reinterpret_cast<std::uint8_t*>(&source[at]), 1);
    Write(out / "chd-source" / "source.bin", source);
    Write(out / "chd-source" / "source.cue", "FILE \"source.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
#endif
    return 0;
}
