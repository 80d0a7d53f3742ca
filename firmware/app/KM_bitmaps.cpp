/*
 * Finds bitmap and GIF entries of the live memory image by number, checks that their records and
 * pixel bytes lie inside the image, and draws them by kind. A compressed (RLE16) bitmap goes to
 * the GUI's RLE decoder, bounded by data_length. A plain bitmap goes to GUI_DrawBitmap through a
 * copy of its record whose pixel address is resolved. A transparent or clipped bitmap is copied
 * pixel by pixel into the frame buffer by copy_block, which does its own screen clipping. The host
 * commands below sit on these helpers: their coordinates pass through pointAtOrigin or
 * coordInRange before any drawing.
 */
#include "app/KM_bitmaps.h"

#include <stdio.h>
#include <string.h>

#include "app/KM_agif.h"
#include "app/KM_reply.h"
#include "app/KM_scan.h"
#include "app/KM_syscmds.h"
#include "app/command.h"
#include "app/parse_command.h"
#include "board/lcd_driver.h"
#include "graphics/GUI.h"
#include "graphics/GUI_Bitmap.h"
#include "graphics/LCDLin32.h"
#include "storage/KM_eeprom.h"
#include "storage/KM_extmem.h"

// Numbers below 1 never reach ExtMemEntry, so entry 0 cannot be drawn or played by number, though
// cmdListBitmaps lists it.
static const ExtMemDirEntry* entry_at(int n)
{
    return n >= 1 ? ExtMemEntry(n) : 0;
}

// These three kinds carry an ExtBitmapRecord; a GIF entry and every other kind do not.
static int is_bitmap_type(uint8_t t)
{
    return t == EXTMEM_BITMAP || t == EXTMEM_BITMAP_RLE16 || t == EXTMEM_BITMAP_TRANS;
}

// The bitmap record at an entry's address, when it lies inside the image.
static const ExtBitmapRecord* record_at(const ExtMemDirEntry* e)
{
    // No type check here: cmdListBitmaps reads the record of any entry, and the 4-byte alignment
    // asked of ExtMemObject matches the word reads of the record.
    return e ? (const ExtBitmapRecord*)ExtMemObject(e->address, sizeof(ExtBitmapRecord), 4) : 0;
}

// The bitmap record of a bitmap entry.
static const ExtBitmapRecord* record_of(const ExtMemDirEntry* e)
{
    return e && is_bitmap_type(e->type) ? record_at(e) : 0;
}

static const uint8_t* pixels_of(const ExtBitmapRecord* r)
{
    // No length check here; the RLE16 path is its only caller and bounds the read with
    // data_length.
    return (const uint8_t*)hw_ptr(ExtMemResolve(r->pData));
}

// The pixel data of a plain or transparent bitmap when every row of it, at
// stride bytes a row, lies inside the image; 0 otherwise.
static const uint8_t* pixels_in_image(const ExtBitmapRecord* r, uint32_t stride)
{
    // The product is taken in 64 bits so a large stride times YSize cannot wrap round to a small
    // length that would pass the check.
    return ExtMemObject(r->pData, (uint64_t)stride * r->YSize, 1);
}

const ExtMemDirEntry* KM_GetExtBitmap(int n)
{
    const ExtMemDirEntry* e = entry_at(n);
    // A record off its word boundary cannot be read on the board (alignment
    // checking is on): such an entry is no bitmap.
    if (!e || !is_bitmap_type(e->type) || ExtMemResolve(e->address) % 4)
        return 0;
    return e;
}

// Same lookup as the GIF player's gif_bytes; size may be null when only the presence of the file
// matters.
const uint8_t* KM_GetExtGIF(int n, uint32_t* size)
{
    const ExtMemDirEntry* e = entry_at(n);
    if (!e || e->type != EXTMEM_GIF)
        return 0;
    // The file must lie inside the image; an image of offsets is resolved.
    const uint8_t* at = ExtMemObject(e->address, e->size, 1);
    if (!at)
        return 0;
    if (size)
        *size = e->size;
    return at;
}

