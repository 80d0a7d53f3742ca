/*
 * Brings the board up after reset. main powers the SD slot when it is not yet initialised and
 * prepares the interrupt table, and only then calls InitEverything. InitEverything sets the
 * peripheral clock divider and gates, holds the panel signals low, starts touch, serial flash,
 * I2C, timer and SD card, then main hands control to KM_main.
 */
#include "board/demo_main.h"

#include "app/KM_timer.h"
#include "app/KM_touch.h"
#include "app/Main.h"
#include "board/bootio.h"
#include "board/hw.h"
#include "board/imx21.h"
#include "board/interrupt.h"
#include "board/lcd_driver.h"
#include "board/serialmem.h"
#include "storage/KM_extmem.h"
#include "storage/file_sys.h"
#include "storage/sdcard.h"

// Sizes of the SPI flash by its JEDEC capacity code.  Only the SPI-flash
// image path uses them, and the firmware keeps its image in the NOR flash.
uint32_t serialFlashSize;
uint32_t serialFlashSectorSize;
uint32_t serialFlashSectors;

void InitEverything(void)
{
    // PERCLK1 (serial ports and timers) 266 MHz / 16 = 16.625 MHz.
    hw_write32(CRM_BASE + CRM_PCDR1,
               CRM_PCDR1_PERDIV1(15) | CRM_PCDR1_PERDIV2(7) | CRM_PCDR1_PERDIV3(7) | CRM_PCDR1_PERDIV4(3));
    hw_set32(CRM_BASE + CRM_PCCR0, CRM_PCCR0_UART1 | CRM_PCCR0_UART2 | CRM_PCCR0_GPIO);
    hw_set32(CRM_BASE + CRM_PCCR1, CRM_PCCR1_WDT | CRM_PCCR1_GPT1 | CRM_PCCR1_GPT2 | CRM_PCCR1_PWM);

    InitGPIO();
    // The panel's signal pins become low GPIO outputs before the buffer (active low) is enabled.
    LCD_sigs_low();
    setOrient(0);
    LCD_sigs_buf_ena(1);

    InitTouch();
    InitTouch2();

    InitSerialFlash();
    ExtMemSize = EXTMEM_FLASH2_SIZE;
    // The low ID byte picks the size: for example, 0x17 gives 8 MB in 128 KB sectors, and an
    // unknown code falls back to 4 MB in 64 KB sectors.
    switch (ReadSerialFlashID() & 0xFF) {
    case 0x17:
        serialFlashSize = 0x800000;
        serialFlashSectorSize = 0x20000;
        break;
    case 0x18:
        serialFlashSize = 0xB00000;
        serialFlashSectorSize = 0x40000;
        break;
    default:
        serialFlashSize = 0x400000;
        serialFlashSectorSize = 0x10000;
        break;
    }
    serialFlashSectors = 64;

    InitI2C();
    KM_TimerInit();
    SDCardSlotInit();
    // Whether the card's media comes up decides which hot-plug state the SD code starts in.
    if (initialize_media())
        SDhotplugInitialized();
    else
        SDhotplugFailedToInit();
}

int main(void)
{
    gpio_make_output(PORT_B, 19, 1);
    if (!SDisSlotInitialized()) {
        SDioLow();
        SDcardPower(1);
    }
    gpio_make_output(PORT_E, 5, 0);
    // Every vector starts at default_isr with all sources masked in the controller, so unmasking
    // IRQs here runs no handler yet.
    interrupt_init();
    InitEverything();
    KM_main();
    return 0;
}
