/*
 * Handles the diagnostic commands: reading, writing, dumping and clearing the serial EEPROM, raw
 * I2C register transfers, peripheral register reads and writes, an SDRAM pattern test, memory
 * dumps, a halt and the SD LED. Each command parses its text with KM_sscanf and checks every
 * address against a fixed bound (EEPROM_SIZE, the registerWindows table, or the SDRAM and flash
 * ranges) before touching hardware. Replies go out through txString, pout or perr, and the result
 * is CMD_OK or CMD_FAIL. cmdReg16 and cmdI2cEeprom return -1 instead when the text does not match
 * their pattern.
 */
#include "app/KM_diagnostics.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "app/KM_com.h"
#include "app/KM_reply.h"
#include "app/KM_scan.h"
#include "app/parse_command.h"
#include "board/bootio.h"
#include "board/hw.h"
#include "board/imx21.h"
#include "board/serialmem.h"
#include "storage/KM_eeprom.h"

// The EEPROM holds 8 KiB; beyond that the chip wraps, so an address past
// its end would silently read or overwrite the configuration copies.
#define EEPROM_SIZE 0x2000u

// Sends the message and fails, so a caller can answer and give up in a single return.
static int refuse(const char* text)
{
    txString(text);
    return CMD_FAIL;
}

// ---------------------------------------------------------------- EEPROM

// The byte at a, as "aa = vv" (the address written by format).
static int show_byte(unsigned a, const char* format)
{
    if (a >= EEPROM_SIZE)
        return CMD_FAIL;
    pout(format, a, EEpromRead(a));
    return CMD_OK;
}

// Writes v at a, then shows the byte as the EEPROM holds it.
static int write_byte(unsigned a, unsigned v, const char* format)
{
    // v is checked before it is narrowed to a byte, so 0x1FF is refused rather than stored as
    // 0xFF; the readback shows what the chip actually kept.
    if (a >= EEPROM_SIZE || v > 0xFF || !EEpromWrite(a, (uint8_t)v))
        return CMD_FAIL;
    return show_byte(a, format);
}

int cmdEepromRead(const char* cmd)
{
    unsigned a;
    // Skips the four keyword characters, then one optional 'c' after them.
    const char* args = cmd + 4;
    if (*args == 'c')
        ++args;
    if (KM_sscanf(args, "%x", &a) != 1)
        return CMD_FAIL;
    return show_byte(a, "%02X = %02X\r");
}

int cmdEepromWrite(const char* cmd)
{
    unsigned a, v;
    if (KM_sscanf(cmd + 4, "%x %x", &a, &v) != 2)
        return CMD_FAIL;
    return write_byte(a, v, "%02X = %02X\r");
}

// 256 bytes from the given address (0 when none), 16 a line.
int cmdEepromDump(const char* cmd)
{
    unsigned start = 0;
    // When no address parses, the dump starts at 0.
    if (KM_sscanf(cmd + 4, "%x", &start) != 1)
        start = 0;
    if (start >= EEPROM_SIZE)
        return CMD_FAIL;
    // Rounds down to a 16-byte line: 0x123 dumps 0x120..0x21F, and at 0x1F80 the end is clipped to
    // 0x2000, which gives eight lines.
    start &= ~0xFu;
    uint32_t end = start + 0x100 > EEPROM_SIZE ? EEPROM_SIZE : start + 0x100;
    for (uint32_t a = start; a < end; a += 16) {
        // The longest line is "1F80:" (5), plus 48 for the hex bytes, 1 blank, 16 characters, the
        // CR and the NUL, which is 72 bytes.
        char line[96];
        uint8_t b[16];
        int n = snprintf(line, sizeof line, "%02X:", (unsigned)a);
        for (int i = 0; i < 16; ++i) {
            b[i] = EEpromRead(a + (uint32_t)i);
            n += snprintf(line + n, sizeof line - (size_t)n, " %02X", b[i]);
        }
        line[n++] = ' ';
        for (int i = 0; i < 16; ++i)
            line[n++] = isprint(b[i]) ? (char)b[i] : '.';
        line[n++] = '\r';
        line[n] = 0;
        txString(line);
    }
    return CMD_OK;
}

int cmdEepromClear(const char* cmd)
{
    int area;
    // %*s skips the keyword; the area number alone goes to KM_EEPROM_Clear.
    if (KM_sscanf(cmd, "%*s%d", &area) != 1)
        return CMD_FAIL;
    return KM_EEPROM_Clear(area) ? CMD_OK : CMD_FAIL;
}

