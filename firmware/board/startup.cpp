#include "board/startup.h"

#include "board/hw.h"
#include "board/imx21.h"
#include "board/lcd_driver.h"

// Everything here runs from flash before SDRAM works: no calls out of the
// boot section, no library functions, no stack-hungry code.

// The access widths of the peripherals behind the two bus bridges.
#define AIPI1_PSR0_WIDTHS 0x00040304u
#define AIPI1_PSR1_WIDTHS 0xFFFBFCFBu
#define AIPI2_PSR0_WIDTHS 0x3FFC0000u
#define AIPI2_PSR1_WIDTHS 0xFFFFFFFFu
// Chip select 0, the NOR flash: its wait states, strobe timing and 16-bit
// port.
#define WEIM_CS0U_FLASH 0x00008E44u
#define WEIM_CS0L_FLASH 0x00000D00u

// A clock or memory controller takes a moment to settle after each change.
HW_INLINE void boot_delay(void)
{
    hw_delay_ns(8000);
}

HW_INLINE void boot_write(uint32_t addr, uint32_t v)
{
    hw_write32(addr, v);
    boot_delay();
}

// Board straps PB5 and PB8 (both high on a board with a 32 kHz reference).
HW_INLINE int boot_straps_32khz(void)
{
    uint32_t b = GPIO_PORT(PORT_B);
    uint32_t pins = (1u << 5) | (1u << 8);
    hw_set32(b + GPIO_GIUS, pins);
    hw_clear32(b + GPIO_DDIR, pins);
    hw_set32(b + GPIO_PUEN, pins);
    return (hw_read32(b + GPIO_SSR) & pins) == pins;
}

// Either reference: the MPLL at 266 MHz clocks the processor, the bus at
// half that and the peripheral bus at a quarter.
#define CSCR_RUN \
    (CRM_CSCR_USB_DIV(5) | CRM_CSCR_SD_CNT(3) | CRM_CSCR_BCLKDIV(1) | CRM_CSCR_IPDIV | CRM_CSCR_SPEN | CRM_CSCR_MPEN)
// The PLLs from the 26 MHz oscillator (the MPLL's through the 1.5 divider).
#define CSCR_FROM_26MHZ (CRM_CSCR_MCU_SEL | CRM_CSCR_SP_SEL | CRM_CSCR_OSC26M_DIV1P5)

HW_INLINE void boot_clocks_32khz(void)
{
    // The pre-multiplier's 16.777 MHz x 2 x (7 + 115 / 124) = 266 MHz.
    boot_write(CRM_BASE + CRM_MPCTL0, CRM_PCTL0(0, 123, 7, 115));
    boot_write(CRM_BASE + CRM_CSCR, CSCR_RUN | CRM_CSCR_MPLL_RESTART | CRM_CSCR_FPM_EN);
}

HW_INLINE void boot_clocks_26mhz(void)
{
    const uint32_t cscr_a = CRM_BASE + CRM_CSCR;
    uint32_t cscr = hw_read32(cscr_a);
    if ((cscr & CSCR_FROM_26MHZ) != CSCR_FROM_26MHZ) {
        // Bring the oscillator's gain field down before switching over.
        uint32_t osc = hw_read32(CRM_BASE + CRM_OSC26MCTL);
        uint32_t field = (osc & CRM_OSC26MCTL_AGC_MASK) >> CRM_OSC26MCTL_AGC_SHIFT;
#define OSC_WITH_AGC(agc) ((osc & ~CRM_OSC26MCTL_AGC_MASK) | ((agc) << CRM_OSC26MCTL_AGC_SHIFT))
        if (cscr & (CRM_CSCR_MCU_SEL | CRM_CSCR_SP_SEL)) {
            while (field > 0) {
                --field;
                boot_write(CRM_BASE + CRM_OSC26MCTL, OSC_WITH_AGC(field));
            }
        } else {
            field = field > 4 ? field - 4 : 0;
            boot_write(CRM_BASE + CRM_OSC26MCTL, OSC_WITH_AGC(field));
        }
#undef OSC_WITH_AGC
    }
    // MPLL: 17.333 MHz x 2 x (7 + 35 / 52) = 266 MHz; SPLL: 26 MHz x 2 x
    // (5 + 7 / 13) = 288 MHz, of which USB takes a sixth.
    boot_write(CRM_BASE + CRM_MPCTL0, CRM_PCTL0_CPLM | CRM_PCTL0(0, 51, 7, 35));
    boot_write(CRM_BASE + CRM_SPCTL0, CRM_PCTL0_CPLM | CRM_PCTL0(0, 12, 5, 7));
    cscr = hw_read32(cscr_a);
    cscr = (cscr & ~CRM_CSCR_BCLKDIV_MASK) | CRM_CSCR_BCLKDIV(1);
    boot_write(cscr_a, cscr);
    cscr &= ~CRM_CSCR_PRESC_MASK;
    boot_write(cscr_a, cscr);
    cscr |= CSCR_FROM_26MHZ;
    boot_write(cscr_a, cscr);
    cscr |= CRM_CSCR_MPLL_RESTART | CRM_CSCR_SPLL_RESTART;
    boot_write(cscr_a, cscr);
    while (!(hw_read32(CRM_BASE + CRM_MPCTL1) & CRM_PLL_LOCKED) ||
           !(hw_read32(CRM_BASE + CRM_SPCTL1) & CRM_PLL_LOCKED))
        hw_wait();
    boot_write(cscr_a, CSCR_RUN | CSCR_FROM_26MHZ);
}

