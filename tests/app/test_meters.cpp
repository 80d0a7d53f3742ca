// Needle meters over a background bitmap of the memory image, as the host
// defines and moves them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/GUI.h"
#include "support/host.h"
#include "support/image_builder.h"
#include "support/replies.h"

namespace {

using fwtest::command;
using fwtest::fb;
using fwtest::TestBitmap;
using fwtest::visible;

// The background's top-left corner and size on the screen. The pivot is the background's centre,
// (200, 200), because define passes the pivot as 100 100 from that corner.
const int BX = 100, BY = 100, BW = 200, BH = 200;  // background placement
const int PX = BX + 100, PY = BY + 100;            // absolute pivot
// RGB565 values as the frame buffer holds them. The needle is drawn in the colour boot sets, and
// off_needle expects to read RED.
const uint16_t RED = 0xF800, BLUE = 0x001F, GREEN = 0x07E0;
// Needle: 80 pixels long along +x, 12 wide at the pivot.
const char* kNeedle = "0 -6 80 0 0 6";

// Any RED pixel in the bitmap is replaced, so a RED pixel read back can only be the needle. The
// Rle kind overwrites its first half with one value, giving long runs.
TestBitmap background(TestBitmap::Kind kind)
{
    TestBitmap t;
    t.kind = kind;
    t.width = BW;
    t.height = BH;
    t.pixels = fwtest::test_pattern(BW, BH, 7);
    for (uint16_t& p : t.pixels)
        if (p == RED)
            p = 0x1234;  // the needle colour never occurs in the background
    if (kind == TestBitmap::Rle)
        for (int i = 0; i < BW * BH / 2; ++i)
            t.pixels[i] = 0x4321;
    return t;
}

// Meter commands number bitmaps from 1. Bitmap 1 is the raw one that stale_background compares
// against, and bitmap 2 is the Rle one, which a meter definition refuses.
const std::vector<TestBitmap> kImage = {background(TestBitmap::Raw), background(TestBitmap::Rle)};

// Flashes both bitmaps, boots to the prompt, and sets the firmware's drawing colour before any
// meter is defined, so every needle is drawn in it.
sim::Board& boot()
{
    fwtest::BootOptions o;
    o.flash_image = fwtest::build_image(kImage);
    sim::Board& b = fwtest::boot_to_prompt(o);
    fwtest::on_firmware([] { GUI_SetColor(0x0000FF); });
    return b;
}

// Builds an "md" line with the background at (BX, BY) and the pivot 100 100 from it. For example,
// define(0, 1, 0, 100, 0, 0, 180) gives "md 0 1 100 100 0 0 100 0 0 180 100 100 0 -6 80 0 0 6".
std::string define(int n, int bitmap, int lo, int hi, int initial, int a, int b, const char* points = kNeedle)
{
    char line[160];
    std::snprintf(line, sizeof line, "md %d %d %d %d 0 %d %d %d %d %d 100 100 %s", n, bitmap, BX, BY, lo, hi,
                  initial, a, b, points);
    return line;
}

// The first pixel along the needle's line at deg (screen: 0 right, 90 up)
// that is not the needle colour, or "".
std::string off_needle(sim::Board& b, double deg)
{
    // Screen y grows downward, so the sine is subtracted below to make 90 degrees point up.
    const double r = deg * M_PI / 180;
    // Samples stop at 50 pixels, where the needle is still 4.5 pixels wide (6 × 30 / 80 each
    // side). A sample rounded to the nearest pixel therefore stays inside the needle.
    for (int d = 8; d <= 50; ++d) {
        // At 270 degrees the cosine is 0 and the sine is -1, so the samples run straight down from
        // (200, 208) to (200, 250).
        int x = PX + (int)std::lround(d * std::cos(r)), y = PY - (int)std::lround(d * std::sin(r));
        if (fb(b, x, y) != RED) {
            char t[96];
            std::snprintf(t, sizeof t, "pixel %d from the pivot at %.0f degrees (%d,%d) is 0x%04X, not the needle",
                          d, deg, x, y, fb(b, x, y));
            return t;
        }
    }
    return "";
}

// The first background pixel outside the box that is not the bitmap's own.
std::string stale_background(sim::Board& b, int x0, int y0, int x1, int y1)
{
    // Bitmap 1 is raw, so each background pixel on the screen should equal kImage[0] at the same
    // offset.
    const TestBitmap& bm = kImage[0];
    for (int y = 0; y < BH; ++y)
        for (int x = 0; x < BW; ++x) {
            int sx = BX + x, sy = BY + y;
            // The box is inclusive on all four sides. Pixels in it may belong to the current
            // needle and are skipped.
            if (sx >= x0 && sx <= x1 && sy >= y0 && sy <= y1)
                continue;
            if (fb(b, sx, sy) != bm.pixels[y * BW + x]) {
                char t[96];
                std::snprintf(t, sizeof t, "background pixel (%d,%d) is 0x%04X, want 0x%04X", x, y, fb(b, sx, sy),
                              bm.pixels[y * BW + x]);
                return t;
            }
        }
    return "";
}

// The initial value 0 must place the needle pointing right, at screen angle 0.
TEST(Meters, NeedleTurnsToTheValuesAngleAndTheBackgroundIsRestored)
{
    sim::Board& b = boot();
    // a 0 and b 180 are stored as 360 and 180: the minimum points right, the
    // scale runs clockwise through "down" to the maximum on the left.
    ASSERT_EQ(visible(command(define(0, 1, 0, 100, 0, 0, 180))), ">\\r");
    EXPECT_EQ(off_needle(b, 0), "") << "needle at the initial value";
    struct Case {
        int value;
        double deg;                 // on the screen
        // Each box spans the needle's 80-pixel length plus one pixel of rounding, and its 12-pixel
        // width plus one.
        int bx0, by0, bx1, by1;     // box that may hold the needle
    } cases[] = {
        {50, 270, PX - 7, PY - 1, PX + 7, PY + 81},
        {100, 180, PX - 81, PY - 7, PX + 1, PY + 7},
        {25, 315, PX - 6, PY - 6, PX + 62, PY + 62},
        {0, 0, PX - 1, PY - 7, PX + 81, PY + 7},
    };
    // Each move is checked twice: the needle must lie at the new angle, and outside its box every
    // pixel the previous needle covered must be back to the bitmap's own value.
    for (const Case& c : cases) {
        std::string line = "mv 0 " + std::to_string(c.value);
        EXPECT_EQ(visible(command(line)), ">\\r") << line;
        EXPECT_EQ(off_needle(b, c.deg), "") << line;
        EXPECT_EQ(stale_background(b, c.bx0, c.by0, c.bx1, c.by1), "") << line << ": the old needle was left behind";
    }
    // Moving to the value already shown must still be answered with the prompt.
    EXPECT_EQ(visible(command("mv 0 0")), ">\\r") << "the value already shown";
}

TEST(Meters, DocumentedScaleFromUpperLeftToUpperRight)
{
    sim::Board& b = boot();
    // a 225, b 315 become 135 and 45: sweep 90.
    ASSERT_EQ(visible(command(define(1, 1, 0, 100, 0, 225, 315))), ">\\r");
    EXPECT_EQ(off_needle(b, 135), "") << "minimum";
    EXPECT_EQ(visible(command("mv 1 50")), ">\\r");
    // Value 50 of 0..100 is half of the 90-degree sweep from 135, which is 90.
    EXPECT_EQ(off_needle(b, 90), "") << "middle";
    EXPECT_EQ(visible(command("mv 1 100")), ">\\r");
    EXPECT_EQ(off_needle(b, 45), "") << "maximum";
    // a = b: a full circle, the maximum back where the minimum is.
    ASSERT_EQ(visible(command(define(2, 1, 0, 100, 50, 90, 90))), ">\\r");
    EXPECT_EQ(off_needle(b, 90), "") << "a scale with a = b is not a full circle: mid value should point opposite 270";
}

TEST(Meters, PlacedRelativeToTheDrawingOrigin)
{
    sim::Board& b = boot();
    // The meter's place is given relative to this origin. Subtracting (40, 30) below puts the
    // background back at (BX, BY), so the usual pivot and checks still apply.
    ASSERT_EQ(visible(command("o 40 30")), ">\\r");
    char line[160];
    // Initial value 100 is the maximum, so the needle starts at 180.
    std::snprintf(line, sizeof line, "md 6 1 %d %d 0 0 100 100 0 180 100 100 %s", BX - 40, BY - 30, kNeedle);
    ASSERT_EQ(visible(command(line)), ">\\r") << line;
    EXPECT_EQ(off_needle(b, 180), "") << "needle of a meter defined under an origin of (40, 30)";
    EXPECT_EQ(visible(command("mv 6 0")), ">\\r");
    EXPECT_EQ(off_needle(b, 0), "") << "needle moved under an origin of (40, 30)";
    EXPECT_EQ(stale_background(b, PX - 1, PY - 7, PX + 81, PY + 7), "") << "background of a meter under an origin";
}

TEST(Meters, RefusedDefinitionsAndValues)
{
    boot();
    // The replies are checked in order, and each step depends on the ones before it. "mv 0 10" is
    // refused until meter 0 is defined, "mv 3 10" is refused because meter 3 was never defined,
    // and after "z" meter 0 no longer accepts a value.
    fwtest::expect_replies({
        {"md 0 1 100 100 0 0 100 0 0 180 100 100 0 -6 80 0 0", ":missing argument(s)!\r"},
        {define(8, 1, 0, 100, 0, 0, 180), ":index 8 > max 7\r!\r"},
        {define(-1, 1, 0, 100, 0, 0, 180), ":index -1 > max 7\r!\r"},
        {define(0, 9, 0, 100, 0, 0, 180), ":bitmap 9 invalid\r!\r"},
        {define(0, 2, 0, 100, 0, 0, 180), ":bitmap must be uncompressed\r!\r"},
        {define(0, 1, 0, 100, 101, 0, 180), ":Initial value out of range!\r"},
        {define(0, 1, 0, 100, -1, 0, 180), ":Initial value out of range!\r"},
        {define(0, 1, 5, 5, 5, 0, 180), "!\r"},
        // The place and the pivot, beyond the coordinates' room.
        {"md 0 1 2147483647 100 0 0 100 0 0 180 100 100 0 -6 80 0 0 6", "!\r"},
        {"md 0 1 100 100 0 0 100 0 0 180 100 2147483647 0 -6 80 0 0 6", "!\r"},
        {"mv 0 10", "!\r"},
        {define(0, 1, 0, 100, 0, 0, 180, "0 -6 80 0 0 6 -5 -5 -5 5 -2 0 -1 1 9 9 9"), ">\r"},
        {"mv 0 101", "!\r"},
        {"mv 0 -1", "!\r"},
        {"mv 8 10", "!\r"},
        {"mv 3 10", "!\r"},
        {"mv 0 10", ">\r"},
        {"mv 0 10", ">\r"},
        {"z", ">\r"},
        {"mv 0 20", "!\r"},
    });
}

TEST(Meters, BandMeterDrawsItsScaleAndBand)
{
    sim::Board& b = boot();
    // Scale: the left half (90..270), band 0..50: the lower-left quarter.
    EXPECT_EQ(visible(command("mdb 4 1 100 100 0 0 100 0 0 180 0 50 60 5 00F 0F0 100 100 0 -6 80 0 0 6")),
              ">\\r");
    // Looks for the colour anywhere in a 5 × 5 square around the point 60 pixels from the pivot,
    // which matches the radius 60 given to "mdb". This allows for rounding of the arc.
    auto near = [&](double deg, uint16_t want) {
        double r = deg * M_PI / 180;
        int x = PX + (int)std::lround(60 * std::cos(r)), y = PY - (int)std::lround(60 * std::sin(r));
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (fb(b, x + dx, y + dy) == want)
                    return true;
        return false;
    };
    EXPECT_TRUE(near(225, BLUE)) << "the band is not drawn in its colour at 225 degrees";
    EXPECT_TRUE(near(135, GREEN)) << "the scale is not drawn in the second colour at 135 degrees";
    EXPECT_EQ(off_needle(b, 0), "");
    EXPECT_EQ(visible(command("mvb 4 50")), ">\\r");
    EXPECT_EQ(off_needle(b, 270), "") << "mvb with a value only";
    EXPECT_EQ(visible(command("mvb 4 100 3")), visible(":Incorrect number of parameters>\r"));
    EXPECT_EQ(off_needle(b, 180), "") << "mvb with 3 fields sets the value as mv";
    // The seven-field form sets the value, the band's low and high ends, the radius, the pen width
    // and two colours.
    EXPECT_EQ(visible(command("mvb 4 100 0 100 60 5 00F F00")), ">\\r");
    EXPECT_TRUE(near(135, BLUE)) << "the grown band does not reach 135 degrees";
    // The high end falls from 100 (arc 90) to 20 (arc 234): 90..234 goes
    // back to the scale colour, the rest stays in the band colour.
    EXPECT_EQ(visible(command("mvb 4 100 0 20 60 5 00F F00")), ">\\r");
    EXPECT_TRUE(near(180, GREEN)) << "the shrunk band was not cleared to the scale colour at 180 degrees";
    EXPECT_TRUE(near(255, BLUE)) << "the shrunk band lost its colour at 255 degrees";
    EXPECT_EQ(visible(command("mvb 4 100 0 30 60 0 00F F00")), visible(":pen width out of range!\r"));
    EXPECT_EQ(visible(command("mvb 9 1")), "!\\r") << "a meter number outside the table";
    EXPECT_EQ(visible(command("mdb 5 1 100 100 0 0 100 0 0 180 0 50 60 0 00F 0F0 100 100 0 -6 80 0 0 6")),
              visible(":pen width out of range!\r"));
    EXPECT_EQ(visible(command("mdb 5 1 100 100 0 0 100 0 0 180 0 50 60 5 00F 0F0 100 100 0 -6 80")),
              visible(":missing argument(s)!\r"));
}

}  // namespace