int KM_BitmapWidth(const ExtMemDirEntry* entry)
{
    const ExtBitmapRecord* r = record_of(entry);
    // 0 both for a non-bitmap entry and for a record lying outside the image.
    return r ? r->XSize : 0;
}

int KM_BitmapHeight(const ExtMemDirEntry* entry)
{
    const ExtBitmapRecord* r = record_of(entry);
    return r ? r->YSize : 0;
}

uint16_t KM_BitmapKey(const ExtMemDirEntry* entry)
{
    const ExtBitmapRecord* r = record_of(entry);
    return r ? (uint16_t)r->pPal : 0;
}

void KM_DrawCompressedBitmap(const ExtBitmapRecord* record, int x, int y, uint32_t dataLength)
{
    GUI__DrawBitmapRLE16(x, y, record->XSize, record->YSize, pixels_of(record), dataLength, 1, 1, 1);
}

// Bytes of an entry's pixel data that lie inside both the entry and the image.
static uint32_t data_length(const ExtMemDirEntry* e, const ExtBitmapRecord* r)
{
    const ExtMemHeader* h = ExtMemValidHeader();
    uint32_t base = ExtMemBase(), data = ExtMemResolve(r->pData);
    if (!h || data < base || data - base > h->size || e->size < sizeof(ExtBitmapRecord))
        return 0;
    // Worked case: image size 0x10000, pixel data at base + 0xF000, entry size 0x2000; inImage is
    // 0x1000, inEntry is 0x2000 minus the record size, so 0x1000 bytes are handed to the decoder.
    uint32_t inImage = h->size - (data - base), inEntry = e->size - (uint32_t)sizeof(ExtBitmapRecord);
    return inImage < inEntry ? inImage : inEntry;
}

int KM_DrawBitmap(const ExtMemDirEntry* entry, int x, int y)
{
    const ExtBitmapRecord* r = record_of(entry);
    // Returns 1 once the record is readable, even when the pixels lie outside the image and
    // nothing is drawn.
    if (!r)
        return 0;
    if (entry->type == EXTMEM_BITMAP_RLE16) {
        KM_DrawCompressedBitmap(r, x, y, data_length(entry, r));
    } else if (entry->type == EXTMEM_BITMAP_TRANS) {
        KM_DrawBitmapTr(entry, x, y, (uint16_t)r->pPal);
    } else {
        // A copy with the pixel address resolved; plain RGB565 needs no
        // palette or method table.
        const uint32_t row = ((uint32_t)r->XSize * r->BitsPerPixel + 7) / 8;
        const uint8_t* pixels = pixels_in_image(r, r->BytesPerLine > row ? r->BytesPerLine : row);
        if (pixels) {
            // The two trailing zeros are the palette and method table that RGB565 does without.
            GUI_BitmapRecord bm = {r->XSize, r->YSize, r->BytesPerLine, r->BitsPerPixel, pixels, 0, 0};
            GUI_DrawBitmap(&bm, x, y);
        }
    }
    return 1;
}

int KM_DrawBitmapW(const ExtMemDirEntry* entry, int x, int y)
{
    const ExtBitmapRecord* r = record_of(entry);
    if (!r)
        return 0;
    wvr(y + r->YSize);
    return KM_DrawBitmap(entry, x, y);
}

