/*
 * Store-only devices keep one slot per given register, holding its definition and current value,
 * and start and reset each slot to its reset value. A register is found by a linear search on its
 * offset. Bus reads and writes first pass log_.word, which can refuse the access. A known register
 * is read or stored whole, even when the write sets reserved bits, which is only reported. An
 * unknown offset is reported and reads as 0.
 */
#include "regfile.h"

#include <utility>

namespace sim {

// ---------------------------------------------------------------- register file

RegisterFile::RegisterFile(Machine& m, std::string name, std::vector<Reg> regs)
    : name_(std::move(name)), log_(m, name_)
{
    for (const Reg& r : regs)
        regs_.push_back({r, r.reset});
}

void RegisterFile::reset()
{
    for (Slot& s : regs_)
        s.value = s.def.reset;
}

RegisterFile::Slot* RegisterFile::find(uint32_t off)
{
    for (Slot& s : regs_)
        if (s.def.off == off)
            return &s;
    return nullptr;
}

const RegisterFile::Slot* RegisterFile::find(uint32_t off) const
{
    // Reuses the non-const search; the slot comes back as const, so nothing is written through it.
    return const_cast<RegisterFile*>(this)->find(off);
}

uint32_t RegisterFile::reg(uint32_t off) const
{
    const Slot* s = find(off);
    return s ? s->value : 0;
}

uint32_t RegisterFile::read(uint32_t off, unsigned size)
{
    if (!log_.word(off, size, false))
        return 0;
    // reg() gives the same answer without going through the reporter, so a check of stored values
    // leaves no access report.
    if (const Slot* s = find(off))
        return s->value;
    log_.unknown_read(off);
    return 0;
}

void RegisterFile::write(uint32_t off, uint32_t value, unsigned size)
{
    if (!log_.word(off, size, true))
        return;
    if (Slot* s = find(off)) {
        if (value & s->def.reserved)
            log_.once("write32 of " + hex32(value) + " at " + offset_text(off) + " sets reserved bits " +
                      hex32(value & s->def.reserved));
        s->value = value;
    } else {
        log_.unknown_write(off, value);
    }
}

// ---------------------------------------------------------------- register sets

std::vector<RegisterFile::Reg> weim_registers()
{
    std::vector<RegisterFile::Reg> r;
    for (uint32_t off = 0x00; off <= 0x2C; off += 4)  // CS0U, CS0L, ... CS5U, CS5L
        r.push_back({off, 0});
    r.push_back({0x30, 0});  // EIM
    return r;
}

std::vector<RegisterFile::Reg> aipi_registers()
{
    return {{0x00, 0}, {0x04, 0}, {0x08, 0}};  // PSR0, PSR1, PAR
}

// FMCR's bit 0 routes SDHC1 to its pins; DSCR1 holds the pads' drive
// strength in 2-bit fields whose upper bit is reserved.
std::vector<RegisterFile::Reg> system_control_registers()
{
    // The third field is the reserved mask: for DSCR1, 0xAAAAAAAA marks the upper bit of each
    // 2-bit field, so a write that sets any of them is reported.
    return {{0x20, 0xFFFFFFCB}, {0x24, 0, 0xAAAAAAAA}};
}

std::vector<RegisterFile::Reg> ahb_crossbar_registers()
{
    std::vector<RegisterFile::Reg> r;
    for (uint32_t port = 0; port < 5; ++port) {
        // Each of the five ports has a 0x100-byte stride; for example, port 2's registers sit at
        // 0x200 and 0x210.
        r.push_back({port * 0x100, 0});         // priority of the slave port
        r.push_back({port * 0x100 + 0x10, 0});  // its control
    }
    return r;
}

}  // namespace sim
