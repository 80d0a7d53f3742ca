#include "storage/KM_extmem.h"

#include <string.h>

#include "app/KM_reply.h"
#include "board/bootflash.h"
#include "board/bootio.h"
#include "app/Main.h"
#include "app/command.h"
#include "graphics/GUI.h"
#include "graphics/GUI_BMP.h"
#include "graphics/GUI_Bitmap.h"
#include "board/KM_led.h"
#include "board/KM_visibility.h"
#include "board/lcd_driver.h"
#include "storage/file_sys.h"
#include "storage/sdcard.h"

uint32_t ExtMemSize;

#define FLASH2 EXTMEM_FLASH2_BASE
#define FLASH2_SIZE EXTMEM_FLASH2_SIZE
#define FLASH2_LAST (FLASH2 + FLASH2_SIZE - 1)
#define SECTOR EXTMEM_FLASH2_SECTOR_SIZE

static const ExtMemHeader* header(const uint8_t* image)
{
    return (const ExtMemHeader*)image;
}

static const ExtMemDirEntry* entry(const uint8_t* image, uint32_t i)
{
    return (const ExtMemDirEntry*)(image + ExtMemDirEntryOffset(i));
}

// ---------------------------------------------------------------- the live image

const ExtMemHeader* ExtMemValidHeader(void)
{
    const ExtMemHeader* h = header(ExtMemBuffer());
    return h && h->validity == EXTMEM_VALID_PLUS ? h : 0;
}

const ExtMemDirEntry* ExtMemEntry(int n)
{
    const ExtMemHeader* h = ExtMemValidHeader();
    if (!h || n < 0 || n >= h->count || ExtMemDirEntryOffset((uint32_t)n + 1) > h->size)
        return 0;
    return entry(ExtMemBuffer(), (uint32_t)n);
}

uint32_t ExtMemBase(void)
{
    return ExtMemBuffer() ? hw_addr(ExtMemBuffer()) : 0;
}

uint32_t ExtMemResolve(uint32_t stored)
{
    const uint32_t base = ExtMemBase();
    return stored < base ? stored + base : stored;
}

const uint8_t* ExtMemObject(uint32_t stored, uint64_t bytes, uint32_t align)
{
    const ExtMemHeader* h = ExtMemValidHeader();
    const uint32_t base = ExtMemBase(), at = ExtMemResolve(stored);
    if (!h || !stored || at < base || (uint64_t)(at - base) + bytes > h->size || at % align)
        return 0;
    return (const uint8_t*)hw_ptr(at);
}

// ---------------------------------------------------------------- loading

// The image in Flash2 when it passes the check that makes it usable: its
// size bounds every read of it from then on.
static const ExtMemHeader* flash2_image(void)
{
    const uint8_t* img = (const uint8_t*)hw_ptr(FLASH2);
    const ExtMemHeader* h = header(img);
    if (h->validity != EXTMEM_VALID_PLUS || h->size > FLASH2_SIZE)
        return 0;
    if (h->count >= 2) {
        uint32_t a = entry(img, 1)->address;
        if (a <= FLASH2 || a > FLASH2_LAST)
            return 0;
    }
    return h;
}

void Flash2MakeLive(void)
{
    if (flash2_image())
        ExtMemUseFlash2();
}

int Flash2Init(void)
{
    const ExtMemHeader* h = flash2_image();
    if (!h)
        return 1;
    ExtMemUseFlash2();
    uint32_t kb = h->size / 1024;
    pout(":loading %dKB bitmap/macro file from flash2\r", kb ? (int)kb : 1);
    return 0;
}

// The image copied into the RAM buffer becomes the live image only when
// every address in it checks out: a bad file must not leave the drawing
// code pointers into nowhere.
static int use_ram_image(void)
{
    if (!KM_Fixup_ExtMem(EXTMEM_RAM_BUFFER, ExtMemSize)) {
        perr(":Internal error - fixup\r");
        return 0;
    }
    return 1;
}

int KM_LoadFlash2ToRam(void)
{
    const uint8_t* img = (const uint8_t*)hw_ptr(FLASH2);
    const ExtMemHeader* h = header(img);
    if (h->validity != EXTMEM_VALID_PLUS) {
        perr(":Flash2 memory invalid (saw %04X, expected %04X)\r", h->validity, EXTMEM_VALID_PLUS);
        return 0;
    }
    if (h->size == 0 || h->size == 0xFF || h->size > FLASH2_SIZE) {
        perr(":Flash2 memory invalid size 0x%08X\r", (unsigned)h->size);
        return 0;
    }
    ExtMemRamChanging();
    memcpy(ExtMemRamBuffer, img, h->size & ~3u);
    return use_ram_image();
}

