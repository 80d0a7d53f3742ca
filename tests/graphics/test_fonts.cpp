// The compiled-in fonts as generated: record fields, code ranges, glyph
// shapes, monospacing and the heights of capitals and lower case.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "glyphs.h"

namespace {

using glyphs::Kind;

using Ranges = std::vector<std::pair<int, int>>;

// Code ranges as each font's chain must list them, in chain order: printable ASCII with DEL at
// 0x7F, then the Latin-1 upper half 0xA0..0xFF, with 0x80..0x9F absent.
const Ranges kLatin = {{0x20, 0x7F}, {0xA0, 0xFF}};
// The same with a lone range for the en dash 0x96 between the two, as the regular Mono24 and
// Mono32 AA4 fonts chain it.
const Ranges kLatinDash = {{0x20, 0x7F}, {0x96, 0x96}, {0xA0, 0xFF}};
// ASCII that ends at 0x7E, without DEL.
const Ranges kLatinNoDel = {{0x20, 0x7E}, {0xA0, 0xFF}};

// One font's expected record: every test below walks kFonts and compares the generated record, or
// the glyphs read through glyphs::find, with these values.
struct FontRow {
    const char* name;
    const GUI_FontRecord& font;
    Kind kind;
    // Heights in pixels: ySize is the cell height; baseline is the row just below the ink of 'H'
    // and 'x', counted from the cell top; cHeight and lHeight are the ink heights of 'H' and 'x'.
    // For GUI_FontArial8, baseline 11 and cHeight 8 put the H's ink on rows 3 to 10.
    int ySize, baseline, lHeight, cHeight;
    // Compared as a whole with the chain, so the order of the pairs matters as much as their
    // bounds.
    Ranges ranges;
    // True demands one advance over every code of the ranges; false demands more than three
    // distinct advances.
    bool mono;
};

// GUI_Font16_1 is the one font whose chain starts with the upper half, hence its own literal list.
const std::vector<FontRow> kFonts = {
    {"GUI_FontArial8", GUI_FontArial8, Kind::Prop, 14, 11, 6, 8, kLatin, false},
    {"GUI_FontArial8B", GUI_FontArial8B, Kind::Prop, 14, 11, 6, 8, kLatin, false},
    {"GUI_FontArial10", GUI_FontArial10, Kind::Prop, 16, 13, 7, 10, kLatin, false},
    {"GUI_FontArial10B", GUI_FontArial10B, Kind::Prop, 16, 13, 7, 10, kLatin, false},
    {"GUI_Font16_1", GUI_Font16_1, Kind::Prop, 16, 13, 7, 10, {{0xA0, 0xFF}, {0x20, 0x7E}}, false},
    {"GUI_Font16B_1", GUI_Font16B_1, Kind::Prop, 16, 13, 7, 10, kLatinNoDel, false},
    {"GUI_Font16_ASCII", GUI_Font16_ASCII, Kind::Prop, 16, 13, 7, 10, {{0x20, 0x7E}}, false},
    {"GUI_Font16B_ASCII", GUI_Font16B_ASCII, Kind::Prop, 16, 13, 7, 10, {{0x20, 0x7E}}, false},
    {"GUI_FontMonospac821_BT_12pt", GUI_FontMonospac821_BT_12pt, Kind::Prop, 20, 16, 9, 12, kLatin, true},
    {"GUI_FontMonospac821_BT_24pt", GUI_FontMonospac821_BT_24pt, Kind::Prop, 41, 33, 18, 24, kLatin, true},
    {"GUI_FontArial10AA4", GUI_FontArial10AA4, Kind::AA4, 16, 13, 7, 10, kLatin, false},
    {"GUI_FontArial10BAA4", GUI_FontArial10BAA4, Kind::AA4, 16, 13, 7, 10, kLatin, false},
    {"GUI_FontArial12AA4", GUI_FontArial12AA4, Kind::AA4, 18, 15, 9, 12, kLatin, false},
    {"GUI_FontArial12BAA4", GUI_FontArial12BAA4, Kind::AA4, 19, 15, 9, 12, kLatin, false},
    {"GUI_FontArial14AA4", GUI_FontArial14AA4, Kind::AA4, 22, 18, 10, 14, kLatin, false},
    {"GUI_FontArial14BAA4", GUI_FontArial14BAA4, Kind::AA4, 22, 18, 11, 14, kLatin, false},
    {"GUI_FontArial16AA4", GUI_FontArial16AA4, Kind::AA4, 25, 20, 12, 16, kLatin, false},
    {"GUI_FontArial16BAA4", GUI_FontArial16BAA4, Kind::AA4, 26, 21, 12, 16, kLatin, false},
    {"GUI_FontArial20AA4", GUI_FontArial20AA4, Kind::AA4, 32, 26, 15, 20, kLatin, false},
    {"GUI_FontArial20BAA4", GUI_FontArial20BAA4, Kind::AA4, 32, 25, 15, 20, kLatin, false},
    {"GUI_FontArial24AA4", GUI_FontArial24AA4, Kind::AA4, 38, 31, 18, 24, kLatin, false},
    {"GUI_FontArial24BAA4", GUI_FontArial24BAA4, Kind::AA4, 38, 31, 18, 24, kLatin, false},
    {"GUI_FontArial32AA4", GUI_FontArial32AA4, Kind::AA4, 50, 40, 24, 32, kLatin, false},
    {"GUI_FontArial32BAA4", GUI_FontArial32BAA4, Kind::AA4, 51, 40, 24, 32, kLatin, false},
    {"GUI_FontMono8AA4", GUI_FontMono8AA4, Kind::AA4, 14, 11, 6, 8, kLatin, true},
    {"GUI_FontMono8BAA4", GUI_FontMono8BAA4, Kind::AA4, 14, 11, 6, 8, kLatin, true},
    {"GUI_FontMono10AA4", GUI_FontMono10AA4, Kind::AA4, 17, 14, 8, 10, kLatin, true},
    {"GUI_FontMono10BAA4", GUI_FontMono10BAA4, Kind::AA4, 17, 14, 8, 10, kLatin, true},
    {"GUI_FontMono12AA4", GUI_FontMono12AA4, Kind::AA4, 20, 16, 9, 12, kLatin, true},
    {"GUI_FontMono12BAA4", GUI_FontMono12BAA4, Kind::AA4, 20, 16, 9, 12, kLatin, true},
    {"GUI_FontMono14AA4", GUI_FontMono14AA4, Kind::AA4, 24, 19, 11, 14, kLatin, true},
    {"GUI_FontMono14BAA4", GUI_FontMono14BAA4, Kind::AA4, 24, 19, 11, 14, kLatin, true},
    {"GUI_FontMono16AA4", GUI_FontMono16AA4, Kind::AA4, 28, 22, 12, 16, kLatin, true},
    {"GUI_FontMono16BAA4", GUI_FontMono16BAA4, Kind::AA4, 28, 22, 12, 16, kLatin, true},
    {"GUI_FontMono20AA4", GUI_FontMono20AA4, Kind::AA4, 35, 28, 16, 20, kLatin, true},
    {"GUI_FontMono20BAA4", GUI_FontMono20BAA4, Kind::AA4, 35, 28, 16, 20, kLatin, true},
    {"GUI_FontMono24AA4", GUI_FontMono24AA4, Kind::AA4, 42, 34, 19, 24, kLatinDash, true},
    {"GUI_FontMono24BAA4", GUI_FontMono24BAA4, Kind::AA4, 42, 34, 19, 24, kLatin, true},
    {"GUI_FontMono32AA4", GUI_FontMono32AA4, Kind::AA4, 54, 43, 24, 31, kLatinDash, true},
    {"GUI_FontMono32BAA4", GUI_FontMono32BAA4, Kind::AA4, 54, 43, 24, 31, kLatin, true},
    {"GUI_FontMono48", GUI_FontMono48, Kind::Ext, 83, 67, 38, 48, kLatinNoDel, true},
    {"GUI_FontMono64", GUI_FontMono64, Kind::Ext, 110, 88, 51, 64, kLatinNoDel, true},
};

TEST(Fonts, RecordsCarryTheMetricsAndRangesOfTheTable)
{
    for (const FontRow& r : kFonts) {
        const GUI_FontRecord& f = r.font;
        EXPECT_EQ(f.YSize, r.ySize) << r.name << " has the wrong height";
        EXPECT_EQ(f.YDist, r.ySize) << r.name << " must have YDist = YSize";
        EXPECT_EQ(f.XMag, 1) << r.name;
        EXPECT_EQ(f.YMag, 1) << r.name;
        EXPECT_EQ(f.Baseline, r.baseline) << r.name << " has the wrong baseline";
        EXPECT_EQ(f.LHeight, r.lHeight) << r.name << " has the wrong lower-case height";
        EXPECT_EQ(f.CHeight, r.cHeight) << r.name << " has the wrong capital height";
        EXPECT_EQ(glyphs::kind_of(f), r.kind) << r.name << " is drawn by the wrong kind";
        // Line functions and the per-character info callback must both exist exactly for the Ext
        // kind, which kind_of tells apart by the record's display function.
        EXPECT_EQ(f.API.pLineAPI != nullptr, r.kind == Kind::Ext)
            << r.name << ": only extended fonts have line functions";
        EXPECT_EQ(f.API.pfGetCharInfo != nullptr, r.kind == Kind::Ext) << r.name;
        Ranges chain;
        // Walks pData as a linked list of code ranges through pNext until null.
        for (auto c = static_cast<const GUI_CodeRange*>(f.pData); c; c = c->pNext)
            chain.push_back({c->First, c->Last});
        EXPECT_EQ(chain, r.ranges) << r.name << " has the wrong code ranges or chain order";
    }
}

TEST(Fonts, GlyphsFillTheirCellsAndStayInside)
{
    for (const FontRow& r : kFonts)
        for (const auto& [first, last] : r.ranges)
            for (int c = first; c <= last; ++c) {
                // Every code of every listed range must resolve; a code missing from the chain
                // comes back with found false and all sizes zero.
                const glyphs::Glyph g = glyphs::find(r.font, static_cast<uint16_t>(c));
                ASSERT_TRUE(g.found) << r.name << " misses code " << c;
                ASSERT_GT(g.xDist, 0) << r.name << " code " << c << " does not advance";
                // Extended glyphs carry their own box inside the cell: offset by xPos and yPos, it
                // must fit within the advance and the font's height. The stride check below does
                // not apply, since find derives it from XSize.
                if (r.kind == Kind::Ext) {
                    EXPECT_TRUE(g.xPos >= 0 && g.xPos + g.xSize <= g.xDist && g.yPos >= 0 &&
                                g.yPos + g.ySize <= r.ySize)
                        << r.name << " code " << c << ": the glyph box leaves its cell";
                    continue;
                }
                EXPECT_EQ(g.xSize, g.xDist) << r.name << " code " << c
                                            << ": a glyph narrower than its advance leaves stale pixels between "
                                               "characters of normal-mode text";
                // The row stride must be the packed width rounded up to a byte: a 7-pixel AA4
                // glyph at 4 bits per pixel needs (28+7)/8 = 4 bytes, and a 9-pixel 1-bit glyph
                // needs 2.
                EXPECT_EQ(g.bytesPerLine, (g.xSize * g.bpp + 7) / 8) << r.name << " code " << c;
            }
}

TEST(Fonts, MonospacedFontsHaveOneAdvanceForEveryCodeBlankIncluded)
{
    for (const FontRow& r : kFonts) {
        // Collects the distinct xDist values over all codes, the blanks 0x20 and 0xA0 among them,
        // so a blank of another width breaks a monospaced font.
        std::set<int> advances;
        for (const auto& [first, last] : r.ranges)
            for (int c = first; c <= last; ++c)
                advances.insert(glyphs::find(r.font, static_cast<uint16_t>(c)).xDist);
        if (r.mono)
            EXPECT_EQ(advances.size(), 1u) << r.name << " is not monospaced: columns of text would not line up";
        else
            EXPECT_GT(advances.size(), 3u) << r.name << " should be proportional";
    }
}

TEST(Fonts, CapitalsAndLowerCaseStandOnTheBaselineAtTheirHeights)
{
    struct Letter {
        char c;
        // Pointer to the FontRow field that holds the letter's expected ink height, so one loop
        // body checks 'H' against cHeight and 'x' against lHeight.
        int FontRow::*height;
    };
    for (const FontRow& r : kFonts)
        for (const Letter& l : {Letter{'H', &FontRow::cHeight}, Letter{'x', &FontRow::lHeight}}) {
            int top, bottom;
            glyphs::ink_rows(glyphs::find(r.font, static_cast<uint16_t>(l.c)), top, bottom);
            // ink_rows counts from the cell top (yPos added for extended glyphs), so the last ink
            // row must sit one above the baseline row.
            EXPECT_EQ(bottom, r.baseline - 1) << r.name << ": '" << l.c << "' does not stand on the baseline";
            EXPECT_EQ(bottom - top + 1, r.*l.height) << r.name << ": '" << l.c << "' is " << bottom - top + 1
                                                     << " pixels high";
        }
}

TEST(Fonts, UpperCodesAreLatin1)
{
    // An accented letter is its base letter with ink above it; the blank
    // and the no-break space are empty; the en dash of the two regular
    // monospaced fonts is a bar.
    for (const FontRow& r : kFonts) {
        // Skips a font only when both the first and the last range end below 0xFF; checking both
        // ends keeps GUI_Font16_1, whose upper half comes first in its chain.
        if (r.ranges.back().second < 0xFF && r.ranges.front().second < 0xFF)
            continue;  // ASCII only
        int eTop, eBottom, accTop, accBottom;
        glyphs::ink_rows(glyphs::find(r.font, 'e'), eTop, eBottom);
        // 0xE9 is compared with 'e': its ink must start higher, for the accent, and end on the
        // same row.
        glyphs::ink_rows(glyphs::find(r.font, 0xE9), accTop, accBottom);
        EXPECT_LT(accTop, eTop) << r.name << ": 0xE9 has no accent above the e";
        EXPECT_EQ(accBottom, eBottom) << r.name << ": 0xE9 is no e";
        // ink_rows leaves top at -1 when no pixel reaches ink level, so an empty glyph gives -1
        // here.
        for (uint16_t blank : {uint16_t(0x20), uint16_t(0xA0)}) {
            int t, b;
            glyphs::ink_rows(glyphs::find(r.font, blank), t, b);
            EXPECT_EQ(t, -1) << r.name << ": code " << blank << " should be blank";
        }
    }
    // These two are the fonts whose rows use kLatinDash.
    for (const GUI_FontRecord* f : {&GUI_FontMono24AA4, &GUI_FontMono32AA4}) {
        int t, b;
        glyphs::ink_rows(glyphs::find(*f, 0x96), t, b);
        EXPECT_GE(t, 0) << "the en dash 0x96 draws nothing";
        // The dash must have at least one ink row, and at most four rows from its first to its
        // last.
        EXPECT_LE(b - t, 3) << "the en dash 0x96 is no bar";
    }
    // The bold Mono24 has no 0x96 in its chain, so find must return found false.
    EXPECT_FALSE(glyphs::find(GUI_FontMono24BAA4, 0x96).found) << "only the regular weight has 0x96";
}

}  // namespace
