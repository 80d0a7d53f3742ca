// Which memory image is live.  Every change of the image store (Flash2) and
// of the RAM buffer that a RAM image lives in is announced here before it
// happens, and an image becomes live only here, once it has passed its
// check: so no reader ever takes an erased, half-programmed or refused
// store for an image, and whatever the firmware keeps from an image is
// dropped when that image goes.
#pragma once

#include <stdint.h>

// The live image (Flash2 or the RAM copy); null while there is none.
// Written only by this module.
extern uint8_t* ExtMemBuffer;

// Flash2 is about to be erased or programmed: an image live there stops
// being one until the store passes its check again.
void ExtMemStoreChanging(void);
// The RAM buffer is about to be overwritten (a card file, a copy of
// Flash2, splash.bmp, config.ini): a RAM image stops being live.
void ExtMemRamChanging(void);
// image (Flash2's base or the RAM buffer) has passed its check and is the
// live image from now on.
void ExtMemMakeLive(uint8_t* image);

// Changes whenever the live image goes or another one becomes live.  What
// keeps something of an image notes this and looks it up again, or drops
// it, once it differs.
uint32_t ExtMemGeneration(void);
