// The SD card slot: the i.MX21 SD host controller SDHC1 and the card in
// its slot (sdcard.h).
//
// The controller sends one command at a time when its bus clock is started
// (STR_STP_CLK bit 1) and collects the card's response into the 16-bit
// response FIFO (three words for a 48-bit response: bits 47-32, 31-16,
// 15-0; eight words for a 136-bit one: register bits 127-0, high word
// first).  Data moves one 512-byte block per command through the 16-bit
// BUFFER_ACCESS FIFO, 64 bytes at a time: STATUS bit 7 says a chunk is
// ready to be read, bit 6 that the FIFO is empty and may take the next
// chunk to write.  Times follow the bus clock (CLK_RATE: PERCLK2 of
// 33.25 MHz divided by the prescaler and divider) and the bus width
// (CMD_DAT_CONT bits 8-9).
//
// The card needs its supply: both supply switches on (their lines low); it
// is in the slot while the board's card switch says so and a card image
// exists; a card in the slot pulls the card-detect line low.
//
// Without its module clock (clock_gate, PCCR0 bit 9) the controller does
// not answer: writes are lost and registers read 0.  Such an access is
// reported, but for the two the slot set-up makes before it switches the
// clock on: stopping the bus clock (which is not running) and reading
// STATUS to see it stopped and error-free.
//
// The interrupt request (irq, high = pending), the card-detect line and the
// two supply switches are lines that the board connects.
#pragma once

#include "access_reporter.h"
#include "clock.h"
#include "line.h"
#include "machine.h"
#include "sdcard.h"

#include <cstdint>

namespace sim {

class Sdhc : public Device {
public:
    // Registers (offsets).
    enum : uint32_t {
        STR_STP_CLK = 0x00, STATUS = 0x04, CLK_RATE = 0x08, CMD_DAT_CONT = 0x0C, RES_TO = 0x10,
        READ_TO = 0x14, BLK_LEN = 0x18, NOB = 0x1C, REV_NO = 0x20, INT_CNTR = 0x24, CMD = 0x28,
        ARGH = 0x2C, ARGL = 0x30, RES_FIFO = 0x34, BUFFER_ACCESS = 0x38,
    };
    // STATUS bits.
    enum : uint32_t {
        ST_TIME_OUT_READ = 1u << 0, ST_TIME_OUT_RESP = 1u << 1, ST_WRITE_CRC_ERR = 1u << 2,
        ST_READ_CRC_ERR = 1u << 3, ST_RESP_CRC_ERR = 1u << 5, ST_BUF_WRITE_RDY = 1u << 6,
        ST_BUF_READ_RDY = 1u << 7, ST_CLK_RUN = 1u << 8, ST_WR_CRC_CODE = 3u << 9,
        ST_WRITE_OP_DONE = 1u << 11, ST_READ_OP_DONE = 1u << 12, ST_END_CMD_RESP = 1u << 13,
        ST_CARD_PRESENT = 1u << 15,
    };
    // STR_STP_CLK bits.
    enum : uint32_t { SSC_STOP = 1u << 0, SSC_START = 1u << 1, SSC_RESET = 1u << 3 };
    // CMD_DAT_CONT fields.
    enum : uint32_t {
        CDC_FORMAT = 7u << 0, CDC_DATA = 1u << 3, CDC_WRITE = 1u << 4, CDC_BUSY = 1u << 6,
        CDC_INIT = 1u << 7, CDC_BUS_WIDTH = 3u << 8,
    };
    // INT_CNTR enables.
    enum : uint32_t { IC_READ_OP_DONE = 1u << 0, IC_WRITE_OP_DONE = 1u << 1, IC_END_CMD_RES = 1u << 2,
                      IC_BUF_READY = 1u << 3 };

    explicit Sdhc(Machine& m);
    ~Sdhc() override;
    Sdhc(const Sdhc&) = delete;
    Sdhc& operator=(const Sdhc&) = delete;

    const char* name() const override { return "SDHC1"; }
    uint32_t read(uint32_t off, unsigned size) override;
    void write(uint32_t off, uint32_t value, unsigned size) override;
    void reset();

    SdCard card;
    // The card in the slot or not (from the card switch).
    void set_inserted(bool in);
    // Follows a card switch (the board's card_present), looked at every 1 ms.
    void watch_switch(const bool* sw);
    bool inserted() const { return inserted_; }

    // Bus clock period for the current CLK_RATE.
    Time bit_time() const;

    Line irq;
    // Low while a card is in the slot; high lets the line go.
    Line card_detect{true};
    // The card's two supply switches, each on while its line is low.
    Line supply[2] = {Line(true), Line(true)};
    ClockGate clock_gate;

private:
    // The state record: the registers that hold what was written, the two
    // FIFOs and the transfer under way.
    struct Regs {
        uint32_t str_stp_clk, status, clk_rate, cmd_dat_cont, res_to, read_to, blk_len, nob;
        uint32_t int_cntr, cmd, argh, argl;
    };
    void update_irq();
    void start_command();
    void finish_command();
    void read_chunk_ready();
    void write_chunk_sent();
    void read_timeout();
    void cancel_events();
    void schedule(Time delay, void (Sdhc::*fn)());
    bool card_reachable() const;
    bool supply_on() const;
    bool width_matches() const;
    Time chunk_time() const;
    void poll_switch();
    void supply_changed();

    Machine& m_;
    AccessReporter log_;
    Regs r_{};
    bool armed_ = false;  // a command waits for the clock to start
    // Response FIFO.
    uint16_t res_[8] = {};
    unsigned res_count_ = 0, res_pos_ = 0;
    // Data FIFO and the block being moved.
    uint8_t block_[SdCard::kBlockSize] = {};
    unsigned block_pos_ = 0;   // bytes handed over so far
    unsigned chunk_left_ = 0;  // bytes left in the FIFO (read) or room (write)
    enum class Xfer { None, Read, Write } xfer_ = Xfer::None;
    Machine::EventId event_{};
    bool event_pending_ = false;
    // The slot.
    bool inserted_ = false;
    const bool* switch_ = nullptr;
    Machine::EventId poll_event_{};
    Link supply_links_[2];
};

}  // namespace sim
