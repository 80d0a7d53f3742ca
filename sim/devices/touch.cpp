/*
 * Models a resistive touch panel and the two SPI converters that can read it, behind one socket
 * that forwards the port's traffic to whichever chip is fitted. ResistivePanel turns the finger
 * from TouchPanel into 12-bit X, Y, Z1 and Z2 readings, with alternating noise and a Z2 derived
 * from the configured resistance. Tsc2046 and Sx8652 each decode their own byte protocol, sample
 * the panel when a conversion is asked for, and return the result in later bytes. TouchScreen
 * sends select, deselect and each byte to the chip that use_sx8652 picked, and recomputes the
 * active-low pen line after every byte.
 */
#include "touch.h"

#include <algorithm>

namespace sim {

namespace {
// Z1 of a touch in 10-bit counts; Z2 follows from the touch resistance.
constexpr int kZ1 = 100;

int clamp12(int v) { return std::clamp(v, 0, 4095); }
}  // namespace

// ---------------------------------------------------------------- panel

PanelReading ResistivePanel::read()
{
    Finger f = panel_.finger();
    // With no finger, X, Y and Z1 read 0 and Z2 reads full scale, and readings_ does not advance.
    if (!f.down)
        return {false, 0, 0, 0, 4095};
    int cx, cy;
    panel_.raw_at(f.x, f.y, &cx, &cy);
    if (noise) {
        // readings_ counts touched reads, so the first gets +noise and the second -noise; Tsc2046
        // reads the panel on every conversion, so the alternation runs across channels.
        int n = (readings_++ & 1) ? -noise : noise;
        cx += n;
        cy += n;
    }
    // X is kept at 1 or more because it divides the Z2 term below.
    cx = std::clamp(cx, 1, 1023);
    cy = std::clamp(cy, 0, 1023);
    // Z2 - Z1 = Z1 * resistance * 4 / X, truncated: with 300 and X = 500, Z2 = 100 + 240 = 340,
    // reported as 1360 against a Z1 of 400.
    int z2 = kZ1 + kZ1 * resistance * 4 / cx;
    return {true, static_cast<uint16_t>(clamp12(cx * 4)), static_cast<uint16_t>(clamp12(cy * 4)),
            static_cast<uint16_t>(kZ1 * 4), static_cast<uint16_t>(clamp12(z2 * 4))};
}

// ---------------------------------------------------------------- TSC2046

void Tsc2046::select()
{
    selected_ = true;
    shift_left_ = 0;
}

void Tsc2046::deselect()
{
    selected_ = false;
    shift_left_ = 0;
}

uint16_t Tsc2046::convert(unsigned channel)
{
    ++conversions_;
    // The panel is read before the channel is chosen, so even temperature conversions advance the
    // noise sequence while a finger is down.
    PanelReading r = panel_.read();
    switch (channel) {
    case X_POS: return r.x;
    case Y_POS: return r.y;
    case Z1: return r.z1;
    case Z2: return r.z2;
    case TEMP0:
    case TEMP1: {
        // The firmware's conversion in reverse: 25000 * (t1 - t0) / 4095 is
        // the difference in the chip's 2.5 V scale.
        const int t0 = 983;
        double target = celsius * 10 + 2730;
        // At 25 °C the target is 2980, and 2980 * 1000 / 2573 * 4095 / 25000 is about 189.7,
        // rounded to 190, so TEMP1 reads 1173 against TEMP0's 983.
        int diff = static_cast<int>(target * 1000 / 2573 * 4095 / 25000 + 0.5);
        return static_cast<uint16_t>(channel == TEMP0 ? t0 : clamp12(t0 + diff));
    }
    default:
        rep_.once("conversion of the battery or auxiliary input, which the board leaves open");
        return 0;
    }
}

uint32_t Tsc2046::exchange(uint32_t out, unsigned bits)
{
    if (bits != 8) {
        rep_.once("words of other than 8 bits on the port");
        return 0;
    }
    uint32_t in = 0;
    // The outgoing byte takes the previous result before a new control byte is decoded, so a
    // control byte sent with the last result byte does not cut it short.
    if (shift_left_) {
        in = (shift_ >> 8) & 0xFF;
        shift_ = (shift_ << 8) & 0xFFFF;
        shift_left_ = shift_left_ > 8 ? shift_left_ - 8 : 0;
    }
    if (selected_ && (out & 0x80)) {
        control_ = static_cast<uint8_t>(out);
        uint16_t v = convert((control_ >> 4) & 7);
        if (control_ & 0x08)
            v &= 0xFF0;  // 8-bit conversion: the upper 8 bits only
        // One busy bit, then the result MSB first.
        shift_ = static_cast<uint32_t>(v) << 3;
        // Bit 15 is the busy bit (0) and bits 14-3 hold the result: for v = 0x800 the next two
        // bytes read 0x40 and 0x00.
        shift_left_ = 16;
    }
    return in;
}

bool Tsc2046::pen_down() const
{
    if (control_ & 0x01)  // PD0: converter powered, pen interrupt off
        return false;
    return panel_.touched();
}

// ---------------------------------------------------------------- SX8652

void Sx8652::reset()
{
    std::fill(std::begin(regs_), std::end(regs_), 0);
    pentrg_ = false;
    step_ = Step::Command;
}

void Sx8652::select()
{
    // A chip-select edge abandons any half-finished write, read or channel transfer.
    step_ = Step::Command;
}

void Sx8652::deselect()
{
    step_ = Step::Command;
}

uint32_t Sx8652::exchange(uint32_t out, unsigned bits)
{
    if (bits != 8) {
        rep_.once("words of other than 8 bits on the port");
        return 0;
    }
    uint8_t b = static_cast<uint8_t>(out);
    switch (step_) {
    case Step::WriteData:
        step_ = Step::Command;
        // The soft-reset register never stores a value; 0xDE clears all registers, including the
        // channel mask.
        if (addr_ == kSoftReset) {
            if (b == 0xDE)
                reset();
            else
                rep_.once("soft-reset register written with other than 0xDE");
            return 0;
        }
        regs_[addr_] = b;
        return 0;
    case Step::ReadData:
        step_ = Step::Command;
        return addr_ == kStatus ? (pen_down() ? 0x80 : 0) : regs_[addr_];
    case Step::Channel1:
        step_ = Step::Channel2;
        // The channel word goes out high byte first: channel 1 with data 0xABC gives 0x1A, then
        // 0xBC.
        return word_ >> 8;
    case Step::Channel2:
        step_ = Step::Command;
        return word_ & 0xFF;
    case Step::Command: break;
    }
    if ((b & 0xE0) == 0x00) {
        addr_ = b & 0x1F;
        step_ = Step::WriteData;
    } else if ((b & 0xE0) == 0x40) {
        addr_ = b & 0x1F;
        step_ = Step::ReadData;
    } else if ((b & 0xF8) == 0x20) {
        unsigned ch = b & 7;
        uint16_t v = 0;
        // Channel c is enabled by bit 7 - c of register 4, so X needs 0x80; a disabled channel
        // still answers, with data 0, as does every channel in manual mode.
        if (ch > 3 || !(regs_[kChanMask] & (0x80 >> ch)))
            rep_.once("read of a channel that is not converted");
        else if (pentrg_) {
            PanelReading r = panel_.read();
            const uint16_t vals[4] = {r.x, r.y, r.z1, r.z2};
            v = vals[ch];
        }
        word_ = static_cast<uint16_t>((ch << 12) | (v & 0xFFF));
        step_ = Step::Channel1;
    } else if (b == CMD_PENTRG) {
        pentrg_ = true;
    } else if (b == CMD_MANUAL) {
        pentrg_ = false;
    } else {
        rep_.once("command byte " + hex32(b) + " that the board does not use");
    }
    return 0;
}

bool Sx8652::pen_down() const
{
    return pentrg_ && panel_.touched();
}

// ---------------------------------------------------------------- socket

TouchScreen::TouchScreen(Machine& m, const TouchPanel& touch_panel)
    : panel(touch_panel), tsc2046(m, panel), sx8652(m, panel)
{
}

void TouchScreen::use_sx8652(bool on)
{
    use_sx_ = on;
    sync_pen();
}

uint32_t TouchScreen::exchange(uint32_t out, unsigned bits)
{
    uint32_t in = chip()->exchange(out, bits);
    sync_pen();
    return in;
}

void TouchScreen::sync_pen()
{
    // The line is low while a pen is seen, so it is set to the inverse of pen_down.
    pen.set(!(use_sx_ ? sx8652.pen_down() : tsc2046.pen_down()));
}

}  // namespace sim
