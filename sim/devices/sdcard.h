// A standard-capacity SD card over a disk-image file.
//
// The card answers CMD0, 2, 3, 7, 8, 9, 12, 13, 16, 17, 24, 55 and ACMD6,
// 41 in the states of the SD protocol; it is addressed by byte, its
// CID and CSD (version 1) follow from the image size (rounded up to a
// capacity the CSD can state; up to 4 GiB), and after each
// written block it is busy programming (CMD13 shows state 7 without
// ready-for-data) for write_busy of virtual time.  Reads and writes go
// straight to the image file.  It loses its state when its supply goes.
// Whatever host controller drives it sees only commands, responses and
// whole blocks.
#pragma once

#include "access_reporter.h"
#include "machine.h"

#include <cstdint>
#include <string>

namespace sim {

// The card: its registers and protocol state, behind a block of bytes.
class SdCard {
public:
    static constexpr uint32_t kBlockSize = 512;  // the one block length it moves

    explicit SdCard(Machine& m);
    ~SdCard();
    SdCard(const SdCard&) = delete;
    SdCard& operator=(const SdCard&) = delete;

    // Opens the image file (read and write); false, with the reason in why,
    // when it cannot be opened or its size is none an SD card can have.
    bool open(const std::string& path, std::string* why = nullptr);
    bool has_image() const { return fd_ >= 0; }
    uint64_t capacity() const { return size_; }

    // Supply switched on or off: either way the card starts from idle.
    void power(bool on);
    bool powered() const { return powered_; }

    enum Kind { None, Short, Long };
    struct Response {
        Kind kind = None;
        uint64_t bits = 0;      // 48-bit response
        uint8_t reg[16] = {};   // 136-bit response: register bits 127-0
    };
    // The card's answer to a command (app: the previous command was CMD55).
    Response command(unsigned index, uint32_t arg);

    // A read command started a block: its bytes, false when none comes.
    bool take_read_block(uint8_t* out);
    bool wants_write_block() const { return state_ == Rcv; }
    // The written block arrived; the card programs it and is busy.
    void write_block(const uint8_t* data);
    bool data_bus_4bit() const { return wide_; }

    uint32_t rca() const { return rca_; }
    Time power_up_time = 5 * kMillisecond;
    Time write_busy = 1 * kMillisecond;

private:
    enum State { Idle, Ready, Ident, Stby, Tran, Data, Rcv, Prg, Dis };
    uint32_t status(uint32_t extra = 0) const;
    Response r1(uint32_t extra = 0) const;
    void make_cid();
    void make_csd();
    void finish_program();

    Machine& m_;
    AccessReporter rep_;
    int fd_ = -1;
    uint64_t size_ = 0;
    bool powered_ = false;
    State state_ = Idle;
    bool app_ = false;
    bool wide_ = false;
    bool ready_ = false;      // ACMD41 power-up done
    bool up_started_ = false;
    Time up_at_ = 0;
    uint32_t rca_ = 0;
    uint32_t errors_ = 0;     // status error bits reported with the next response
    uint32_t address_ = 0;    // byte address of the pending data block
    bool read_pending_ = false;
    uint8_t cid_[16] = {}, csd_[16] = {};
    uint8_t program_[kBlockSize] = {};
    Machine::EventId program_event_{};
    bool programming_ = false;
};

}  // namespace sim
