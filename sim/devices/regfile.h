// Store-only register files for the bus set-up units (WEIM, AIPI bridges,
// AHB crossbar) and the system-control block: on this board they only have
// to accept the values the reset code writes.
#pragma once

#include "access_reporter.h"
#include "machine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class RegisterFile : public Device {
public:
    struct Reg {
        uint32_t off;
        uint32_t reset;
        uint32_t reserved = 0;  // bits that must be written 0
    };

    RegisterFile(Machine& m, std::string name, std::vector<Reg> regs);

    const char* name() const override { return name_.c_str(); }
    uint32_t read(uint32_t off, unsigned size) override;
    void write(uint32_t off, uint32_t value, unsigned size) override;

    void reset();
    // Stored value of the register at off; 0 for an offset it does not have.
    uint32_t reg(uint32_t off) const;

private:
    struct Slot {
        Reg def;
        uint32_t value;
    };
    Slot* find(uint32_t off);
    const Slot* find(uint32_t off) const;

    std::string name_;
    std::vector<Slot> regs_;  // the state record: one slot per register
    AccessReporter log_;
};

// Register sets of the board's bus set-up units, for RegisterFile.
std::vector<RegisterFile::Reg> weim_registers();            // CS0U..CS5L, EIM
std::vector<RegisterFile::Reg> aipi_registers();            // PSR0, PSR1, PAR
std::vector<RegisterFile::Reg> ahb_crossbar_registers();    // priority and control per slave port
std::vector<RegisterFile::Reg> system_control_registers();  // FMCR, DSCR1

}  // namespace sim
