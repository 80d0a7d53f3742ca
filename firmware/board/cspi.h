// The configurable SPI ports in master mode, polled: the serial memories
// use CSPI1 (the SPI flash), the touch front end CSPI2 (the converters).
// Every wait gives up after a bound, so a port that does not run (its clock
// off, a stuck exchange) cannot hang its caller.
#pragma once

#include <stdint.h>

// Resets the port at base and waits for the reset to end.
void cspi_reset(uint32_t base);
// One exchange of n 8-bit words (at most CSPI_FIFO_WORDS) within the
// current chip select: buf goes out and what is clocked in replaces it.
// 0 when the port did not finish in time: buf is then left as it was and
// the port's receive FIFO emptied, so that the next exchange starts clean.
int cspi_exchange(uint32_t base, uint8_t* buf, int n);
// Empties the port's receive FIFO.
void cspi_flush(uint32_t base);
