/*
 * Models an SD card that answers host commands over an image file. open checks the image and
 * builds the CSD, which fixes the stated capacity, and the CID. command walks the protocol states
 * and carries pending error bits and the CMD55 flag between calls. A read command arms one block
 * for take_read_block. A write command waits for write_block, whose data reaches the file only
 * when a machine event fires write_busy later.
 */
#include "sdcard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace sim {

namespace {

// A card image may hold up to 4 GiB.
static_assert(sizeof(off_t) >= 8, "card images need 64-bit file offsets");

// Card status bits (R1).
constexpr uint32_t CS_OUT_OF_RANGE = 1u << 31, CS_ADDRESS_ERROR = 1u << 30, CS_BLOCK_LEN_ERROR = 1u << 29,
                   CS_ILLEGAL_COMMAND = 1u << 22, CS_READY_FOR_DATA = 1u << 8, CS_APP_CMD = 1u << 5;
// kOcrVoltages are the OCR bits the card claims; ACMD41 starts power-up only when its argument
// shares one of them. kOcrPowerUpDone is added to the reply once power-up has finished.
constexpr uint32_t kOcrVoltages = 0x00FF8000, kOcrPowerUpDone = 0x80000000;
constexpr uint32_t kBlock = SdCard::kBlockSize;
// The most a version-1 CSD states (4096 units of 2^(7 + 2 + 11) bytes),
// and the most the card's 32-bit byte addresses reach.
constexpr uint64_t kMaxCapacity = 4096ull << 20;
constexpr uint32_t kCardRca = 0xB368;

// Bitwise CRC over n bytes, most significant bit first: each bit is XORed with the register's top
// bit, the register shifts within 7 bits, and 0x09 is folded in when they differ. The result fits
// in 7 bits, and callers shift it left and add an end bit.
uint8_t crc7(const uint8_t* p, unsigned n)
{
    uint8_t crc = 0;
    for (unsigned i = 0; i < n; ++i)
        for (int b = 7; b >= 0; --b) {
            bool bit = ((p[i] >> b) & 1) ^ ((crc >> 6) & 1);
            crc = (uint8_t)((crc << 1) & 0x7F);
            if (bit)
                crc ^= 0x09;
        }
    return crc;
}

// Sets bits hi..lo of a 128-bit register held high byte first.
void put(uint8_t* reg, int hi, int lo, uint32_t v)
{
    // Bit 0 of v goes to bit lo. Register bit n lives in byte 15 - n/8 at position n%8, so bit 127
    // is the top of reg[0]. Example: put(reg, 83, 80, 9) writes 1001 into the low nibble of
    // reg[5].
    for (int bit = lo; bit <= hi; ++bit, v >>= 1) {
        int byte = 15 - bit / 8;
        uint8_t mask = (uint8_t)(1u << (bit % 8));
        reg[byte] = (uint8_t)((v & 1) ? reg[byte] | mask : reg[byte] & ~mask);
    }
}

void seal(uint8_t* reg)
{
    // Byte 15 holds register bits 7..0: the CRC of bytes 0..14 in bits 7..1 and the end bit in bit
    // 0. Every other field must be set before this call.
    reg[15] = (uint8_t)((crc7(reg, 15) << 1) | 1);
}

// Packs a 48-bit response from a 6-bit index, a 32-bit payload, a 7-bit CRC over those five bytes
// and an end bit. The top two bits stay 0. Without with_crc the CRC field is all ones, as in the
// ACMD41 reply.
uint64_t short_response(unsigned index, uint32_t payload, bool with_crc)
{
    uint8_t b[5] = {(uint8_t)(index & 0x3F), (uint8_t)(payload >> 24), (uint8_t)(payload >> 16),
                    (uint8_t)(payload >> 8), (uint8_t)payload};
    uint8_t crc = with_crc ? crc7(b, 5) : 0x7F;
    uint64_t bits = 0;
    for (uint8_t x : b)
        bits = bits << 8 | x;
    return bits << 8 | (uint64_t)((crc << 1) | 1);
}

}  // namespace

