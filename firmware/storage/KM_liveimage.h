// Which memory image is live.  Every change of the image store (Flash2) and
// of the RAM buffer that a RAM image lives in is announced here before it
// happens, a RAM copy is relocated only here, and an image becomes live
// only here, once it has passed its check: so no reader ever takes an
// erased, half-programmed, half-relocated or refused store for an image, and
// whatever the firmware keeps from an image is dropped when that image goes.
#pragma once

#include <stdint.h>

// The live image (Flash2 or the RAM copy), for reading; null while there is
// none.
const uint8_t* ExtMemBuffer(void);

// Flash2 is about to be erased or programmed: an image live there stops
// being one until the store passes its check again.
void ExtMemStoreChanging(void);
// The RAM buffer is about to be overwritten (a card file, a copy of
// Flash2, splash.bmp, config.ini): a RAM image stops being live.
void ExtMemRamChanging(void);
// Flash2 has passed its check and holds the live image from now on.
void ExtMemUseFlash2(void);

// The image written into the RAM buffer since ExtMemRamChanging gets every
// stored address relocated to base, each checked against size: to the RAM
// buffer itself, where the image then becomes live, or to Flash2 for a copy
// about to be programmed there.  1 when every address was good; 0 leaves
// no RAM image live (addresses already rewritten stay rewritten).  A RAM
// image that is live when this is called stops being live first.
int KM_Fixup_ExtMem(uint32_t base, uint32_t size);
// Relocates the one stored address at p as KM_Fixup_ExtMem does; 1 when it
// is valid.
int tryFixup(uint32_t* p, uint32_t base, uint32_t size);

// Changes whenever the live image goes or another one becomes live.  What
// keeps something of an image notes this and looks it up again, or drops
// it, once it differs.
uint32_t ExtMemGeneration(void);
