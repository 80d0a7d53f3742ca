// The panel's frame buffer, read in the test's own process, against a
// picture: for the programs that run the firmware in-process.  The rest of
// support/jpeg_files.h makes and reads files only, so the tests that start
// the simulator programs use it as well.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "board/hw.h"
#include "support/fw_board.h"
#include "support/jpeg_files.h"

namespace fwtest {

namespace {

const uint32_t kFrameBuffer = 0xC3E00000;  // board address

}  // namespace

Agreement compare_screen(const Picture& want, int x, int y, int w, int h, uint16_t background, int skip_first,
                         int skip_end)
{
    const volatile uint16_t* fb = static_cast<const volatile uint16_t*>(hw_ptr(kFrameBuffer));
    Agreement a;
    for (int sy = 0; sy < h; ++sy)
        for (int sx = 0; sx < w; ++sx) {
            const uint16_t got = fb[sy * w + sx];
            const int c = sx - x, r = sy - y;
            char m[160];
            if (c < 0 || c >= want.width || r < 0 || r >= want.height) {
                if (got != background && a.outside_changed++ == 0 && a.first.empty()) {
                    std::snprintf(m, sizeof m, "screen pixel (%d,%d) outside the picture is %04X", sx, sy, got);
                    a.first = m;
                }
                continue;
            }
            if (r >= skip_first && r < skip_end)
                continue;
            const uint16_t v = want.rgb565[static_cast<size_t>(r) * want.width + c];
            ++a.compared;
            if (got == v)
                continue;
            const int step = std::max({std::abs((got >> 11) - (v >> 11)), std::abs(((got >> 5) & 63) - ((v >> 5) & 63)),
                                       std::abs((got & 31) - (v & 31))});
            if (a.differing++ == 0 && a.first.empty()) {
                std::snprintf(m, sizeof m, "picture pixel (%d,%d) is %04X on the screen, djpeg gives %04X", c, r, got,
                              v);
                a.first = m;
            }
            if (step > a.max_step)
                a.max_step = step;
        }
    return a;
}

}  // namespace fwtest
