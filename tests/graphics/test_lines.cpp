// Lines, points and the integer trigonometry behind thick lines.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "screen.h"

namespace {

using screen::art;

// Angles count 4096 to the turn and sines are scaled by 1024, so 1024 is a quarter turn. At angle
// 32, for example, 1024·sin(2π·32/4096) ≈ 50.25, which is expected as 50.
TEST(Trig, TableValuesAndInterpolation)
{
    struct Case {
        int angle, sin;
    };
    // The cases cover the axes, a negative angle, an angle past a full turn and points between the
    // axes. At 1024 + 32 the exact value is about 1022.8, yet 1022 is expected, so results are not
    // rounded to the nearest unit. 512 and 2048 + 512 check the eighth-turn values ±724.
    const Case cases[] = {
        {0, 0}, {32, 50}, {64, 100}, {1024, 1024}, {2048, 0}, {3072, -1024}, {-1024, -1024},
        {4096 + 1024, 1024}, {1024 + 32, 1022}, {512, 724}, {2048 + 512, -724},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GUI_sin(c.angle), c.sin) << "GUI_sin(" << c.angle << ")";
    // Cosine is checked only at the axes, where 1024, −1024 and 0 are exact.
    EXPECT_EQ(GUI_cos(0), 1024);
    EXPECT_EQ(GUI_cos(2048), -1024);
    EXPECT_EQ(GUI_cos(1024), 0);
}

TEST(Trig, FollowsTheTrueSineWithinTwoUnits)
{
    // Three full turns, from −4096 to 8191, cover every step and the wrap on both sides. ASSERT
    // stops at the first bad angle instead of reporting thousands.
    for (int a = -4096; a < 8192; ++a) {
        const double exact = 1024.0 * std::sin(a * 2 * M_PI / 4096);
        ASSERT_NEAR(GUI_sin(a), exact, 2.0) << "GUI_sin(" << a << ")";
        // The sine must be odd at every angle, so negative angles behave as the mirror of positive
        // ones.
        ASSERT_EQ(GUI_sin(a), -GUI_sin(-a)) << "sine must be odd at " << a;
    }
}

TEST(Trig, DirectionAngleOfVectors)
{
    struct Case {
        int dx, dy, angle;
    };
    // GUI__atan2 takes dx before dy, the reverse of std::atan2, and answers in 4096-per-turn units
    // from 0 up. (−7, −7) lies halfway between 2048 and 3072, at 2560.
    const Case cases[] = {{10, 0, 0}, {0, 10, 1024}, {-10, 0, 2048}, {0, -10, 3072}, {10, 10, 512}, {-7, -7, 2560}};
    for (const Case& c : cases)
        EXPECT_EQ(GUI__atan2(c.dx, c.dy), c.angle) << "direction of (" << c.dx << "," << c.dy << ")";
    std::mt19937 rng(3);
    for (int n = 0; n < 20000; ++n) {
        const int dx = static_cast<int>(rng() % 1601) - 800, dy = static_cast<int>(rng() % 1601) - 800;
        if (!dx && !dy)
            continue;
        // std::atan2 answers in (−π, π], so negative results are moved up a full turn to match the
        // library's range.
        double exact = std::atan2(dy, dx) * 4096 / (2 * M_PI);
        if (exact < 0)
            exact += 4096;
        double got = GUI__atan2(dx, dy);
        // Near angle 0 the library's answer can sit just below 4096 while the exact one sits just
        // above 0. Subtracting a turn compares them across the wrap, so 4095 against 0.4 becomes
        // −1.
        if (got - exact > 2048)
            got -= 4096;
        // 2.5 units is about 0.22 degrees.
        ASSERT_NEAR(got, exact, 2.5) << "direction of (" << dx << "," << dy << ")";
    }
}

TEST(ThinLine, StepsWhereTheExactLineCrossesAHalfPixel)
{
    screen::start();
    // For (0,0)-(10,3) the exact y is 0.3x. At x = 5 that gives 1.5 and the pixel lands in row 2;
    // at x = 9 it gives 2.7 and row 3. A half therefore goes to the farther row.
    const std::string want =
        "##.........\n"
        "..###......\n"
        ".....####..\n"
        ".........##\n";
    screen::run([] { GUI_DrawLine(0, 0, 10, 3); });
    EXPECT_EQ(art(0, 0, 10, 3), want) << "line (0,0)-(10,3)";
    screen::run([] {
        GUI_Clear();
        GUI_DrawLine(10, 3, 0, 0);
    });
    // The picture must not change with the drawing direction, so the half-pixel tie at x = 5 is
    // decided the same way from both ends.
    EXPECT_EQ(art(0, 0, 10, 3), want) << "the same line drawn from its other end";
    screen::run([] {
        GUI_Clear();
        GUI_DrawLine(0, 0, 3, 10);
    });
    // Here x = 0.3y. At y = 5 that gives 1.5 and column 2; at y = 9 it gives 2.7 and column 3.
    EXPECT_EQ(art(0, 0, 3, 10),
              "#...\n#...\n.#..\n.#..\n.#..\n..#.\n..#.\n..#.\n..#.\n...#\n...#\n")
        << "the steep line (0,0)-(3,10)";
}

// Properties of solid thin lines over many random ends: drawn the same from
// either end, one pixel per step along the major axis, each pixel touching
// the last, both ends drawn.
TEST(ThinLine, RandomLinesAreConnectedAndSymmetric)
{
    screen::start();
    std::vector<std::string> failures;
    screen::run([&] {
        std::mt19937 rng(11);
        // The loop stops after five failures so the report stays short. Ends below 120 keep every
        // line inside the 128 × 128 area that drawn clears and scans.
        for (int n = 0; n < 300 && failures.size() < 5; ++n) {
            const int x0 = static_cast<int>(rng() % 120), y0 = static_cast<int>(rng() % 120);
            const int x1 = static_cast<int>(rng() % 120), y1 = static_cast<int>(rng() % 120);
            std::ostringstream what;
            what << "line (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
            // The pixels a line from (ax, ay) to (bx, by) lights.
            const auto drawn = [](int ax, int ay, int bx, int by) {
                // Clearing first makes each set hold only this line's pixels.
                GUI_ClearRect(0, 0, 127, 127);
                GUI_DrawLine(ax, ay, bx, by);
                std::set<std::pair<int, int>> lit;
                for (int y = 0; y < 128; ++y)
                    for (int x = 0; x < 128; ++x)
                        if (screen::px(x, y))
                            lit.insert({x, y});
                return lit;
            };
            const std::set<std::pair<int, int>> forward = drawn(x0, y0, x1, y1);
            const std::set<std::pair<int, int>> backward = drawn(x1, y1, x0, y0);
            // A solid line lights one pixel per step along its longer span, plus one for the
            // start: (0,0)-(10,3) has 11.
            const int len = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
            if (forward != backward)
                failures.push_back(what.str() + " differs when drawn from its other end");
            else if (static_cast<int>(forward.size()) != len + 1)
                failures.push_back(what.str() + " has " + std::to_string(forward.size()) + " pixels, not " +
                                   std::to_string(len + 1));
            else if (!forward.count({x0, y0}) || !forward.count({x1, y1}))
                failures.push_back(what.str() + " misses an end point");
            else {
                const bool xMajor = std::abs(x1 - x0) >= std::abs(y1 - y0);
                // Keyed by the major coordinate, the map walks the pixels in order along the line.
                std::map<int, int> minorAt;
                for (auto p : forward)
                    minorAt[xMajor ? p.first : p.second] = xMajor ? p.second : p.first;
                int prev = minorAt.begin()->second;
                for (auto [major, minor] : minorAt) {
                    // Neighbouring steps may differ by at most one on the minor axis; a larger
                    // jump leaves the pixels unconnected.
                    if (std::abs(minor - prev) > 1)
                        failures.push_back(what.str() + " has a gap at " + std::to_string(major));
                    prev = minor;
                }
            }
        }
    });
    // gtest streams the message only when the check fails, so front() is read only when failures
    // holds an entry.
    EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST(ThinLine, FarOffEndsStillDrawTheVisiblePart)
{
    screen::start();
    // Both ends lie far outside the screen on the line y = x. The loop below samples every 37th
    // row of it.
    screen::run([] { GUI_DrawLine(-40000, -40000, 40000, 40000); });
    for (int d = 0; d < screen::H; d += 37) {
        EXPECT_EQ(screen::px(d, d), screen::kWhite) << "the diagonal from far off must pass (" << d << "," << d << ")";
        // The pixel right of each sample must stay dark, so the visible part runs exactly on the
        // diagonal rather than drifting sideways.
        EXPECT_EQ(screen::px(d + 1, d), screen::kBlack) << "the far-off diagonal strayed at row " << d;
    }
}

TEST(DashedLine, StyleTwoDrawsTwoOfEveryFourFromTheSecondPixel)
{
    screen::start();
    screen::run([] {
        // For a fresh line from 0 to 7, style 2 lights x = 1, 2, 5 and 6: a period of four, two
        // pixels on, starting at the second pixel.
        GUI_SetLineStyle(2);
        GUI_DrawLine(0, 0, 7, 0);
    });
    EXPECT_EQ(art(0, 0, 7, 0), ".##..##.\n") << "style 2 with a fresh count draws x = 1, 2, 5, 6";
}

TEST(DashedLine, PatternRunsOnAcrossTheSegmentsOfAPolyline)
{
    screen::start();
    // Counting the corner once, (5,1) is position 6 and (5,4), (5,5) are positions 9 and 10. The
    // dash begun at x = 5 on the first segment therefore goes on down the second.
    static const GUI_Point path[3] = {{0, 0}, {5, 0}, {5, 5}};
    screen::run([] {
        GUI_SetLineStyle(2);
        GUI_DrawPolyLine(path, 3, 0, 0);
    });
    // Along the path (the corner counted once) positions 1, 2, 5, 6, 9, 10.
    EXPECT_EQ(art(0, 0, 5, 5),
              ".##..#\n"
              ".....#\n"
              "......\n"
              "......\n"
              ".....#\n"
              ".....#\n");
}

TEST(DashedLine, EveryStyleHasItsPeriod)
{
    screen::start();
    struct Case {
        int style;
        const char* row;  // a fresh line from x = 0 to 47
    };
    // Read from the rows, style 1 repeats every 16 pixels, style 3 every 20 and style 4 every 24,
    // each period adding one more two-pixel dash. Styles 5 and 0 light every pixel.
    const Case cases[] = {
        {1, ".....####............####............####......."},
        {3, "...........####..##............####..##........."},
        {4, "...........####..##..##............####..##..##."},
        {5, "################################################"},
        {0, "################################################"},
    };
    for (const Case& c : cases) {
        screen::run([&] {
            GUI_Clear();
            GUI_SetLineStyle(static_cast<uint8_t>(c.style));
            GUI_DrawLine(0, 0, 47, 0);
        });
        EXPECT_EQ(art(0, 0, 47, 0), std::string(c.row) + "\n") << "line style " << c.style;
    }
}

TEST(ThickLine, PenThreeWithRoundAndFlatEnds)
{
    screen::start();
    screen::run([] {
        GUI_SetPenSize(3);
        GUI_DrawLine(10, 10, 20, 10);
    });
    // Round ends add a disc of radius 1 at each end. The middle row therefore runs from x = 9 to
    // 21, while the outer rows keep to 10..20.
    EXPECT_EQ(art(8, 8, 22, 12),
              "...............\n"
              "..###########..\n"
              ".#############.\n"
              "..###########..\n"
              "...............\n")
        << "pen 3, round ends: a disc of radius 1 at each end";
    screen::run([] {
        GUI_Clear();
        // Pen size 3 carries over from the first run; only the end shape changes. With flat ends
        // all three rows stop at the line's own ends.
        GUI_SetPenShape(1);
        GUI_DrawLine(10, 10, 20, 10);
        GUI_DrawLine(30, 10, 30, 14);
    });
    EXPECT_EQ(art(8, 8, 22, 12),
              "...............\n"
              "..###########..\n"
              "..###########..\n"
              "..###########..\n"
              "...............\n")
        << "pen 3, flat ends";
    // The vertical line fills columns 29..31 and only rows 10..14; flat ends add nothing above or
    // below.
    EXPECT_EQ(art(28, 9, 32, 15),
              ".....\n.###.\n.###.\n.###.\n.###.\n.###.\n.....\n")
        << "a vertical pen-3 line lies centred on its column";
}

TEST(ThickLine, EqualEndsDrawNothingAndPenTwoIsTwoRows)
{
    screen::start();
    screen::run([] {
        GUI_SetPenSize(4);
        // With pen 4 and equal ends no direction can be formed, and the line must draw nothing at
        // all.
        GUI_DrawLine(50, 50, 50, 50);
        GUI_SetPenSize(2);
        GUI_SetPenShape(1);
        GUI_DrawLine(0, 0, 5, 0);
    });
    EXPECT_EQ(screen::px(50, 50), screen::kBlack) << "a thick line of equal ends draws nothing";
    // Pen 2 has no centre row, so its second row goes below the line. Flat ends keep it to x =
    // 0..5.
    EXPECT_EQ(art(0, 0, 6, 2), "######.\n######.\n.......\n") << "pen 2: the line's row and the one below";
}

TEST(Point, PenOneIsAPixelAndPenFiveADisc)
{
    screen::start();
    screen::run([] {
        GUI_DrawPoint(2, 2);
        GUI_SetPenSize(5);
        GUI_DrawPoint(12, 2);
    });
    EXPECT_EQ(art(0, 0, 4, 4), ".....\n.....\n..#..\n.....\n.....\n");
    // The disc of radius 2 drops the four corner pixels of its 5 × 5 square.
    EXPECT_EQ(art(10, 0, 14, 4), ".###.\n#####\n#####\n#####\n.###.\n") << "pen 5: a filled disc of radius 2";
}

TEST(PenPosition, LineToAndRelMoveThePen)
{
    screen::start();
    int x = 0, y = 0;
    screen::run([&] {
        // The pen draws the top edge to (4,1) and the right side down to (4,4). MoveRel then jumps
        // to (1,4) without drawing, which leaves x = 2 and 3 of the bottom row dark, and LineTo
        // draws the left side back up to (1,1).
        GUI_MoveTo(1, 1);
        GUI_DrawLineTo(4, 1);
        GUI_DrawLineRel(0, 3);
        GUI_MoveRel(-3, 0);
        GUI_DrawLineTo(1, 1);
        // The pen position is read inside the same run; it must be the end of the last LineTo.
        x = GUI_Context.DrawPosX;
        y = GUI_Context.DrawPosY;
    });
    EXPECT_EQ(art(0, 0, 5, 5), "......\n.####.\n.#..#.\n.#..#.\n.#..#.\n......\n");
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
}

}  // namespace
