// Compressed (RLE16) bitmaps drawn by the graphics library: both pixel
// layouts, transparency, clipping, and data that ends before the bitmap does;
// literal groups of every length at every byte address and screen column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/rle16_encoder.h"
#include "format/rle16.h"
#include "graphics/GUI_Bitmap.h"
#include "screen.h"
#include "support/image_builder.h"

namespace {

using screen::px;

constexpr int kWidth = 29, kHeight = 11;
constexpr uint16_t kUntouched = 0x5A5A;

// Pieces of 40 pixels that run on over row ends: a run of one colour,
// noise with black in it, a run of black, noise.
std::vector<uint16_t> source()
{
    std::vector<uint16_t> p(kWidth * kHeight);
    uint32_t v = 12345;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        v = v * 1103515245u + 12345u;
        const int piece = i / 40;
        switch (piece % 4) {
        case 0: p[i] = static_cast<uint16_t>(0x1111 * (piece / 4 + 1) + 0x0841); break;
        case 2: p[i] = 0x0000; break;
        default: p[i] = i % 3 ? static_cast<uint16_t>(v >> 16 | 1) : 0x0000; break;
        }
    }
    return p;
}

std::vector<uint8_t> encode(const std::vector<uint16_t>& pixels)
{
    std::vector<uint8_t> out(pixels.size() * 2);
    CRle16Encoder encoder;
    out.resize(encoder.Encode(16, pixels.data(), out.data(), static_cast<uint32_t>(out.size())));
    return out;
}

// Where a data cut ends up, past the first few pixels: inside the pixels of
// a literal group (on an odd byte), or inside the pixel of a run packet.
uint32_t cut_inside(const std::vector<uint8_t>& data, bool literal)
{
    uint32_t at = 0, pixels = 0;
    while (at + 2 < data.size()) {
        const bool isLiteral = data[at] == RLE16_LITERAL;
        const uint32_t n = isLiteral ? data[at + 1] : data[at];
        if (pixels > 10 && isLiteral == literal && n > 4)
            return literal ? at + 2 + 2 * 3 + 1 : at + 2;
        at += isLiteral ? 2 + 2 * n : 3;
        pixels += n;
    }
    return 0;
}

// What the stream holds, pixel by pixel, as the format defines it: how
// many of the bitmap's pixels.
size_t decodable(const std::vector<uint8_t>& data, uint32_t length, size_t pixels = kWidth * kHeight)
{
    RLE16_Stream s;
    RLE16_Begin(&s, data.data(), length);
    size_t n = 0;
    uint16_t p;
    while (n < pixels && RLE16_Next(&s, &p))
        ++n;
    return n;
}

// The blue-high layout of the RLE16 kind and the display's red-high one
// hold the same colour with the red and blue fields exchanged.
uint16_t swap_red_blue(uint16_t v)
{
    return static_cast<uint16_t>((v & 0x1F) << 11 | (v & 0x07E0) | v >> 11);
}

// What the screen's top left corner (120x80 pixels and the bitmap's place)
// must hold once the first `shown` pixels of a bitmap (width wide) are
// drawn at (x0, y0) inside clip over kUntouched: the first pixel that does
// not, "" when none.
std::string first_wrong_pixel(const std::vector<uint16_t>& pixels, int width, int x0, int y0, const GUI_Area& clip,
                              size_t shown, bool blueHigh, bool trans)
{
    const int height = static_cast<int>(pixels.size()) / width;
    for (int y = 0; y < std::max(80, y0 + height + 8); ++y)
        for (int x = 0; x < std::max(120, x0 + width + 8); ++x) {
            const int col = x - x0, row = y - y0, i = row * width + col;
            const bool inside = col >= 0 && col < width && row >= 0 && row < height && x >= clip.x0 && x <= clip.x1 &&
                                y >= clip.y0 && y <= clip.y1;
            uint16_t want = kUntouched;
            if (inside && static_cast<size_t>(i) < shown) {
                const uint16_t v = blueHigh ? swap_red_blue(pixels[i]) : pixels[i];
                if (!(trans && v == 0))
                    want = v;
            }
            if (px(x, y) != want) {
                char t[96];
                std::snprintf(t, sizeof t, "pixel (%d,%d) of the bitmap: 0x%04X, want 0x%04X", col, row, px(x, y),
                              want);
                return t;
            }
        }
    return "";
}