int cmdEepromSave(void)
{
    return KM_EEPROM_Save() ? CMD_OK : CMD_FAIL;
}

int cmdEepromLoad(void)
{
    // Answers CMD_OK whatever the load finds.
    KM_EEPROM_Load(EEPROM_COPY0);
    return CMD_OK;
}

// Both copies and the user bytes: the next power-on starts from the
// defaults.
int cmdFactoryReset(void)
{
    int ok = KM_EEPROM_Clear(0);
    // &= keeps going after a failure, so all three areas are always cleared and any single failure
    // fails the command.
    ok &= KM_EEPROM_Clear(1);
    ok &= KM_EEPROM_Clear(2);
    return ok ? CMD_OK : CMD_FAIL;
}

int cmdI2cEeprom(const char* cmd)
{
    unsigned a, v;
    // The read pattern is tried first; the write answers with a lowercase four-digit address.
    if (KM_sscanf(cmd, "i2c read %x", &a) == 1)
        return show_byte(a, "%02X = %02X\r");
    if (KM_sscanf(cmd, "i2c write %x %x", &a, &v) == 2)
        return write_byte(a, v, "%04x = %02X\r");
    return -1;
}

// ---------------------------------------------------------------- I2C

#define I2C_BUFFER 16

int cmdI2cRead(const char* cmd)
{
    unsigned dev, reg;
    int len;
    if (KM_sscanf(cmd, "i2cr %x %x %d", &dev, &reg, &len) != 3)
        return CMD_FAIL;
    // Length is checked before the buffer is used; below, zero or negative lengths and values past
    // a byte are refused.
    if (len > I2C_BUFFER) {
        perr(":length too long - max %d\r", I2C_BUFFER);
        return CMD_FAIL;
    }
    if (dev > 0xFF || reg > 0xFF || len < 1)
        return CMD_FAIL;
    uint8_t buf[I2C_BUFFER];
    // The same buffer carries the register number out and the read bytes back, so buf[0] is
    // overwritten by the first byte read.
    buf[0] = (uint8_t)reg;
    const uint32_t status = I2Cio((uint8_t)(dev & 0xFE), 1, len, buf);
    if (status & (I2C_TIMED_OUT | I2C_NOT_ACKNOWLEDGED))
        return CMD_FAIL;
    int n = 0;
    for (int i = 0; i < len; ++i)
        n += snprintf(out_buffer + n, sizeof out_buffer - (size_t)n, "%s%02X", i ? " " : "", buf[i]);
    snprintf(out_buffer + n, sizeof out_buffer - (size_t)n, "\r");
    txString(out_buffer);
    return CMD_OK;
}

int cmdI2cWrite(const char* cmd)
{
    unsigned dev, reg, v;
    if (KM_sscanf(cmd, "i2cw %x %x %x", &dev, &reg, &v) != 3)
        return CMD_FAIL;
    if (dev > 0xFF || reg > 0xFF || v > 0xFF)
        return CMD_FAIL;
    uint8_t buf[2] = {(uint8_t)reg, (uint8_t)v};
    const uint32_t status = I2Cio((uint8_t)(dev & 0xFE), 2, 0, buf);
    if (status & (I2C_TIMED_OUT | I2C_NOT_ACKNOWLEDGED))
        return CMD_FAIL;
    return CMD_OK;
}

// ---------------------------------------------------------------- registers

// The register blocks of the modules this board uses.  Anything else in
// the peripheral space is a reserved slot or a module without clocks, where
// an access hangs or aborts the bus.
struct Window {
    uint32_t base, size;
};
static const Window registerWindows[] = {
    {AIPI1_BASE, 0x1000}, {GPT1_BASE, 0x1000}, {GPT2_BASE, 0x1000},  {UART1_BASE, 0x1000},
    {UART2_BASE, 0x1000}, {CSPI1_BASE, 0x1000}, {I2C_BASE, 0x1000},  {GPIO_BASE, 0x700},
    {AIPI2_BASE, 0x1000}, {LCDC_BASE, 0x1000}, {CRM_BASE, 0x1000},   {AITC_BASE, 0x1000},
};

static int register_ok(uint32_t a, uint32_t size)
{
    // Refuses unaligned addresses. The window test compares offsets so a + size cannot overflow:
    // in a 0x1000 window, offset 0xFFC with size 4 passes, and 0xFFE with size 4 fails.
    if (a & (size - 1))
        return 0;
    for (const Window& w : registerWindows)
        if (a >= w.base && a - w.base <= w.size - size)
            return 1;
    return 0;
}

