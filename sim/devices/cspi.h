// i.MX21 configurable SPI port in master mode, with its devices behind
// chip selects.
//
// Words written to TXDATA wait in an 8-word FIFO; setting XCH in
// CONTROLREG shifts them out one after another, each BITCOUNT + 1 bits at
// PERCLK2 (33.25 MHz with the board's clock set-up) divided by the
// DATARATE field, and every word clocked in goes to the 8-word receive
// FIFO; XCH clears when the last word is done.  INTREG bit 0 reads as
// receive ready.  The port's interrupt output is not wired: the firmware
// polls.  A device takes part in a word while its chip-select line is low
// and the port's three data signals reach their pads; with none selected
// the input reads as ones.
//
// The reset (RESETREG) and switching the port off (SPIEN cleared while it
// was set) end an exchange at once: the word on the wires is cut off before
// the device has taken it, XCH clears and both FIFOs empty.  The reset also
// returns the registers to their reset values; switching off keeps what was
// written.
#pragma once

#include "access_reporter.h"
#include "clock.h"
#include "line.h"
#include "machine.h"

#include <cstdint>
#include <deque>
#include <string>

namespace sim {

// A device on an SPI port, seen from the wires.
class SpiDevice {
public:
    virtual ~SpiDevice() = default;
    virtual void select() = 0;
    virtual void deselect() = 0;
    // One word shifted both ways while the device is selected.
    virtual uint32_t exchange(uint32_t out, unsigned bits) = 0;
};

class Cspi : public Device {
public:
    enum : uint32_t {
        RXDATA = 0x00, TXDATA = 0x04, CONTROLREG = 0x08, INTREG = 0x0C, TESTREG = 0x10,
        PERIODREG = 0x14, DMAREG = 0x18, RESETREG = 0x1C,
    };
    static constexpr uint32_t CONTROL_XCH = 1u << 9, CONTROL_SPIEN = 1u << 10, CONTROL_MODE = 1u << 11;
    static constexpr uint32_t INTREG_RR = 1u << 0;
    static constexpr size_t kFifo = 8;
    static constexpr uint64_t kPerclk2Hz = 33250000;

    Cspi(Machine& m, const char* name);
    ~Cspi() override;

    const char* name() const override { return name_.c_str(); }
    uint32_t read(uint32_t off, unsigned size) override;
    void write(uint32_t off, uint32_t value, unsigned size) override;
    void reset();

    // A device on the port's wires; it is selected while the line returned,
    // its chip select, is low (the board connects it).
    Line& attach(SpiDevice* dev);

    Time word_time() const;
    bool exchanging() const { return r_.control & CONTROL_XCH; }

    // The clock, data-in and data-out signals: high while each reaches its
    // pad (as at reset).
    Line pads[3] = {Line(true), Line(true), Line(true)};
    ClockGate clock_gate;

private:
    struct Slave {
        explicit Slave(SpiDevice* d) : dev(d) {}
        SpiDevice* dev;
        Line select{true};
        Link link;
    };
    void end_exchange();
    void next_word();
    void word_done();
    bool data_pins_connected() const;

    Machine& m_;
    std::string name_;
    AccessReporter rep_;
    struct Regs {
        uint32_t control, intreg, test, period, dma;
    } r_{};
    std::deque<uint32_t> tx_, rx_;
    bool in_flight_ = false;
    Machine::EventId word_event_{};
    std::deque<Slave> slaves_;
};

}  // namespace sim
