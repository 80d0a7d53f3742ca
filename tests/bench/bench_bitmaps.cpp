// Prints how fast bitmaps of the memory image are drawn: a full-screen raw
// bitmap against a memcpy of the same bytes, and its RLE16 form against the
// raw draw.  Each figure is the quickest of many single runs, the three
// kinds taking turns, so that a busy host disturbs them as little as it
// can (a run of a millisecond or less is seldom cut into).
// Each draw is checked to leave the whole picture on the screen, and the
// memcpy's copy is taken as read, so that no figure is of work left out.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "app/KM_bitmaps.h"
#include "bench/keep.h"
#include "graphics/LCDLin32.h"
#include "support/host.h"
#include "support/image_builder.h"

namespace {

using Clock = std::chrono::steady_clock;

// The seconds fn takes, when they are fewer than *best.
template <class F>
void time_once(double* best, F&& fn)
{
    const auto t0 = Clock::now();
    fn();
    *best = std::min(*best, std::chrono::duration<double>(Clock::now() - t0).count());
}

// Draws the entry onto a black screen; whether the screen then shows the
// picture (width x height at the top left).  On the firmware's thread.
bool draws_picture(const ExtMemDirEntry* e, const std::vector<uint16_t>& picture, int width, int height)
{
    const size_t row = static_cast<size_t>(width) * 2;
    for (int y = 0; y < height; ++y)
        std::memset(LCD_L0_PixelAddress(0, y), 0, row);
    KM_DrawBitmap(e, 0, 0);
    for (int y = 0; y < height; ++y)
        if (std::memcmp(LCD_L0_ConstPixelAddress(0, y), &picture[static_cast<size_t>(y) * width], row) != 0)
            return false;
    return true;
}

}  // namespace

int main()
{
    const int W = 800, H = 480;
    fwtest::TestBitmap raw;
    raw.width = W;
    raw.height = H;
    raw.pixels = fwtest::screen_pattern(W, H);
    fwtest::TestBitmap rle = raw;
    rle.kind = fwtest::TestBitmap::Rle;
    fwtest::BootOptions o;
    o.flash_image = fwtest::build_image({raw, rle});
    fwtest::boot_to_prompt(o);

    double tRaw = 1e30, tRle = 1e30, tCopy = 1e30;
    bool rawDraws = false, rleDraws = false;
    fwtest::on_firmware([&] {
        const ExtMemDirEntry* a = KM_GetExtBitmap(1);
        const ExtMemDirEntry* b = KM_GetExtBitmap(2);
        rawDraws = draws_picture(a, raw.pixels, W, H);
        rleDraws = draws_picture(b, raw.pixels, W, H);
        std::vector<uint8_t> src(W * H * 2, 1), dst(W * H * 2);
        for (int round = 0; round < 400; ++round) {
            time_once(&tRaw, [&] { KM_DrawBitmap(a, 0, 0); });
            time_once(&tRle, [&] { KM_DrawBitmap(b, 0, 0); });
            time_once(&tCopy, [&] {
                std::memcpy(dst.data(), src.data(), src.size());
                bench::keep(dst.data());
            });
        }
    });
    if (!rawDraws || !rleDraws) {
        std::fprintf(stderr, "bench_bitmaps: the %s bitmap does not draw its picture\n", rawDraws ? "RLE16" : "raw");
        fwtest::remove_temp_dir();
        _exit(1);
    }
    std::printf("800x480 raw bitmap: %.3f ms, memcpy of its bytes %.3f ms: %.2f of memcpy (goal: at least 0.8)\n", tRaw * 1e3,
                tCopy * 1e3, tCopy / tRaw);
    std::printf("same bitmap in RLE16: %.3f ms, %.1f times the raw draw (goal: at most 3)\n", tRle * 1e3, tRle / tRaw);
    std::fflush(stdout);
    fwtest::remove_temp_dir();
    _exit(0);
}