int cmdReg16(const char* cmd)
{
    unsigned a;
    if (KM_sscanf(cmd, "*R16 %x", &a) != 1)
        return -1;
    if (!register_ok(a, 2))
        return CMD_FAIL;
    // Several modules (the LCD controller among them) take only 32-bit
    // accesses; the half-word is cut from the aligned word around it.
    const uint32_t word = hw_read32(a & ~3u);
    // The shift is 16 for an address ending in 2, taking bits 31..16, and 0 otherwise.
    pout("0x%08X = %04X\r", a, (unsigned)((word >> ((a & 2u) * 8)) & 0xFFFFu));
    return CMD_OK;
}

// "*R a [n]": n (at most 16) 32-bit registers from a.
int cmdRegRead(const char* cmd)
{
    unsigned a, n = 1;
    // The address follows a blank: "*RESET" or "*RE" must not read
    // register 0xE.
    const int got = cmd[2] == ' ' ? KM_sscanf(cmd, "*R %x %x", &a, &n) : 0;
    if (got < 1)
        return CMD_FAIL;
    if (n < 1 || n > 16)
        return CMD_FAIL;
    // Every register is checked before any is read, so a run crossing a window's end prints
    // nothing.
    for (unsigned i = 0; i < n; ++i)
        if (!register_ok(a + 4 * i, 4))
            return CMD_FAIL;
    for (unsigned i = 0; i < n; ++i)
        pout("0x%08X = %08X\r", a + 4 * i, (unsigned)hw_read32(a + 4 * i));
    return CMD_OK;
}

int cmdRegWrite(unsigned a, unsigned v)
{
    if (!register_ok(a, 4))
        return CMD_FAIL;
    hw_write32(a, v);
    pout("Reg 0x%08X <- %08X\r", a, v);
    return CMD_OK;
}

int cmdRxReset(void)
{
    rxReset();
    return CMD_OK;
}

int cmdClockOut(const char* cmd)
{
    unsigned sel;
    // Without a number the command only reports the current field. A value above the field's mask
    // is refused.
    if (KM_sscanf(cmd, "*ccsr %x", &sel) == 1) {
        if (sel > CRM_CCSR_CLKO_SEL)
            return CMD_FAIL;
        hw_modify32(CRM_BASE + CRM_CCSR, CRM_CCSR_CLKO_SEL, sel);
    }
    pout("clko_sel: 0x%02X\r", (unsigned)(hw_read32(CRM_BASE + CRM_CCSR) & CRM_CCSR_CLKO_SEL));
    return CMD_OK;
}

int cmdPortB(void)
{
    pout("PTB: 0x%08X\r", (unsigned)hw_read32(GPIO_PORT(PORT_B) + GPIO_SSR));
    return CMD_OK;
}

// ---------------------------------------------------------------- memory

// Memory a dump may read: SDRAM and the NOR flash.
#define SDRAM_SIZE 0x4000000u
#define FLASH_SIZE 0x2000000u
static int readable(uint32_t a, uint32_t n)
{
    // Offsets, not end addresses, are compared so that a + n cannot overflow; n must fit in what
    // is left of the region.
    if (a >= SDRAM_BASE && a - SDRAM_BASE < SDRAM_SIZE && n <= SDRAM_SIZE - (a - SDRAM_BASE))
        return 1;
    if (a >= FLASH_BASE && a - FLASH_BASE < FLASH_SIZE && n <= FLASH_SIZE - (a - FLASH_BASE))
        return 1;
    return 0;
}

// The RAM test works on the SDRAM above the firmware's own code, data and
// stacks and below the frame buffer and the MMU's tables; each word gets
// its content back after its patterns, so the memory image and the save
// slots survive.
#define MEMTEST_BASE (SDRAM_BASE + 0x400000u)
#define MEMTEST_END SDRAM_FRAMEBUFFER
#define DUMP_MAX 0x1000u

static int test_word(volatile uint32_t* p)
{
    // ok only accumulates failures, so every pattern is written even after one fails.
    static const uint32_t patterns[] = {0x00000000u, 0xFFFFFFFFu, 0xAAAAAAAAu, 0x55555555u};
    const uint32_t keep = *p;
    int ok = 1;
    for (uint32_t pat : patterns) {
        *p = pat;
        if (*p != pat)
            ok = 0;
    }
    *p = hw_addr((const void*)p);
    if (*p != hw_addr((const void*)p))
        ok = 0;
    *p = keep;
    return ok;
}

