#include "build_wiring.h"

namespace sim {

const std::vector<BuildWiring>& build_boards()
{
    // The reference panel's inverter lights at a low PWM output, the other
    // panels' at a high one; every inverter is enabled by a high level.
    // Only the capacitive panel's board carries the FocalTech controller.
    static const std::vector<BuildWiring> boards = {
        //  build                 panel      low is bright  enable high  capacitive
        {"velm5plus-wvga",      800, 480,  true,          true,        false},
        {"velm5plus-wvga1",     800, 480,  false,         true,        false},
        {"velm5plus-svga",      800, 600,  false,         true,        false},
        {"velm5plus-vga",       640, 480,  false,         true,        false},
        {"velm5plus-wvga-cap",  800, 480,  false,         true,        true},
    };
    return boards;
}

const BuildWiring* find_build_board(const std::string& name)
{
    for (const BuildWiring& b : build_boards())
        if (name == b.name)
            return &b;
    return nullptr;
}

void wire_board(Board& board, const BuildWiring& build)
{
    board.panel_width = build.panel_width;
    board.panel_height = build.panel_height;
    board.lcdc.set_wiring({build.pwm_low_is_bright, build.inverter_enable_high});
    board.focaltech.present = build.capacitive_touch;
}

}  // namespace sim
