/*
 * Models a CSPI port as master. Words written to TXDATA queue up, and raising XCH in the control
 * register shifts them out one per scheduled event, timed from the control register's bit count
 * and divider. When a word ends, every slave whose select line is low exchanges it, and the reply
 * goes to the receive FIFO. in_flight_ marks a pending event, so reset, switching the port off and
 * destruction cancel it.
 */
#include "cspi.h"

namespace sim {

Cspi::Cspi(Machine& m, const char* name) : m_(m), name_(name), rep_(m, name)
{
    reset();
}

// A pending event would otherwise call word_done on a destroyed port.
Cspi::~Cspi()
{
    if (in_flight_)
        m_.cancel(word_event_);
}

void Cspi::reset()
{
    end_exchange();
    r_ = {};
}

void Cspi::end_exchange()
{
    if (in_flight_)
        m_.cancel(word_event_);
    in_flight_ = false;
    r_.control &= ~CONTROL_XCH;
    tx_.clear();
    rx_.clear();
}

Line& Cspi::attach(SpiDevice* dev)
{
    Slave& s = slaves_.emplace_back(dev);
    // Chip select is active low: a low line selects the slave, a high one deselects it.
    s.link = s.select.connect([dev](bool high) {
        if (high)
            dev->deselect();
        else
            dev->select();
    });
    return s.select;
}

Time Cspi::word_time() const
{
    // Example: control bits 0..4 = 7 gives 8 bits, bits 14..18 = 2 gives divider 8, so a word
    // takes 64 PERCLK2 cycles. Fields 15 and up all divide by 512.
    static const unsigned div[32] = {4,    6,    8,    12,   16,   24,   32,   48,   64,   96,   128,
                                     192,  256,  384,  512,  512,  512,  512,  512,  512,  512,  512,
                                     512,  512,  512,  512,  512,  512,  512,  512,  512,  512};
    unsigned bits = (r_.control & 0x1F) + 1;
    unsigned d = div[(r_.control >> 14) & 0x1F];
    return static_cast<Time>(bits) * d * kSecond / kPerclk2Hz;
}

bool Cspi::data_pins_connected() const
{
    for (const Line& pad : pads)
        if (!pad.level())
            return false;
    return true;
}

void Cspi::next_word()
{
    // Runs after each word and at the start of an exchange; an empty transmit FIFO ends the
    // exchange by clearing XCH.
    if (tx_.empty()) {
        r_.control &= ~CONTROL_XCH;
        return;
    }
    in_flight_ = true;
    word_event_ = m_.schedule_in(word_time(), [this] { word_done(); });
}

void Cspi::word_done()
{
    in_flight_ = false;
    unsigned bits = (r_.control & 0x1F) + 1;
    uint32_t mask = bits >= 32 ? ~0u : (1u << bits) - 1;
    uint32_t out = tx_.front();
    tx_.pop_front();
    // The reply starts as all ones and each selected slave's answer is ANDed in, so with no slave
    // selected or a pad low an 8-bit word reads 0xFF.
    uint32_t in = mask;
    if (data_pins_connected())
        for (Slave& s : slaves_)
            if (!s.select.level())
                in &= s.dev->exchange(out & mask, bits);
    // With the FIFO full the new word is dropped, reported once.
    if (rx_.size() < kFifo)
        rx_.push_back(in & mask);
    else
        rep_.once("receive FIFO overrun, word lost");
    next_word();
}

uint32_t Cspi::read(uint32_t off, unsigned size)
{
    if (!rep_.word(off, size, false))
        return 0;
    switch (off) {
    case RXDATA: {
        if (rx_.empty()) {
            rep_.once("read of the empty receive FIFO");
            return 0;
        }
        uint32_t v = rx_.front();
        rx_.pop_front();
        return v;
    }
    case TXDATA: return 0;
    case CONTROLREG: return r_.control;
    // RR is not stored: it reflects whether the receive FIFO holds a word.
    case INTREG: return (r_.intreg & ~INTREG_RR) | (rx_.empty() ? 0 : INTREG_RR);
    case TESTREG: return r_.test;
    case PERIODREG: return r_.period;
    case DMAREG: return r_.dma;
    case RESETREG: return 0;  // the reset is over at once
    default:
        rep_.unknown_read(off);
        return 0;
    }
}

void Cspi::write(uint32_t off, uint32_t v, unsigned size)
{
    if (!rep_.word(off, size, true))
        return;
    switch (off) {
    case RXDATA:
        rep_.read_only(off, v);
        break;
    case TXDATA:
        if (tx_.size() >= kFifo) {
            rep_.once("word written into the full transmit FIFO (lost)");
            break;
        }
        tx_.push_back(v);
        break;
    case CONTROLREG: {
        // Only a rising XCH starts an exchange, and the stored XCH is kept as it was, so writing 0
        // does not stop one; end_exchange or an empty FIFO clears it.
        bool start = (v & CONTROL_XCH) && !(r_.control & CONTROL_XCH);
        const bool switched_off = (r_.control & CONTROL_SPIEN) && !(v & CONTROL_SPIEN);
        r_.control = (v & ~CONTROL_XCH) | (r_.control & CONTROL_XCH);
        // Clearing SPIEN aborts the exchange and empties both FIFOs.
        if (switched_off)
            end_exchange();
        if (!start)
            break;
        if (!(r_.control & CONTROL_SPIEN) || !(r_.control & CONTROL_MODE)) {
            rep_.once("exchange started while the port is off or not master");
            break;
        }
        r_.control |= CONTROL_XCH;
        if (!clock_gate.open()) {
            // Without its clock the port never shifts: XCH stays set.
            rep_.once("exchange started while the port's clock is off");
            break;
        }
        if (!in_flight_)
            next_word();
        break;
    }
    case INTREG:
        // RR is masked out because reads derive it.
        r_.intreg = v & ~INTREG_RR;
        if (v & ~INTREG_RR)
            rep_.once("interrupt enables written; the port's interrupt is not wired");
        break;
    case TESTREG: r_.test = v; break;
    case PERIODREG: r_.period = v & 0xFFFF; break;
    case DMAREG: r_.dma = v; break;
    case RESETREG:
        // Bit 0 clears every register and both FIFOs at once, so the register reads back 0.
        if (v & 1)
            reset();
        break;
    default:
        rep_.unknown_write(off, v);
        return;
    }
}

}  // namespace sim
