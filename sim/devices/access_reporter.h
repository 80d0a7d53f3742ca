// How a model says that the firmware used it in a way the chip does not
// answer: every register-level model reports through one of these, under
// its own name.
#pragma once

#include "machine.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace sim {

// Reports, through Machine::report(), the accesses a model does not decode:
// an offset the chip does not have (or that the model leaves out), a write
// to a read-only register, an access narrower than the chip's 32-bit
// registers.  Each kind of mistake at one offset is reported once per model,
// so a firmware loop polling a wrong address does not flood the log.
// Every report starts with the model's name, which the texts given here
// therefore leave out.
class AccessReporter {
public:
    AccessReporter(Machine& m, std::string model) : m_(m), model_(std::move(model)) {}

    // True for a 32-bit access; anything narrower is reported and must be
    // dropped by the caller (reads then return 0).
    bool word(uint32_t off, unsigned size, bool write);
    void unknown_read(uint32_t off);
    void unknown_write(uint32_t off, uint32_t value);
    void read_only(uint32_t off, uint32_t value);
    // A register access while the module's clock (gate, e.g. "PCCR0 bit 0")
    // is off: the module does not answer, the access is dropped.
    void clock_off(uint32_t off, bool write, const std::string& gate);
    // Any other remark about the model's use, once per distinct text.
    void once(const std::string& text);
    // A remark made only the first time its kind comes (the text may hold
    // details, such as an address, that differ from time to time).
    void once_per(const std::string& kind, const std::string& text);
    // A remark made every time it comes.
    void always(const std::string& text);

private:
    bool first(char kind, uint32_t off);

    Machine& m_;
    std::string model_;
    std::set<std::pair<char, uint32_t>> seen_;
    std::set<std::string> remarks_;
};

std::string hex32(uint32_t v);  // "0x0000ABCD"
std::string offset_text(uint32_t off);  // "+0x01C"

}  // namespace sim
