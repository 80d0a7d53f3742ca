// A firmware whose brightness ends are swapped against its panel's inverter
// (swapped_ends.h) on the reference board: the board lights its panel as
// its inverter does, so what the firmware takes for full brightness shows
// dark and its dimmest setting bright, on the panel and at the inverter's
// PWM input, as a host sees them on the panel page's state.
#include <gtest/gtest.h>

#include <string>

#include "support/host.h"

namespace {

using fwtest::visible;

TEST(SwappedBrightnessEnds, TheBoardShowsTheInverterAsItIsWiredNotAsTheFirmwareBelieves)
{
    sim::Board& b = fwtest::boot_to_prompt();
    ASSERT_TRUE(b.lcdc.inverter_enabled()) << "the start-up did not switch the backlight's inverter on";
    const struct {
        int brightness;     // what the firmware is told, and believes
        bool dark;          // what the reference panel's inverter makes of it
    } cases[] = {{255, true}, {0, false}};
    for (const auto& c : cases) {
        const std::string n = std::to_string(c.brightness);
        EXPECT_EQ(visible(fwtest::command("xbb " + n, 5 * sim::kSecond)), ">\\r");
        EXPECT_EQ(visible(fwtest::command("xbb")), visible(n + "\r>\r")) << "the firmware's own brightness";
        // The inverter lights at a low PWM output: high most of the time is dark.
        const bool output_mostly_high = b.lcdc.pwm_enabled() && b.lcdc.pwm_duty() > 127;
        EXPECT_EQ(output_mostly_high, c.dark) << "brightness " << n << ": PWM duty byte " << int(b.lcdc.pwm_duty());
        if (c.dark)
            EXPECT_LT(b.lcdc.backlight(), 32) << "brightness " << n << " lit the panel as the firmware believes";
        else
            EXPECT_GT(b.lcdc.backlight(), 223) << "brightness " << n << " left the panel dark as the firmware believes";
    }
}

}  // namespace