// ---------------------------------------------------------------- card files

static uint32_t kb_at_least_1(uint32_t bytes)
{
    return bytes / 1024 ? bytes / 1024 : 1;
}

static char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c;
}

int findVelmBin(char* name13)
{
    uint8_t e[32];
    int16_t r;
    for (r = fat::read_directory_entry(e, 0); r == 1; r = fat::read_directory_entry(e, 1)) {
        if (e[11] & (fat::ATTR_DIRECTORY | fat::ATTR_VOLUME))
            continue;
        if (lower((char)e[0]) == 'v' && lower((char)e[1]) == 'e' && lower((char)e[2]) == 'l' &&
            lower((char)e[3]) == 'm' && lower((char)e[8]) == 'b' && lower((char)e[9]) == 'i' &&
            lower((char)e[10]) == 'n') {
            fat::NameFromDirEntry(name13, e);
            return 1;
        }
    }
    return r == 0 && fat::dir_read_failed() ? -1 : 0;
}

int SDvalidateBin(fat::FatFile* f)
{
    ExtMemRamChanging();
    if (fat::fseek(f, 0, 2) != 0 || fat::fread(ExtMemRamBuffer, 1, 8, f) < 8) {
        perr(":SD card .BIN file too small\r");
        return 0;
    }
    fat::fseek(f, 0, 2);
    const ExtMemHeader* h = header(ExtMemRamBuffer);
    if (h->validity == EXTMEM_VALID_VELM5) {
        perr(":SD card .BIN file created for VELM5; select VELM5 PLUS in Dravik\r");
        return 0;
    }
    if (h->validity != EXTMEM_VALID_PLUS) {
        perr(":SD card .BIN file header is not valid (got 0x%04X, expected 0x%04X)\r", h->validity, EXTMEM_VALID_PLUS);
        return 0;
    }
    if (h->size != f->length) {
        perr(":SD card .BIN file invalid (internal size error)\r");
        return 0;
    }
    if (h->size > ExtMemSize) {
        pout(":SD card .BIN file %dKB > max %dKB\r", (int)(h->size / 1024), (int)(ExtMemSize / 1024));
        return 0;
    }
    return 1;
}

int fastFileReadBuf(uint8_t* dst, uint32_t want, fat::FatFile* f)
{
    uint32_t total = 0;
    while (total < want) {
        const uint32_t left = want - total;
        // Whole sectors go straight from the card; a last piece, or one off
        // a sector's start, through the file's buffer, so that dst never
        // gets more than it asked for.
        int16_t n = left >= 512 && f->position % 512 == 0 ? fat::freadChunk(f, dst + total)
                                                          : fat::fread(dst + total, 1, (int16_t)(left < 512 ? left : 512), f);
        if (n <= 0)
            break;
        total += (uint32_t)n;
    }
    return (int)total;
}

// From the file's position to its end; never more than the image area holds
// (a longer file ends a byte past it).
uint32_t fastFileLoad(fat::FatFile* f, uint8_t* dst)
{
    return (uint32_t)fastFileReadBuf(dst, ExtMemSize + 1, f);
}

int SDLoadBinFileToRam(fat::FatFile* f)
{
    if (!SDvalidateBin(f))
        return 0;
    return fastFileLoad(f, ExtMemRamBuffer) >= f->length;
}

int CopyBinFileToFlash2(fat::FatFile* f, const char* name)
{
    pout(":loading %dKB bitmap/macro file from SD card\r", (int)kb_at_least_1(f->length));
    startProgressDots("Loading Flash Data file from SD Card");
    ExtMemRamChanging();
    uint32_t n = fastFileLoad(f, ExtMemRamBuffer);
    if (n < f->length) {
        perr("Error - Failed to read file '%s' into memory\r", name);
        return 21;
    }
    ExtMemHeader* h = (ExtMemHeader*)ExtMemRamBuffer;
    h->size = f->length;
    // The addresses must all be good before anything is erased: Flash2
    // keeps its old image when the card file is broken.
    if (!KM_Fixup_ExtMem(FLASH2, FLASH2_SIZE)) {
        perr(":Internal error - fixup\r");
        return 21;
    }
    return CopyMemToFlash2(h->size, ExtMemRamBuffer);
}