SdCard::SdCard(Machine& m) : m_(m), rep_(m, "SD card") {}

SdCard::~SdCard()
{
    if (programming_)
        m_.cancel(program_event_);
    if (fd_ >= 0)
        ::close(fd_);
}

bool SdCard::open(const std::string& path, std::string* why)
{
    int fd = ::open(path.c_str(), O_RDWR);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        if (why)
            *why = "cannot open the SD card image " + path + " for reading and writing";
        return false;
    }
    // The image must hold at least one block and no more than a version-1 CSD can state; make_csd
    // relies on that upper bound.
    if (st.st_size < (off_t)kBlock || (uint64_t)st.st_size > kMaxCapacity) {
        ::close(fd);
        if (why)
            *why = "the SD card image " + path + " holds " + std::to_string((uint64_t)st.st_size) +
                   " bytes; the card takes an image of " + std::to_string(kBlock) + " to " +
                   std::to_string(kMaxCapacity) + " bytes (a standard-capacity SD card of at most 4 GiB)";
        return false;
    }
    // The old image is closed only after the new one has passed its checks, so a failed open
    // leaves the card as it was.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    size_ = (uint64_t)st.st_size;
    make_csd();  // rounds size_ up to what the CSD can state
    make_cid();
    return true;
}

void SdCard::power(bool on)
{
    if (programming_) {
        // Power lost while programming: the block is lost.
        m_.cancel(program_event_);
        programming_ = false;
    }
    powered_ = on;
    state_ = Idle;
    app_ = wide_ = ready_ = up_started_ = false;
    rca_ = 0;
    errors_ = 0;
    read_pending_ = false;
}

void SdCard::make_cid()
{
    std::memset(cid_, 0, sizeof cid_);
    put(cid_, 127, 120, 0x4B);    // manufacturer
    put(cid_, 119, 104, 0x4B53);  // OEM "KS"
    const char* pnm = "VCARD";
    for (int i = 0; i < 5; ++i)
        put(cid_, 103 - 8 * i, 96 - 8 * i, (uint8_t)pnm[i]);
    put(cid_, 63, 56, 0x10);        // revision 1.0
    put(cid_, 55, 24, 0x00C0FFEE);  // serial number
    put(cid_, 19, 12, 26);          // 2026
    put(cid_, 11, 8, 12);           // December
    seal(cid_);
}

// Version-1 CSD: capacity = (C_SIZE + 1) x 2^(C_SIZE_MULT + 2) x 2^READ_BL_LEN.
// The card states the smallest capacity that holds the whole image: a
// size it cannot state exactly (mkfs.fat spreads a volume over any size of
// file) is rounded up, never cut, so every block of the volume is there.
// Reads past the file's end give zeros, writes there lengthen the file.
void SdCard::make_csd()
{
    // Tries block lengths 2^9 to 2^11 and multipliers 0 to 7, and takes the first unit that needs
    // at most 4096 units to cover size_, rounding up. The outer ++ runs once more after the break,
    // which the decrement below undoes. Example: a 1,000,000-byte image takes 2048-byte units
    // (bl_len 9, mult 0), 489 of them, and the card states 1,001,472 bytes.
    uint32_t bl_len = 9, mult = 0, csize = 0;
    for (bl_len = 9; bl_len <= 11 && csize == 0; ++bl_len)
        for (mult = 0; mult <= 7; ++mult) {
            uint64_t unit = (uint64_t)1 << (mult + 2 + bl_len);
            if ((size_ + unit - 1) / unit <= 4096) {
                csize = (uint32_t)((size_ + unit - 1) / unit);
                break;
            }
        }
    --bl_len;  // open() takes no image larger than the largest unit x 4096
    size_ = (uint64_t)csize << (mult + 2 + bl_len);
    std::memset(csd_, 0, sizeof csd_);
    put(csd_, 127, 126, 0);      // structure version 1
    put(csd_, 119, 112, 0x0E);   // TAAC 1 ms
    put(csd_, 111, 104, 0);      // NSAC
    put(csd_, 103, 96, 0x32);    // 25 MHz
    put(csd_, 95, 84, 0x5B5);    // command classes
    put(csd_, 83, 80, bl_len);
    put(csd_, 79, 79, 1);        // partial reads
    // C_SIZE stores the unit count minus one, so 489 units are written as 488.
    put(csd_, 73, 62, csize - 1);
    put(csd_, 61, 59, 7);
    put(csd_, 58, 56, 6);
    put(csd_, 55, 53, 7);
    put(csd_, 52, 50, 6);
    put(csd_, 49, 47, mult);
    put(csd_, 46, 46, 1);        // erase by 512 bytes
    put(csd_, 45, 39, 0x7F);     // erase sector
    put(csd_, 28, 26, 2);        // R2W factor
    put(csd_, 25, 22, bl_len);
    seal(csd_);
}