// Copies the source rectangle (sx0, sy0)..(sx1, sy1), inclusive, of a plain
// bitmap to the screen at (dx, dy), skipping the key when one is given.
// Whatever would fall off the screen is left out.
static void copy_block(const ExtBitmapRecord* r, int dx, int dy, int sx0, int sy0, int sx1, int sy1, int key)
{
    // A negative place moves the source start instead: dx = -5 with sx0 = 0 becomes sx0 = 5, dx =
    // 0, and the five columns left of the screen are skipped.
    if (dx < 0) {
        sx0 -= dx;
        dx = 0;
    }
    if (dy < 0) {
        sy0 -= dy;
        dy = 0;
    }
    // The span is cut so its last column lands on the screen's last one: with dx = LCD_WIDTH - 10,
    // a 20-column span keeps 10.
    if (sx1 - sx0 >= LCD_WIDTH - dx)
        sx1 = sx0 + LCD_WIDTH - dx - 1;
    if (sy1 - sy0 >= LCD_HEIGHT - dy)
        sy1 = sy0 + LCD_HEIGHT - dy - 1;
    // After clipping, a source rectangle outside the bitmap or empty draws nothing rather than
    // reading past the rows checked below.
    if (sx0 < 0 || sy0 < 0 || sx1 >= r->XSize || sy1 >= r->YSize || sx1 < sx0 || sy1 < sy0)
        return;
    // Two bytes a pixel, rows packed at XSize * 2: only 16-bit bitmaps are laid out this way.
    const uint8_t* src = pixels_in_image(r, (uint32_t)r->XSize * 2);
    if (!src)
        return;
    for (int row = sy0; row <= sy1; ++row) {
        const uint8_t* s = src + (uint32_t)row * r->XSize * 2 + sx0 * 2;
        uint16_t* d = LCD_L0_PixelAddress(dx, dy + row - sy0);
        for (int col = sx0; col <= sx1; ++col, s += 2, ++d) {
            // Pixels are stored low byte first.
            uint16_t v = (uint16_t)(s[0] | (s[1] << 8));
            // A key of -1 means none; any uint16_t key arrives as 0..65535, so every colour value
            // can serve as a key.
            if (key < 0 || v != (uint16_t)key)
                *d = v;
        }
    }
}

void KM_DrawBitmapTr(const ExtMemDirEntry* entry, int x, int y, uint16_t key)
{
    const ExtBitmapRecord* r = record_of(entry);
    if (!r || entry->type == EXTMEM_BITMAP_RLE16)
        return;
    copy_block(r, x, y, 0, 0, r->XSize - 1, r->YSize - 1, key);
}

static int clip_abs(const ExtMemDirEntry* entry, int x, int y, int x0, int y0, int x1, int y1, int key)
{
    const ExtBitmapRecord* r = record_of(entry);
    if (!r || entry->type == EXTMEM_BITMAP_RLE16)
        return 0;
    // Worked case: bitmap at x = 100, XSize 40, rectangle x0 = 120..x1 = 150 gives source columns
    // 20..49, then held at 39, so 20 columns are copied to screen column 120.
    if (x0 < x || y0 < y || x1 < x0 || y1 < y0)
        return 0;
    // Kept inside the bitmap and the screen: only what lies in both is
    // drawn.
    int sx1 = x1 - x, sy1 = y1 - y;
    if (sx1 >= r->XSize)
        sx1 = r->XSize - 1;
    if (sy1 >= r->YSize)
        sy1 = r->YSize - 1;
    copy_block(r, x0, y0, x0 - x, y0 - y, sx1, sy1, key);
    return 1;
}

int KM_DrawBitmapClipAbs(const ExtMemDirEntry* entry, int x, int y, int x0, int y0, int x1, int y1)
{
    return clip_abs(entry, x, y, x0, y0, x1, y1, -1);
}

int KM_DrawBitmapTrClipAbs(const ExtMemDirEntry* entry, int x, int y, int x0, int y0, int x1, int y1, uint16_t key)
{
    return clip_abs(entry, x, y, x0, y0, x1, y1, key);
}

int KM_DrawBitmapInRect(const ExtMemDirEntry* entry, int x, int y, int x0, int y0, int x1, int y1)
{
    // A transparent bitmap goes straight to the frame buffer, past the clip
    // rectangle: it is cut to the rectangle itself.
    if (entry && entry->type == EXTMEM_BITMAP_TRANS)
        return KM_DrawBitmapTrClipAbs(entry, x, y, x0, y0, x1, y1, KM_BitmapKey(entry));
    // The GUI clip rectangle is saved and put back so the caller's clipping survives the draw; the
    // result is 1 whatever was drawn.
    const GUI_Area saved = GUI_Context.ClipRect;
    const GUI_Area clip = {(int16_t)x0, (int16_t)y0, (int16_t)x1, (int16_t)y1};
    GUI_SetClipRect(&clip);
    KM_DrawBitmap(entry, x, y);
    LCD_SetClipRectEx(&saved);
    return 1;
}

