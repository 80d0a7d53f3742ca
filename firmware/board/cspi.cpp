#include "board/cspi.h"

#include "board/hw.h"
#include "board/imx21.h"

// An exchange of eight words takes at most some hundred microseconds at
// the slowest rate the board uses; the waits give up after many times that.
#define CSPI_WAIT_POLLS 10000u

void cspi_reset(uint32_t base)
{
    hw_write32(base + CSPI_RESETREG, CSPI_RESETREG_START);
    hw_poll32(base + CSPI_RESETREG, CSPI_RESETREG_START, HW_CLEAR, CSPI_WAIT_POLLS);
}

int cspi_exchange(uint32_t base, uint8_t* buf, int n)
{
    for (int i = 0; i < n; ++i)
        hw_write32(base + CSPI_TXDATA, buf[i]);
    hw_set32(base + CSPI_CONTROLREG, CSPI_CONTROL_XCH);
    if (!(hw_poll32(base + CSPI_INTREG, CSPI_INTREG_RR, HW_SET, CSPI_WAIT_POLLS) & CSPI_INTREG_RR) ||
        (hw_poll32(base + CSPI_CONTROLREG, CSPI_CONTROL_XCH, HW_CLEAR, CSPI_WAIT_POLLS) & CSPI_CONTROL_XCH)) {
        cspi_flush(base);
        return 0;
    }
    for (int i = 0; i < n; ++i)
        buf[i] = (uint8_t)hw_read32(base + CSPI_RXDATA);
    return 1;
}

void cspi_flush(uint32_t base)
{
    for (int i = 0; i < 2 * CSPI_FIFO_WORDS && (hw_read32(base + CSPI_INTREG) & CSPI_INTREG_RR); ++i)
        (void)hw_read32(base + CSPI_RXDATA);
}
