#include "board.h"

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
      gpt1(machine, aitc, board_map::gpt1.irq, "GPT1"),
      gpt2(machine, aitc, board_map::gpt2.irq, "GPT2"),
      lcdc(machine, clock, gpio),
      pwm(machine),
      nor(machine, board_map::flash.base),
      uart1(machine, aitc, board_map::uart1.irq, "UART1"),
      uart2(machine, aitc, board_map::uart2.irq, "UART2"),
      i2c(machine, aitc, board_map::i2c.irq, clock, gpio),
      eeprom(machine, o.eeprom),
      temp_sensor(machine),
      cspi1(machine, clock, gpio, "CSPI1", 1u << 4, Gpio::PORT_D, 29),
      spi_flash(machine),
      cspi2(machine, clock, gpio, "CSPI2", 1u << 5, Gpio::PORT_D, 22),
      touch(
          machine, gpio, [this] { return ResistivePanel::Finger{finger.x, finger.y, finger.down}; },
          [this](int* w, int* h) {
              uint32_t lsr = lcdc.reg(Lcdc::LSR);
              *w = static_cast<int>((lsr >> 20) & 0x3F) * 16;
              *h = static_cast<int>(lsr & 0x3FF);
          }),
      pen_sense(gpio, touch, board_map::pen_sense.base - board_map::gpio.base),
      focaltech(
          machine, gpio, [this] { return ResistivePanel::Finger{finger.x, finger.y, finger.down}; }, touch.panel),
      sdhc(machine, aitc, board_map::sdhc.irq, gpio),
      watchdog(machine),
      sysctrl(machine, "SYSCTRL", system_control_registers()),
      weim(machine, "WEIM", weim_registers()),
      sdramc(machine, board_map::sdram.base),
      aipi1(machine, "AIPI1", aipi_registers()),
      aipi2(machine, "AIPI2", aipi_registers()),
      crossbar(machine, "AHB crossbar", ahb_crossbar_registers()),
      options(o)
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
    // PC14 carries GPT1's output whenever the pin is not in GPIO use.
    gpt1.on_output = [this](bool level) { gpio.drive(Gpio::PORT_C, 14, level ? 1 : 0); };

    // The module clock enables of the i.MX21: UART1, UART2 and SDHC1 in
    // PCCR0; the watchdog, GPT1, GPT2 and the PWM in PCCR1.  (CSPI1, CSPI2,
    // I2C and the LCD controller look at theirs themselves; the GPIO ports
    // answer from reset on, before anything sets an enable.)
    uart1.clock_gate.connect(clock, ClockController::PCCR0, 1u << 0);
    uart2.clock_gate.connect(clock, ClockController::PCCR0, 1u << 1);
    sdhc.clock_gate.connect(clock, ClockController::PCCR0, 1u << 9);
    watchdog.clock_gate.connect(clock, ClockController::PCCR1, 1u << 24);
    gpt1.clock_gate.connect(clock, ClockController::PCCR1, 1u << 25);
    gpt2.clock_gate.connect(clock, ClockController::PCCR1, 1u << 26);
    pwm.clock_gate.connect(clock, ClockController::PCCR1, 1u << 28);

    i2c.attach(Eeprom::kAddress, &eeprom);
    i2c.attach(TempSensor::kAddress, &temp_sensor);
    i2c.attach(FocalTech::kAddress, &focaltech);
    cspi1.connect(&spi_flash, Gpio::PORT_D, 28);
    cspi2.connect(&touch, Gpio::PORT_D, 21);
    gpio.on_change = [this](int port, int pin, int level) {
        cspi1.pin_changed(port, pin, level);
        cspi2.pin_changed(port, pin, level);
        sdhc.pin_changed(port, pin, level);
        if (port == Gpio::PORT_B && pin == 12)  // panel power
            lcdc.panel_pins_changed();
    };
    gpio.on_use_change = [this](int port) {
        if (port == Gpio::PORT_A)  // the LCD signals
            lcdc.panel_pins_changed();
    };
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
