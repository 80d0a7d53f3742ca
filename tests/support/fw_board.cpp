/*
 * Powers a simulated board on with flash and EEPROM files in the process's temporary folder, can
 * start the firmware from reset, and lets the test thread run work on the firmware and read the
 * frame buffer. boot is power_on followed by starting the firmware. on_firmware posts work to the
 * machine and runs it until that work has set its done flag.
 */
#include "support/fw_board.h"

#include <cstring>
#include <stdexcept>
#include <unistd.h>

#include "config/build_config.h"
#include "firmware_entry.h"
#include "graphics/GUI.h"
#include "support/image_builder.h"

namespace fwtest {

sim::Board& power_on(const BootOptions& o)
{
    sim::BoardOptions bo;
    bo.flash = temp_dir() + "/flash.bin";
    bo.eeprom = temp_dir() + "/eeprom.bin";
    bo.straps = o.straps;
    bo.sd = o.sd;
    bo.speed = sim::Speed::Max;
    // The board grows the file to the flash's full size.
    if (!o.flash_image.empty())
        write_flash(bo.flash, o.flash_image);
    sim::Board& board = sim::Board::create(bo);
    if (!o.keep_files) {
        // The mappings stay; the disk space goes with the process.
        ::unlink(bo.flash.c_str());
        ::unlink(bo.eeprom.c_str());
    }
    board.machine.quiet = true;
    board.machine.tracing = o.trace;
    sim::wire_board_for_build(board);
    return board;
}

sim::Board& boot(const BootOptions& o)
{
    sim::Board& board = power_on(o);
    board.machine.start_firmware([] { sim::run_firmware_from_reset(); });
    return board;
}

void on_firmware(const std::function<void()>& fn, sim::Time limit)
{
    sim::Machine& m = sim::Machine::instance();
    bool done = false;
    m.post([&] {
        fn();
        done = true;
    });
    // The limit counts from the machine's current time; running out throws.
    if (!m.run_until([&] { return done; }, m.now() + limit))
        throw std::runtime_error("the firmware did not finish the work in time");
}

static const uint32_t kFrameBuffer = 0xC3E00000;

uint16_t fb(sim::Board& b, int x, int y)
{
    uint16_t v;
    // Pixels are 16-bit and stored row after row, PANEL_WIDTH to a row: (10, 2) lies 2 * (2 *
    // PANEL_WIDTH + 10) bytes from the start.
    std::memcpy(&v, b.machine.mem(kFrameBuffer + 2 * (y * PANEL_WIDTH + x), 2), 2);
    return v;
}

bool untouched_outside(sim::Board& b, int x0, int y0, int x1, int y1)
{
    // Scans the whole panel and stops at the first pixel outside the box that is not 0xFFFF; the
    // box's bounds count as inside.
    for (int y = 0; y < PANEL_HEIGHT; ++y)
        for (int x = 0; x < PANEL_WIDTH; ++x)
            if ((x < x0 || x > x1 || y < y0 || y > y1) && fb(b, x, y) != 0xFFFF)
                return false;
    return true;
}

void clear_screen()
{
    on_firmware([] { GUI_Clear(); });
}

}  // namespace fwtest