int KM_DrawBitmapCutOff(const ExtMemDirEntry* entry, int x, int y, int sx0, int sy0, int sx1, int sy1)
{
    const ExtBitmapRecord* r = record_of(entry);
    if (!r || entry->type == EXTMEM_BITMAP_RLE16)
        return 0;
    // Here sx1 and sy1 are exclusive ends, hence the - 1 passed to copy_block.
    int fits = 1;
    if (sx0 < 0 || sy0 < 0)
        return 0;
    // Worked case: XSize 100, sx0 90, sx1 120 gives sx1 = 100; columns 90..99 are still drawn but
    // 0 is returned to report the strip did not fit.
    if (sx1 - sx0 > r->XSize || sx1 > r->XSize) {
        sx1 = r->XSize;
        fits = 0;
    }
    if (sy1 - sy0 > r->YSize || sy1 > r->YSize) {
        sy1 = r->YSize;
        fits = 0;
    }
    copy_block(r, x, y, sx0, sy0, sx1 - 1, sy1 - 1, -1);
    return fits;
}

int screenCompressedBitmap(const ExtMemDirEntry* entry)
{
    // Only the low four bits of the type name the kind, so a type with flags in its high bits is
    // screened as well.
    if (entry && (entry->type & 0xF) == EXTMEM_BITMAP_RLE16) {
        txString(":bitmap must be uncompressed\r");
        return 0;
    }
    return 1;
}

void KM_Reset_LUT(uint16_t* palette)
{
    for (int i = 0; i < 256; ++i) {
        GUI_ColorValue c = GUI_Index2Color((LCD_PixelIndex)i);
        // Bits 4-7, 12-15 and 20-23 of each colour value are packed as a 12-bit 0x0RGB word:
        // 0x00FF8040 gives r 4, g 8, b F, so 0x48F.
        uint16_t r = (c >> 4) & 0xF, g = (c >> 12) & 0xF, b = (c >> 20) & 0xF;
        palette[i] = (uint16_t)((r << 8) | (g << 4) | b);
    }
}

// ---------------------------------------------------------------- commands

int cmdDrawBitmap(int n, int x, int y)
{
    if (!pointAtOrigin(&x, &y))
        return CMD_FAIL;
    // A bitmap wins; only when entry n is no bitmap is it tried as a GIF, played through once,
    // which blocks until its last frame's delay or an abort.
    if (const ExtMemDirEntry* e = KM_GetExtBitmap(n)) {
        KM_DrawBitmap(e, x, y);
        return CMD_OK;
    }
    uint32_t size = 0;
    if (KM_GetExtGIF(n, &size) && size)
        return agif_play_once(n, x, y) ? CMD_OK : CMD_FAIL;
    return CMD_FAIL;
}

int cmdDrawBitmapKey(int n, int x, int y, unsigned key)
{
    const ExtMemDirEntry* e = KM_GetExtBitmap(n);
    if (!e || e->type == EXTMEM_BITMAP_RLE16 || !pointAtOrigin(&x, &y))
        return CMD_FAIL;
    KM_DrawBitmapTr(e, x, y, (uint16_t)key);
    return CMD_OK;
}

int cmdDrawBitmapCentred(int n, int x, int y)
{
    const ExtMemDirEntry* e = KM_GetExtBitmap(n);
    if (!e)
        return CMD_FAIL;
    // Computed in 64 bits so x plus the origin cannot overflow; odd sizes round down, so x = 100
    // with width 41 puts the left edge at 80.
    const long long left = (long long)x + Origin_X - KM_BitmapWidth(e) / 2;
    const long long top = (long long)y + Origin_Y - KM_BitmapHeight(e) / 2;
    if (left < 0 || top < 0) {
        txString(":argument error\r");
        return CMD_FAIL;
    }
    if (!coordInRange(left) || !coordInRange(top))
        return CMD_FAIL;
    KM_DrawBitmap(e, (int)left, (int)top);
    return CMD_OK;
}

