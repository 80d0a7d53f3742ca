// The board each firmware build runs on: what differs between the boards of
// the five builds beyond the firmware itself, written from the boards'
// descriptions.  The firmware's own settings for its panel (its brightness
// ends, its touch front end) are the firmware's; that they fit this board
// is for the board to show, not to assume.
#pragma once

#include <string>
#include <vector>

#include "board.h"

namespace sim {

struct BuildWiring {
    const char* name;          // the build, e.g. "velm5plus-wvga"
    int panel_width, panel_height;
    bool pwm_low_is_bright;    // the backlight inverter lights at a low PWM output
    bool inverter_enable_high; // the level of the inverter's enable that switches it on
    bool capacitive_touch;     // the FocalTech controller is fitted
};

// Every build's board.
const std::vector<BuildWiring>& build_boards();
// The board of the build of that name, or null.
const BuildWiring* find_build_board(const std::string& name);

// Fits the board out for the build: its panel, the panel's backlight
// inverter, the capacitive touch controller of the capacitive panel.
void wire_board(Board& board, const BuildWiring& build);

}  // namespace sim