int KM_Load_VelmBin_To_ExtMem(void)
{
    char name[13];
    if (!SDisInitialized() || findVelmBin(name) != 1)
        return 0;
    fat::FatFile* f = SD_fopen(name, fat::FF_READ);
    if (!f)
        return 0;
    pout(":loading %dKB bitmap/macro file from SD card...\r", (int)kb_at_least_1(f->length));
    int ok = SDLoadBinFileToRam(f);
    if (!ok)
        perr(":SD card error %d\r", (int)fat::_FF_error);
    SD_fclose(f);
    return ok && use_ram_image();
}

// The splash file in the RAM buffer, served no further than its length: a
// cut-short or damaged file then ends as a short read instead of drawing
// whatever the buffer held before.
static uint32_t splashLength;

static int splash_data(void* p, const uint8_t** ppData, unsigned NumBytes, uint32_t Off)
{
    *ppData = (const uint8_t*)p + Off;
    if (Off >= splashLength)
        return 0;
    return (int)(NumBytes < splashLength - Off ? NumBytes : splashLength - Off);
}

// splash.bmp on the card is read whole into the RAM buffer (which a RAM
// image then no longer holds) and drawn at the top-left corner.
static void show_splash(void)
{
    fat::FatFile* f = SD_fopen("splash.bmp", fat::FF_READ);
    if (!f)
        return;
    ExtMemRamChanging();
    if (f->length > ExtMemSize) {
        pout(":splash.bmp could not be loaded - too big\r");
    } else if (fastFileLoad(f, ExtMemRamBuffer) < f->length) {
        pout(":splash.bmp could not be loaded\r");
    } else {
        GUI_ContextRecord saved;
        GUI_SaveContext_M(&saved);
        splashLength = f->length;
        GUI_BMP_DrawEx(splash_data, ExtMemRamBuffer, 0, 0);
        GUI_RestoreContext(&saved);
        splashShown = 1;
        KM_Visibility_Init();
    }
    SD_fclose(f);
}

int KM_Load_ExtMem(void)
{
    if (!SDisInitialized()) {
        if (Flash2Init()) {
            perr(":No .BIN file in flash or on SD card\r");
            return 0;
        }
        return 1;
    }
    show_splash();
    // flash2.ini on the card asks for the card file to be copied to Flash2.
    int copy = 0;
    fat::FatFile* f = SD_fopen("flash2.ini", fat::FF_READ);
    if (f) {
        copy = 1;
        SD_fclose(f);
    }
    char name[13];
    f = 0;
    const int found = findVelmBin(name);
    if (found == 1)
        f = SD_fopen(name, fat::FF_READ);
    if (f && SDvalidateBin(f)) {
        if (copy) {
            KM_Visibility_Init();
            int r = CopyBinFileToFlash2(f, name);
            SD_fclose(f);
            if (r) {
                perr(":Failed to copy .BIN file from SD Card to Flash\r");
                return 0;
            }
            Flash2MakeLive();
            return 1;
        }
        pout(":loading %dKB bitmap/macro file from SD card\r", (int)kb_at_least_1(f->length));
        int ok = fastFileLoad(f, ExtMemRamBuffer) >= f->length;
        if (!ok)
            perr(":SD card error %d\r", (int)fat::_FF_error);
        SD_fclose(f);
        if (ok && use_ram_image())
            return 1;
        return 0;
    }
    if (f)
        SD_fclose(f);
    int r = Flash2Init();
    if (r) {
        perr(":No bin file in Flash or SD card (%d)\r", r);
        return 0;
    }
    // The image in flash serves, but the card's folder was not looked
    // through: it may hold a file that was not loaded.
    return found >= 0;
}

uint32_t ExtMemUsed(void)
{
    const ExtMemHeader* h = ExtMemValidHeader();
    // A last entry past the image's end is none.
    const ExtMemDirEntry* last = h && h->count ? ExtMemEntry(h->count - 1) : 0;
    if (!last || last->size == 0)
        return 0;
    return last->address + last->size - ExtMemBase();
}

// ---------------------------------------------------------------- programming

// Halfwords [addr, addr + len) of Flash2 (addr and len even).  A block that
// crosses a 64 KB boundary goes in two pieces.
static int program_words(uint32_t addr, const uint8_t* src, uint32_t len)
{
    const uint32_t e = (addr + len) & 0xFFFF;
    if (e < len && e > 0)
        return FlashWriteBlock(addr, src, len - e) && FlashWriteBlock(addr + len - e, src + len - e, e);
    return FlashWriteBlock(addr, src, len);
}

