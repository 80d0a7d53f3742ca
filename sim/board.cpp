#include "board.h"

#include <cstdio>
#include <stdexcept>

namespace sim {

namespace {
Board* the_board = nullptr;
}  // namespace

Board& Board::create(const BoardOptions& options)
{
    if (the_board)
        throw std::logic_error("one simulated board per process: run each board test in its own process");
    the_board = new Board(options);
    return *the_board;
}

Board& Board::get()
{
    if (!the_board)
        throw std::logic_error("no simulated board yet");
    return *the_board;
}

Board::Board(const BoardOptions& o)
    : machine(Machine::instance()),
      aitc(machine),
      clock(machine),
      gpio(machine),
      gpt1(machine, "GPT1"),
      gpt2(machine, "GPT2"),
      lcdc(machine),
      pwm(machine),
      nor(machine, board_map::flash.base),
      uart1(machine, "UART1"),
      uart2(machine, "UART2"),
      i2c(machine),
      eeprom(machine, o.eeprom),
      temp_sensor(machine),
      cspi1(machine, "CSPI1"),
      spi_flash(machine),
      touch_panel([this] { return finger; },
                  [this](int* w, int* h) {
                      *w = panel_width;
                      *h = panel_height;
                  }),
      cspi2(machine, "CSPI2"),
      touch(machine, touch_panel),
      pen_sense(gpio, board_map::pen_sense.base - board_map::gpio.base, [this] { touch.sync_pen(); }),
      focaltech(machine, touch_panel),
      sdhc(machine),
      watchdog(machine),
      sysctrl(machine, "SYSCTRL", system_control_registers()),
      weim(machine, "WEIM", weim_registers()),
      sdramc(machine, board_map::sdram.base),
      aipi1(machine, "AIPI1", aipi_registers()),
      aipi2(machine, "AIPI2", aipi_registers()),
      crossbar(machine, "AHB crossbar", ahb_crossbar_registers()),
      options(o),
      flash_report_(machine, "NOR flash")
{
    static_assert(board_map::flash.size == NorFlash::kSize, "the flash window is the whole chip");
    machine.speed = o.speed;
    machine.map_ram(kSdramBase, kSdramSize);
    // The firmware sees the flash read-only: a plain store into it is a
    // stray command to the chip.  Programming goes through the flash model.
    machine.map_file(kFlashBase, kFlashSize, o.flash, true, 0xFF);

    // Where two windows share addresses the one attached first answers:
    // the system-control block inside the clock window, the pen line's view
    // of port B inside the GPIO window.  Accesses to the SDRAM through the
    // bus (rather than as memory) go by its controller.
    const struct {
        const BusSlot& slot;
        Device* device;
    } windows[] = {
        {board_map::aitc, &aitc},
        {board_map::watchdog, &watchdog},
        {board_map::sysctrl, &sysctrl},
        {board_map::clock, &clock},
        {board_map::pen_sense, &pen_sense},
        {board_map::gpio, &gpio},
        {board_map::gpt1, &gpt1},
        {board_map::gpt2, &gpt2},
        {board_map::lcdc, &lcdc},
        {board_map::pwm, &pwm},
        {board_map::flash, &nor},
        {board_map::uart1, &uart1},
        {board_map::uart2, &uart2},
        {board_map::i2c, &i2c},
        {board_map::cspi1, &cspi1},
        {board_map::cspi2, &cspi2},
        {board_map::weim, &weim},
        {board_map::sdramc, &sdramc},
        {board_map::sdram, &sdramc.port},
        {board_map::aipi1, &aipi1},
        {board_map::aipi2, &aipi2},
        {board_map::crossbar, &crossbar},
        {board_map::sdhc, &sdhc},
    };
    for (const auto& w : windows)
        machine.attach(w.slot.base, w.slot.size, w.device);
    wire();

    i2c.attach(Eeprom::kAddress, &eeprom);
    i2c.attach(TempSensor::kAddress, &temp_sensor);
    i2c.attach(FocalTech::kAddress, &focaltech);
    if (!o.sd.empty()) {
        std::string why;
        if (!sdhc.card.open(o.sd, &why))
            throw std::runtime_error(why);
        card_present = true;
    }
    sdhc.watch_switch(&card_present);

    // No card in the slot: the card-detect line (low = card) is pulled high.
    set_straps(o.straps);
}

// The board's wiring, every connection in one place: which interrupt
// source each unit's request drives, which pin each line a unit drives or
// reads is on, which clock enables each unit has, and what the flash holds
// where.
void Board::wire()
{
    // Interrupt requests, to the AITC sources of the memory map.
    const struct {
        Line& request;
        const BusSlot& slot;
    } irqs[] = {
        {gpt1.irq, board_map::gpt1}, {gpt2.irq, board_map::gpt2}, {uart1.irq, board_map::uart1},
        {uart2.irq, board_map::uart2}, {i2c.irq, board_map::i2c},   {sdhc.irq, board_map::sdhc},
    };
    for (const auto& w : irqs)
        links_.push_back(w.request.connect([this, n = w.slot.irq](bool level) { aitc.set_source(n, level); }));

    // Pins.  A unit drives a pin (push-pull), pulls it low and else lets it
    // go to its pull-up (open drain), reads its level, or needs it given to
    // its peripheral function (a pad of its signals); a row covers `count`
    // pins from `pin` on and as many lines.
    enum Use { Drives, PullsLow, Reads, Pad };
    const struct {
        int port, pin;
        Line* lines;
        int count;
        Use use;
    } pins[] = {
        {Gpio::PORT_C, 14, &gpt1.output, 1, Drives},  // the beeper, while the pin is not a GPIO
        {Gpio::PORT_B, 12, &lcdc.panel_power, 1, Reads},
        {Gpio::PORT_B, 16, &lcdc.signal_buffer, 1, Reads},
        {Gpio::PORT_B, 21, &lcdc.inverter_enable, 1, Reads},
        {Gpio::PORT_A, 5, lcdc.pads, Lcdc::kSignals, Pad},
        {Gpio::PORT_D, 17, i2c.pads, I2c::kPads, Pad},
        {Gpio::PORT_D, 28, &cspi1.attach(&spi_flash), 1, Reads},  // the SPI flash's chip select
        {Gpio::PORT_D, 29, cspi1.pads, 3, Pad},
        {Gpio::PORT_D, 21, &cspi2.attach(&touch), 1, Reads},  // the touch converter's chip select
        {Gpio::PORT_D, 22, cspi2.pads, 3, Pad},
        {Gpio::PORT_B, 15, &touch.pen, 1, PullsLow},
        {Gpio::PORT_B, 6, &focaltech.int_line, 1, PullsLow},
        {Gpio::PORT_B, 13, &sdhc.card_detect, 1, PullsLow},
        {Gpio::PORT_F, 1, &sdhc.supply[0], 1, Reads},
        {Gpio::PORT_F, 3, &sdhc.supply[1], 1, Reads},
    };
    for (const auto& row : pins)
        for (int i = 0; i < row.count; ++i) {
            Line& line = row.lines[i];
            const int port = row.port, pin = row.pin + i;
            switch (row.use) {
            case Drives:
                links_.push_back(line.connect([this, port, pin](bool high) { gpio.drive(port, pin, high); }));
                break;
            case PullsLow:
                links_.push_back(line.connect([this, port, pin](bool high) { gpio.drive(port, pin, high ? -1 : 0); }));
                break;
            case Reads:
                links_.push_back(follow(gpio.pin(port, pin), line));
                break;
            case Pad:
                links_.push_back(follow(gpio.peripheral(port, pin), line));
                break;
            }
        }

    // The module clock enables of the i.MX21: UART1, UART2, SDHC1, CSPI1,
    // CSPI2, I2C and the LCD controller's two in PCCR0; the watchdog, GPT1,
    // GPT2 and the PWM in PCCR1.  (The GPIO ports answer from reset on,
    // before anything sets an enable.)
    const struct {
        ClockGate& gate;
        uint32_t pccr, bits;
    } gates[] = {
        {uart1.clock_gate, ClockController::PCCR0, 1u << 0},
        {uart2.clock_gate, ClockController::PCCR0, 1u << 1},
        {cspi1.clock_gate, ClockController::PCCR0, 1u << 4},
        {cspi2.clock_gate, ClockController::PCCR0, 1u << 5},
        {sdhc.clock_gate, ClockController::PCCR0, 1u << 9},
        {i2c.clock_gate, ClockController::PCCR0, 1u << 12},
        {lcdc.clock_gate, ClockController::PCCR0, (1u << 26) | (1u << 18)},  // HCLK_LCDC, PERCLK3
        {watchdog.clock_gate, ClockController::PCCR1, 1u << 24},
        {gpt1.clock_gate, ClockController::PCCR1, 1u << 25},
        {gpt2.clock_gate, ClockController::PCCR1, 1u << 26},
        {pwm.clock_gate, ClockController::PCCR1, 1u << 28},
    };
    for (const auto& g : gates)
        g.gate.connect(clock, g.pccr, g.bits);

    // Below the memory image lies the firmware itself: nothing the running
    // firmware does should change it.  (Programs are told apart by their
    // 4 KB block, so that a stray loop is reported once, not per word.)
    nor.on_change = [this](NorFlash::Change what, uint32_t off, uint32_t) {
        if (off >= board_map::flash_image)
            return;
        const bool program = what == NorFlash::Change::Program;
        char b[96];
        std::snprintf(b, sizeof b, "%s at +0x%07X, in the firmware's own flash", program ? "program" : "erase",
                      program ? off & ~0xFFFu : off);
        flash_report_.once(b);
    };
}

void Board::set_straps(Straps s)
{
    options.straps = s;
    bool pb5_low = s == Straps::N || s == Straps::Mhz26;
    bool pb8_low = s == Straps::E || s == Straps::Mhz26;
    // A strap that is not fitted leaves the pin to its pull-up.
    gpio.drive(Gpio::PORT_B, 5, pb5_low ? 0 : -1);
    gpio.drive(Gpio::PORT_B, 8, pb8_low ? 0 : -1);
    // Only plus-E boards carry the temperature sensor.
    temp_sensor.present = s == Straps::E;
    touch.use_sx8652(s == Straps::E);
}

bool Board::status_led() const
{
    return gpio.is_gpio_output(Gpio::PORT_B, 20) && gpio.level(Gpio::PORT_B, 20) == 0;
}

bool Board::sd_led() const
{
    return gpio.is_gpio_output(Gpio::PORT_C, 16) && gpio.level(Gpio::PORT_C, 16) == 0;
}

bool Board::external_speaker() const
{
    return gpio.is_gpio_output(Gpio::PORT_F, 7) && gpio.level(Gpio::PORT_F, 7) == 0;
}

bool parse_straps(const std::string& text, Straps* out)
{
    if (text == "plain")
        *out = Straps::Plain;
    else if (text == "E")
        *out = Straps::E;
    else if (text == "N")
        *out = Straps::N;
    else if (text == "26")
        *out = Straps::Mhz26;
    else
        return false;
    return true;
}

}  // namespace sim