TEST(CompressedBitmaps, LayoutsTransparencyClippingAndShortData)
{
    const std::vector<uint16_t> pixels = source();
    const std::vector<uint8_t> data = encode(pixels);
    ASSERT_FALSE(data.empty());
    enum Cut { Whole, InLiteral, InRun };
    struct Case {
        const char* what;
        bool blueHigh;  // the RLE16 kind; else RLEM16, the display's own layout
        bool trans;     // a palette that makes index 0 transparent
        GUI_Area clip;
        int x, y;
        Cut cut;
    };
    const Case cases[] = {
        {"RLEM16, whole", false, false, {0, 0, 799, 479}, 40, 30, Whole},
        {"RLE16, converted", true, false, {0, 0, 799, 479}, 41, 30, Whole},
        {"RLEM16 cut at both sides and below", false, false, {47, 0, 60, 36}, 40, 30, Whole},
        {"RLEM16 transparent", false, true, {0, 0, 799, 479}, 40, 30, Whole},
        {"RLE16 transparent, cut at both sides", true, true, {45, 33, 63, 38}, 41, 30, Whole},
        {"RLEM16 transparent, off the left edge", false, true, {0, 0, 799, 479}, -7, 30, Whole},
        {"data ending inside a literal group", false, false, {0, 0, 799, 479}, 40, 30, InLiteral},
        {"data ending inside a run packet", false, false, {0, 0, 799, 479}, 40, 30, InRun},
    };
    screen::start();
    for (const Case& c : cases) {
        const uint32_t length = c.cut == Whole ? static_cast<uint32_t>(data.size()) : cut_inside(data, c.cut == InLiteral);
        ASSERT_GT(length, 0u) << c.what;
        const std::vector<uint8_t> kept(data.begin(), data.begin() + length);  // nothing readable past the cut
        const size_t shown = decodable(kept, length);
        screen::fill(kUntouched);
        screen::run([&] {
            static const GUI_ColorValue colors[1] = {0};
            const GUI_PaletteRecord transparent = {1, 1, colors};
            const GUI_BitmapRecord bm = {kWidth, kHeight, 2 * kWidth, 16, kept.data(), c.trans ? &transparent : nullptr,
                                         c.blueHigh ? &GUI_BitmapMethodsRLE16 : &GUI_BitmapMethodsRLEM16};
            GUI_SetClipRect(&c.clip);
            if (c.cut == Whole)
                GUI_DrawBitmap(&bm, c.x, c.y);
            else
                GUI__DrawBitmapRLE16(c.x, c.y, kWidth, kHeight, kept.data(), length, 1, 1, 1);
            GUI_SetClipRect(nullptr);
        });
        EXPECT_EQ(first_wrong_pixel(pixels, kWidth, c.x, c.y, c.clip, shown, c.blueHigh, c.trans), "") << c.what;
        int mode = -1;
        screen::run([&] { mode = GUI_GetDrawMode(); });
        EXPECT_EQ(mode, GUI_DRAWMODE_NORMAL) << c.what << ": the caller's draw mode must come back";
    }
}

// Where the literal groups' pixels start and how long they are.
struct Group {
    uint32_t at, pixels;
};

std::vector<Group> literal_groups(const std::vector<uint8_t>& data)
{
    std::vector<Group> groups;
    for (uint32_t at = 0; at + 2 < data.size();) {
        if (data[at] == RLE16_LITERAL) {
            groups.push_back({at + 2, data[at + 1]});
            at += 2 + 2 * data[at + 1];
        } else {
            at += 3;
        }
    }
    return groups;
}

TEST(CompressedBitmaps, LiteralGroupsAtEveryByteAddressAndColumn)
{
    constexpr int kPiecesWidth = 61, kPiecesHeight = 120;
    const std::vector<uint16_t> pixels = fwtest::pieces_pattern(kPiecesWidth, kPiecesHeight);
    const std::vector<uint8_t> data = encode(pixels);
    ASSERT_FALSE(data.empty());
    // The fixture holds what the test is about: groups of each length at
    // each byte address modulo 4 of the data (which starts on a word).
    const std::vector<Group> groups = literal_groups(data);
    for (uint32_t where = 0; where < 4; ++where)
        for (uint32_t n = 2; n <= 12; ++n)
            ASSERT_TRUE(std::any_of(groups.begin(), groups.end(),
                                    [&](const Group& g) { return g.at % 4 == where && g.pixels == n; }))
                << "no literal group of " << n << " pixels at byte " << where << " of a word";
    struct Case {
        std::string what;
        GUI_Area clip;
        int x;
        uint32_t length;
        bool blueHigh = false;  // the RLE16 kind; else RLEM16, the display's own layout
    };
    const uint32_t whole = static_cast<uint32_t>(data.size());
    std::vector<Case> cases = {
        {"at an even column", {0, 0, 799, 479}, 40, whole},
        {"at an odd column", {0, 0, 799, 479}, 41, whole},
        {"cut at both sides", {44, 0, 97, 479}, 41, whole},
        {"converted, at an odd column", {0, 0, 799, 479}, 41, whole, true},
    };
    // Data that ends 1 to 7 bytes into a group's pixels, for a group at
    // each byte address of a word: nothing past the end may be read.
    for (uint32_t where = 0; where < 4; ++where) {
        const auto g = std::find_if(groups.begin(), groups.end(),
                                    [&](const Group& g) { return g.at % 4 == where && g.pixels >= 4; });
        ASSERT_NE(g, groups.end());
        for (uint32_t into = 1; into <= 7; ++into)
            cases.push_back({"data ending " + std::to_string(into) + " bytes into a group at byte " +
                                 std::to_string(where) + " of a word",
                             {0, 0, 799, 479}, static_cast<int>(40 + into % 2), g->at + into});
    }
    screen::start();
    for (const Case& c : cases) {
        const std::vector<uint8_t> kept(data.begin(), data.begin() + c.length);  // nothing readable past the cut
        const size_t shown = decodable(kept, c.length, pixels.size());
        screen::fill(kUntouched);
        screen::run([&] {
            GUI_SetClipRect(&c.clip);
            GUI__DrawBitmapRLE16(c.x, 30, kPiecesWidth, kPiecesHeight, kept.data(), c.length, 1, 1, !c.blueHigh);
            GUI_SetClipRect(nullptr);
        });
        EXPECT_EQ(first_wrong_pixel(pixels, kPiecesWidth, c.x, 30, c.clip, shown, c.blueHigh, false), "") << c.what;
    }
}

}  // namespace
