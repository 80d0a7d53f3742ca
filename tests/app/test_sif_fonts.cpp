// SIF fonts of the memory image: written by fontgen from the faces of the
// compiled-in fonts, stored in a flash image, selected with "f <alias>",
// listed by "f?", drawn by "t"; corrupt font data is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/KM_fonts.h"
#include "format/memimage.h"
#include "graphics/GUI_SIF.h"
#include "graphics/screen.h"
#include "support/host.h"
#include "support/image_builder.h"
#include "support/sif_files.h"
#include "support/prompts.h"

namespace {

using fwtest::command;
using fwtest::visible;
using fwtest::OK;
using fwtest::FAIL;

using fwtest::font_entry;
using fwtest::sif_of;

// Builds a flash image holding only the given entries and boots the simulated board to the command
// prompt, so each test starts from a fresh board whose flash has nothing else in it.
void boot_with(const std::vector<fwtest::TestBitmap>& entries)
{
    fwtest::BootOptions o;
    o.flash_image = fwtest::build_image(entries);
    fwtest::boot_to_prompt(o);
}

// The text has descenders, capitals, a digit, punctuation and one byte above 0x7F, and is drawn at
// 10,20. Every test below draws this same line.
const std::string kText = "t \"Hag0 Wy!\xE4\" 10 20";

// The picture of the text lines written in font on a cleared screen.
std::vector<uint16_t> text_in(const std::string& font, const std::vector<std::string>& lines = {kText})
{
    // Clearing the screen first means the snapshot holds only these lines, so two calls with
    // different fonts can be compared pixel for pixel.
    command("z");
    // A refused selection is recorded, but drawing still goes on. The picture is then whatever the
    // previous font drew, and the comparison that follows shows the difference.
    EXPECT_EQ(visible(command("f " + font)), visible(OK)) << "\"f " << font << "\"";
    for (const std::string& l : lines)
        EXPECT_EQ(visible(command(l)), visible(OK)) << "\"" << l << "\" in font " << font;
    // The returned picture is the whole frame buffer after the last line, not just the area the
    // text covered.
    return screen::snapshot();
}

// Normal text, then reversed text over it (cells painted) and transparent
// text (ink only).
const std::vector<std::string> kModes = {kText, "t \"Wa|yj\" 10 24 R", "t \"Tq_\" 30 16 T", "t \"x\""};

// Counts only the positions both pictures have. If the sizes differ, the extra tail is ignored
// rather than counted.
size_t differing(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b)
{
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += a[i] != b[i];
    return n;
}

// Each SIF kind drawn from the image against the compiled-in font rendered
// from the same face and size.
struct SameAs {
    // Name of the face that sif_of turns into SIF data.
    const char* table;  // font of tools/fontgen/compiled_fonts.txt
    ExtFontKind kind;
    const char* alias;
    // Name passed to "f" to select the compiled-in font built from the same face and size.
    const char* compiled;  // its name in the font table
};
// The Mono48 face appears twice, once stored as PROP_EXT and once as FRAMED. Both must match the
// compiled-in "48", so the two record layouts are checked against one reference.
const SameAs kSameAs[] = {
    {"GUI_FontArial8", EXTFONT_PROP, "sans8", "8"},
    {"GUI_FontArial10AA4", EXTFONT_AA4, "sans10aa", "10"},
    {"GUI_FontMono48", EXTFONT_PROP_EXT, "mono48", "48"},
    {"GUI_FontMono48", EXTFONT_FRAMED, "frame48", "48"},
};

TEST(SifFonts, DrawTheSamePixelsAsTheCompiledInFontOfTheSameFace)
{
    std::vector<fwtest::TestBitmap> entries;
    // All the SIF fonts go into one image, so a single boot serves every case.
    for (const SameAs& c : kSameAs)
        entries.push_back(font_entry(c.alias, c.kind, sif_of(c.table)));
    boot_with(entries);
    for (const SameAs& c : kSameAs) {
        // The compiled-in font is drawn first, and each call clears the screen. The SIF picture
        // that follows therefore starts from the same blank screen.
        const std::vector<uint16_t> want = text_in(c.compiled, kModes);
        const std::vector<uint16_t> got = text_in(c.alias, kModes);
        EXPECT_EQ(differing(got, want), 0u) << "SIF font " << c.alias << " (kind " << int(c.kind)
                                            << ") draws other pixels than the compiled-in font \"" << c.compiled
                                            << "\"";
        // The picture is compared with one filled entirely with its own first pixel. A non-zero
        // count shows that something besides the background was drawn, so two blank pictures
        // cannot pass as equal.
        EXPECT_NE(differing(got, std::vector<uint16_t>(got.size(), got[0])), 0u) << c.alias << " drew nothing";
        // "f" with no argument must answer the alias of the current SIF font, followed by the
        // prompt.
        EXPECT_EQ(visible(command("f")), visible(std::string(c.alias) + "\r" + OK))
            << "\"f\" does not name the selected SIF font";
        // The width is measured first in the SIF font and then in the compiled-in font, and the
        // two raw replies must be identical. The advances therefore agree as well as the pixels.
        const std::string width = command("t? \"Hag0\"");
        command(std::string("f ") + c.compiled);
        EXPECT_EQ(visible(width), visible(command("t? \"Hag0\""))) << "text width in SIF font " << c.alias;
    }
}

TEST(SifFonts, AntiAliasedTwoBitsPerPixelDrawsTheGlyphsOfItsFace)
{
    // The 2-bpp entry is made from the AA4 face by sif_of with its second argument set. It is
    // compared with the compiled-in 4-bpp "10".
    boot_with({font_entry("aa2", EXTFONT_AA2, sif_of("GUI_FontArial10AA4", true))});
    const std::vector<uint16_t> aa4 = text_in("10");
    const std::vector<uint16_t> aa2 = text_in("aa2");
    // Full-intensity pixels (0 and 15) stay; only mixes may differ.
    size_t changed = 0, total = 0;
    // aa4[0] is taken as the background. total counts the pixels the 4-bpp font drew, and changed
    // counts the pixels where the two pictures disagree.
    for (size_t i = 0; i < aa4.size(); ++i) {
        total += aa4[i] != aa4[0];
        changed += aa4[i] != aa2[i];
    }
    // Without drawn pixels, the bound that follows would be meaningless.
    EXPECT_GT(total, 0u);
    // The bound is loose on purpose. Intermediate shades may differ between 2 and 4 bits per
    // pixel, but most drawn pixels must agree, which fails if the 2-bpp glyphs are garbled or
    // displaced.
    EXPECT_LT(changed, total) << "the 2-bpp SIF font draws nothing like its face";
    // The current font is still aa2 here, because text_in left it selected.
    const std::string width = command("t? \"Hag0\"");
    command("f 10");
    EXPECT_EQ(visible(width), visible(command("t? \"Hag0\""))) << "text width in the 2-bpp SIF font";
}

TEST(SifFonts, ListedAfterTheTableNames)
{
    boot_with({font_entry("one", EXTFONT_PROP, sif_of("GUI_FontArial8")),
               font_entry("two", EXTFONT_AA4, sif_of("GUI_FontArial10AA4"))});
    // "f?" lists the compiled-in table's names first. The table ends with 60x120, and the SIF
    // aliases follow in image order, each ended by a carriage return.
    const std::string list = command("f?");
    const std::string tail = "60x120\rone\rtwo\r" + OK;
    // The list must be at least as long as the expected tail, or substr below would start before
    // the beginning.
    ASSERT_GE(list.size(), tail.size());
    EXPECT_EQ(visible(list.substr(list.size() - tail.size())), visible(tail))
        << "\"f?\" must list the image's SIF fonts after the table's last name";
    // Listing twice must give the same text, so "f?" changes nothing it reports.
    EXPECT_EQ(visible(command("f?")), visible(list)) << "a second listing differs";
}

// Writes little-endian. For example, put16(d, 0, 0x1234) sets d[0] = 0x34 and d[1] = 0x12; bits
// above 16 are dropped.
void put16(std::vector<uint8_t>& d, size_t at, unsigned v)
{
    d[at] = static_cast<uint8_t>(v);
    d[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Low half first, so put32(d, 0, 0x7FFFFFF0) stores F0 FF FF 7F.
void put32(std::vector<uint8_t>& d, size_t at, uint32_t v)
{
    put16(d, at, v & 0xFFFF);
    put16(d, at + 2, v >> 16);
}

// SIF data made by hand: header, the given areas, char infos of recSize
// bytes of empty glyphs whose advance (XDist) is the code's low byte.
std::vector<uint8_t> hand_sif(unsigned ySize, const std::vector<std::pair<unsigned, unsigned>>& areas, int recSize)
{
    // The header is 16 bytes: magic at 0, YSize at 4, YDist at 6, three more 16-bit fields at 8,
    // 10 and 12, and the area count at 14. Each area adds a 4-byte pair of first and last code.
    std::vector<uint8_t> d(16 + 4 * areas.size());
    put32(d, 0, SIF_MAGIC);
    put16(d, 4, ySize);
    // YDist is YSize + 2. With ySize 300 the fields hold 300 and 302, which the CreateFont test
    // truncates to 44 and 46.
    put16(d, 6, ySize + 2);
    // CreateFont reads these three as Baseline 7, LHeight 5 and CHeight 6.
    put16(d, 8, 7), put16(d, 10, 5), put16(d, 12, 6);
    put16(d, 14, static_cast<unsigned>(areas.size()));
    for (size_t i = 0; i < areas.size(); ++i)
        put16(d, 16 + 4 * i, areas[i].first), put16(d, 18 + 4 * i, areas[i].second);
    // One zero-filled record per code, area by area, so a code's record index is its offset within
    // its area plus the sizes of all earlier areas.
    for (const auto& a : areas)
        for (unsigned c = a.first; c <= a.second; ++c) {
            const size_t at = d.size();
            d.resize(at + recSize, 0);
            // XDist sits at byte 8 of a 16-byte record and at byte 2 otherwise. Storing the code's
            // low byte lets a test check, from the advance alone, which record was found; for 'A'
            // the advance is 0x41.
            put16(d, at + (recSize == 16 ? 8 : 2), c & 0xFF);
        }
    return d;
}

struct Lookup {
    std::vector<std::pair<unsigned, unsigned>> areas;
    int recSize;
    unsigned code;
    // Worked indices: 0x41 in 0x20..0x7E is 0x41 - 0x20 = 0x21. 0xA0 follows the 96 codes of
    // 0x20..0x7F, so it is record 96. 0xFF is 96 + (0xFF - 0xA0) = 96 + 95.
    int record;  // index counted from the first char info; -1: none
};
// The last two cases look up codes outside every area: 0x80 lies in the gap between areas, and
// 0x1F lies below the first one.
const Lookup kLookups[] = {
    {{{0x20, 0x7E}}, 12, 0x41, 0x21},
    {{{0x20, 0x7F}, {0xA0, 0xFF}}, 12, 0xA0, 96},
    {{{0x20, 0x7F}, {0xA0, 0xFF}}, 16, 0xFF, 96 + 95},
    {{{0x20, 0x7F}, {0xA0, 0xFF}}, 12, 0x80, -1},
    {{{0x20, 0x7E}}, 12, 0x1F, -1},
};

TEST(SifFontData, CharInfoLookupWalksTheAreasInOrder)
{
    screen::start();
    for (const Lookup& c : kLookups) {
        const std::vector<uint8_t> d = hand_sif(10, c.areas, c.recSize);
        // Char infos start right after the header and the area pairs, at 16 + 4 per area.
        const uint8_t* first = d.data() + 16 + 4 * c.areas.size();
        const uint8_t* got = nullptr;
        int n = 0;
        // The SIF functions are called only inside screen::run; the record only needs pData for
        // these two calls.
        screen::run([&] {
            GUI_FontRecord f = {};
            f.pData = d.data();
            n = GUI_SIF__GetNumCharAreas(&f);
            // A found record must be at first + record * recSize. A miss must give a null pointer.
            got = GUI_SIF__GetpCharInfo(&f, static_cast<uint16_t>(c.code), c.recSize);
        });
        EXPECT_EQ(n, static_cast<int>(c.areas.size()));
        if (c.record < 0)
            EXPECT_EQ(got, nullptr) << "code 0x" << std::hex << c.code << " lies in no area but was found";
        else
            EXPECT_EQ(got, first + c.record * c.recSize)
                << "code 0x" << std::hex << c.code << " found at the wrong record";
    }
}

TEST(SifFontData, CreateFontFillsTheRecordOnlyForGuipData)
{
    screen::start();
    // A ySize of 300 does not fit a byte, which checks how CreateFont narrows the header fields.
    std::vector<uint8_t> d = hand_sif(300, {{0x20, 0x7E}}, 12);
    screen::run([&] {
        GUI_FontRecord f = {};
        // The current font is saved so it can be restored before the failure half. The failure
        // half can then check that the current font did not change.
        const GUI_FontRecord* before = GUI_Context.pFont;
        GUI_SIF_CreateFont(d.data(), &f, &GUI_SIF_APIList_Prop_AA4);
        EXPECT_EQ(GUI_Context.pFont, &f) << "the SIF font did not become the current font";
        // 300 is 0x12C, and its low byte 0x2C is 44. Likewise YDist 302 (0x12E) becomes 46.
        EXPECT_EQ(f.YSize, 44) << "header YSize 300 keeps its low byte";
        EXPECT_EQ(f.YDist, 46);
        EXPECT_EQ(f.Baseline, 7);
        EXPECT_EQ(f.LHeight, 5);
        EXPECT_EQ(f.CHeight, 6);
        EXPECT_EQ(f.XMag, 1);
        EXPECT_EQ(f.YMag, 1);
        // The display routine comes from the API list passed in, while the advance lookup is the
        // generic SIF one.
        EXPECT_EQ(f.API.pfDispChar, GUI_SIF_APIList_Prop_AA4.pfDispChar);
        EXPECT_EQ(f.API.pfGetCharDistX, GUI_SIF__GetCharDistX);
        // The advance is read through the current font, which is f. The hand-made record for 0x41
        // holds XDist 0x41.
        EXPECT_EQ(GUI_SIF__GetCharDistX(0x41), 0x41) << "advance of 'A' is not its char info's XDist";
        // 0x7F lies outside the single area 0x20..0x7E, so the lookup finds no record and gives 0.
        EXPECT_EQ(GUI_SIF__GetCharDistX(0x7F), 0) << "a code in no area has an advance";
        GUI_SetFont(before);

        std::vector<uint8_t> bad = d;
        // Replacing the magic's fourth byte must make CreateFont refuse the data.
        bad[3] = 'Q';
        GUI_FontRecord g = {};
        GUI_SIF_CreateFont(bad.data(), &g, &GUI_SIF_APIList_Prop);
        EXPECT_EQ(GUI_Context.pFont, before) << "data without GUIP became the current font";
        // Even when the data is refused, the record keeps a pointer to it. Only the rest of the
        // record stays unfilled.
        EXPECT_EQ(g.pData, bad.data()) << "the data pointer is set also on failure";
        EXPECT_EQ(g.API.pfDispChar, nullptr) << "data without GUIP filled the record";
        // CheckFont, given the data and its size, must also refuse the bad magic.
        EXPECT_FALSE(GUI_SIF_CheckFont(bad.data(), static_cast<uint32_t>(bad.size()), &GUI_SIF_APIList_Prop));
        // CheckFont accepts the hand-made font because its glyphs are empty. Zero-sized glyphs
        // reach no bytes beyond the end of the data.
        EXPECT_TRUE(GUI_SIF_CheckFont(d.data(), static_cast<uint32_t>(d.size()), &GUI_SIF_APIList_Prop))
            << "empty glyphs reach nothing outside the data";
    });
}

struct Corrupt {
    const char* what;
    // Changes a copy of a sound font in place so that exactly one check fails.
    void (*spoil)(std::vector<uint8_t>& d);
};
// The prop font has two areas, so its first char info is at 16 + 8.
const Corrupt kCorrupt[] = {
    {"wrong magic", [](std::vector<uint8_t>& d) { d[0] = 'X'; }},
    {"too many areas", [](std::vector<uint8_t>& d) { put16(d, 14, 0xFFFF); }},
    {"area with First > Last", [](std::vector<uint8_t>& d) { put16(d, 16, 0x80), put16(d, 18, 0x20); }},
    {"area far beyond the data", [](std::vector<uint8_t>& d) { put16(d, 18, 0xFFFF); }},
    {"glyph rows beyond the data", [](std::vector<uint8_t>& d) { put32(d, 24 + 8, 0x7FFFFFF0); }},
    {"rows narrower than the glyph", [](std::vector<uint8_t>& d) { put16(d, 24 + 8 * 12 + 4, 0); }},
    {"truncated", [](std::vector<uint8_t>& d) { d.resize(20); }},
};

// The board reads a font record by word loads, which fault off a word
// boundary (alignment checking is on): such a font is not there.
TEST(SifFonts, ARecordOffItsWordBoundaryIsNoFont)
{
    // The font, the image's last object, moved two bytes on with its
    // addresses: sound but for its record's alignment.
    std::vector<uint8_t> img = fwtest::build_image({font_entry("one", EXTFONT_PROP, sif_of("GUI_FontArial8"))});
    // Adds 2 to the 32-bit word at the given index of the image and returns the new value. memcpy
    // avoids an unaligned load from the byte buffer.
    auto add2 = [&img](size_t at) {
        uint32_t v;
        std::memcpy(&v, img.data() + at, 4);
        v += 2;
        std::memcpy(img.data() + at, &v, 4);
        return v;
    };
    // The directory entry of object 1 holds the font record's address. After moving it on by 2,
    // subtracting 0xC8400000 turns it back into an index into img.
    const size_t record = add2(ExtMemDirEntryOffset(1) + 4) - 0xC8400000u;
    // Two zero bytes go in at the record's old place, record - 2. The record and everything after
    // it move on by two bytes, matching the addresses just adjusted.
    img.insert(img.begin() + static_cast<long>(record - 2), 2, 0);
    img.insert(img.end(), 2, 0);
    // The alias and data pointers inside the record point into the moved part, so each is moved on
    // by 2 as well.
    add2(record), add2(record + 4);  // its alias and data
    // The image size grows by the two inserted and the two appended bytes, 4 in all. That is why
    // it gets two increments of 2.
    add2(4), add2(4);                // the image's size
    fwtest::BootOptions o;
    o.flash_image = img;
    fwtest::boot_to_prompt(o);
    // A compiled-in font is selected first, so that a refused selection can be seen to leave it
    // current.
    ASSERT_EQ(visible(command("f 10")), visible(OK));
    EXPECT_EQ(visible(command("f one")), visible(FAIL));
    EXPECT_EQ(visible(command("f")), visible("10\r" + OK)) << "the font before stays";
    const std::string list = command("f?");
    // 9 is the length of "60x120\r" plus the prompt. The listing must end at the table's last
    // name, without the misaligned font.
    EXPECT_EQ(visible(list.substr(list.size() - 9)), visible("60x120\r" + OK)) << "listed: " << visible(list);
}

TEST(SifFonts, CorruptFontDataIsRefusedAndTheFontKept)
{
    std::vector<fwtest::TestBitmap> entries;
    for (size_t i = 0; i < std::size(kCorrupt); ++i) {
        // Each spoiled copy starts from the same sound font, so one spoil function gives one
        // defect. The copies are named bad0, bad1 and so on.
        std::vector<uint8_t> d = sif_of("GUI_FontArial8");
        kCorrupt[i].spoil(d);
        entries.push_back(font_entry("bad" + std::to_string(i), EXTFONT_PROP, d));
    }
    entries.push_back(font_entry("good", EXTFONT_PROP, sif_of("GUI_FontArial8")));
    // Kind 5 is none of the kinds the other tests use. The data is sound, so only its kind can
    // make the selection fail.
    entries.push_back(font_entry("kind5", 5, sif_of("GUI_FontArial8")));
    boot_with(entries);
    // After each refusal, "f" must still answer 10, which is selected here.
    ASSERT_EQ(visible(command("f 10")), visible(OK));
    for (size_t i = 0; i < std::size(kCorrupt); ++i) {
        const std::string name = "bad" + std::to_string(i);
        EXPECT_EQ(visible(command("f " + name)), visible(FAIL)) << "a SIF font with " << kCorrupt[i].what
                                                               << " was selected";
        EXPECT_EQ(visible(command("f")), visible("10\r" + OK)) << "after refusing " << kCorrupt[i].what;
        // Drawing after a refusal shows that the kept font still works, not merely that its name
        // is still reported.
        EXPECT_EQ(visible(command(kText)), visible(OK)) << "text after refusing " << kCorrupt[i].what;
    }
    // A sound copy stored among the corrupt ones must still be selectable.
    EXPECT_EQ(visible(command("f good")), visible(OK)) << "the sound font next to corrupt ones";
    const std::string kind5 = command("f kind5");
    // The kind 5 reply is searched rather than compared exactly, because only the message text is
    // checked.
    EXPECT_NE(kind5.find(":Unsupported SIF font type"), std::string::npos)
        << "kind 5 answered " << visible(kind5);
    EXPECT_EQ(visible(command(kText)), visible(OK));
}

// An empty glyph's offset is not checked with the font (nothing is read
// through it), so it may hold anything; drawing the glyph must not add it
// to the data's address either.
struct EmptyGlyph {
    const char* font;
    uint8_t kind;
    // offsetAt is the byte within a record where the glyph's data offset lies: 8 in the 12-byte
    // PROP records, 12 in the 16-byte PROP_EXT records.
    size_t recSize, offsetAt;
};
const EmptyGlyph kEmptyGlyphs[] = {
    {"GUI_FontArial8", EXTFONT_PROP, 12, 8},
    {"GUI_FontMono48", EXTFONT_PROP_EXT, 16, 12},
};

TEST(SifFonts, AnEmptyGlyphIsDrawnAsNothingWhateverItsOffset)
{
    std::vector<fwtest::TestBitmap> entries;
    for (const EmptyGlyph& g : kEmptyGlyphs) {
        std::vector<uint8_t> d = sif_of(g.font);
        // Both fonts have two areas, the first from 0x20: 'A' is record 0x21.
        const size_t a = 16 + 8 + 0x21 * g.recSize;
        // The record's first 16-bit field is cleared, which is what makes 'A' an empty glyph here.
        put16(d, a, 0);
        // An offset this large, added to the data's address, would point far outside the font. The
        // glyph must be drawn without reading through it.
        put32(d, a + g.offsetAt, 0xFFFFFFFF);
        // The alias is "e" followed by the kind number, so the two fonts get different names.
        entries.push_back(font_entry(std::string("e") + std::to_string(g.kind), g.kind, d));
    }
    boot_with(entries);
    for (const EmptyGlyph& g : kEmptyGlyphs) {
        const std::string alias = std::string("e") + std::to_string(g.kind);
        ASSERT_EQ(visible(command("f " + alias)), visible(OK)) << g.font << " with an empty 'A'";
        // 'A' is drawn between two normal glyphs, once plainly and once reversed. Reversed text
        // paints the cell, so both drawing paths meet the empty glyph.
        EXPECT_EQ(visible(command("t \"BAB\" 10 10")), visible(OK)) << g.font << " with an empty 'A'";
        EXPECT_EQ(visible(command("t \"BAB\" 10 10 R")), visible(OK)) << g.font << " with an empty 'A'";
    }
}

}  // namespace