int cmdDrawBitmapClipped(int n, int x, int y, int x0, int y0, int x1, int y1)
{
    const ExtMemDirEntry* e = KM_GetExtBitmap(n);
    if (!e)
        return CMD_FAIL;
    // The place and the clipping corners, relative to it, all in the room.
    if (!pointAtOrigin(&x, &y) || !coordInRange((long long)x + x0) || !coordInRange((long long)y + y0) ||
        !coordInRange((long long)x + x1) || !coordInRange((long long)y + y1))
        return CMD_FAIL;
    // A record outside the image is no bitmap to draw.
    if (!record_of(e))
        return CMD_FAIL;
    // A plain bitmap is cut by direct copy; transparent and compressed bitmaps go through
    // KM_DrawBitmapInRect, which keys the one and uses the clip rectangle for the other.
    switch (e->type) {
    case EXTMEM_BITMAP:
        return KM_DrawBitmapClipAbs(e, x, y, x + x0, y + y0, x + x1, y + y1) ? CMD_OK : CMD_FAIL;
    default:
        return KM_DrawBitmapInRect(e, x, y, x + x0, y + y0, x + x1, y + y1) ? CMD_OK : CMD_FAIL;
    }
}

// Where a strip from off of len rows or columns ends.  An end past 32 bits
// lies past every bitmap as well: it is held there and the strip is cut to
// the bitmap.
static int strip_end(int off, int len)
{
    const int64_t end = (int64_t)off + len;
    return end > INT32_MAX ? INT32_MAX : (int)end;
}

int cmdDrawBitmapStrip(int n, int x, int y, int dir, int len, int off)
{
    const ExtMemDirEntry* e = KM_GetExtBitmap(n);
    if (!e) {
        txString(":invalid bitmap\r");
        return CMD_FAIL;
    }
    if (!screenCompressedBitmap(e))
        return CMD_FAIL;
    if (e->type == EXTMEM_BITMAP_TRANS) {
        txString(":transparency not supported\r");
        txString(":invalid bitmap\r");
        return CMD_FAIL;
    }
    if (!pointAtOrigin(&x, &y) || len < 0 || off < 0 || x < 0 || y < 0)
        return CMD_FAIL;
    int w = KM_BitmapWidth(e), h = KM_BitmapHeight(e);
    int fits;
    // Direction 0 draws rows off..off+len of the bitmap at (x, y), the row count cut to the rows
    // left on screen and the columns to the bitmap's width or the screen's; otherwise columns are
    // taken the same way.
    if (dir == 0) {
        if (len > LCD_HEIGHT - y)
            len = LCD_HEIGHT - y;
        int cols = w < LCD_WIDTH - x ? w : LCD_WIDTH - x;
        wvr(y + len);
        fits = KM_DrawBitmapCutOff(e, x, y, 0, off, cols, strip_end(off, len));
    } else {
        if (len > LCD_WIDTH - x)
            len = LCD_WIDTH - x;
        int rows = h < LCD_HEIGHT - y ? h : LCD_HEIGHT - y;
        wvr(y + rows);
        fits = KM_DrawBitmapCutOff(e, x, y, off, 0, strip_end(off, len), rows);
    }
    // A strip running past the bitmap still draws the part that fits but fails the command.
    return fits ? CMD_OK : CMD_FAIL;
}

