// Entry points of the firmware that the board calls.  The firmware's own
// main() is renamed firmware_main() in the host build.
#pragma once

#include <stdexcept>
#include <string>

#include "board.h"
#include "build_wiring.h"
#include "config/build_config.h"

int firmware_main(void);
extern "C" void BoardReset(void);
extern "C" void irq_handler(void);

namespace sim {

// The board of the firmware build this program is linked with.
inline const BuildWiring& this_build()
{
    static const BuildWiring* const board = [] {
        const BuildWiring* b = find_build_board(VELM_BUILD_NAME);
        if (!b)
            throw std::logic_error(std::string("the simulated board has no board for the build ") + VELM_BUILD_NAME);
        return b;
    }();
    return *board;
}

// Fits the board out for this build and gives it the firmware's interrupt
// entry.
inline void wire_board_for_build(Board& board)
{
    wire_board(board, this_build());
    board.machine.set_irq_entry(irq_handler);
}

// From power-on: the reset handler's set-up, then the firmware's main.
inline void run_firmware_from_reset()
{
    BoardReset();
    firmware_main();
}

}  // namespace sim
