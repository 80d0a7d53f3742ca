/*
 * Turns a model's misuse reports into lines for Machine::report, each prefixed with the model's
 * name. Offset-based reports are deduplicated through a set keyed by a one-letter kind and the
 * offset, free-text remarks through a set keyed by a caller-given kind, so each case is reported
 * once per reporter; always bypasses both sets.
 */
#include "access_reporter.h"

#include <cstdio>

namespace sim {

std::string hex32(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(v));
    return b;
}

std::string offset_text(uint32_t off)
{
    char b[16];
    std::snprintf(b, sizeof b, "+0x%03X", static_cast<unsigned>(off));
    return b;
}

// The second member of set::insert's result is true only when the pair was new. The letters keep
// kinds apart at one offset: 'R'/'W' narrow access, 'r'/'w' unknown offset, 'o' read-only, 'c'/'C'
// clock off.
bool AccessReporter::first(char kind, uint32_t off)
{
    return seen_.insert({kind, off}).second;
}

void AccessReporter::always(const std::string& text)
{
    m_.report(model_ + ": " + text);
}

bool AccessReporter::word(uint32_t off, unsigned size, bool write)
{
    // Example: a 16-bit write at 0x10 reports "16-bit write at +0x010: ..." once; later ones at
    // that offset are dropped silently but still return false.
    if (size == 4)
        return true;
    if (first(write ? 'W' : 'R', off))
        always(std::to_string(size * 8) + "-bit " + (write ? "write" : "read") + " at " + offset_text(off) +
               ": the registers are 32-bit, access dropped");
    return false;
}

void AccessReporter::unknown_read(uint32_t off)
{
    if (first('r', off))
        always("read32 at unknown offset " + offset_text(off));
}

void AccessReporter::unknown_write(uint32_t off, uint32_t value)
{
    if (first('w', off))
        always("write32 of " + hex32(value) + " at unknown offset " + offset_text(off));
}

void AccessReporter::read_only(uint32_t off, uint32_t value)
{
    if (first('o', off))
        always("write32 of " + hex32(value) + " to read-only register at " + offset_text(off) + " ignored");
}

void AccessReporter::clock_off(uint32_t off, bool write, const std::string& gate)
{
    if (first(write ? 'C' : 'c', off))
        always(std::string(write ? "write" : "read") + " at " + offset_text(off) + " while the module clock (" +
               gate + ") is off: access dropped");
}

void AccessReporter::once(const std::string& text)
{
    // The text is its own kind here, so texts that differ only in an address are each reported.
    once_per(text, text);
}

void AccessReporter::once_per(const std::string& kind, const std::string& text)
{
    if (remarks_.insert(kind).second)
        always(text);
}

}  // namespace sim
