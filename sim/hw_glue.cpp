// The host side of the firmware's register-access layer (board/hw.h).
#include "board/hw.h"
#include "machine.h"

// Sends the access to the device window that claims addr, else to a memory region, and advances
// virtual time by access_cost.
uint32_t hw_bus_read(uint32_t addr, unsigned size)
{
    return sim::Machine::instance().read(addr, size);
}

void hw_bus_write(uint32_t addr, uint32_t value, unsigned size)
{
    sim::Machine::instance().write(addr, value, size);
}

void hw_wait_hook(void)
{
    sim::Machine::instance().wait_hook();
}

uint32_t hw_idle_hook(hw_loop* loop, uint32_t passes, uint32_t ns)
{
    // HW_UNBOUNDED becomes the machine's own unbounded marker; any other ns is a bound. Returns
    // the passes this call stood for.
    return sim::Machine::instance().idle_hook(loop, passes, ns == HW_UNBOUNDED ? sim::Machine::kUnbounded : ns);
}

void hw_delay_hook(uint32_t ns)
{
    sim::Machine::instance().delay_hook(ns);
}

// Unmasking delivers any pending interrupt at once.
void hw_cpu_irq_mask(int masked)
{
    sim::Machine::instance().set_cpu_irq_masked(masked != 0);
}
