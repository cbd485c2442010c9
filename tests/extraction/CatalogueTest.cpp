// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "ArchiveFixture.h"
#include "DiscCatalogue.h"

namespace {

// Returns every title in index order. A disc with no movies gives an empty list.
std::vector<std::string> Titles(DiscId disc)
{
    std::vector<std::string> titles;
    for (int i = 0; i < MovieCount(disc); ++i) titles.push_back(fixture::Title(disc, i));
    return titles;
}

// The title in the Japanese Windows code page; false when it has no form there.
#ifdef _WIN32
bool ToShiftJis(const std::string& utf8, std::string& out)
{
    // This first call only measures the wide length. MB_ERR_INVALID_CHARS makes malformed UTF-8
    // return 0, and the check below turns that into false before any conversion is trusted.
    const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    if (wideLength <= 0 || MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wideLength) != wideLength) {
        return false;
    }
    BOOL lost = FALSE;
    // Code page 932 is the Japanese Windows code page. WC_NO_BEST_FIT_CHARS sets `lost` for a
    // character with no exact form, instead of quietly swapping in a look-alike.
    const int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, nullptr, 0, nullptr, &lost);
    out.assign(static_cast<std::size_t>(std::max(length, 0)), '\0');
    WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, out.data(), length, nullptr, &lost);
    // Success needs a nonzero length and no lost character.
    return length > 0 && !lost;
}
#else
bool ToShiftJis(const std::string& utf8, std::string& out)
{
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // iconv moves the source pointer as it converts, so it works on a copy that it can write
    // through.
    std::string in = utf8;
    out.assign(in.size() * 2 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t srcLeft = in.size(), dstLeft = out.size();
    const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    // `dstLeft` is the unused tail of the buffer, so this trims `out` to the converted bytes.
    out.resize(out.size() - dstLeft);
    // A character with no CP932 form makes iconv fail, and `srcLeft == 0` also demands that the
    // whole title was converted.
    return ok && srcLeft == 0;
}
#endif

// Folds what file systems may treat as the same name: ASCII case and full-width ASCII forms.
std::u32string Folded(const std::string& utf8)
{
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        // Keeps the lead byte's payload bits. For example, "オ" is E3 82 AA: 0xE3 & 0x0F = 3, then
        // 3<<6|0x02 = 0xC2, then 0xC2<<6|0x2A = 0x30AA.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        // The size bound stops a sequence cut short at the end of the string from reading past it.
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += c;
        i += static_cast<std::size_t>(extra) + 1;
    }
    for (char32_t& c : out) {
        // Maps U+FF01..U+FF5E onto ASCII 0x21..0x7E, so full-width Ａ (U+FF21) becomes 0x41.
        // Running this before lowering means full-width capitals fold to lower case as well.
        if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
        if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
    }
    return out;
}

class TitlesOfDisc : public testing::TestWithParam<DiscId> {};

TEST_P(TitlesOfDisc, OneUsableDistinctFileNameAMovieWithinTheShiftJisLimit)
{
    const DiscId disc = GetParam();
    // The catalogue text holds one title per line, and every title, the last one included, ends in
    // a bare line feed.
    const std::string_view text = DiscTitles(disc);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the last title ends in a line feed too";
    EXPECT_EQ(text.find('\r'), std::string_view::npos);

    const auto titles = Titles(disc);
    EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '\n')), MovieCount(disc));
    std::set<std::u32string> seen;
    for (const std::string& title : titles) {
        SCOPED_TRACE(title);
        std::string sjis;
        ASSERT_TRUE(ToShiftJis(title, sjis));
        EXPECT_GE(sjis.size(), 1u);
        // Each title, in Shift JIS bytes, must fit within 1 to 20 bytes.
        EXPECT_LE(sjis.size(), 20u);
        // These are characters Windows refuses in file names. The checks that follow reject a
        // trailing dot or space and a leading space.
        EXPECT_EQ(title.find_first_of("\\/:*?\"<>|"), std::string::npos);
        EXPECT_NE(title.back(), '.');
        EXPECT_NE(title.back(), ' ');
        EXPECT_NE(title.front(), ' ');
        // Comparing folded forms catches two titles that differ only in ASCII case or width.
        EXPECT_TRUE(seen.insert(Folded(title)).second) << "two movies would share one file";
    }
}

TEST_P(TitlesOfDisc, MovieLengthsAreWholeSectorsAndFillTheArchiveExactly)
{
    const DiscId disc = GetParam();
    const std::int64_t archive = disc == kDisc1 ? DiscCatalogue::Disc1ArchiveSize : DiscCatalogue::Disc2ArchiveSize;
    std::int64_t sum = 0;
    for (int i = 0; i < MovieCount(disc); ++i) {
        // Checks that each movie is a whole number of 2048-byte sectors.
        EXPECT_EQ(MovieSize(disc, i) % 2048, 0) << "movie " << i;
        // Movies lie back to back from offset 0, each starting where the one before it ended.
        EXPECT_EQ(MovieOffset(disc, i), sum) << "movie " << i;
        sum += MovieSize(disc, i);
    }
    // Together the movies cover the archive with nothing left over.
    EXPECT_EQ(sum, archive);
}

// Each test's suffix is "Disc" followed by the disc id's number.
INSTANTIATE_TEST_SUITE_P(BothDiscs, TitlesOfDisc, testing::Values(kDisc1, kDisc2),
                         [](const auto& info) { return "Disc" + std::to_string(info.param); });

TEST(Catalogue, ConstantsAsTheDiscsHaveThem)
{
    EXPECT_EQ(DiscCatalogue::ArchiveFileName, "mildor4");
    EXPECT_EQ(DiscCatalogue::MovieExtension, ".cpk");
    EXPECT_EQ(DiscCatalogue::Disc1ArchiveSize, 0x0F423000);
    EXPECT_EQ(DiscCatalogue::Disc2ArchiveSize, 0x0C6E2800);
    EXPECT_EQ(MovieCount(kDisc1), 30);
    EXPECT_EQ(MovieCount(kDisc2), 19);
    EXPECT_EQ(MovieCount(kNoDisc), 0);
    EXPECT_EQ(MovieSize(kDisc1, 0), 23695360);
    EXPECT_EQ(MovieSize(kDisc2, 6), 27613184);
    EXPECT_EQ(MovieSize(kDisc2, 18), 2453504);
    EXPECT_EQ(MovieTitle(kDisc1, 0), "オープニング");
    EXPECT_EQ(MovieTitle(kDisc2, 18), "エピローグ");
    // An index outside the disc, whether past the end (19 on a disc with 19 movies) or negative,
    // gives an empty title.
    EXPECT_EQ(MovieTitle(kDisc2, 19), "");
    EXPECT_EQ(MovieTitle(kDisc1, -1), "");
}

}  // namespace
