#include "storage/KM_liveimage.h"

#include <stddef.h>
#include <string.h>

#include "app/KM_fonts.h"
#include "graphics/GUI_Bitmap.h"
#include "storage/KM_extmem.h"

static uint8_t* live;

static uint32_t generation;

const uint8_t* ExtMemBuffer(void)
{
    return live;
}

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

static void make_live(uint8_t* image)
{
    live = image;
    changed();
}

static void drop_if(const uint8_t* image)
{
    if (live && live == image) {
        live = 0;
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

void ExtMemUseFlash2(void)
{
    make_live((uint8_t*)hw_ptr(EXTMEM_FLASH2_BASE));
}

uint32_t ExtMemGeneration(void)
{
    return generation;
}

// ---------------------------------------------------------------- relocation

static uint32_t rd32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

static void wr32(uint8_t* p, uint32_t v)
{
    memcpy(p, &v, 4);
}

int tryFixup(uint32_t* p, uint32_t base, uint32_t size)
{
    uint32_t v = *p;
    if (v > EXTMEM_FLASH2_BASE && v < EXTMEM_FLASH2_BASE + EXTMEM_FLASH2_SIZE) {
        v -= EXTMEM_FLASH2_BASE;
        *p = v;
    }
    if (v < base) {
        if (v >= size)
            return 0;
        *p = base + v;
        return 1;
    }
    return v <= base + size;
}

// Relocates the stored address at p (an unaligned word inside the image).
static int fix_word(uint8_t* p, uint32_t base, uint32_t size)
{
    uint32_t v = rd32(p);
    int ok = tryFixup(&v, base, size);
    wr32(p, v);
    return ok;
}

// Where an object lies in the RAM copy, from the directory address.
static uint8_t* object_in_ram(uint32_t stored)
{
    uint32_t v = stored;
    if (!tryFixup(&v, EXTMEM_RAM_BUFFER, EXTMEM_FLASH2_SIZE))
        return 0;
    return (uint8_t*)hw_ptr(v);
}

// Every stored address of the image in the RAM buffer, relocated to base.
static int relocate(uint32_t base, uint32_t size)
{
    uint8_t* img = ExtMemRamBuffer;
    const ExtMemHeader* h = (const ExtMemHeader*)img;
    if (h->validity != EXTMEM_VALID_PLUS || h->size > ExtMemSize)
        return 0;
    // Everything the directory names must lie inside the image itself.
    if (ExtMemDirEntryOffset(h->count) > h->size)
        return 0;
    for (uint32_t i = 0; i < h->count; ++i) {
        uint8_t* e = img + ExtMemDirEntryOffset(i);
        const ExtMemDirEntry* d = (const ExtMemDirEntry*)e;
        if (d->type > EXTMEM_TYPE_LAST || d->size > h->size)
            return 0;
        uint8_t* obj = object_in_ram(rd32(e + offsetof(ExtMemDirEntry, address)));
        if (!obj || hw_addr(obj) - EXTMEM_RAM_BUFFER > h->size ||
            !fix_word(e + offsetof(ExtMemDirEntry, address), base, size))
            return 0;
        // A record must lie inside the image before it is touched.
        uint32_t room = h->size - (hw_addr(obj) - EXTMEM_RAM_BUFFER);
        // Records are read in place as structures, their words by word
        // loads: on the board, with alignment checking on, a record off a
        // word boundary faults.  The builder aligns every object.
        if (d->type != EXTMEM_GIF && d->type != EXTMEM_EMPTY && (hw_addr(obj) & 3))
            return 0;
        switch (d->type) {
        case EXTMEM_BITMAP:
        case EXTMEM_BITMAP_RLE16:
        case EXTMEM_BITMAP_TRANS:
            if (room < sizeof(ExtBitmapRecord) || !fix_word(obj + offsetof(ExtBitmapRecord, pData), base, size))
                return 0;
            break;
        case EXTMEM_MACROS:
            if (i != 0)
                break;
            if ((uint64_t)d->size * sizeof(ExtMacroEntry) > room)
                return 0;
            for (uint32_t m = 0; m < d->size; ++m)
                if (!fix_word(obj + m * sizeof(ExtMacroEntry) + offsetof(ExtMacroEntry, address), base, size))
                    return 0;
            break;
        case EXTMEM_FONT:
            if (room < sizeof(ExtFontRecord) || !fix_word(obj + offsetof(ExtFontRecord, pData), base, size) ||
                !fix_word(obj + offsetof(ExtFontRecord, pAlias), base, size))
                return 0;
            break;
        default:
            break;
        }
    }
    return 1;
}

int KM_Fixup_ExtMem(uint32_t base, uint32_t size)
{
    ExtMemRamChanging();
    if (!relocate(base, size))
        return 0;
    if (base == EXTMEM_RAM_BUFFER)
        make_live(ExtMemRamBuffer);
    return 1;
}
