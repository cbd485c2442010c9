// SPDX-License-Identifier: GPL-3.0-or-later
#include "CraftedTables.h"

namespace crafted {

namespace {

// Writes the low `size` bytes of `value` at `at`, least significant first, over whatever is there.
// It grows the string with zeros when it ends sooner: Little(s, 20, 1, 2) puts 01 00 at offsets 20
// and 21.
void Little(std::string& to, std::size_t at, std::uint64_t value, int size)
{
    if (to.size() < at + static_cast<std::size_t>(size)) to.resize(at + static_cast<std::size_t>(size), '\0');
    for (int i = 0; i < size; ++i) to[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Appends rather than overwrites, most significant byte first: Big(s, 16, 4) adds 00 00 00 10.
void Big(std::string& to, std::uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i) to += static_cast<char>(value >> (8 * i));
}

}  // namespace

// Only whole 2352-byte sectors are copied, so a partial one at the end is dropped; with `extra` 96
// each sector becomes 2448 bytes.
std::string WithSubcode(std::string_view raw, std::size_t extra)
{
    std::string out;
    for (std::size_t at = 0; at + 2352 <= raw.size(); at += 2352) {
        out += raw.substr(at, 2352);
        out += std::string(extra, '\0');
    }
    return out;
}

std::string Mode2Without16(std::string_view raw)
{
    std::string out;
    // Skips the 16 bytes of sync and header and keeps the 2336 after them; a partial sector at the
    // end is dropped.
    for (std::size_t at = 0; at + 2352 <= raw.size(); at += 2352) out += raw.substr(at + 16, 2336);
    return out;
}

std::string CloneCdSheet(int mode, std::int64_t audioSectors)
{
    std::string sheet = "[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries=5\r\nSessions=1\r\nDataTracksScrambled=0\r\n"
                        "CDTextLength=0\r\n[Session 1]\r\nPreGapMode=1\r\nPreGapSubC=0\r\n"
                        "[Entry 0]\r\nSession=1\r\nPoint=0xa0\r\nADR=0x01\r\nControl=0x04\r\nPLBA=4350\r\n";
    int number = 1;
    // With `audioSectors` 10 the sheet lists audio track 1 at INDEX 1=0, then data track 2 with
    // INDEX 0=8 and INDEX 1=10; with 0 it lists only track 1 at INDEX 1=0.
    if (audioSectors != 0) {
        sheet += "[TRACK 1]\r\nMODE=0\r\nINDEX 1=0\r\n";
        number = 2;
    }
    sheet += "[TRACK " + std::to_string(number) + "]\r\nMODE=" + std::to_string(mode) + "\r\n";
    if (audioSectors != 0) sheet += "INDEX 0=" + std::to_string(audioSectors - 2) + "\r\n";
    sheet += "INDEX 1=" + std::to_string(audioSectors) + "\r\n";
    return sheet;
}

std::string AlcoholDescriptor(int sectorSize, std::uint64_t audioBytes, std::u16string_view dataFile, bool wide)
{
    std::string mds = "MEDIA DESCRIPTOR";
    mds += '\x01';
    mds += '\x03';
    Little(mds, 18, 0, 2);   // a CD
    Little(mds, 20, 1, 2);   // one session
    Little(mds, 80, 88, 4);  // the session's block
    // Three lead-in blocks come before the track blocks, each block 80 bytes long from offset 112.
    // With audio, 5 blocks put the footer at 512 and the name at 528.
    const int tracks = audioBytes != 0 ? 2 : 1;
    const int blocks = 3 + tracks;
    const std::size_t blocksAt = 88 + 24;
    const std::size_t footerAt = blocksAt + static_cast<std::size_t>(blocks) * 80;
    const std::size_t nameAt = footerAt + 16;
    // Grows the descriptor to the name's offset so every block written below lies inside it.
    mds.resize(nameAt, '\0');
    Little(mds, 88 + 8, 1, 2);
    mds[88 + 10] = static_cast<char>(blocks);
    mds[88 + 11] = 3;
    Little(mds, 88 + 12, 1, 2);
    Little(mds, 88 + 14, static_cast<std::uint64_t>(tracks), 2);
    Little(mds, 88 + 20, blocksAt, 4);
    for (int i = 0; i < blocks; ++i) {
        const std::size_t at = blocksAt + static_cast<std::size_t>(i) * 80;
        if (i < 3) {
            mds[at + 4] = static_cast<char>(0xA0 + i);  // lead-in entries
            continue;
        }
        const bool audio = audioBytes != 0 && i == 3;
        mds[at] = static_cast<char>(audio ? 0xA9 : 0xAA);
        // Set only for 2448-byte sectors, 2352 raw bytes plus 96 of subcode.
        mds[at + 1] = static_cast<char>(sectorSize == 2448 ? 0x08 : 0);
        mds[at + 4] = static_cast<char>(i - 2);
        Little(mds, at + 16, audio ? 2352 : static_cast<std::uint64_t>(sectorSize), 2);
        // The data track's offset in the file is `audioBytes`, the audio track's is 0.
        Little(mds, at + 40, audio ? 0 : audioBytes, 8);
        Little(mds, at + 48, 1, 4);
        Little(mds, at + 52, footerAt, 4);
    }
    Little(mds, footerAt, nameAt, 4);
    Little(mds, footerAt + 4, wide ? 1 : 0, 4);
    std::size_t at = nameAt;
    // Each UTF-16 unit takes two bytes when `wide`, else only its low byte, and a zero unit of the
    // same width ends the name.
    for (const char16_t unit : dataFile) {
        Little(mds, at, unit, wide ? 2 : 1);
        at += wide ? 2 : 1;
    }
    Little(mds, at, 0, wide ? 2 : 1);
    return mds;
}

std::string NeroImage(std::string data, bool newFormat, bool discAtOnce, int mode, int sectorSize,
                      std::uint64_t audioBytes)
{
    // The chunks start where the data ends, and the footer records this offset.
    const std::uint64_t chunksAt = data.size();
    const int width = newFormat ? 8 : 4;
    std::string chunks = "CUEX";  // the cue chunk, which the reader passes over
    Big(chunks, 16, 4);
    chunks += std::string(16, '\x01');

    std::string body;
    const std::uint64_t end = data.size();
    struct Track {
        int mode, sectorSize;
        std::uint64_t start, end;
    };
    Track tracks[2];
    int count = 0;
    // neroNewTrackAtOnce's 3 audio sectors give the track {0x07, 2352, 0, 7056}, then the data
    // track from 7056 to the end of `data`.
    if (audioBytes != 0) tracks[count++] = {0x07, 2352, 0, audioBytes};
    tracks[count++] = {mode, sectorSize, audioBytes, end};
    if (discAtOnce) {
        Big(body, 0, 4);
        body += std::string(13, '\0') + '\0' + '\0' + '\0';
        body += '\x01';  // the first track's number, then the last's
        body += static_cast<char>(count);
        // Each disc-at-once entry holds the sector size and the mode, then the start twice and the
        // end, each `width` bytes long.
        for (int i = 0; i < count; ++i) {
            body += std::string(12, '\0');
            Big(body, static_cast<std::uint64_t>(tracks[i].sectorSize), 2);
            body += static_cast<char>(tracks[i].mode);
            body += std::string(3, '\0');
            Big(body, tracks[i].start, width);
            Big(body, tracks[i].start, width);
            Big(body, tracks[i].end, width);
        }
        chunks += newFormat ? "DAOX" : "DAOI";
    } else {
        // Track-at-once entries hold the start, the length and the mode, then eight zero bytes.
        for (int i = 0; i < count; ++i) {
            Big(body, tracks[i].start, width);
            Big(body, tracks[i].end - tracks[i].start, width);
            Big(body, static_cast<std::uint64_t>(tracks[i].mode), 4);
            Big(body, 0, 4);
            Big(body, 0, 4);
        }
        chunks += newFormat ? "ETN2" : "ETNF";
    }
    // Every chunk is its tag, a four-byte big-endian length and its body; END! has length 0.
    Big(chunks, body.size(), 4);
    chunks += body;
    chunks += "END!";
    Big(chunks, 0, 4);
    data += chunks;
    // The footer's offset field is 8 bytes long after NER5 and 4 after NERO.
    if (newFormat) {
        data += "NER5";
        Big(data, chunksAt, 8);
    } else {
        data += "NERO";
        Big(data, chunksAt, 4);
    }
    return data;
}

}  // namespace crafted