int cmdMemTest(const char* cmd)
{
    unsigned start, length;
    int passes = 1, mbStart, mbCount;
    // Hex start and length with decimal passes; the empty branch only selects that form.
    if (KM_sscanf(cmd, "*memTest %x %x %d", &start, &length, &passes) == 3) {
    } else if (KM_sscanf(cmd, "*memTest %d %d", &mbStart, &mbCount) == 2) {
        if (mbStart < 0 || mbCount < 1 || mbStart > 60 || mbCount > 60)
            return refuse("Start address or length out of bounds\r");
        // mbStart 2 and mbCount 3 give MEMTEST_BASE + 0x200000 and length 0x300000.
        start = MEMTEST_BASE + (uint32_t)mbStart * 0x100000u;
        length = (uint32_t)mbCount * 0x100000u;
    } else {
        txString("usage: *memTest start length passes (hex, hex, decimal; SDRAM C0400000..C3DFFFFF)\r");
        return refuse("       *memTest firstMiB countMiB (from C0400000)\r");
    }
    // Compares length with MEMTEST_END - start, so start + length never overflows.
    if (start < MEMTEST_BASE || start >= MEMTEST_END || length == 0 || length > MEMTEST_END - start ||
        (start & 3) || passes < 1)
        return refuse("Start address or length out of bounds\r");
    uint32_t errors = 0, first = 0;
    for (int pass = 0; pass < passes; ++pass) {
        // The length is cut to whole words: 7 tests a single word.
        for (uint32_t a = start; a < start + (length & ~3u); a += 4) {
            if (!test_word((volatile uint32_t*)hw_ptr(a))) {
                if (!errors)
                    first = a;
                ++errors;
            }
            // At every 64 KiB boundary the loop lets the system run and checks for an abort. Words
            // tested so far already hold their content again.
            if ((a & 0xFFFF) == 0) {
                hw_wait();
                if (checkAbortCmd())
                    return refuse(":aborted\r");
            }
        }
    }
    if (errors) {
        perr(":memTest %u errors, first at 0x%08X\r", (unsigned)errors, (unsigned)first);
        return CMD_FAIL;
    }
    pout(":memTest 0x%08X..0x%08X passed %d\r", start, start + length - 1, passes);
    return CMD_OK;
}

int cmdDump(const char* cmd, int words)
{
    unsigned a;
    unsigned n;
    // Seven keyword characters are skipped; n counts words or bytes, not lines.
    if (KM_sscanf(cmd + 7, "%x %x", &a, &n) != 2)
        return CMD_FAIL;
    const uint32_t unit = words ? 4 : 1;
    // At most 0x400 words or 0x1000 bytes; word dumps must be four-byte aligned.
    if (n == 0 || n > DUMP_MAX / unit || (a & (unit - 1)) || !readable(a, n * unit))
        return CMD_FAIL;
    const unsigned perLine = words ? 4 : 16;
    for (unsigned i = 0; i < n; i += perLine) {
        char line[100];
        const uint32_t at = a + i * unit;
        // Byte dumps show only the low byte of the address.
        int len = words ? snprintf(line, sizeof line, "0x%08X: ", (unsigned)at)
                        : snprintf(line, sizeof line, "0x%02X: ", (unsigned)(at & 0xFF));
        for (unsigned j = i; j < n && j < i + perLine; ++j) {
            // "- " goes before the middle item: index 8 of a byte line, 2 of a word line.
            const char* sep = (j - i == perLine / 2) ? "- " : "";
            if (words)
                len += snprintf(line + len, sizeof line - (size_t)len, "%s%08X ", sep,
                                (unsigned)*(const volatile uint32_t*)hw_ptr(a + 4 * j));
            else
                len += snprintf(line + len, sizeof line - (size_t)len, "%s%02X ", sep,
                                *(const volatile uint8_t*)hw_ptr(a + j));
        }
        snprintf(line + len, sizeof line - (size_t)len, "\r");
        txString(line);
    }
    return CMD_OK;
}

int cmdHalt(void)
{
    // Waits for the pending reply to drain before interrupts are turned off; the function never
    // returns.
    txWait();
    __ARMLIB_disableIRQ();
    for (;;)
        hw_idle();
}

int cmdSdLed(int on)
{
    // Only 0 and 1 reach the LED.
    if (on != 0 && on != 1)
        return CMD_FAIL;
    SD_led(on);
    return CMD_OK;
}
