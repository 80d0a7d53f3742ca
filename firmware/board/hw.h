// Register-access layer: the only place that knows whether the firmware runs
// on the board or on the simulated board.
//
// Every peripheral register access (and every NOR-flash command write or
// status poll) goes through hw_read8/16/32 and hw_write8/16/32.  The reset
// code's cache and MMU operations and the processor's IRQ mask live here
// too.
//
// hw_ptr(addr) and hw_addr(p) turn a board address (SDRAM, flash, an
// address stored in the memory image) into the pointer the firmware reads
// and writes it through, and back.  They are the only place where board
// addresses and pointers meet: on the board they are the same number; on
// the simulated board, a native program of any word size, the board's
// memory lies in a window of the process's address space.
//
// Every loop that waits says, once a pass, what it waits for:
//
// hw_delay_ns(ns) is a short fixed pause of ns nanoseconds (between the
// I2C controller's bus steps, between the SD card's data words).
//
// hw_poll32(addr, mask, HW_SET or HW_CLEAR, polls) reads the 32-bit
// register at addr until a bit of mask is set (HW_SET) or every bit of it
// is clear (HW_CLEAR), at most polls times, and returns the last value it
// read: a wait for a device that gives up after so many polls.
//
// hw_idle() ends a pass that found nothing to do: what it read, and what it
// asked of a device (a poll of a device that answers every poll alike until
// something in it ends, such as an EEPROM in its write cycle), leaves
// everything as it was, so that every pass after it finds the same until
// an interrupt or a device changes something.  hw_idle_for(ns) is the same
// in a loop that also waits for a time of its own: the passes of the next
// ns nanoseconds, counted from this pass's register reads, find nothing to
// do either.  hw_idle_passes(HW_LOOP, passes) is the same in a loop that
// gives up after so many passes: it returns the passes it stood for.
//
// hw_wait() ends a pass that did something, or may have: the next pass may
// find what it left.
//
// On the board the loop itself spends the time: hw_delay_ns is a
// count-down of empty passes, hw_poll32 its reads, the others nothing.
// The simulated board lets the passes that would only look go by at once,
// with time moving as they would have moved it.
#pragma once

#include <stdint.h>

// What hw_poll32 waits for: a bit of its mask set, or all of them clear.
enum hw_until { HW_SET, HW_CLEAR };

// The name of a waiting loop (HW_LOOP).
struct hw_loop {
    char unused;
};

#if defined(__arm__)

#define HW_INLINE static inline __attribute__((always_inline))

HW_INLINE uint8_t hw_read8(uint32_t addr) { return *(volatile uint8_t*)addr; }
HW_INLINE uint16_t hw_read16(uint32_t addr) { return *(volatile uint16_t*)addr; }
HW_INLINE uint32_t hw_read32(uint32_t addr) { return *(volatile uint32_t*)addr; }
HW_INLINE void hw_write8(uint32_t addr, uint8_t v) { *(volatile uint8_t*)addr = v; }
HW_INLINE void hw_write16(uint32_t addr, uint16_t v) { *(volatile uint16_t*)addr = v; }
HW_INLINE void hw_write32(uint32_t addr, uint32_t v) { *(volatile uint32_t*)addr = v; }

HW_INLINE void* hw_ptr(uint32_t addr) { return (void*)addr; }
HW_INLINE uint32_t hw_addr(const void* p) { return (uint32_t)p; }

// A pass of the count-down of hw_delay_ns: seven instructions, some 1.5
// cycles each at 266 MHz.
#define HW_COUNTDOWN_PASS_NS 40u

HW_INLINE void hw_delay_ns(uint32_t ns)
{
    for (volatile uint32_t i = ns / HW_COUNTDOWN_PASS_NS; i > 0; i = i - 1) {
    }
}

// Nothing to do on the board: the loop itself spends the time, and a wait
// stands for its own pass only.
#define HW_LOOP ((struct hw_loop*)0)
HW_INLINE uint32_t hw_idle_passes(struct hw_loop* loop, uint32_t passes)
{
    (void)loop;
    (void)passes;
    return 1;
}
HW_INLINE void hw_idle(void) {}
HW_INLINE void hw_idle_for(uint32_t ns) { (void)ns; }
HW_INLINE void hw_wait(void) {}