uint32_t SdCard::status(uint32_t extra) const
{
    // The state goes in bits 12..9. Ready-for-data is withheld only while a block is being
    // received or programmed.
    uint32_t s = errors_ | extra | ((uint32_t)state_ << 9);
    if (state_ != Prg && state_ != Rcv)
        s |= CS_READY_FOR_DATA;
    if (app_)
        s |= CS_APP_CMD;
    return s;
}

SdCard::Response SdCard::r1(uint32_t extra) const
{
    Response r;
    r.kind = Short;
    r.bits = status(extra);  // index filled in by command()
    return r;
}

SdCard::Response SdCard::command(unsigned index, uint32_t arg)
{
    Response none;
    if (!powered_ || fd_ < 0)
        return none;
    // The CMD55 flag holds for one command only: it is read and cleared first. ACMD6 briefly sets
    // it again so that its own R1 reports APP_CMD.
    bool app = app_;
    app_ = false;
    // A command is addressed when the upper 16 bits of its argument equal the card's RCA, which is
    // 0 until CMD3.
    bool addressed = (arg >> 16) == rca_;
    Response r;
    auto short_r1 = [&](uint32_t extra) {
        r = r1(extra);
        r.bits = short_response(index, (uint32_t)r.bits, true);
        errors_ = 0;
    };
    // An illegal command gets no response; its error bit waits in errors_ for the next R1, which
    // then clears it.
    auto illegal = [&]() {
        errors_ |= CS_ILLEGAL_COMMAND;
        return none;
    };

    if (app) {
        switch (index) {
        case 41:  // SD_SEND_OP_COND
            if (state_ != Idle)
                return illegal();
            // Power-up begins at the first ACMD41 that names a supported voltage and completes
            // power_up_time later in virtual time. Until then the reply lacks the done bit and the
            // card stays Idle, so the host has to repeat ACMD41.
            if (arg & kOcrVoltages) {
                if (!up_started_) {
                    up_started_ = true;
                    up_at_ = m_.now() + power_up_time;
                }
                if (m_.now() >= up_at_)
                    ready_ = true;
            }
            r.kind = Short;
            r.bits = short_response(0x3F, kOcrVoltages | (ready_ ? kOcrPowerUpDone : 0), false);
            if (ready_)
                state_ = Ready;
            return r;
        case 6:  // SET_BUS_WIDTH
            if (state_ != Tran)
                return illegal();
            app_ = true;
            short_r1(0);
            app_ = false;
            wide_ = (arg & 3) == 2;
            return r;
        default:
            break;  // the other numbers mean their plain command
        }
    }

    switch (index) {
    case 0:  // GO_IDLE_STATE
        power(true);
        return none;
    case 8:  // SEND_IF_COND: a version-2 card that accepts 2.7-3.6 V
        if (state_ != Idle)
            return illegal();
        r.kind = Short;
        r.bits = short_response(8, arg & 0xFFF, true);
        return r;
    case 55:  // APP_CMD
        if (state_ >= Stby && !addressed)
            return none;
        app_ = true;
        short_r1(0);
        return r;
    case 2:  // ALL_SEND_CID
        if (state_ != Ready)
            return illegal();
        state_ = Ident;
        r.kind = Long;
        std::memcpy(r.reg, cid_, 16);
        return r;
    case 3: {  // SEND_RELATIVE_ADDR
        if (state_ != Ident && state_ != Stby)
            return illegal();
        uint32_t s = status();
        state_ = Stby;
        rca_ = kCardRca;
        // The R6 status keeps R1's bits 12..0 and moves bits 23, 22 and 19 down to 15, 14 and 13.
        // The status is taken before the state change, so it shows Ident or Stby.
        uint32_t bits = (s & 0x1FFF) | ((s >> 22 & 3) << 14) | ((s >> 19 & 1) << 13);
        r.kind = Short;
        r.bits = short_response(3, rca_ << 16 | bits, true);
        errors_ = 0;
        return r;
    }
    case 9:  // SEND_CSD
        if (state_ != Stby)
            return illegal();
        if (!addressed)
            return none;
        r.kind = Long;
        std::memcpy(r.reg, csd_, 16);
        return r;
    case 7:  // SELECT/DESELECT_CARD
        if (state_ < Stby)
            return illegal();
        if (!addressed) {
            if (state_ == Tran)
                state_ = Stby;
            return none;
        }
        short_r1(0);
        if (state_ == Stby)
            state_ = Tran;
        return r;
    case 13:  // SEND_STATUS
        if (state_ < Stby)
            return illegal();
        if (!addressed)
            return none;
        short_r1(0);
        return r;
    case 16:  // SET_BLOCKLEN
        if (state_ != Tran)
            return illegal();
        short_r1(arg != kBlock ? CS_BLOCK_LEN_ERROR : 0);
        return r;
    case 12:  // STOP_TRANSMISSION
        if (state_ != Data && state_ != Rcv)
            return illegal();
        short_r1(0);
        state_ = Tran;
        read_pending_ = false;
        return r;
    case 17:    // READ_SINGLE_BLOCK
    case 24: {  // WRITE_BLOCK
        if (state_ != Tran)
            return illegal();
        uint32_t err = 0;
        // Addresses are in bytes, must be block-aligned, and the whole block must lie within the
        // stated capacity. Example: with 1,001,472 bytes stated, arg 1,000,960 passes, while
        // 1,001,472 is out of range.
        if (arg % kBlock)
            err |= CS_ADDRESS_ERROR;
        if ((uint64_t)arg + kBlock > size_)
            err |= CS_OUT_OF_RANGE;
        short_r1(err);
        if (!err) {
            address_ = arg;
            if (index == 17) {
                state_ = Data;
                read_pending_ = true;
            } else {
                state_ = Rcv;
            }
        }
        return r;
    }
    default:
        return illegal();
    }
}

bool SdCard::take_read_block(uint8_t* out)
{
    if (!read_pending_ || !powered_)
        return false;
    read_pending_ = false;
    state_ = Tran;
    // Zeroing first leaves zeros where pread stops short at the file's end; only a failed pread
    // returns false.
    std::memset(out, 0, kBlock);  // past the file's end
    return ::pread(fd_, out, kBlock, address_) >= 0;
}

void SdCard::write_block(const uint8_t* data)
{
    if (state_ != Rcv)
        return;
    std::memcpy(program_, data, kBlock);
    state_ = Prg;
    programming_ = true;
    // The block waits in program_ until the event fires, so a power loss before then drops it.
    program_event_ = m_.schedule_in(write_busy, [this] { finish_program(); });
}

void SdCard::finish_program()
{
    programming_ = false;
    if (::pwrite(fd_, program_, kBlock, address_) != (ssize_t)kBlock)
        rep_.always("cannot write the card image at " + hex32(address_));
    if (state_ == Prg)
        state_ = Tran;
}

}  // namespace sim