// Bytes [addr, addr + len) of Flash2 stored exactly there.  The chip takes
// whole halfwords: a byte at an odd start or before an odd end goes in
// with the flash's own byte beside it, which programming it again leaves
// as it is.
static int program_exact(uint32_t addr, const uint8_t* src, uint32_t len)
{
    if (len && (addr & 1)) {
        const uint8_t word[2] = {*(const uint8_t*)hw_ptr(addr - 1), src[0]};
        if (!FlashWriteBlock(addr - 1, word, 2))
            return 0;
        ++addr;
        ++src;
        --len;
    }
    const uint32_t even = len & ~1u;
    if (even && !program_words(addr, src, even))
        return 0;
    if (len & 1) {
        const uint8_t word[2] = {src[even], *(const uint8_t*)hw_ptr(addr + even + 1)};
        if (!FlashWriteBlock(addr + even, word, 2))
            return 0;
    }
    return 1;
}

int KM_ExtMem_ProgramArea(uint32_t offset, const uint8_t* src, uint32_t len, uint8_t)
{
    if (len & 1)
        return 5;
    if (!src)
        return 2;
    if ((uint64_t)offset + len > FLASH2_SIZE)
        return 1;
    if (!len)
        return 0;
    ExtMemStoreChanging();
    // The chip refused a word: the caller must not take the data as stored.
    return program_exact(FLASH2 + offset, src, len) ? 0 : 4;
}

int KM_ExtMem_Erase_Sector(int n)
{
    if (n < 0)
        return 3;
    uint64_t addr = FLASH2 + (uint64_t)n * SECTOR;
    if (addr > FLASH2_LAST)
        return 3;
    ExtMemStoreChanging();
    if (!FlashIsErased((uint32_t)addr, SECTOR) && !FlashEraseSector((uint32_t)addr))
        return 4;
    return 0;
}

// The validity word at the start of an image.
#define VALIDITY_BYTES 2u

// Programs bytes [from, end) of the image at src into Flash2, all but its
// validity word.
static int program_after_validity(const uint8_t* src, uint32_t from, uint32_t end)
{
    if (from < VALIDITY_BYTES)
        from = end < VALIDITY_BYTES ? end : VALIDITY_BYTES;
    return program_exact(FLASH2 + from, src + from, end - from);
}

int CopyMemToFlash2(uint32_t count, const uint8_t* src)
{
    startProgressDots("Copying Data File to Flash Memory");
    pout(":Erasing Flash2\r");
    pout(":");
    ExtMemStoreChanging();
    int ok = 1;
    uint32_t erased = 0;
    uint32_t addr = FLASH2;
    do {
        ok = ok && FlashEraseSector(addr);
        addr += SECTOR;
        erased += SECTOR;
        LedToggle();
        pout(".");
        addProgressDot();
    } while (erased < count && addr <= FLASH2_LAST);
    LedToggle();
    pout("\r:Programming Flash2\r");
    pout(":");
    uint32_t done = 0;
    while (ok && count - done >= 0x8000) {
        ok = program_after_validity(src, done, done + 0x8000);
        done += 0x8000;
        LedToggle();
        pout(".");
        addProgressDot();
    }
    if (ok && count > done)
        ok = program_after_validity(src, done, count);
    // The validity word last, as the serial programming writes it: a copy
    // cut short anywhere before leaves the erased word, which no start-up
    // takes for an image.
    if (ok)
        ok = FlashWriteBlock(FLASH2, src, count < VALIDITY_BYTES ? count : VALIDITY_BYTES);
    FlashLed(0);
    if (!ok) {
        // The chip refused: Flash2 holds no usable image now.
        pout("  FAILED!\r");
        endProgressDots("FAILED!");
        return 4;
    }
    pout("  DONE!\r");
    endProgressDots("DONE!");
    return 0;
}

// ---------------------------------------------------------------- progress display

#define DOTS_PER_LINE 64
int32_t dots;

static void progress_next_line(void)
{
    GUI_DispNextLine();
    GUI_GotoX(Origin_X + 10);
}

void startProgressDots(const char* title)
{
    GUIDEMO_SetFont("m12");
    GUI_Clear();
    GUI_DispStringAt(title, Origin_X + 10, Origin_Y + 10);
    progress_next_line();
    dots = 0;
}

void addProgressDot(void)
{
    SD_ledToggle();
    GUI_DispString(".");
    if (++dots >= DOTS_PER_LINE) {
        progress_next_line();
        dots = 0;
    }
    // Shown while the long work goes on, not when it is over.
    LCD_FlushFrameBuffer();
}

void endProgressDots(const char* text)
{
    progress_next_line();
    GUI_DispString(text);
}