HW_INLINE void __ARMLIB_disableIRQ(void)
{
    uint32_t cpsr;
    __asm__ volatile("mrs %0, cpsr\n\torr %0, %0, #0x80\n\tmsr cpsr_c, %0" : "=r"(cpsr) : : "memory");
}

HW_INLINE void __ARMLIB_enableIRQ(void)
{
    uint32_t cpsr;
    __asm__ volatile("mrs %0, cpsr\n\tbic %0, %0, #0x80\n\tmsr cpsr_c, %0" : "=r"(cpsr) : : "memory");
}

// Invalidate both caches and the TLB, drain the write buffer.
HW_INLINE void hw_cache_invalidate_all(void)
{
    uint32_t zero = 0;
    __asm__ volatile("mcr p15, 0, %0, c7, c7, 0\n\t"   // invalidate I and D caches
                     "mcr p15, 0, %0, c8, c7, 0\n\t"   // invalidate TLBs
                     "mcr p15, 0, %0, c7, c10, 4"      // drain write buffer
                     : : "r"(zero) : "memory");
}

// Writes every changed line of the data cache out to memory and drains the
// write buffer, so that the LCD controller, which reads SDRAM itself, sees
// what the processor stored.  The lines stay valid in the cache.
HW_INLINE void hw_dcache_clean(void)
{
    uint32_t zero = 0;
    __asm__ volatile("1: mrc p15, 0, APSR_nzcv, c7, c10, 3\n\t"  // test and clean: Z once none is dirty
                     "bne 1b\n\t"
                     "mcr p15, 0, %0, c7, c10, 4"                 // drain write buffer
                     : : "r"(zero) : "memory", "cc");
}

// Control register bits of the ARM926 system control coprocessor.
enum {
    CP15_CTRL_MMU = 1u << 0,
    CP15_CTRL_ALIGN = 1u << 1,
    CP15_CTRL_DCACHE = 1u << 2,
    CP15_CTRL_BIGEND = 1u << 7,
    CP15_CTRL_ICACHE = 1u << 12,
};

HW_INLINE uint32_t hw_cp15_control(void)
{
    uint32_t v;
    __asm__ volatile("mrc p15, 0, %0, c1, c0, 0" : "=r"(v));
    return v;
}

HW_INLINE void hw_cp15_set_control(uint32_t v)
{
    __asm__ volatile("mcr p15, 0, %0, c1, c0, 0\n\tnop\n\tnop" : : "r"(v) : "memory");
}

// MMU, caches, alignment checking and big-endian mode off.
HW_INLINE void hw_mmu_disable(void)
{
    hw_cp15_set_control(hw_cp15_control() &
                        ~(uint32_t)(CP15_CTRL_MMU | CP15_CTRL_ALIGN | CP15_CTRL_DCACHE |
                                    CP15_CTRL_BIGEND | CP15_CTRL_ICACHE));
}

// Translation table base, all domains manager.
HW_INLINE void hw_mmu_set_table(uint32_t ttb)
{
    uint32_t domains = 0xFFFFFFFFu;
    __asm__ volatile("mcr p15, 0, %0, c2, c0, 0\n\t"
                     "mcr p15, 0, %1, c3, c0, 0"
                     : : "r"(ttb), "r"(domains) : "memory");
}

// MMU, caches and alignment checking on.
HW_INLINE void hw_mmu_enable(void)
{
    hw_cp15_set_control(hw_cp15_control() |
                        (CP15_CTRL_MMU | CP15_CTRL_ALIGN | CP15_CTRL_DCACHE | CP15_CTRL_ICACHE));
}

// Code that runs from boot flash before SDRAM is set up.
#define HW_BOOT_CODE __attribute__((section(".boot"), noinline))
// The processor's IRQ entry.
#define HW_IRQ_HANDLER __attribute__((interrupt("IRQ")))

#else  // the simulated board

// The simulated board tells one waiting loop from another by the place in
// the source that waits: each names its loop with a static object of its
// own (HW_LOOP), one for that place however the compiler lays out, inlines,
// unrolls or jumps to the code around it.
#define HW_LOOP ([]() -> hw_loop* { static hw_loop loop; return &loop; }())