// The board's SDRAM: its geometry, bus width and CAS latency, and the
// refresh rate and timings it runs with.
#define SDCTL_GEOMETRY 0x02120300u
#define SDCTL_TIMING 0x0000F039u
// The reads that issue the precharge-all and load-mode commands; the
// second one's address carries the mode.
#define SDRAM_PRECHARGE_ALL (SDRAM_BASE + 0x200000u)
#define SDRAM_LOAD_MODE (SDRAM_BASE + 0x119800u)

HW_INLINE void boot_sdram(void)
{
    const uint32_t ctl = SDRAMC_BASE + SDRAMC_SDCTL0;
    const uint32_t on = SDRAMC_SDCTL_SDE | SDCTL_GEOMETRY;
    boot_write(ctl, on | SDRAMC_SDCTL_SMODE_PRECHARGE);
    hw_read32(SDRAM_PRECHARGE_ALL);
    boot_delay();
    boot_write(ctl, on | SDRAMC_SDCTL_SMODE_AUTO_REFRESH);
    for (int i = 0; i < 8; ++i)
        hw_read32(SDRAM_BASE);
    boot_delay();
    boot_write(ctl, on | SDRAMC_SDCTL_SMODE_LOAD_MODE);
    hw_read32(SDRAM_LOAD_MODE);
    boot_delay();
    boot_write(ctl, on | SDCTL_TIMING | SDRAMC_SDCTL_SMODE_NORMAL);
}

// Section descriptors: full access, domain 0.
#define MMU_SECTION 0x00000C12u
#define MMU_COARSE 0x00000011u
#define MMU_SMALL_PAGE 0x00000FF2u
#define MMU_CB 0x0000000Cu

HW_INLINE void boot_mmu(void)
{
    volatile uint32_t* l1 = (volatile uint32_t*)hw_ptr(MMU_L1_TABLE);
    volatile uint32_t* l2 = (volatile uint32_t*)hw_ptr(MMU_L2_TABLE);
    for (uint32_t mb = 0; mb < 4096; ++mb) {
        uint32_t addr = mb << 20;
        uint32_t d = addr | MMU_SECTION;
        if (addr >= SDRAM_BASE && addr < SDRAM_BASE + 0x3E00000u)
            d |= MMU_CB;
        l1[mb] = d;
    }
    // The frame-buffer megabyte by small pages: cached where the picture is,
    // not where the translation tables are.
    l1[SDRAM_FRAMEBUFFER >> 20] = MMU_L2_TABLE | MMU_COARSE;
    for (uint32_t page = 0; page < 256; ++page) {
        uint32_t addr = SDRAM_FRAMEBUFFER + (page << 12);
        uint32_t d = addr | MMU_SMALL_PAGE;
        if ((page << 12) < 0xFB000u)
            d |= MMU_CB;
        l2[page] = d;
    }
    // The vectors at address 0.
    l1[0] = SDRAM_BASE | MMU_SECTION | MMU_CB;
    hw_mmu_set_table(MMU_L1_TABLE);
    hw_mmu_enable();
}

extern "C" HW_BOOT_CODE void BoardReset(void)
{
    hw_cache_invalidate_all();
    hw_mmu_disable();

    hw_write32(AITC_BASE + AITC_INTENABLEH, 0);
    hw_write32(AITC_BASE + AITC_INTENABLEL, 0);

    boot_write(AIPI1_BASE + AIPI_PSR0, AIPI1_PSR0_WIDTHS);
    boot_write(AIPI1_BASE + AIPI_PSR1, AIPI1_PSR1_WIDTHS);
    boot_write(AIPI2_BASE + AIPI_PSR0, AIPI2_PSR0_WIDTHS);
    boot_write(AIPI2_BASE + AIPI_PSR1, AIPI2_PSR1_WIDTHS);

    boot_write(WEIM_BASE + WEIM_CS0U, WEIM_CS0U_FLASH);
    boot_write(WEIM_BASE + WEIM_CS0L, WEIM_CS0L_FLASH | WEIM_CSL_CSEN);

    if (boot_straps_32khz())
        boot_clocks_32khz();
    else
        boot_clocks_26mhz();

    boot_write(CRM_BASE + CRM_CCSR, CRM_CCSR_CLKO_HCLK);

    boot_sdram();

    // The vector block, so that exceptions find it at address 0.
    volatile const uint32_t* from = (volatile const uint32_t*)hw_ptr(FLASH_FIRMWARE);
    volatile uint32_t* to = (volatile uint32_t*)hw_ptr(SDRAM_BASE);
    for (int i = 0; i < 15; ++i)
        to[i] = from[i];

    boot_mmu();

    // Port A carries the LCD signals: hold them low until the panel has power.
    const uint32_t a = GPIO_PORT(PORT_A);
    constexpr uint32_t ocr1 = GPIO_OCR1_DR(LCD_SIGNAL_PINS), ocr2 = GPIO_OCR2_DR(LCD_SIGNAL_PINS);
    hw_write32(a + GPIO_DR, 0);
    hw_write32(a + GPIO_GIUS, LCD_SIGNAL_PINS);
    hw_write32(a + GPIO_OCR1, ocr1);
    hw_write32(a + GPIO_OCR2, ocr2);
    hw_write32(a + GPIO_DDIR, LCD_SIGNAL_PINS);
    const uint32_t b = GPIO_PORT(PORT_B);
    constexpr uint32_t orient = (1u << 17) | (1u << 18);
    constexpr uint32_t orient_ocr2 = GPIO_OCR2_DR(orient);
    hw_clear32(b + GPIO_DR, orient);
    hw_set32(b + GPIO_GIUS, orient);
    hw_set32(b + GPIO_OCR2, orient_ocr2);
    hw_set32(b + GPIO_DDIR, orient);
}
