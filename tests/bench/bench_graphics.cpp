// Prints how fast the graphics core draws into the frame buffer of the
// reference build on this host: full-screen clears, random lines, filled
// circles, and the full-screen fill against memset over the same bytes.
// The drawing runs on this thread; the board is only there for its memory
// and the LCD controller that GUI_Init programs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

#include "bench/keep.h"
#include "board.h"
#include "board/hw.h"
#include "config/build_config.h"
#include "graphics/GUI.h"
#include "storage/KM_eeprom.h"
#include "support/fw_board.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Best of several rounds, in seconds per round.
template <class F>
double best_of(int rounds, F&& f)
{
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, seconds_since(t0));
    }
    return best;
}

}  // namespace

int main()
{
    fwtest::power_on();
    KM_EEPROM_LoadAndFix();
    GUI_Init();

    const int W = PANEL_WIDTH, H = PANEL_HEIGHT;
    const size_t bytes = static_cast<size_t>(W) * H * 2;
    void* const fb = hw_ptr(0xC3E00000);

    const int clears = 200;
    double t = best_of(5, [&] {
        for (int i = 0; i < clears; ++i) {
            GUI_SetBkColor(i & 1 ? 0xFFFFFF : 0x123456);
            GUI_Clear();
        }
    });
    std::printf("GUI_Clear %dx%d: %.1f us per clear, %.0f clears/s\n", W, H, t / clears * 1e6, clears / t);

    std::mt19937 rng(1);
    struct Line {
        int x0, y0, x1, y1;
    };
    std::vector<Line> lines(10000);
    for (Line& l : lines)
        l = {static_cast<int>(rng() % W), static_cast<int>(rng() % H), static_cast<int>(rng() % W),
             static_cast<int>(rng() % H)};
    for (int pen : {1, 3}) {
        GUI_SetPenSize(static_cast<uint8_t>(pen));
        t = best_of(3, [&] {
            for (const Line& l : lines)
                GUI_DrawLine(l.x0, l.y0, l.x1, l.y1);
        });
        std::printf("10,000 random lines, pen %d: %.2f ms (%.2f us per line)\n", pen, t * 1e3, t / 10000 * 1e6);
    }
    GUI_SetPenSize(1);

    struct Circle {
        int x, y, r;
    };
    std::vector<Circle> circles(1000);
    for (Circle& c : circles)
        c = {static_cast<int>(rng() % W), static_cast<int>(rng() % H), 1 + static_cast<int>(rng() % 100)};
    t = best_of(3, [&] {
        for (const Circle& c : circles)
            GUI_FillCircle(c.x, c.y, c.r);
    });
    std::printf("1,000 filled circles, radius 1..100: %.2f ms (%.2f us per circle)\n", t * 1e3, t / 1000 * 1e6);

    // The fill and memset take turns, round by round, so that a busy host
    // disturbs both alike; each keeps its best round.
    const int fills = 50;
    double fill = 1e30, mset = 1e30;
    for (int round = 0; round < 30; ++round) {
        fill = std::min(fill, best_of(1, [&] {
            for (int i = 0; i < fills; ++i) {
                GUI_SetColorIndex(static_cast<LCD_PixelIndex>(0x1234 + i * 0x0813));
                GUI_FillRect(0, 0, W - 1, H - 1);
            }
        }));
        mset = std::min(mset, best_of(1, [&] {
            for (int i = 0; i < fills; ++i) {
                std::memset(fb, i & 0xFF, bytes);
                bench::keep(fb);
            }
        }));
    }
    const double mbFill = bytes * fills / fill / 1e6, mbSet = bytes * fills / mset / 1e6;
    std::printf("full-screen fill: %.0f MB/s; memset over the same %zu bytes: %.0f MB/s; fraction %.2f (goal: 0.9)\n",
                mbFill, bytes, mbSet, mbFill / mbSet);

    std::fflush(stdout);
    fwtest::remove_temp_dir();
    _exit(0);
}