// No bound on the passes or the time of hw_idle_hook.
#define HW_UNBOUNDED 0xFFFFFFFFu

// Implemented by the simulated board's bus (sim/hw_glue.cpp).
uint32_t hw_bus_read(uint32_t addr, unsigned size);
void hw_bus_write(uint32_t addr, uint32_t value, unsigned size);
void hw_wait_hook(void);
// The wait of a pass of loop that found nothing to do; returns the passes
// it stood for, 1..passes, of at most ns nanoseconds in all.
uint32_t hw_idle_hook(hw_loop* loop, uint32_t passes, uint32_t ns);
void hw_delay_hook(uint32_t ns);
void hw_cpu_irq_mask(int masked);

static inline uint8_t hw_read8(uint32_t addr) { return (uint8_t)hw_bus_read(addr, 1); }
static inline uint16_t hw_read16(uint32_t addr) { return (uint16_t)hw_bus_read(addr, 2); }
static inline uint32_t hw_read32(uint32_t addr) { return hw_bus_read(addr, 4); }
static inline void hw_write8(uint32_t addr, uint8_t v) { hw_bus_write(addr, v, 1); }
static inline void hw_write16(uint32_t addr, uint16_t v) { hw_bus_write(addr, v, 2); }
static inline void hw_write32(uint32_t addr, uint32_t v) { hw_bus_write(addr, v, 4); }

// The board's address space in this process (sim/machine.cpp).
extern uint8_t* hw_memory_window;
static inline void* hw_ptr(uint32_t addr) { return hw_memory_window + addr; }
static inline uint32_t hw_addr(const void* p) { return (uint32_t)((const uint8_t*)p - hw_memory_window); }

// Virtual time runs at these; the simulated board delivers interrupts here.
static inline void hw_delay_ns(uint32_t ns) { hw_delay_hook(ns); }
// The wait of an idle pass of a loop that gives up after passes of them:
// the passes it stood for.
static inline uint32_t hw_idle_passes(hw_loop* loop, uint32_t passes)
{
    return hw_idle_hook(loop, passes, HW_UNBOUNDED);
}
#define hw_idle() ((void)hw_idle_hook(HW_LOOP, HW_UNBOUNDED, HW_UNBOUNDED))
#define hw_idle_for(ns) ((void)hw_idle_hook(HW_LOOP, HW_UNBOUNDED, (ns)))
static inline void hw_wait(void) { hw_wait_hook(); }

static inline void __ARMLIB_disableIRQ(void) { hw_cpu_irq_mask(1); }
static inline void __ARMLIB_enableIRQ(void) { hw_cpu_irq_mask(0); }

// There is no cache or MMU to manage on the simulated board.
static inline void hw_cache_invalidate_all(void) {}
static inline void hw_dcache_clean(void) {}
static inline void hw_mmu_disable(void) {}
static inline void hw_mmu_set_table(uint32_t) {}
static inline void hw_mmu_enable(void) {}

#define HW_INLINE static inline
#define HW_BOOT_CODE
#define HW_IRQ_HANDLER

#endif

HW_INLINE uint32_t hw_poll32_loop(struct hw_loop* loop, uint32_t addr, uint32_t mask, enum hw_until until,
                                  uint32_t polls)
{
    uint32_t v = 0;
    for (uint32_t n = 0; n < polls;) {
        v = hw_read32(addr);
        if (((v & mask) != 0) == (until == HW_SET))
            break;
        // A poll that saw no change: the polls after it see the same until
        // something happens.
        n += hw_idle_passes(loop, polls - n);
    }
    return v;
}
#define hw_poll32(addr, mask, until, polls) hw_poll32_loop(HW_LOOP, (addr), (mask), (until), (polls))

// Read-modify-write of a 32-bit register.
HW_INLINE void hw_set32(uint32_t addr, uint32_t bits) { hw_write32(addr, hw_read32(addr) | bits); }
HW_INLINE void hw_clear32(uint32_t addr, uint32_t bits) { hw_write32(addr, hw_read32(addr) & ~bits); }
HW_INLINE void hw_modify32(uint32_t addr, uint32_t clear, uint32_t set)
{
    hw_write32(addr, (hw_read32(addr) & ~clear) | set);
}
