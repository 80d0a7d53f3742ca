// The simulated controller board: memory, device models and the far ends
// that a user, a script or a test stands behind.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board_map.h"
#include "devices/aitc.h"
#include "devices/clock.h"
#include "devices/cspi.h"
#include "devices/eeprom.h"
#include "devices/focaltech.h"
#include "devices/gpio.h"
#include "devices/gpt.h"
#include "devices/i2c.h"
#include "devices/lcdc.h"
#include "devices/line.h"
#include "devices/norflash.h"
#include "devices/pwm.h"
#include "devices/regfile.h"
#include "devices/sdhc.h"
#include "devices/sdramc.h"
#include "devices/spiflash.h"
#include "devices/tempsensor.h"
#include "devices/touch.h"
#include "devices/touch_panel.h"
#include "devices/uart.h"
#include "devices/watchdog.h"
#include "machine.h"

namespace sim {

enum class Straps { Plain, E, N, Mhz26 };

struct BoardOptions {
    std::string flash;   // NOR flash contents, 32 MiB
    std::string eeprom;  // EEPROM contents
    std::string sd;      // SD card image, empty = no card
    Straps straps = Straps::Plain;
    Speed speed = Speed::Realtime;
};

constexpr uint32_t kSdramBase = board_map::sdram.base;
constexpr uint32_t kSdramSize = board_map::sdram.size;
constexpr uint32_t kFlashBase = board_map::flash.base;
constexpr uint32_t kFlashSize = board_map::flash.size;

// A register of another unit, as a reader sees it when something must be
// brought up to date before each read (a line that follows a far side only
// when asked).  Attached ahead of that unit's window, over the register at
// offset in it.
class SyncedRegister : public Device {
public:
    SyncedRegister(Device& unit, uint32_t offset, std::function<void()> sync)
        : unit_(unit), offset_(offset), sync_(std::move(sync))
    {
    }
    const char* name() const override { return unit_.name(); }
    uint32_t read(uint32_t off, unsigned size) override
    {
        sync_();
        return unit_.read(offset_ + off, size);
    }
    void write(uint32_t off, uint32_t value, unsigned size) override { unit_.write(offset_ + off, value, size); }

private:
    Device& unit_;
    uint32_t offset_;
    std::function<void()> sync_;
};

class Board {
public:
    // Builds the one board of this process.
    static Board& create(const BoardOptions& options);
    static Board& get();

    Machine& machine;
    Aitc aitc;
    ClockController clock;
    Gpio gpio;
    // GPT1's output drives the beeper while its pin is not a GPIO; the PWM's
    // duty sets its volume.
    Gpt gpt1;
    Gpt gpt2;
    Lcdc lcdc;
    Pwm pwm;
    NorFlash nor;
    Uart uart1;
    Uart uart2;
    // The I2C bus: the configuration EEPROM (0xA0, backed by the EEPROM
    // file), the temperature sensor of plus-E boards (0x3A) and the FocalTech
    // touch controller (0x70, below).
    I2c i2c;
    Eeprom eeprom;
    TempSensor temp_sensor;
    // CSPI1 with the SPI NOR flash.
    Cspi cspi1;
    SpiFlash spi_flash;
    // The finger on the panel at a screen pixel (from the panel page, /touch
    // or a test), and the touch panel the front ends read it through.
    Finger finger;
    TouchPanel touch_panel;
    // CSPI2 with the touch converter: plus-E boards (strap E) carry the
    // SX8652, others the TSC2046.  Its pen line is read through port B's
    // sample-status register, which brings it up to date first.
    Cspi cspi2;
    TouchScreen touch;
    SyncedRegister pen_sense;
    // The FocalTech capacitive touch controller on the I2C bus (0x70).
    // Fitted (present) on the capacitive build's board only (wire_board).
    FocalTech focaltech;
    // SDHC1 with the SD card slot: the card is the --sd image; it is in the
    // slot while card_present is set.
    Sdhc sdhc;
    // The processor's watchdog: its time-out (or software reset) resets the
    // board through Machine::reset_board.
    Watchdog watchdog;
    // The system-control registers inside the clock module's window: FMCR,
    // whose bit 0 routes SDHC1 to its pins, and DSCR1, the pads' drive
    // strength.
    RegisterFile sysctrl;
    RegisterFile weim;
    // The SDRAM controller, which the SDRAM obeys: the SDRAM answers only
    // once the controller has taken it through its set-up.
    SdramController sdramc;
    RegisterFile aipi1;
    RegisterFile aipi2;
    RegisterFile crossbar;
    BoardOptions options;

    // The panel fitted (wire_board): its size in pixels.
    int panel_width = 800, panel_height = 480;
    // The SD card switch of the panel page (the card model reads it).
    bool card_present = false;

    // Board pins as a person looking at the board sees them.
    bool status_led() const;  // lit
    bool sd_led() const;
    bool external_speaker() const;  // PF7 drives its enable low
    void set_straps(Straps s);

private:
    explicit Board(const BoardOptions& options);
    void wire();

    // What the board connected: it lasts as long as the board.
    std::vector<Link> links_;
    AccessReporter flash_report_;
};

bool parse_straps(const std::string& text, Straps* out);

}  // namespace sim
