// The capacitive build as a person and a host see it: a finger on the panel
// reaches the FocalTech controller on I2C, the firmware reads it from the
// main loop when the controller's interrupt line was active, and the
// hotspots report as on the resistive panel.  The resistive converter is
// left alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/KM_captouch.h"
#include "app/KM_text.h"
#include "app/KM_touch.h"
#include "support/fw_board.h"
#include "support/host.h"

namespace {

using fwtest::command;
using fwtest::visible;
using sim::kMillisecond;
using sim::Time;

// The two register windows the traffic tests count: the resistive converter's SPI at kCspi2Base
// and the I2C bus the FocalTech controller is read through at kI2cBase.
constexpr uint32_t kCspi2Base = 0x1000F000, kCspi2Size = 0x1000;
constexpr uint32_t kI2cBase = 0x10012000, kI2cSize = 0x1000;

// Puts a finger down at panel pixel x,y; it stays down until lift(), and a second call moves it
// without any lift in between.
void finger(int x, int y)
{
    sim::Board::get().finger = {x, y, true};
}

// Clears only the down flag, so the last coordinates stay on the board's finger record.
void lift()
{
    sim::Board::get().finger.down = false;
}

// Accesses to a register window among those traced.
size_t accesses_in(uint32_t base, uint32_t size)
{
    // Counts only accesses the machine traced, so callers turn tracing on first; the test a.addr -
    // base < size after a.addr >= base cannot overflow as base + size could. With kI2cBase and
    // kI2cSize, 0x10012FFF counts and 0x10013000 does not.
    size_t n = 0;
    for (const sim::Access& a : sim::Board::get().machine.trace)
        if (a.addr >= base && a.addr - base < size)
            ++n;
    return n;
}

// One finger position and the exact text the host should receive for it; an empty reports string
// means the host hears nothing.
struct PressCase {
    const char* name;
    int x, y;              // where the finger rests
    const char* reports;   // what the host hears from press to release
};

class CapHotspots : public ::testing::TestWithParam<PressCase> {};

TEST_P(CapHotspots, FingerPressesTheHotspotUnderItAndReleases)
{
    const PressCase& c = GetParam();
    sim::Board& b = fwtest::boot_to_prompt();
    // Defines three rectangles, hotspots 130 to 132, and sets each with xset. Each case's point
    // lies inside at most one of them: 150,150 falls in 100..199 for hotspot 130, while 400,250
    // falls in none.
    for (const char* line : {"x 130 100 100 199 199", "x 131 600 300 699 399", "x 132 20 400 59 459", "xset 130 r",
                             "xset 131 r", "xset 132 r"})
        ASSERT_EQ(command(line), ">\r") << line;
    // Only what UART1 sends after the setup commands counts toward the press's report.
    size_t from = b.uart1.sent.size();
    finger(c.x, c.y);
    Time down = b.machine.now();
    // Stops at the first carriage return or after 200 ms. The 40 ms latency check runs only when a
    // report is expected, because the empty-screen case always runs the full 200 ms.
    b.machine.run_until([&] { return b.uart1.sent_text(from).find('\r') != std::string::npos; }, down + 200 * kMillisecond);
    if (*c.reports)
        EXPECT_LT(b.machine.now() - down, 40 * kMillisecond) << c.name << ": the press was reported late or never";
    // The finger is held 200 ms and then lifted for 200 ms, so the release report has time to
    // arrive before the text is compared.
    b.machine.run_for(200 * kMillisecond);
    lift();
    b.machine.run_for(200 * kMillisecond);
    EXPECT_EQ(visible(b.uart1.sent_text(from)), visible(c.reports))
        << c.name << ": a finger at " << c.x << "," << c.y << " on the capacitive panel";
    EXPECT_EQ(State.pressed, 0) << c.name << ": the lifted finger left the panel pressed";
    EXPECT_EQ(State.x, -1);
    EXPECT_EQ(State.y, -1);
    // Every problem the simulated board reported during the test fails it.
    for (const std::string& r : b.machine.reports())
        ADD_FAILURE() << "the board reported: " << r;
}

INSTANTIATE_TEST_SUITE_P(Panel, CapHotspots,
                         ::testing::Values(PressCase{"top left hotspot", 150, 150, "x130\rr130\r"},
                                           PressCase{"hotspot near the bottom right", 650, 350, "x131\rr131\r"},
                                           PressCase{"small hotspot at the left edge", 30, 430, "x132\rr132\r"},
                                           PressCase{"empty screen", 400, 250, ""}),
                         [](const auto& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += isalnum((unsigned char)*p) ? *p : '_';
                             return n;
                         });

TEST(CapTouch, ReadsTheControllerNotTheResistiveConverter)
{
    sim::Board& b = fwtest::boot_to_prompt();
    // The trace is emptied before tracing starts, so only accesses made while the finger is down
    // and lifting are counted.
    b.machine.trace.clear();
    b.machine.tracing = true;
    finger(300, 200);
    b.machine.run_for(100 * kMillisecond);
    const bool pressed = State.pressed;
    const int32_t sx = State.x, sy = State.y;
    lift();
    b.machine.run_for(100 * kMillisecond);
    b.machine.tracing = false;
    EXPECT_TRUE(pressed) << "a finger on the capacitive panel for 100 ms published no touch";
    int across = 0, down = 0;
    // raw_at gives the controller's own coordinates for that pixel; the touch state must hold
    // these raw axes, x across and y down, not converted pixels.
    b.touch_panel.raw_at(300, 200, &down, &across);
    EXPECT_EQ(sx, across) << "x of the touch state is not the controller's across-the-screen axis";
    EXPECT_EQ(sy, down) << "y of the touch state is not the controller's down-the-screen axis";
    EXPECT_EQ(accesses_in(kCspi2Base, kCspi2Size), 0u) << "the capacitive build used the resistive converter's SPI";
    EXPECT_GT(accesses_in(kI2cBase, kI2cSize), 0u) << "the touch was published without reading the controller";
    b.machine.trace.clear();
}

TEST(CapTouch, IdlePanelCausesNoBusTraffic)
{
    sim::Board& b = fwtest::boot_to_prompt();
    // The board runs 100 ms before tracing starts, so only the idle window that follows is checked
    // for I2C traffic.
    b.machine.run_for(100 * kMillisecond);
    b.machine.trace.clear();
    b.machine.tracing = true;
    b.machine.run_for(200 * kMillisecond);
    b.machine.tracing = false;
    EXPECT_EQ(accesses_in(kI2cBase, kI2cSize), 0u) << "the firmware read the controller while its interrupt line was idle";
    b.machine.trace.clear();
}

TEST(CapTouch, HeldFingerKeepsTheStateAndARepeatedLiftReleasesOnce)
{
    sim::Board& b = fwtest::boot_to_prompt();
    finger(500, 100);
    // Waits at most 100 ms for the press; the ASSERT stops the test if it never came.
    b.machine.run_until([] { return State.pressed != 0; }, b.machine.now() + 100 * kMillisecond);
    ASSERT_TRUE(State.pressed) << "the finger was never published";
    // A test-set point under a still finger: repeated contact events with
    // the same coordinates must not overwrite it.
    fwtest::on_firmware([] { KM_Touch_Set_State(1, 7, 9); });
    b.machine.run_for(100 * kMillisecond);
    EXPECT_EQ(State.x, 7) << "a repeated contact at the same place rewrote the touch state";
    EXPECT_EQ(State.y, 9);
    lift();
    b.machine.run_until([] { return State.pressed == 0; }, b.machine.now() + 100 * kMillisecond);
    ASSERT_EQ(State.pressed, 0) << "the lift was never seen";
    // The controller reports the lift again at its next scan; the release
    // was caught already.
    fwtest::on_firmware([] { KM_Touch_Set_State(1, 11, 13); });
    b.machine.run_for(100 * kMillisecond);
    EXPECT_EQ(State.pressed, 1) << "a repeated lift event released the panel a second time";
    EXPECT_EQ(State.x, 11);
}

TEST(CapTouch, TwoFingersPublishNothingAndTellADebuggingHost)
{
    sim::Board& b = fwtest::boot_to_prompt();
    // The multi-touch message goes to the host only while debug_touch is set.
    fwtest::on_firmware([] { debug_touch = 1; });
    b.focaltech.second_finger = true;
    size_t from = b.uart1.sent.size();
    finger(400, 240);
    b.machine.run_for(100 * kMillisecond);
    EXPECT_EQ(State.pressed, 0) << "a two-finger touch published a point";
    EXPECT_NE(b.uart1.sent_text(from).find("Multi-touch not supported!\r"), std::string::npos)
        << "the debugging host was not told: " << visible(b.uart1.sent_text(from));
    // The first finger stays down when the second goes away, so a single point must then be
    // published.
    b.focaltech.second_finger = false;
    b.machine.run_for(100 * kMillisecond);
    EXPECT_EQ(State.pressed, 1) << "one finger after two published nothing";
}

TEST(CapTouch, InterruptLineIsCountedByTheTick)
{
    sim::Board& b = fwtest::boot_to_prompt();
    // The counter is compared only with its own earlier value: it must stay the same over 50 ms
    // idle and change once the finger activates the line.
    uint8_t before = focalTech_INT_counter;
    b.machine.run_for(50 * kMillisecond);
    EXPECT_EQ(focalTech_INT_counter, before) << "the idle line was counted";
    finger(100, 100);
    b.machine.run_for(50 * kMillisecond);
    EXPECT_NE(focalTech_INT_counter, before) << "the active line was never counted";
}

TEST(CapTouch, LocationIsTheFingersPixelThroughTheDefaultCalibration)
{
    sim::Board& b = fwtest::boot_to_prompt();
    struct Point {
        int x, y;
    };
    // Points near opposite corners and in the middle test both axes across the whole panel.
    for (Point p : {Point{20, 20}, Point{779, 459}, Point{400, 240}, Point{123, 321}, Point{700, 60}}) {
        finger(p.x, p.y);
        b.machine.run_for(50 * kMillisecond);
        // Starting at -2 tells an untouched output apart from the -1 a lifted finger reports.
        int lx = -2, ly = -2;
        fwtest::on_firmware([&] { KM_GetLocation(&lx, &ly); });
        // Two integer steps (panel mapping, calibration) each lose a fraction.
        EXPECT_NEAR(lx, p.x, 2) << "a finger at " << p.x << "," << p.y << " was located at " << lx << "," << ly;
        EXPECT_NEAR(ly, p.y, 2) << "a finger at " << p.x << "," << p.y << " was located at " << lx << "," << ly;
        lift();
        b.machine.run_for(50 * kMillisecond);
        fwtest::on_firmware([&] { KM_GetLocation(&lx, &ly); });
        EXPECT_EQ(lx, -1) << "the lifted finger at " << p.x << "," << p.y << " is still located";
        EXPECT_EQ(ly, -1);
    }
}

}  // namespace
