// The board's memory map: where each unit answers on the bus, how much of
// the address space it claims, and the interrupt source it drives on the
// AITC.  One row per unit; the board attaches and wires its models from
// these rows and from nowhere else.  Below them, what the NOR flash holds
// where.
#pragma once

#include <cstdint>

namespace sim {

struct BusSlot {
    uint32_t base;
    uint32_t size;
    int irq;  // AITC interrupt source, or kNoIrq
};

// The model drives no interrupt source.
constexpr int kNoIrq = -1;

namespace board_map {
//                          base        size        interrupt
constexpr BusSlot sdram     {0xC0000000, 64u << 20, kNoIrq};
constexpr BusSlot flash     {0xC8000000, 32u << 20, kNoIrq};  // NOR flash on CS0
constexpr BusSlot aipi1     {0x10000000, 0x1000,    kNoIrq};
constexpr BusSlot watchdog  {0x10002000, 0x1000,    kNoIrq};
constexpr BusSlot gpt1      {0x10003000, 0x1000,    26};
constexpr BusSlot gpt2      {0x10004000, 0x1000,    25};
constexpr BusSlot pwm       {0x10006000, 0x1000,    kNoIrq};
constexpr BusSlot uart1     {0x1000A000, 0x1000,    20};
constexpr BusSlot uart2     {0x1000B000, 0x1000,    19};
constexpr BusSlot cspi1     {0x1000E000, 0x1000,    kNoIrq};
constexpr BusSlot cspi2     {0x1000F000, 0x1000,    kNoIrq};
constexpr BusSlot i2c       {0x10012000, 0x1000,    39};
constexpr BusSlot sdhc      {0x10013000, 0x1000,    11};
constexpr BusSlot gpio      {0x10015000, 0x700,     kNoIrq};  // ports A-F
constexpr BusSlot pen_sense {0x10015124, 0x4,       kNoIrq};  // port B's SSR, inside the GPIO window
constexpr BusSlot aipi2     {0x10020000, 0x1000,    kNoIrq};
constexpr BusSlot lcdc      {0x10021000, 0x1000,    kNoIrq};
constexpr BusSlot clock     {0x10027000, 0x1000,    kNoIrq};
constexpr BusSlot sysctrl   {0x10027800, 0x100,     kNoIrq};  // FMCR, DSCR1, inside the clock window
constexpr BusSlot crossbar  {0x1003F000, 0x1000,    kNoIrq};  // AHB crossbar
constexpr BusSlot aitc      {0x10040000, 0x1000,    kNoIrq};
constexpr BusSlot sdramc    {0xDF000000, 0x1000,    kNoIrq};
constexpr BusSlot weim      {0xDF001000, 0x1000,    kNoIrq};

// The NOR flash: the boot block from its start, which hands over to the
// firmware; the firmware's window; the memory image from flash_image on.
constexpr uint32_t flash_firmware = 0x20000;  // offsets into the flash
constexpr uint32_t flash_image = 0x400000;
}  // namespace board_map

}  // namespace sim
