/*
 * Models the LCD controller's registers, a frame event that runs only while the clock gate is
 * open, a check of the panel's power sequencing, and the scan-out of a 16 bpp frame buffer into a
 * Picture. The constructor hooks the power line, every pad and the clock gate, and all of them end
 * in panel_pins_changed. That function compares the pins with what it stored on its last call and
 * reports only transitions. frame_time reads the size and timing registers each time a frame is
 * scheduled, so new timing takes effect from the next frame. Reading LISR through the bus clears
 * it; reg reads it without that effect.
 */
#include "lcdc.h"

namespace sim {

namespace {
// One bit for each of the 27 signals; signals_on needs the handed mask to equal all of them.
constexpr uint32_t kAllSignals = (1u << Lcdc::kSignals) - 1;
constexpr uint32_t kBpix16 = 5;  // LPCR bits 25..27

// Screen size as the size register holds it.
int screen_width(uint32_t lsr) { return static_cast<int>((lsr >> 20) & 0x3F) * 16; }
// Width is LSR bits 20..25 in units of 16 pixels (field 50 gives 800); height is bits 0..9, at
// most 1023 rows.
int screen_height(uint32_t lsr) { return static_cast<int>(lsr & 0x3FF); }

uint32_t widen565(uint16_t p)
{
    uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    // Each field is scaled to 0..255 by 255/max, so 31 becomes 255 and a green of 32 becomes
    // 32*255/63 = 129 after truncation.
    return (r * 255 / 31) << 16 | (g * 255 / 63) << 8 | (b * 255 / 31);
}
}  // namespace

Lcdc::Lcdc(Machine& m) : m_(m), log_(m, "LCDC")
{
    for (int n = 0; n < kSignals; ++n) {
        pads[n].set_name("signal " + std::to_string(n));
        pads[n].set(true);
    }
    reset();
    // The pins and clocks as they stand now are no change to report.
    handed_ = handed_signals();
    powered_ = panel_powered();
    driving_ = handed_ != 0 && clocks_on();
    power_link_ = panel_power.connect([this](bool) { panel_pins_changed(); });
    for (int n = 0; n < kSignals; ++n)
        pad_links_[n] = pads[n].connect([this](bool) { panel_pins_changed(); });
    clock_gate.on_change = [this](bool on) { clocks_changed(on); };
    // Starts the first frame for a gate that is already open when the controller is built.
    if (clocks_on())
        clocks_changed(true);
}

// The frames start with the clocks and stop with them.
void Lcdc::clocks_changed(bool on)
{
    // Cancelling first keeps at most one frame event pending; a repeated "on" restarts the frame
    // from now.
    if (frame_pending_)
        m_.cancel(next_frame_);
    frame_pending_ = on;
    if (on) {
        last_frame_ = m_.now();
        next_frame_ = m_.schedule_in(frame_time(), [this] { frame_event(); });
    }
    panel_pins_changed();
}

Lcdc::~Lcdc()
{
    if (frame_pending_)
        m_.cancel(next_frame_);
}

void Lcdc::reset()
{
    r_ = {};
}

Time Lcdc::frame_time() const
{
    // Reference panel: 800 x 480, horizontal 40/48/40, vertical 13/3/29.
    uint64_t w = 800, h = 480, hfp = 40, hpw = 48, hbp = 40, vfp = 13, vpw = 3, vbp = 29;
    // The defaults hold until LSR, LHCR and LVCR are all nonzero. With them, (800+40+48+40) *
    // (480+13+3+29) = 928 * 525 = 487200 pixel clocks, about 18.7 ms at 26 MHz.
    if (r_.lsr && r_.lhcr && r_.lvcr) {
        w = static_cast<uint64_t>(screen_width(r_.lsr));
        h = static_cast<uint64_t>(screen_height(r_.lsr));
        // The horizontal fields are stored minus one (back porch minus three); the vertical fields
        // are used as they stand.
        hpw = ((r_.lhcr >> 26) & 0x3F) + 1;
        hfp = ((r_.lhcr >> 8) & 0xFF) + 1;
        hbp = (r_.lhcr & 0xFF) + 3;
        vpw = (r_.lvcr >> 26) & 0x3F;
        vfp = (r_.lvcr >> 8) & 0xFF;
        vbp = r_.lvcr & 0xFF;
    }
    uint64_t clocks = (w + hfp + hpw + hbp) * (h + vfp + vpw + vbp);
    return clocks * kSecond / kPixelClockHz;
}

void Lcdc::frame_event()
{
    ++frames_;
    last_frame_ = m_.now();
    r_.lisr |= LISR_EOF | LISR_BOF;
    // Raises EOF and BOF together and schedules its successor, so frame_pending_ stays true until
    // clocks_changed(false) or the destructor cancels it.
    next_frame_ = m_.schedule_in(frame_time(), [this] { frame_event(); });
}

uint32_t Lcdc::reg(uint32_t off) const
{
    switch (off) {
    case LSSAR: return r_.lssar;
    case LSR: return r_.lsr;
    case LVPWR: return r_.lvpwr;
    case LCPR: return r_.lcpr;
    case LCWHBR: return r_.lcwhbr;
    case LCCMR: return r_.lccmr;
    case LPCR: return r_.lpcr;
    case LHCR: return r_.lhcr;
    case LVCR: return r_.lvcr;
    case LPOR: return r_.lpor;
    case LSCR: return r_.lscr;
    case LPCCR: return r_.lpccr;
    case LDCR: return r_.ldcr;
    case LRMCR: return r_.lrmcr;
    case LICR: return r_.licr;
    case LIER: return r_.lier;
    case LISR: return r_.lisr;
    default: return 0;
    }
}

uint32_t Lcdc::read(uint32_t off, unsigned size)
{
    if (!log_.word(off, size, false))
        return 0;
    switch (off) {
    case LISR: {
        // Reading the status register clears the flags it showed.
        uint32_t v = r_.lisr;
        r_.lisr = 0;
        return v;
    }
    case LSSAR: case LSR: case LVPWR: case LCPR: case LCWHBR: case LCCMR: case LPCR: case LHCR:
    case LVCR: case LPOR: case LSCR: case LPCCR: case LDCR: case LRMCR: case LICR: case LIER:
        return reg(off);
    default:
        log_.unknown_read(off);
        return 0;
    }
}

void Lcdc::write(uint32_t off, uint32_t v, unsigned size)
{
    if (!log_.word(off, size, true))
        return;
    switch (off) {
    case LSSAR: r_.lssar = v; break;
    case LSR: r_.lsr = v; break;
    case LVPWR: r_.lvpwr = v; break;
    case LCPR: r_.lcpr = v; break;
    case LCWHBR: r_.lcwhbr = v; break;
    case LCCMR: r_.lccmr = v; break;
    case LPCR: r_.lpcr = v; break;
    case LHCR: r_.lhcr = v; break;
    case LVCR: r_.lvcr = v; break;
    case LPOR: r_.lpor = v; break;
    case LSCR: r_.lscr = v; break;
    case LPCCR: r_.lpccr = v; break;
    case LDCR: r_.ldcr = v; break;
    case LRMCR: r_.lrmcr = v; break;
    case LICR: r_.licr = v; break;
    case LIER: r_.lier = v; break;
    // Writes are reported and ignored: the flags clear only by a bus read.
    case LISR: log_.read_only(off, v); break;
    default: log_.unknown_write(off, v);
    }
}

// ---------------------------------------------------------------- panel

bool Lcdc::panel_powered() const
{
    return !panel_power.level();
}

uint32_t Lcdc::handed_signals() const
{
    uint32_t handed = 0;
    for (int n = 0; n < kSignals; ++n)
        if (pads[n].level())
            handed |= 1u << n;
    return handed;
}

bool Lcdc::signals_on() const
{
    return !signal_buffer.level() && handed_signals() == kAllSignals;
}

bool Lcdc::clocks_on() const
{
    return clock_gate.open();
}

// The pads of the signals in mask by their names, a run of them as its
// first and last: "PA5..PA31".
std::string Lcdc::pad_names(uint32_t mask) const
{
    std::string names;
    // Walks runs of set bits: a mask of 0b1110 gives "name1..name3", and an isolated bit gives
    // only its own name.
    for (int n = 0; n < kSignals;) {
        if (!(mask & (1u << n))) {
            ++n;
            continue;
        }
        int last = n;
        while (last + 1 < kSignals && (mask & (1u << (last + 1))))
            ++last;
        names += (names.empty() ? "" : ", ") + pads[n].name() + (last > n ? ".." + pads[last].name() : "");
        n = last + 1;
    }
    return names;
}

// Only changes count: at power-on the pins are the controller's, its clocks
// off and the panel without power, which harms nothing.
void Lcdc::panel_pins_changed()
{
    const uint32_t handed = handed_signals();
    const bool powered = panel_powered();
    const bool driving = handed && clocks_on();
    const std::string no_power = " (" + panel_power.name() + " high)";
    // Only the first matching case is reported in one call. driving_ needs just one handed signal,
    // not all of them, so a partly handed set already counts.
    if (!powered && (handed & ~handed_))
        log_.once("LCD signals (" + pad_names(handed & ~handed_) +
                  ") handed to the controller while the panel has no power" + no_power);
    else if (!powered && driving && !driving_)
        log_.once("clocks switched on while the controller holds the LCD signals and the panel has no power" +
                  no_power);
    else if (!powered && powered_ && driving)
        log_.once("panel power switched off" + no_power + " while the controller drives the LCD signals");
    // The state is stored on every call, reported or not, so each transition is seen once.
    handed_ = handed;
    powered_ = powered;
    driving_ = driving;
}

Lcdc::Picture Lcdc::picture() const
{
    Picture p;
    p.width = screen_width(r_.lsr);
    p.height = screen_height(r_.lsr);
    p.rgb.assign(static_cast<size_t>(p.width) * p.height, 0);
    if (!showing() || p.rgb.empty())
        return p;
    // LPCR bits 25..27 must hold 5 (16 bpp).
    if (((r_.lpcr >> 25) & 7) != kBpix16) {
        log_.once("scan-out of a pixel size other than 16 bpp is not modelled: panel black");
        return p;
    }
    // LVPWR counts 32-bit words, so an 800-pixel row of 1600 bytes needs at least 400 words.
    const uint32_t stride = r_.lvpwr * 4;
    if (stride < static_cast<uint32_t>(p.width) * 2) {
        log_.once("virtual page width " + std::to_string(r_.lvpwr) + " words is narrower than the screen");
        return p;
    }
    // The last row needs only its visible bytes, e.g. 1600*479 + 1600 = 768000 for 800 x 480, so
    // the range checked ends at the last pixel.
    const uint32_t bytes = stride * static_cast<uint32_t>(p.height - 1) + static_cast<uint32_t>(p.width) * 2;
    const uint8_t* fb = m_.mem(r_.lssar, bytes);
    if (!fb) {
        log_.once("screen start address " + hex32(r_.lssar) + " is not in SDRAM: panel black");
        return p;
    }
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* row = fb + static_cast<size_t>(y) * stride;
        // Pixels are read little-endian, low byte first.
        for (int x = 0; x < p.width; ++x)
            p.rgb[static_cast<size_t>(y) * p.width + x] = widen565(static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8));
    }
    return p;
}

bool Lcdc::inverter_enabled() const
{
    return inverter_enable.level() == wiring_.inverter_enable_high;
}

int Lcdc::backlight() const
{
    if (!inverter_enabled())
        return 0;
    // Output high for duty/255 of the time; held low without PWM or clocks.
    const int high = pwm_enabled() && clocks_on() ? pwm_duty() : 0;
    // With pwm_low_is_bright the light is inverted: a duty of 200 gives 55, and PWM held low gives
    // full light.
    return wiring_.pwm_low_is_bright ? 255 - high : high;
}

}  // namespace sim
