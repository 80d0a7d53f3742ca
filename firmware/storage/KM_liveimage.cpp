#include "storage/KM_liveimage.h"

#include "app/KM_fonts.h"
#include "graphics/GUI_Bitmap.h"
#include "storage/KM_extmem.h"

uint8_t* ExtMemBuffer;

static uint32_t generation;

// The live image went or another one came: the font record built from the
// old image's glyphs and the RLE16 decoder's place in the old data go with
// it; everything else that keeps something of an image compares the
// generation.
static void changed(void)
{
    ++generation;
    GUI_RLE16_ForgetPosition();
    KM_Fonts_ImageGone();
}

static void drop_if(const uint8_t* image)
{
    if (ExtMemBuffer && ExtMemBuffer == image) {
        ExtMemBuffer = 0;
        changed();
    }
}

void ExtMemStoreChanging(void)
{
    drop_if((const uint8_t*)hw_ptr(EXTMEM_FLASH2_BASE));
}

void ExtMemRamChanging(void)
{
    drop_if(ExtMemRamBuffer);
}

void ExtMemMakeLive(uint8_t* image)
{
    ExtMemBuffer = image;
    changed();
}

uint32_t ExtMemGeneration(void)
{
    return generation;
}
