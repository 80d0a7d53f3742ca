/*
 * Runs the EEPROM's I2C state machine. address() moves it to Read or AddressHigh. write() takes
 * two address bytes and then fills a page buffer, with loaded_ marking which bytes to program.
 * bus_stop() turns a loaded page into a scheduled write cycle, and finish_cycle() commits that
 * page to the mapped file or the in-memory array. While busy_ is set, starts, stops and addressing
 * are all ignored, so nothing answers until the cycle event fires. Reads take bytes from the
 * address counter, which an earlier address write sets.
 */
#include "eeprom.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

#include "backing_file.h"

namespace sim {

Eeprom::Eeprom(Machine& m, const std::string& path) : m_(m), rep_(m, "EEPROM")
{
    if (path.empty()) {
        own_.assign(kSize, 0xFF);
        mem_ = own_.data();
        return;
    }
    const int fd = open_backing_file(path, kSize, 0xFF, "the EEPROM file " + path);
    void* p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // errno is saved before close(), which may change it, so the message reports the mmap failure.
    const int error = errno;
    close(fd);
    if (p == MAP_FAILED)
        throw std::runtime_error("cannot map the EEPROM file " + path + ": " + std::strerror(error));
    mem_ = static_cast<uint8_t*>(p);
    mapped_ = true;
}

Eeprom::~Eeprom()
{
    if (busy_)
        m_.cancel(cycle_event_);
    if (mapped_)
        munmap(mem_, kSize);
}

void Eeprom::bus_start()
{
    if (busy_)
        return;  // the write cycle runs on whatever the bus does
    // Only a stop starts a write cycle: a start in the middle of a write
    // drops the bytes loaded so far.
    if (state_ == State::Data && loaded_)
        rep_.once("a start before the stop dropped the data bytes of a write (only a stop starts "
                  "the write cycle)");
    if (state_ != State::Read)
        loaded_ = 0;
    state_ = State::Idle;
}

void Eeprom::bus_stop()
{
    if (busy_)
        return;
    if (state_ == State::Data && loaded_) {
        busy_ = true;
        ++cycles_;
        cycle_event_ = m_.schedule_in(write_cycle, [this] { finish_cycle(); });
    } else {
        loaded_ = 0;
    }
    state_ = State::Idle;
}

void Eeprom::finish_cycle()
{
    // Only bytes marked in loaded_ are programmed; worn cells keep their value. E.g. three bytes
    // written from 0x1FFE fill offsets 30, 31 and 0 of the page at 0x1FE0, and the other 29 cells
    // stay as they were.
    for (uint32_t i = 0; i < kPage; ++i)
        if ((loaded_ & (1u << i)) && !worn_.count(page_base_ + i))
            mem_[page_base_ + i] = page_[i];
    loaded_ = 0;
    busy_ = false;
}

bool Eeprom::address(bool read)
{
    if (!present || busy_)
        return false;  // inside the write cycle the device does not answer
    state_ = read ? State::Read : State::AddressHigh;
    return true;
}

bool Eeprom::write(uint8_t byte)
{
    switch (state_) {
    case State::AddressHigh:
        high_ = byte;
        state_ = State::AddressLow;
        return true;
    case State::AddressLow:
        // The three top bits are dropped: bytes 0xE1, 0x23 give 0xE123 & 0x1FFF = 0x0123.
        counter_ = static_cast<uint16_t>(((high_ << 8) | byte) & (kSize - 1));
        page_base_ = counter_ & ~(kPage - 1);
        page_offset_ = counter_ & (kPage - 1);
        loaded_ = 0;
        state_ = State::Data;
        return true;
    case State::Data:
        page_[page_offset_] = byte;
        loaded_ |= 1u << page_offset_;
        page_offset_ = (page_offset_ + 1) & (kPage - 1);
        // The counter follows the page roll-over.
        counter_ = static_cast<uint16_t>(page_base_ + page_offset_);
        return true;
    default:
        return false;
    }
}

uint8_t Eeprom::read(bool)
{
    if (state_ != State::Read)
        return 0xFF;
    uint8_t v = mem_[counter_];
    // Reading at 0x1FFF leaves the counter at 0.
    counter_ = static_cast<uint16_t>((counter_ + 1) & (kSize - 1));
    return v;
}

}  // namespace sim
