/*
 * Models the SD host controller as a register file plus one scheduled event that stands for time
 * on the bus. Writing CMD_DAT_CONT arms a command, and starting the clock in STR_STP_CLK sends it.
 * start_command clears the last command's results and schedules finish_command, which asks the
 * card, fills the response FIFO and, for a data command, opens a one-block transfer. A read then
 * alternates between read_chunk_ready and BUFFER_ACCESS reads, and a write between BUFFER_ACCESS
 * writes and write_chunk_sent, 64 bytes per round. Every change to STATUS or INT_CNTR ends in
 * update_irq.
 */
#include "sdhc.h"

namespace sim {

namespace {

constexpr uint32_t kBlock = SdCard::kBlockSize, kChunk = 64;
constexpr uint64_t kPerclk2 = 33250000;  // Hz
constexpr Time kReadAccess = 100 * kMicrosecond;

}  // namespace

Sdhc::Sdhc(Machine& m) : card(m), m_(m), log_(m, "SDHC1")
{
    // Both supply lines share supply_changed, which reads both lines itself, so the bool the line
    // passes is ignored.
    for (int i = 0; i < 2; ++i)
        supply_links_[i] = supply[i].connect([this](bool) { supply_changed(); });
    reset();
}

Sdhc::~Sdhc()
{
    // poll_event_ is scheduled only once a switch is being watched, so it is cancelled only in
    // that case.
    cancel_events();
    if (switch_)
        m_.cancel(poll_event_);
}

void Sdhc::reset()
{
    cancel_events();
    r_ = Regs{};
    // Insertion state survives a reset, so STATUS starts with just the card-present bit when a
    // card is in the slot; the switch poll keeps running.
    r_.status = inserted_ ? uint32_t{ST_CARD_PRESENT} : 0u;
    armed_ = false;
    r_.clk_rate = 0x3F;
    r_.res_to = 0x40;
    r_.read_to = 0xFFFF;
    r_.blk_len = 0;
    r_.nob = 0;
    res_count_ = res_pos_ = 0;
    block_pos_ = chunk_left_ = 0;
    xfer_ = Xfer::None;
    update_irq();
}

void Sdhc::cancel_events()
{
    if (event_pending_)
        m_.cancel(event_);
    event_pending_ = false;
}

void Sdhc::schedule(Time delay, void (Sdhc::*fn)())
{
    // At most one timed step is kept, so a new command or chunk replaces whatever step was still
    // waiting.
    cancel_events();
    event_pending_ = true;
    // The flag is cleared before the handler runs, so a handler that schedules the next step does
    // not cancel an event that has already fired.
    event_ = m_.schedule_in(delay, [this, fn] {
        event_pending_ = false;
        (this->*fn)();
    });
}

// The only place that moves the interrupt request.
void Sdhc::update_irq()
{
    uint32_t s = r_.status;
    bool line = ((r_.int_cntr & IC_READ_OP_DONE) && (s & ST_READ_OP_DONE)) ||
                ((r_.int_cntr & IC_WRITE_OP_DONE) && (s & ST_WRITE_OP_DONE)) ||
                ((r_.int_cntr & IC_END_CMD_RES) && (s & ST_END_CMD_RESP)) ||
                ((r_.int_cntr & IC_BUF_READY) && (s & (ST_BUF_READ_RDY | ST_BUF_WRITE_RDY)));
    irq.set(line);
}

Time Sdhc::bit_time() const
{
    uint32_t pre = (r_.clk_rate >> 4) & 0xFFF, div = r_.clk_rate & 0xF;
    // Prescaler 0 means a factor of 1, otherwise it divides by twice its value; the divider
    // divides by its value plus 1. At reset, CLK_RATE 0x3F gives pre 3 and div 15, so d = 6 * 16 =
    // 96, and 96 * 10^9 / 33250000 truncates to 2887.
    uint64_t d = (pre ? 2 * (uint64_t)pre : 1) * (div + 1);
    return (Time)(d * 1000000000ull / kPerclk2);
}

bool Sdhc::supply_on() const
{
    return !supply[0].level() && !supply[1].level();
}

bool Sdhc::card_reachable() const
{
    return inserted_ && card.powered();
}

bool Sdhc::width_matches() const
{
    // Only bus-width code 2 selects four lines, and any other code means one line; a mismatch with
    // the card's width flags a read CRC error or makes a written block fail.
    bool wide = (r_.cmd_dat_cont & CDC_BUS_WIDTH) == (2u << 8);
    return wide == card.data_bus_4bit();
}

void Sdhc::set_inserted(bool in)
{
    // Without an image the switch cannot insert a card, so the request becomes a removal.
    if (in && !card.has_image()) {
        log_.once("the card switch is on, but there is no card image (--sd FILE) to insert");
        in = false;
    }
    if (in == inserted_)
        return;
    inserted_ = in;
    card_detect.set(!in);
    card.power(in && supply_on());
    // Removing the card aborts the pending transfer: a read ends as a read timeout, and a write
    // ends as a write CRC error with CRC code 2.
    if (!in && xfer_ != Xfer::None) {
        // The card left in the middle of a block.
        Xfer x = xfer_;
        xfer_ = Xfer::None;
        cancel_events();
        r_.status &= ~(ST_BUF_READ_RDY | ST_BUF_WRITE_RDY);
        r_.status |= x == Xfer::Read ? ST_TIME_OUT_READ : (ST_WRITE_CRC_ERR | (2u << 9));
    }
    if (in)
        r_.status |= ST_CARD_PRESENT;
    else
        r_.status &= ~ST_CARD_PRESENT;
    update_irq();
}

void Sdhc::supply_changed()
{
    bool on = inserted_ && supply_on();
    if (on != card.powered())
        card.power(on);
}

void Sdhc::watch_switch(const bool* sw)
{
    switch_ = sw;
    poll_switch();
}

// The card switch is looked at every millisecond (the firmware debounces
// the card-detect line over 51 ms).
void Sdhc::poll_switch()
{
    if (!switch_)
        return;
    // The switch is read again every millisecond; set_inserted returns early when nothing has
    // changed, so a steady switch leaves STATUS alone.
    set_inserted(*switch_);
    poll_event_ = m_.schedule_in(kMillisecond, [this] { poll_switch(); });
}

// ---------------------------------------------------------------- commands

void Sdhc::start_command()
{
    // CLK_RUN and CARD_PRESENT are kept; every result of the previous command, both FIFO-ready
    // bits included, is cleared.
    r_.status &= ~(ST_TIME_OUT_READ | ST_TIME_OUT_RESP | ST_WRITE_CRC_ERR | ST_READ_CRC_ERR | ST_RESP_CRC_ERR |
                   ST_BUF_WRITE_RDY | ST_BUF_READ_RDY | ST_WR_CRC_CODE | ST_WRITE_OP_DONE | ST_READ_OP_DONE |
                   ST_END_CMD_RESP);
    res_count_ = res_pos_ = 0;
    xfer_ = Xfer::None;
    // The time is counted in bits: 48 command bits plus 8, then 80 more with the init bit, then
    // 136 for a long response or 48 for any other nonzero format. Format 1 without init takes 56 +
    // 48 = 104 bit times.
    unsigned bits = 48 + 8;
    if (r_.cmd_dat_cont & CDC_INIT)
        bits += 80;
    unsigned format = r_.cmd_dat_cont & CDC_FORMAT;
    if (format)
        bits += format == 2 ? 136 : 48;
    update_irq();
    schedule(bits * bit_time(), &Sdhc::finish_command);
}

void Sdhc::finish_command()
{
    unsigned format = r_.cmd_dat_cont & CDC_FORMAT;
    SdCard::Response resp;
    // A card that is out of the slot or unpowered is not asked, so resp keeps its default value.
    if (card_reachable())
        resp = card.command(r_.cmd & 0x3F, r_.argh << 16 | r_.argl);
    if (format == 0) {
        r_.status |= ST_END_CMD_RESP;
    } else if (resp.kind == SdCard::None) {
        r_.status |= ST_TIME_OUT_RESP | ST_END_CMD_RESP;
    } else {
        // A response of the wrong length is still stored in full, but it is flagged as a response
        // CRC error.
        if ((resp.kind == SdCard::Long) != (format == 2)) {
            log_.once("CMD" + std::to_string(r_.cmd & 0x3F) + " answered with a response of another length than CMD_DAT_CONT expects");
            r_.status |= ST_RESP_CRC_ERR;
        }
        if (resp.kind == SdCard::Long) {
            // The register bytes are packed two per word, the earlier byte in the high half, so
            // the words run from bits 127-0 with the high word first.
            for (int i = 0; i < 8; ++i)
                res_[i] = (uint16_t)(resp.reg[2 * i] << 8 | resp.reg[2 * i + 1]);
            res_count_ = 8;
        } else {
            res_[0] = (uint16_t)(resp.bits >> 32);
            res_[1] = (uint16_t)(resp.bits >> 16);
            res_[2] = (uint16_t)resp.bits;
            res_count_ = 3;
        }
        r_.status |= ST_END_CMD_RESP;
    }
    // Format 0 never sets the response timeout, so a data command with no response still opens a
    // transfer.
    if ((r_.cmd_dat_cont & CDC_DATA) && !(r_.status & ST_TIME_OUT_RESP)) {
        block_pos_ = 0;
        // Other lengths or counts are only logged; the transfer still moves exactly one 512-byte
        // block.
        if (r_.blk_len != kBlock || r_.nob != 1)
            log_.once("a data command with BLK_LEN " + std::to_string(r_.blk_len) + " and NOB " +
                      std::to_string(r_.nob) + " (the model moves single 512-byte blocks)");
        if (r_.cmd_dat_cont & CDC_WRITE) {
            xfer_ = Xfer::Write;
            chunk_left_ = kChunk;
            r_.status |= ST_BUF_WRITE_RDY;
        } else if (card.take_read_block(block_)) {
            xfer_ = Xfer::Read;
            if (!width_matches())
                r_.status |= ST_READ_CRC_ERR;
            schedule(kReadAccess + chunk_time(), &Sdhc::read_chunk_ready);
        } else {
            xfer_ = Xfer::Read;
            // When the card has no block to give, the read times out after READ_TO bit times;
            // READ_TO 0 waits one bit time.
            schedule((Time)(r_.read_to ? r_.read_to : 1) * bit_time(), &Sdhc::read_timeout);
        }
    }
    update_irq();
}

// A FIFO's worth of data on the bus: four lines when the controller and
// the card agree on them, else one.
Time Sdhc::chunk_time() const
{
    bool wide = width_matches() && card.data_bus_4bit();
    // Four lines take 64 * 8 / 4 = 128 bit times per chunk, and one line takes 512.
    return kChunk * 8 / (wide ? 4 : 1) * bit_time();
}

void Sdhc::read_chunk_ready()
{
    chunk_left_ = kChunk;
    r_.status |= ST_BUF_READ_RDY;
    update_irq();
}

void Sdhc::read_timeout()
{
    xfer_ = Xfer::None;
    r_.status |= ST_TIME_OUT_READ;
    update_irq();
}

void Sdhc::write_chunk_sent()
{
    if (block_pos_ < kBlock) {
        chunk_left_ = kChunk;
        r_.status |= ST_BUF_WRITE_RDY;
    } else {
        xfer_ = Xfer::None;
        // The block is stored only with a matching bus width. A mismatch gets CRC code 1, and a
        // missing card, or one not expecting data, gets code 2.
        if (card_reachable() && card.wants_write_block() && width_matches()) {
            card.write_block(block_);  // CRC status: positive (code 00)
        } else if (card_reachable() && card.wants_write_block()) {
            r_.status |= ST_WRITE_CRC_ERR | (1u << 9);
        } else {
            r_.status |= ST_WRITE_CRC_ERR | (2u << 9);  // no CRC status from the card
        }
        // BUF_WRITE_RDY is set again at the end, so with IC_BUF_READY enabled the finished write
        // also raises the line through that bit.
        r_.status |= ST_WRITE_OP_DONE | ST_BUF_WRITE_RDY;
    }
    update_irq();
}

// ---------------------------------------------------------------- bus

uint32_t Sdhc::read(uint32_t off, unsigned size)
{
    // With the module clock off, every read returns 0, and only STATUS polls go unreported.
    if (!clock_gate.open()) {
        if (off != STATUS)
            clock_gate.admit(log_, off, false);
        return 0;
    }
    if (size == 1) {
        log_.once("byte read at " + offset_text(off));
        return 0;
    }
    switch (off) {
    case STR_STP_CLK: return r_.str_stp_clk;
    case STATUS: return r_.status;
    case CLK_RATE: return r_.clk_rate;
    case CMD_DAT_CONT: return r_.cmd_dat_cont;
    case RES_TO: return r_.res_to;
    case READ_TO: return r_.read_to;
    case BLK_LEN: return r_.blk_len;
    case NOB: return r_.nob;
    case REV_NO: return 0x0400;
    case INT_CNTR: return r_.int_cntr;
    case CMD: return r_.cmd;
    case ARGH: return r_.argh;
    case ARGL: return r_.argl;
    case RES_FIFO:
        if (res_pos_ >= res_count_) {
            log_.once("response FIFO read while empty");
            return 0;
        }
        return res_[res_pos_++];
    case BUFFER_ACCESS: {
        if (xfer_ != Xfer::Read || chunk_left_ == 0) {
            log_.once("data FIFO read while no data is ready (STATUS bit 7 clear)");
            return 0;
        }
        // The FIFO hands out data low byte first, so 32 reads empty one 64-byte chunk.
        uint16_t v = (uint16_t)(block_[block_pos_] | block_[block_pos_ + 1] << 8);
        block_pos_ += 2;
        chunk_left_ -= 2;
        // Once the FIFO is empty, the next chunk follows after its bus time; after the eighth
        // chunk the read completes.
        if (chunk_left_ == 0) {
            r_.status &= ~ST_BUF_READ_RDY;
            if (block_pos_ < kBlock) {
                schedule(chunk_time(), &Sdhc::read_chunk_ready);
            } else {
                xfer_ = Xfer::None;
                r_.status |= ST_READ_OP_DONE;
            }
            update_irq();
        }
        return v;
    }
    default:
        log_.unknown_read(off);
        return 0;
    }
}

void Sdhc::write(uint32_t off, uint32_t value, unsigned size)
{
    if (!clock_gate.open()) {
        // Stopping the clock is the only unreported write while the module clock is off; it is
        // dropped like all the others.
        if (!(off == STR_STP_CLK && (value & 0xFFFF) == SSC_STOP))
            clock_gate.admit(log_, off, true);
        return;
    }
    if (size == 1) {
        log_.once("byte write at " + offset_text(off));
        return;
    }
    value &= 0xFFFF;
    switch (off) {
    case STR_STP_CLK:
        r_.str_stp_clk = value & (SSC_STOP | SSC_START | SSC_RESET);
        // Reset wins over a stop or start written in the same value, and reset() then clears
        // str_stp_clk again.
        if (value & SSC_RESET) {
            reset();
            return;
        }
        if (value & SSC_STOP)
            r_.status &= ~ST_CLK_RUN;
        if (value & SSC_START) {
            r_.status |= ST_CLK_RUN;
            // A command goes out only if CMD_DAT_CONT was written since the last start; restarting
            // the clock without that write sends nothing.
            if (armed_) {
                armed_ = false;
                start_command();
            }
        }
        update_irq();
        return;
    case STATUS:
        // Write 1 to clear the error and done flags.
        r_.status &= ~(value & (ST_TIME_OUT_READ | ST_TIME_OUT_RESP | ST_WRITE_CRC_ERR | ST_READ_CRC_ERR |
                                ST_RESP_CRC_ERR | ST_WRITE_OP_DONE | ST_READ_OP_DONE | ST_END_CMD_RESP));
        // The FIFO-ready bits, CLK_RUN and CARD_PRESENT cannot be cleared this way; they follow
        // the transfer and the slot.
        update_irq();
        return;
    case CLK_RATE: r_.clk_rate = value; return;
    case CMD_DAT_CONT:
        r_.cmd_dat_cont = value;
        armed_ = true;  // the command goes out when the clock starts
        return;
    case RES_TO: r_.res_to = value & 0xFF; return;
    case READ_TO: r_.read_to = value; return;
    case BLK_LEN: r_.blk_len = value & 0xFFF; return;
    case NOB: r_.nob = value; return;
    case INT_CNTR:
        r_.int_cntr = value;
        update_irq();
        return;
    case CMD: r_.cmd = value & 0x3F; return;
    case ARGH: r_.argh = value; return;
    case ARGL: r_.argl = value; return;
    case BUFFER_ACCESS:
        if (xfer_ != Xfer::Write || chunk_left_ == 0) {
            log_.once("data FIFO written while it has no room (STATUS bit 6 clear)");
            return;
        }
        block_[block_pos_] = (uint8_t)value;
        block_[block_pos_ + 1] = (uint8_t)(value >> 8);
        block_pos_ += 2;
        chunk_left_ -= 2;
        // A full chunk goes out on the bus, and the FIFO takes no more until write_chunk_sent
        // reopens it.
        if (chunk_left_ == 0) {
            r_.status &= ~ST_BUF_WRITE_RDY;
            schedule(chunk_time(), &Sdhc::write_chunk_sent);
            update_irq();
        }
        return;
    case REV_NO:
    case RES_FIFO:
        log_.read_only(off, value);
        return;
    default:
        log_.unknown_write(off, value);
        return;
    }
}

}  // namespace sim
