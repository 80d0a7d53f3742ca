#include "board/bootflash.h"

#include "board/hw.h"
#include "board/imx21.h"

#define FLASH_CMD1 (FLASH_BASE + 0xAAA)
#define FLASH_CMD2 (FLASH_BASE + 0x554)
#define DQ7 0x80
#define DQ5 0x20
// The chip's command bytes (AMD command set).
#define FLASH_UNLOCK1 0xAA  // the two unlock cycles before a command
#define FLASH_UNLOCK2 0x55
#define FLASH_READ_ARRAY 0xF0  // back to reading data; ends a command the chip gave up on
#define FLASH_UNLOCK_BYPASS 0x20  // programs without the unlock cycles until its reset
#define FLASH_PROGRAM 0xA0
#define FLASH_BYPASS_RESET1 0x90
#define FLASH_BYPASS_RESET2 0x00
#define FLASH_ERASE 0x80
#define FLASH_SECTOR_ERASE 0x30

static void unlock(void)
{
    hw_write16(FLASH_CMD1, FLASH_UNLOCK1);
    hw_write16(FLASH_CMD2, FLASH_UNLOCK2);
}

// Data polling: DQ7 shows the complement of the data until the word is in;
// DQ5 set while DQ7 still differs means the chip gave up.  (The chip's
// toggle bit, which flips at every read, does not matter here.)
static int wait_programmed(uint32_t addr, uint8_t want)
{
    for (;;) {
        uint8_t s = hw_read8(addr);
        if (!((s ^ want) & DQ7))
            return 1;
        if (s & DQ5) {
            s = hw_read8(addr);
            return !((s ^ want) & DQ7);
        }
        hw_idle();
    }
}

int FlashWriteBlock(uint32_t dst, const void* src, uint32_t nbytes)
{
    // The chip sits on a 16-bit bus: a halfword store at an odd address
    // would program the word below it, or not reach the chip as one.
    if (dst & 1)
        return 0;
    const uint8_t* s = (const uint8_t*)src;
    int ok = 1;
    hw_write16(FLASH_BASE, FLASH_READ_ARRAY);
    unlock();
    hw_write16(FLASH_CMD1, FLASH_UNLOCK_BYPASS);
    for (uint32_t i = 0; i + 1 < nbytes; i += 2) {
        uint16_t v = (uint16_t)(s[i] | (s[i + 1] << 8));
        hw_write16(FLASH_BASE, FLASH_PROGRAM);
        hw_write16(dst + i, v);
        if (!wait_programmed(dst + i, s[i])) {
            ok = 0;
            break;
        }
    }
    hw_write16(FLASH_BASE, FLASH_BYPASS_RESET1);
    hw_write16(FLASH_BASE, FLASH_BYPASS_RESET2);
    hw_write16(FLASH_BASE, FLASH_READ_ARRAY);
    return ok;
}

int FlashEraseSector(uint32_t sectorAddress)
{
    int ok = 1;
    hw_write16(FLASH_BASE, FLASH_READ_ARRAY);
    unlock();
    hw_write16(FLASH_CMD1, FLASH_ERASE);
    unlock();
    hw_write16(sectorAddress, FLASH_SECTOR_ERASE);
    for (;;) {
        uint8_t s = hw_read8(sectorAddress);
        if (s & DQ7)
            break;
        if (s & DQ5) {
            ok = (hw_read8(sectorAddress) & DQ7) != 0;
            break;
        }
        hw_idle();
    }
    hw_write16(FLASH_BASE, FLASH_READ_ARRAY);
    return ok;
}

// Callers always erase before they program.
int FlashIsErased(uint32_t, uint32_t)
{
    return 0;
}