static void list_entry(int i, const ExtMemDirEntry* e, int dump)
{
    char line[96];
    snprintf(line, sizeof line, "  %02d: type %0X @ %06lx size %lu\r", i, e->type, (unsigned long)e->address,
             (unsigned long)e->size);
    txString(line);
    // A record outside the image lists as 0x0 and is not dumped.
    const ExtBitmapRecord* r = record_at(e);
    static const ExtBitmapRecord none = {};
    const ExtBitmapRecord* shown = r ? r : &none;
    int w = 0, h = 0;
    // The kind is read from the low four bits; the GIF size and frame count come from the GIF
    // player's parser, so a GIF that does not parse lists as 0x0 with 0 frames.
    switch (e->type & 0xF) {
    case 0: txString("    Blank Record\r"); break;
    case 1:
        snprintf(line, sizeof line, "    Uncompressed Bitmap: %dx%d\r", shown->XSize, shown->YSize);
        txString(line);
        break;
    case 2:
        snprintf(line, sizeof line, "    Compressed Bitmap: %dx%d\r", shown->XSize, shown->YSize);
        txString(line);
        break;
    case 3: txString("    Macro Definitions\r"); break;
    case 4: txString("    User Font\r"); break;
    case 5:
        snprintf(line, sizeof line, "    Uncompressed Transparent Bitmap: %dx%d (0x%X)\r", shown->XSize,
                 shown->YSize, (unsigned)shown->pPal);
        txString(line);
        break;
    case 6:
        w = agif_width(e);
        h = agif_height(e);
        snprintf(line, sizeof line, "    GIF: %dx%d, %d frames\r", w, h, agif_frame_count(e));
        txString(line);
        break;
    default: txString("    Unknown record type!\r"); break;
    }
    // The structure dump applies only to plain and transparent bitmaps whose record lies inside
    // the image.
    if (dump && r && ((e->type & 0xF) == 1 || (e->type & 0xF) == 5))
        DumpBitMapStructure(r);
}

int cmdListBitmaps(char* cmd)
{
    const ExtMemHeader* h = ExtMemValidHeader();
    if (!h) {
        txString(":External Memory not valid\r");
        return CMD_FAIL;
    }
    // The keyword itself is skipped by %*s, so either spelling takes an entry number; only lsbmp
    // adds the dump.
    int dump = !strncmp(cmd, "lsbmp", 5);
    int n;
    if (KM_sscanf(cmd, "%*s %d", &n) == 1) {
        // An entry past the image's end is no entry, whatever the count says.
        const ExtMemDirEntry* e = ExtMemEntry(n);
        if (!e) {
            txString(":index outside valid range\r");
            return CMD_FAIL;
        }
        list_entry(n, e, dump);
        return CMD_OK;
    }
    char line[64];
    snprintf(line, sizeof line, "Records: %d\r", h->count);
    txString(line);
    // Listing starts at entry 0 and stops at the first index ExtMemEntry rejects, even when the
    // header's count is larger.
    for (int i = 0; i < h->count && ExtMemEntry(i); ++i)
        list_entry(i, ExtMemEntry(i), dump);
    txString("\r");
    uint32_t kb = ExtMemUsed() / 1024;
    // Under 1 KB in use is still reported as 1KB.
    snprintf(line, sizeof line, "Total Used %dKB (%s)\r", kb ? (int)kb : 1,
             ExtMemBuffer() == ExtMemRamBuffer ? "DRAM" : "FLASH");
    txString(line);
    return CMD_OK;
}

int cmdSplash(char* cmd)
{
    int n;
    if (KM_sscanf(cmd, "*SPL %d", &n) != 1) {
        char line[16];
        // Without a number, the splash bitmap is reported when splash is on, else 0.
        snprintf(line, sizeof line, "%d\r", eepromData.SPL == EE_ON ? eepromData.SPLbitmap : 0);
        txString(line);
        return CMD_OK;
    }
    if (n == 0) {
        eepromData.SPL = 0;
        eepromData.SPLbitmap = 0;
        KM_EEPROM_Save();
        return CMD_OK;
    }
    // The number is stored in a byte, so only 1..255 can be chosen, and only a bitmap entry: a GIF
    // cannot serve as the splash.
    if (n < 0 || n > 255 || !KM_GetExtBitmap(n))
        return CMD_FAIL;
    eepromData.SPLbitmap = (uint8_t)n;
    eepromData.SPL = EE_ON;
    KM_EEPROM_Save();
    return CMD_OK;
}
