// Rectangles, circles, ellipses, arcs, polygons and rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "screen.h"

namespace {

using screen::art;
using screen::px;

using PixelSet = std::set<std::pair<int, int>>;

// Lit pixels of the square of half-size r around (cx, cy), relative to it.
PixelSet lit_around(int cx, int cy, int r)
{
    // Any nonzero pixel counts as lit. Coordinates are kept relative to the centre, so the
    // symmetry checks can negate and swap them. The square is 2r + 1 pixels a side.
    PixelSet s;
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
            if (px(x, y))
                s.insert({x - cx, y - cy});
    return s;
}

// Small shapes drawn by the library's calls, pixel for pixel.  Ellipse
// rx 4, ry 2: half-widths 4, 3, 1 (dx^2 ry^2 + dy^2 rx^2 <= 64 + 64 / 8).
TEST(Shapes, SmallShapesPixelForPixel)
{
    // Points are offsets; the polygon calls get the origin as their last two arguments, so the
    // triangle lands at (10,10)-(16,16).
    static const GUI_Point triangle[3] = {{0, 0}, {6, 0}, {0, 6}};
    static const GUI_Point trapezoid[4] = {{2, 0}, {5, 0}, {7, 4}, {0, 4}};
    static const GUI_Point square[4] = {{0, 0}, {4, 0}, {4, 3}, {0, 3}};
    // Each case draws on a cleared screen and compares the inclusive window from (x0,y0) to
    // (x1,y1) with its picture, one text row per pixel row.
    struct Case {
        const char* what;
        std::function<void()> draw;
        int x0, y0, x1, y1;
        const char* picture;
    };
    // Polygon fills include their edges. The triangle's row y keeps 7 − y pixels, hypotenuse
    // included, and the trapezoid widens from x 2..5 to 0..7 as its slanted sides step out every
    // two rows.
    const Case cases[] = {
        {"rectangle outline and fill",
         [] {
             // Both corners count, so (2,2)-(6,5) is 5 wide and 4 tall, and the fill covers x
             // 10..12 on rows 2 and 3.
             GUI_DrawRect(2, 2, 6, 5);
             GUI_FillRect(10, 2, 12, 3);
         },
         1, 1, 13, 6,
         ".............\n"
         ".#####...###.\n"
         ".#...#...###.\n"
         ".#...#.......\n"
         ".#####.......\n"
         ".............\n"},
        {"circle of radius 5", [] { GUI_DrawCircle(10, 10, 5); }, 5, 5, 15, 15,
         "...#####...\n"
         ".###...###.\n"
         ".#.......#.\n"
         "##.......##\n"
         "#.........#\n"
         "#.........#\n"
         "#.........#\n"
         "##.......##\n"
         ".#.......#.\n"
         ".###...###.\n"
         "...#####...\n"},
        {"filled circle of radius 5", [] { GUI_FillCircle(10, 10, 5); }, 5, 5, 15, 15,
         "....###....\n"
         "..#######..\n"
         ".#########.\n"
         ".#########.\n"
         "###########\n"
         "###########\n"
         "###########\n"
         ".#########.\n"
         ".#########.\n"
         "..#######..\n"
         "....###....\n"},
        {"circles of radius 0 are one pixel",
         [] {
             GUI_DrawCircle(10, 10, 0);
             GUI_FillCircle(20, 10, 0);
         },
         8, 8, 22, 12,
         "...............\n"
         "...............\n"
         "..#.........#..\n"
         "...............\n"
         "...............\n"},
        {"ellipses with a radius of 0 are lines",
         [] {
             // A zero radius leaves a straight run of 2r + 1 pixels. (5,5,0,3) gives column 5 over
             // rows 2..8, (15,5,3,0) gives row 5 over x 12..18, and (25,5,0,0) gives a single
             // pixel.
             GUI_DrawEllipse(5, 5, 0, 3);
             GUI_FillEllipse(15, 5, 3, 0);
             GUI_DrawEllipse(25, 5, 0, 0);
             GUI_FillEllipse(30, 5, 0, 2);
         },
         0, 1, 32, 9,
         ".................................\n"
         ".....#...........................\n"
         ".....#........................#..\n"
         ".....#........................#..\n"
         ".....#......#######......#....#..\n"
         ".....#........................#..\n"
         ".....#........................#..\n"
         ".....#...........................\n"
         ".................................\n"},
        {"ellipse 4 x 2", [] { GUI_DrawEllipse(10, 10, 4, 2); }, 6, 8, 14, 12,
         "..#####..\n"
         ".#.....#.\n"
         "#.......#\n"
         ".#.....#.\n"
         "..#####..\n"},
        {"filled ellipse 4 x 2", [] { GUI_FillEllipse(30, 10, 4, 2); }, 26, 8, 34, 12,
         "...###...\n"
         ".#######.\n"
         "#########\n"
         ".#######.\n"
         "...###...\n"},
        {"triangle with a horizontal edge", [] { GUI_FillPolygon(triangle, 3, 10, 10); }, 10, 10, 16, 16,
         "#######\n"
         "######.\n"
         "#####..\n"
         "####...\n"
         "###....\n"
         "##.....\n"
         "#......\n"},
        {"trapezoid with horizontal edges", [] { GUI_FillPolygon(trapezoid, 4, 30, 10); }, 30, 10, 37, 14,
         "..####..\n"
         "..####..\n"
         ".######.\n"
         ".######.\n"
         "########\n"},
        {"polygon outline closes on its first point", [] { GUI_DrawPolygon(square, 4, 1, 1); }, 0, 0, 6, 5,
         ".......\n"
         ".#####.\n"
         ".#...#.\n"
         ".#...#.\n"
         ".#####.\n"
         ".......\n"},
    };
    // The screen is started once; each case clears it with GUI_Clear inside its own run.
    screen::start();
    for (const Case& c : cases) {
        screen::run([&] {
            GUI_Clear();
            c.draw();
        });
        EXPECT_EQ(art(c.x0, c.y0, c.x1, c.y1), c.picture) << c.what;
    }
}

// A filled circle is the same when mirrored left to right, top to bottom
// and about its diagonal; its outline stays inside it, give or take the
// outline's step outward.
TEST(Circle, FilledCirclesAreSymmetricForEveryRadius)
{
    screen::start();
    std::vector<std::string> failures;
    screen::run([&] {
        // Radii run from 0 to 200 about a centre of 230, stopping at the first failure.
        for (int r = 0; r <= 200 && failures.empty(); ++r) {
            const int c = 230;
            // Each disc lies within the next one's cleared square, so clearing r + 2 around the
            // centre removes the previous disc.
            GUI_ClearRect(c - r - 2, c - r - 2, c + r + 2, c + r + 2);
            GUI_FillCircle(c, c, r);
            // The window reaches one pixel beyond the radius, so a pixel that overshoots is seen
            // by the bound check below.
            const PixelSet s = lit_around(c, c, r + 1);
            for (auto [x, y] : s) {
                // A pixel must be matched when mirrored in x, mirrored in y and swapped across the
                // diagonal; together these give eight-fold symmetry.
                if (!s.count({-x, y}) || !s.count({x, -y}) || !s.count({y, x})) {
                    failures.push_back("filled circle of radius " + std::to_string(r) + " is not symmetric at (" +
                                       std::to_string(x) + "," + std::to_string(y) + ")");
                    break;
                }
                if (std::abs(x) > r || std::abs(y) > r) {
                    failures.push_back("filled circle of radius " + std::to_string(r) + " reaches beyond it");
                    break;
                }
            }
            // Only the right and top extremes are checked; the symmetry checks above carry them to
            // the other two.
            if (failures.empty() && (!s.count({r, 0}) || !s.count({0, -r})))
                failures.push_back("filled circle of radius " + std::to_string(r) + " does not reach its radius");
        }
    });
    EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST(Ellipse, FilledEllipsesSpanTheirRadiiAndAreSymmetric)
{
    screen::start();
    std::vector<std::string> failures;
    screen::run([&] {
        std::mt19937 rng(5);
        for (int n = 0; n < 150 && failures.empty(); ++n) {
            // Radii run 0..89, so zero radii, which reduce to lines, are included. Clearing 100
            // and scanning 95 around the centre covers the widest case.
            const int rx = static_cast<int>(rng() % 90), ry = static_cast<int>(rng() % 90), c = 200;
            const std::string what = "filled ellipse " + std::to_string(rx) + " x " + std::to_string(ry);
            GUI_ClearRect(c - 100, c - 100, c + 100, c + 100);
            GUI_FillEllipse(c, c, rx, ry);
            const PixelSet s = lit_around(c, c, 95);
            int widest = 0, tallest = 0;
            // widest is measured to the right and tallest upward, as −y, from the centre.
            for (auto [x, y] : s) {
                widest = std::max(widest, x);
                tallest = std::max(tallest, -y);
                if (!s.count({-x, y}) || !s.count({x, -y}))
                    failures.push_back(what + " is not symmetric at (" + std::to_string(x) + "," + std::to_string(y) + ")");
                else if (x > 0 && !s.count({x - 1, y}))
                    failures.push_back(what + " has a hole at (" + std::to_string(x - 1) + "," + std::to_string(y) + ")");
                if (!failures.empty())
                    break;
            }
            if (failures.empty() && (widest != rx || tallest != ry))
                failures.push_back(what + " spans " + std::to_string(widest) + " x " + std::to_string(tallest));
        }
    });
    EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST(Ellipse, OutlinesAreSymmetricAndReachTheirFourExtremes)
{
    screen::start();
    std::vector<std::string> failures;
    screen::run([&] {
        std::mt19937 rng(9);
        for (int n = 0; n < 150 && failures.empty(); ++n) {
            // Radii run 1..80; zero radii are left out because they draw lines, not rings.
            const int rx = 1 + static_cast<int>(rng() % 80), ry = 1 + static_cast<int>(rng() % 80), c = 200;
            const std::string what = "ellipse " + std::to_string(rx) + " x " + std::to_string(ry);
            GUI_ClearRect(c - 100, c - 100, c + 100, c + 100);
            GUI_DrawEllipse(c, c, rx, ry);
            const PixelSet s = lit_around(c, c, 95);
            for (auto [x, y] : s)
                if (!s.count({-x, y}) || !s.count({x, -y}) || std::abs(x) > rx || std::abs(y) > ry) {
                    failures.push_back(what + ": stray or unmatched pixel (" + std::to_string(x) + "," +
                                       std::to_string(y) + ")");
                    break;
                }
            // The outline must touch its right and bottom extremes, and its centre must stay dark.
            if (failures.empty() && (!s.count({rx, 0}) || !s.count({0, ry}) || s.count({0, 0})))
                failures.push_back(what + " misses an extreme point or fills its centre");
        }
    });
    EXPECT_TRUE(failures.empty()) << failures.front();
}

// Every pixel of an arc lies in the ring of the pen's width around the
// radius and, seen from the centre, inside the angle range.
TEST(Arc, PixelsLieInTheRingAndTheAngleRange)
{
    screen::start();
    std::vector<std::string> failures;
    screen::run([&] {
        std::mt19937 rng(13);
        for (int n = 0; n < 200 && failures.empty(); ++n) {
            // The radius runs 3..102 and the pen 1..6. Start angles run −360..359 degrees and
            // spans 1..359, so no case is a full circle.
            const int r = 3 + static_cast<int>(rng() % 100), pen = 1 + static_cast<int>(rng() % 6);
            const int a0 = static_cast<int>(rng() % 720) - 360, span = 1 + static_cast<int>(rng() % 359);
            const int c = 230;
            std::ostringstream what;
            what << "arc r " << r << " pen " << pen << " from " << a0 << " to " << a0 + span;
            GUI_ClearRect(c - 120, c - 120, c + 120, c + 120);
            // The pen size stays set between calls, which is why it is put back to 1 after the
            // loop.
            GUI_SetPenSize(static_cast<uint8_t>(pen));
            GUI_DrawArc(c, c, r, r, a0, a0 + span);
            const PixelSet s = lit_around(c, c, 115);
            if (s.empty())
                failures.push_back(what.str() + " drew nothing");
            // This is half the ring's width: pen 1 gives 1.25, so with the extra pixel of slack
            // the distance may run from r − 2.25 to r + 2.25.
            const double half = (pen + 1.5) / 2;
            for (auto [x, y] : s) {
                const double d = std::hypot(x, y);
                // Screen y grows downward, so −y makes angles run counterclockwise from the right.
                double a = std::atan2(-y, x) * 180 / M_PI;  // up is positive
                // a lies in (−180, 180] and a0 in −360..359, so a − a0 + 720 is at least 181. fmod
                // of that positive value gives the angle past the start in [0, 360).
                double rel = std::fmod(a - a0 + 720.0, 360.0);
                // One pixel at distance d spans about 57.3/d degrees; the clamp keeps the slack
                // finite for the centre pixel.
                const double slack = 60.0 / std::max(d, 1.0);  // about a pixel, in degrees
                // rel just under 360 marks a pixel slightly before the start angle, within the
                // same slack.
                const bool inAngle = rel <= span + slack || rel >= 360 - slack;
                if (d < r - half - 1 || d > r + half + 1 || !inAngle) {
                    failures.push_back(what.str() + " drew (" + std::to_string(x) + "," + std::to_string(y) + ")");
                    break;
                }
            }
        }
        GUI_SetPenSize(1);
    });
    EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST(Arc, QuarterArcsStayInTheirQuadrant)
{
    screen::start();
    struct Case {
        int a0, a1;
        int sx, sy;  // sign of x and y (screen y down) allowed
    };
    // In screen coordinates 0..90 is the upper right (x ≥ 0, y ≤ 0), and −90..0 covers the same
    // quadrant as 270..360.
    const Case cases[] = {{0, 90, 1, -1}, {90, 180, -1, -1}, {180, 270, -1, 1}, {270, 360, 1, 1}, {-90, 0, 1, 1}};
    for (const Case& c : cases) {
        screen::run([&] {
            GUI_Clear();
            GUI_DrawArc(100, 100, 20, 20, c.a0, c.a1);
        });
        const PixelSet s = lit_around(100, 100, 30);
        EXPECT_FALSE(s.empty()) << "arc " << c.a0 << ".." << c.a1 << " drew nothing";
        for (auto [x, y] : s)
            EXPECT_TRUE(x * c.sx >= 0 && y * c.sy >= 0)
                << "arc " << c.a0 << ".." << c.a1 << " drew (" << x << "," << y << ") outside its quadrant";
    }
}

TEST(Arc, APenWiderThanTheRadiusFillsToTheCentre)
{
    screen::start();
    screen::run([] {
        // The ring's half-width is (12 + 1.5)/2 = 6.75, more than the radius 2, so its inner edge
        // would fall at −4.75 and is held at the centre. Its outer edge at 8.75 takes in (100,92)
        // at distance 8 but not (100,90) at distance 10.
        GUI_SetPenSize(12);
        GUI_DrawArc(100, 100, 2, 2, 0, 360);
    });
    EXPECT_EQ(px(100, 100), screen::kWhite) << "the ring's inner edge must stop at the centre";
    EXPECT_EQ(px(100, 92), screen::kWhite);
    EXPECT_EQ(px(100, 90), screen::kBlack) << "the ring reaches r + (pen + 1.5) / 2 = 8.75";
}

TEST(Polygon, AtMostTwelveCrossingsOnALine)
{
    screen::start();
    // A comb of eight teeth on a base: sixteen crossings on a line through
    // the teeth, met from left to right.
    std::vector<GUI_Point> comb = {{0, 12}};
    // Tooth k has vertical edges at x = 10k and 10k + 4 between y 0 and 10; the edge from (0,12)
    // down to (0,0) doubles as the first tooth's left side. On y = 5 the crossings are 0, 4, 10,
    // 14…, so the sixth tooth, k = 5, gives the eleventh and twelfth.
    for (int k = 0; k < 8; ++k) {
        comb.push_back({static_cast<int16_t>(10 * k), 0});
        comb.push_back({static_cast<int16_t>(10 * k + 4), 0});
        comb.push_back({static_cast<int16_t>(10 * k + 4), 10});
        // The last tooth ends at (74,10) and runs on to the base corner at (74,12), which closes
        // back to (0,12).
        if (k < 7)
            comb.push_back({static_cast<int16_t>(10 * k + 10), 10});
    }
    comb.push_back({74, 12});
    screen::run([&] { GUI_FillPolygon(comb.data(), static_cast<int>(comb.size()), 0, 0); });
    EXPECT_EQ(px(52, 5), screen::kWhite) << "the sixth tooth is within the first twelve crossings";
    EXPECT_EQ(px(62, 5), screen::kBlack) << "crossings after the twelfth on a line are dropped";
    EXPECT_EQ(px(62, 11), screen::kWhite) << "the base line has only two crossings";
}

TEST(Polygon, FewerThanTwoPointsDrawNothing)
{
    screen::start();
    static const GUI_Point one[1] = {{5, 5}};
    // A fill, an outline and a polyline with one point, and a fill with no points, must all leave
    // the screen untouched.
    screen::run([] {
        GUI_FillPolygon(one, 1, 0, 0);
        GUI_DrawPolygon(one, 1, 0, 0);
        GUI_DrawPolyLine(one, 1, 0, 0);
        GUI_FillPolygon(one, 0, 0, 0);
    });
    EXPECT_TRUE(screen::pixels_not(screen::kBlack).empty());
}

TEST(Rotate, QuarterAndHalfTurnsAndInPlace)
{
    struct Case {
        float angle;
        GUI_Point in, out;
    };
    const float pi = 3.14159265f;
    // Angles are in radians. A positive angle turns (10,0) to (0,−10), which with y downward is
    // upward, counterclockwise on screen. At π/4, ±7.07 comes out as ±7.
    const Case cases[] = {
        {pi / 2, {10, 0}, {0, -10}}, {pi / 2, {0, 10}, {10, 0}}, {pi, {10, 0}, {-10, 0}},  {pi, {0, -6}, {0, 6}},
        {0, {-7, 5}, {-7, 5}},       {pi / 4, {10, 0}, {7, -7}},
    };
    for (const Case& c : cases) {
        GUI_Point out;
        GUI_RotatePolygon(&out, &c.in, 1, c.angle);
        EXPECT_EQ(out.x, c.out.x) << "(" << c.in.x << "," << c.in.y << ") turned by " << c.angle;
        EXPECT_EQ(out.y, c.out.y) << "(" << c.in.x << "," << c.in.y << ") turned by " << c.angle;
    }
    std::mt19937 rng(17);
    for (int n = 0; n < 200; ++n) {
        // Each round uses eight points with coordinates in −1000..1000 and an angle in 0..6.282
        // radians.
        GUI_Point src[8], copy[8], inPlace[8];
        for (GUI_Point& p : src)
            p = {static_cast<int16_t>(rng() % 2001 - 1000), static_cast<int16_t>(rng() % 2001 - 1000)};
        const float angle = static_cast<float>(rng() % 6283) / 1000.0f;
        std::copy(std::begin(src), std::end(src), inPlace);
        GUI_RotatePolygon(copy, src, 8, angle);
        // With the same array as source and destination, each point's old x and y must both be
        // used before either is overwritten.
        GUI_RotatePolygon(inPlace, inPlace, 8, angle);
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(inPlace[i].x, copy[i].x) << "rotating in place changed point " << i;
            ASSERT_EQ(inPlace[i].y, copy[i].y) << "rotating in place changed point " << i;
        }
    }
}

// In XOR mode every shape inverts what lies under it; drawn twice it
// leaves the picture as it was.
TEST(XorMode, EveryShapeDrawnTwiceRestoresThePicture)
{
    screen::start();
    static const GUI_Point poly[5] = {{0, 0}, {40, 10}, {30, 50}, {10, 30}, {-10, 45}};
    static const uint8_t bits[4] = {0xF0, 0x0F, 0xAA, 0x55};
    struct Shape {
        const char* name;
        std::function<void()> draw;
    };
    // Each lambda puts back the pen size or line style it changed, so the next shape starts with
    // pen 1 and a solid line.
    const Shape shapes[] = {
        {"pixel", [] { GUI_DrawPixel(100, 100); }},
        {"thin line", [] { GUI_DrawLine(20, 30, 300, 170); }},
        {"dashed line", [] { GUI_SetLineStyle(3); GUI_DrawLine(20, 30, 300, 90); GUI_SetLineStyle(0); }},
        {"thick line", [] { GUI_SetPenSize(7); GUI_DrawLine(20, 30, 300, 170); GUI_SetPenSize(1); }},
        {"rectangle", [] { GUI_DrawRect(50, 60, 250, 200); }},
        {"filled rectangle", [] { GUI_FillRect(51, 61, 250, 200); }},
        {"circle", [] { GUI_DrawCircle(150, 150, 77); }},
        {"filled circle", [] { GUI_FillCircle(150, 150, 77); }},
        {"ellipse", [] { GUI_DrawEllipse(150, 150, 90, 40); }},
        {"filled ellipse", [] { GUI_FillEllipse(150, 150, 90, 40); }},
        {"arc", [] { GUI_SetPenSize(4); GUI_DrawArc(150, 150, 60, 60, 30, 300); GUI_SetPenSize(1); }},
        {"polygon", [] { GUI_DrawPolygon(poly, 5, 100, 100); }},
        {"filled polygon", [] { GUI_FillPolygon(poly, 5, 100, 100); }},
        {"bitmap", [] { LCD_DrawBitmap(33, 44, 16, 2, 1, 1, 1, 2, bits, nullptr); }},
        {"magnified bitmap", [] { LCD_DrawBitmap(33, 44, 16, 2, 3, 3, 1, 2, bits, nullptr); }},
    };
    // Giving each pixel a varied value, x·37 + y·101 cast to 16 bits, makes a second XOR that
    // misses or doubles a pixel show up against the saved picture.
    for (int y = 0; y < screen::H; ++y)
        for (int x = 0; x < screen::W; ++x)
            screen::set_px(x, y, static_cast<uint16_t>(x * 37 + y * 101));
    const std::vector<uint16_t> before = screen::snapshot();
    for (const Shape& s : shapes) {
        std::vector<uint16_t> once;
        screen::run([&] {
            // The draw mode stays XOR between the two runs and is set back to normal only after
            // the second draw.
            GUI_SetDrawMode(GUI_DRAWMODE_XOR);
            s.draw();
        });
        once = screen::snapshot();
        screen::run([&] {
            s.draw();
            GUI_SetDrawMode(GUI_DRAWMODE_NORMAL);
        });
        // A shape that drew nothing would pass the restore check trivially, so the first draw must
        // have changed something.
        EXPECT_NE(once, before) << "an XOR " << s.name << " changed nothing";
        // Comparing inside EXPECT_TRUE reports only the message, not the two snapshots.
        EXPECT_TRUE(screen::snapshot() == before) << "an XOR " << s.name << " drawn twice did not restore the picture";
    }
}

TEST(XorMode, OutlinesInvertEachPixelOnce)
{
    screen::start();
    screen::run([] {
        GUI_SetDrawMode(GUI_DRAWMODE_XOR);
        // These outlines meet themselves at corners and at the joins of their symmetric parts,
        // where a pixel drawn twice in XOR would be cleared again.
        GUI_DrawRect(2, 2, 6, 5);
        GUI_DrawCircle(30, 30, 9);
        GUI_DrawEllipse(80, 30, 25, 7);
        GUI_SetDrawMode(GUI_DRAWMODE_NORMAL);
    });
    const std::string xorRect = art(1, 1, 7, 6), xorCircle = art(20, 20, 40, 40), xorEllipse = art(50, 20, 110, 40);
    screen::run([] {
        GUI_Clear();
        GUI_DrawRect(2, 2, 6, 5);
        GUI_DrawCircle(30, 30, 9);
        GUI_DrawEllipse(80, 30, 25, 7);
    });
    // A pixel hit twice cancels in the XOR picture but stays lit in the normal one, so the two
    // windows would differ.
    EXPECT_EQ(xorRect, art(1, 1, 7, 6)) << "an XOR rectangle must not invert its corners twice";
    EXPECT_EQ(xorCircle, art(20, 20, 40, 40)) << "an XOR circle must not invert any point twice";
    EXPECT_EQ(xorEllipse, art(50, 20, 110, 40)) << "an XOR ellipse must not invert any point twice";
}

}  // namespace
