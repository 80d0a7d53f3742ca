// A firmware build that does not fit its board: the reference build with
// the brightness ends of its backlight swapped, as if its panel's inverter
// lit at the other end of the PWM.  It keeps the reference build's name, so
// it runs on the reference build's board.
#pragma once

#include "config/builds.h"

#define VELM_SWAP_BRIGHTNESS_ENDS(e)                                                                             \
    (VELM_APPLY(VELM_VALUE_name, e), VELM_APPLY(VELM_VALUE_width, e), VELM_APPLY(VELM_VALUE_height, e),          \
     VELM_APPLY(VELM_VALUE_word, e), VELM_APPLY(VELM_VALUE_label, e), VELM_APPLY(VELM_VALUE_hfp, e),             \
     VELM_APPLY(VELM_VALUE_hpw, e), VELM_APPLY(VELM_VALUE_hbp, e), VELM_APPLY(VELM_VALUE_vfp, e),                \
     VELM_APPLY(VELM_VALUE_vpw, e), VELM_APPLY(VELM_VALUE_vbp, e), VELM_APPLY(VELM_VALUE_lsr, e),                \
     VELM_APPLY(VELM_VALUE_lvpwr, e), VELM_APPLY(VELM_VALUE_powerupMs, e), VELM_APPLY(VELM_VALUE_minBrite, e),   \
     VELM_APPLY(VELM_VALUE_maxBrite, e), VELM_APPLY(VELM_VALUE_capacitive, e), VELM_APPLY(VELM_VALUE_pa30High, e))

#define VELM_BUILD_velm5plus_wvga_swapped_ends VELM_SWAP_BRIGHTNESS_ENDS(VELM_BUILD_velm5plus_wvga)
