/*
 * Draws SIF fonts straight from a byte image: a 16-byte header with the magic, the row metrics and
 * an area count at offset 14, then 4-byte code areas (first, last), then one char info per code in
 * area order, and glyph pixel rows at offsets into the same data. GUI_SIF__GetpCharInfo walks the
 * areas to find a code's char info; char_info12 and char_info16 decode it for the current font,
 * and the display, width and info callbacks built on them are bundled into the five API lists.
 * GUI_SIF_CreateFont copies the header and one list into a caller's font record and makes it
 * current; GUI_SIF_CheckFont is run on stored data first so that later lookups stay inside it.
 */
#include "graphics/GUI_SIF.h"

// SIF fonts drawn from the stored data itself.  All values are
// little-endian and read byte by byte (the data need not be aligned).

static uint16_t read16(const uint8_t* p)
{
    // Low byte first: the bytes 0x34, 0x12 read as 0x1234.
    return (uint16_t)(p[0] | p[1] << 8);
}

static uint32_t read32(const uint8_t* p)
{
    // Each byte is widened to 32 bits before its shift, so the top byte moved to bit 24 stays in
    // unsigned arithmetic.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static const uint8_t* data_of(const GUI_FontRecord* pFont)
{
    return (const uint8_t*)pFont->pData;
}

// A glyph's pixel rows.  Only a glyph that has pixels has its offset
// checked (GUI_SIF_CheckFont passes an empty one whatever it holds), so an
// empty glyph's offset is never added to the data's address.
static const uint8_t* glyph_rows(const GUI_FontRecord* pFont, uint32_t offset, int hasPixels)
{
    return hasPixels ? data_of(pFont) + offset : data_of(pFont);
}

int GUI_SIF__GetNumCharAreas(const GUI_FontRecord* pFont)
{
    return read16(data_of(pFont) + 14);
}

const uint8_t* GUI_SIF__GetpCharInfo(const GUI_FontRecord* pFont, uint16_t code, int recordSize)
{
    const uint8_t* d = data_of(pFont);
    const int n = read16(d + 14);
    const uint8_t* area = d + GUI_SIF_HEADER_SIZE;
    // Char infos begin right after the n four-byte areas; rec moves past each area's records so
    // that it points at the current area's first one.
    const uint8_t* rec = area + 4 * n;
    for (int i = 0; i < n; ++i, area += 4) {
        const uint16_t first = read16(area), last = read16(area + 2);
        // Example with areas 32..126 and 160..255 and 12-byte records: code 165 passes the first
        // area's 95 records (1140 bytes) and lands on record 5 of the second area.
        if (code >= first && code <= last)
            return rec + (code - first) * recordSize;
        rec += (last - first + 1) * recordSize;
    }
    // No area holds code; with an area count of 0 the loop never runs and this is reached at once.
    return 0;
}

// ---- char infos of 12 bytes: XSize, XDist, BytesPerLine, -, offset

struct CharInfo12 {
    uint16_t XSize, XDist, BytesPerLine;
    const uint8_t* pData;
};

static int char_info12(uint16_t code, CharInfo12* ci)
{
    const uint8_t* r = GUI_SIF__GetpCharInfo(GUI_Context.pFont, code, GUI_SIF_CHARINFO_SIZE);
    if (!r)
        return 0;
    ci->XSize = read16(r);
    ci->XDist = read16(r + 2);
    ci->BytesPerLine = read16(r + 4);
    // The 12-byte records store no height, so a glyph counts as empty by its XSize or the font's
    // YSize; bytes 6 and 7 of the record are not read.
    ci->pData = glyph_rows(GUI_Context.pFont, read32(r + 8), ci->XSize && GUI_Context.pFont->YSize);
    return 1;
}

static void disp_char_prop(uint16_t code)
{
    CharInfo12 ci;
    // A code without a char info is skipped without calling GUIPROP__DispCell.
    if (char_info12(code, &ci))
        GUIPROP__DispCell(ci.XSize, ci.XDist, ci.BytesPerLine, ci.pData, nullptr);
}

static void disp_char_aa(uint16_t code, GUI_DrawCharAAFunc* draw)
{
    CharInfo12 ci;
    if (char_info12(code, &ci))
        GUIPROP__DispCell(ci.XSize, ci.XDist, ci.BytesPerLine, ci.pData, draw);
}

static void disp_char_aa2(uint16_t code)
{
    disp_char_aa(code, GUI_AA__DrawCharAA2);
}

static void disp_char_aa4(uint16_t code)
{
    disp_char_aa(code, GUI_AA__DrawCharAA4);
}

// Whether pFont (NULL: the current font) has a char info for code.
static char has_char_info(const GUI_FontRecord* pFont, uint16_t code, int recordSize)
{
    return GUI_SIF__GetpCharInfo(pFont ? pFont : GUI_Context.pFont, code, recordSize) != 0;
}

char GUI_SIF__IsInFont(const GUI_FontRecord* pFont, uint16_t code)
{
    return has_char_info(pFont, code, GUI_SIF_CHARINFO_SIZE);
}

int GUI_SIF__GetCharDistX(uint16_t code)
{
    CharInfo12 ci;
    if (!char_info12(code, &ci))
        return 0;
    const GUI_FontRecord* f = GUI_Context.pFont;
    // Only the plain 1-bpp kind multiplies the distance by XMag; the AA kinds return the stored
    // XDist as it is.
    return f->API.pfDispChar == disp_char_prop ? ci.XDist * f->XMag : ci.XDist;
}

void GUI_SIF__GetFontInfo(const GUI_FontRecord* pFont, GUI_FontInfo* pInfo)
{
    uint16_t flags = GUI_FONTINFO_FLAG_PROP;
    // The kind is recognised by the display function the record holds, which GUI_SIF_CreateFont
    // copied from one of the lists below.
    if (pFont->API.pfDispChar == disp_char_aa2)
        flags |= GUI_FONTINFO_FLAG_AA2;
    else if (pFont->API.pfDispChar == disp_char_aa4)
        flags |= GUI_FONTINFO_FLAG_AA4;
    GUI__FillFontInfo(pFont, pInfo, flags);
}

// ---- char infos of 16 bytes: XSize, YSize, XPos, YPos, XDist, BytesPerLine, offset

static int char_info16(uint16_t code, GUI_GlyphBox* ci)
{
    const uint8_t* r = GUI_SIF__GetpCharInfo(GUI_Context.pFont, code, GUI_SIF_CHARINFO_SIZE_EXT);
    if (!r)
        return 0;
    ci->XSize = read16(r);
    ci->YSize = read16(r + 2);
    // XPos and YPos are signed: a stored 0xFFFE reads as -2.
    ci->XPos = (int16_t)read16(r + 4);
    ci->YPos = (int16_t)read16(r + 6);
    ci->XDist = read16(r + 8);
    ci->BytesPerLine = read16(r + 10);
    ci->pData = glyph_rows(GUI_Context.pFont, read32(r + 12), ci->XSize && ci->YSize);
    return 1;
}

char GUI_SIF__IsInFont_ExtFrm(const GUI_FontRecord* pFont, uint16_t code)
{
    return has_char_info(pFont, code, GUI_SIF_CHARINFO_SIZE_EXT);
}

int GUI_SIF__GetCharDistX_ExtFrm(uint16_t code)
{
    return GUIPROP_EXT__GetBoxDistX(code, char_info16);
}

int GUI_SIF__GetCharInfo_ExtFrm(uint16_t code, GUI_CharInfo* pInfo)
{
    return GUIPROP_EXT__GetBoxInfo(code, pInfo, char_info16);
}

// Declared ahead because GUI_SIF__GetFontInfo_ExtFrm compares against it to tell the Ext kind from
// the framed kind.
static void disp_char_ext(uint16_t code);

void GUI_SIF__GetFontInfo_ExtFrm(const GUI_FontRecord* pFont, GUI_FontInfo* pInfo)
{
    uint16_t flags = GUI_FONTINFO_FLAG_PROP;
    // Of the two kinds with 16-byte char infos, only the framed one gets PROPFRM.
    if (pFont->API.pfDispChar != disp_char_ext)
        flags |= GUI_FONTINFO_FLAG_PROPFRM;
    GUI__FillFontInfo(pFont, pInfo, flags);
}

// The cells of numChars characters of s from the cursor on, cleared to the
// background.
static void clear_line(const char* s, int numChars)
{
    GUIPROP_EXT__ClearCells(s, numChars, GUI_SIF__GetCharDistX_ExtFrm);
}

static void disp_char_ext(uint16_t code)
{
    GUIPROP_EXT__DispBoxChar(code, char_info16, clear_line);
}

// The framed kind: the same box in its cell, drawn one character at a time.
static void disp_char_frm(uint16_t code)
{
    // The same call as disp_char_ext; the two kinds differ in their font info flags and in only
    // the Ext list having a line function.
    GUIPROP_EXT__DispBoxChar(code, char_info16, clear_line);
}

static void disp_line_ext(const char* s, int numChars, const GUI_Area*)
{
    GUIPROP_EXT__DispBoxLine(s, numChars, char_info16, clear_line);
}

// Only the third slot, the whole-line display function, is filled.
static const GUI_FontLineAPIList lineAPI_ext = {0, 0, disp_line_ext};

// ---- the kinds

const GUI_FontAPIList GUI_SIF_APIList_Prop = {disp_char_prop, GUI_SIF__GetCharDistX, GUI_SIF__GetFontInfo,
                                              GUI_SIF__IsInFont, 0, 0};
const GUI_FontAPIList GUI_SIF_APIList_Prop_Ext = {disp_char_ext,
                                                  GUI_SIF__GetCharDistX_ExtFrm,
                                                  GUI_SIF__GetFontInfo_ExtFrm,
                                                  GUI_SIF__IsInFont_ExtFrm,
                                                  GUI_SIF__GetCharInfo_ExtFrm,
                                                  &lineAPI_ext};
const GUI_FontAPIList GUI_SIF_APIList_Prop_AA2 = {disp_char_aa2, GUI_SIF__GetCharDistX, GUI_SIF__GetFontInfo,
                                                  GUI_SIF__IsInFont, 0, 0};
const GUI_FontAPIList GUI_SIF_APIList_Prop_AA4 = {disp_char_aa4, GUI_SIF__GetCharDistX, GUI_SIF__GetFontInfo,
                                                  GUI_SIF__IsInFont, 0, 0};
const GUI_FontAPIList GUI_SIF_APIList_Prop_Frm = {disp_char_frm, GUI_SIF__GetCharDistX_ExtFrm,
                                                  GUI_SIF__GetFontInfo_ExtFrm, GUI_SIF__IsInFont_ExtFrm, 0, 0};

void GUI_SIF_CreateFont(const void* pFontData, GUI_FontRecord* pFont, const GUI_FontAPIList* pKind)
{
    const uint8_t* d = (const uint8_t*)pFontData;
    pFont->pData = pFontData;
    // With a null pointer or a wrong magic only pData is set; the other fields and the current
    // font stay as they were.
    if (!d || read32(d) != GUI_SIF_MAGIC)
        return;
    // The header's 16-bit values go into 8-bit fields, so a stored YSize of 300 becomes 44.
    pFont->YSize = (uint8_t)read16(d + 4);
    pFont->YDist = (uint8_t)read16(d + 6);
    pFont->Baseline = (uint8_t)read16(d + 8);
    pFont->LHeight = (uint8_t)read16(d + 10);
    pFont->CHeight = (uint8_t)read16(d + 12);
    pFont->XMag = 1;
    pFont->YMag = 1;
    pFont->API = *pKind;
    GUI_SetFont(pFont);
}

void GUI_SIF_DeleteFont(GUI_FontRecord*) {}

// ---- checking stored data

static int fits(uint32_t offset, uint64_t bytes, uint32_t length)
{
    // Summed in 64 bits, so an offset near 4 GB plus a byte count cannot wrap around to a small
    // value that passes.
    return (uint64_t)offset + bytes <= length;
}

int GUI_SIF_CheckFont(const void* pFontData, uint32_t length, const GUI_FontAPIList* pKind)
{
    const uint8_t* d = (const uint8_t*)pFontData;
    if (!d || !pKind || length < GUI_SIF_HEADER_SIZE || read32(d) != GUI_SIF_MAGIC)
        return 0;
    // The Ext and framed kinds are told apart from the others by their shared distance function.
    const int boxes = pKind->pfGetCharDistX == GUI_SIF__GetCharDistX_ExtFrm;
    // Every kind but the two AA lists is checked as 1 bpp.
    const int bpp = pKind == &GUI_SIF_APIList_Prop_AA2 ? 2 : pKind == &GUI_SIF_APIList_Prop_AA4 ? 4 : 1;
    const uint32_t recSize = boxes ? GUI_SIF_CHARINFO_SIZE_EXT : GUI_SIF_CHARINFO_SIZE;
    // Cut to 8 bits as GUI_SIF_CreateFont does, so the check uses the row count the drawing uses.
    const uint32_t fontRows = (uint8_t)read16(d + 4);  // as the font record holds it
    const uint32_t n = read16(d + 14);
    // The whole area table has to fit before any area is read.
    if (!fits(GUI_SIF_HEADER_SIZE, 4ull * n, length))
        return 0;
    uint32_t rec = GUI_SIF_HEADER_SIZE + 4 * n;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* area = d + GUI_SIF_HEADER_SIZE + 4 * i;
        const uint32_t first = read16(area), last = read16(area + 2);
        // A reversed area is refused; its records' size is taken in 64 bits, so an area of
        // 0..65535 with 16-byte records asks for 1 MB past rec without overflowing.
        if (first > last || !fits(rec, (uint64_t)(last - first + 1) * recSize, length))
            return 0;
        for (uint32_t c = first; c <= last; ++c, rec += recSize) {
            const uint8_t* r = d + rec;
            const uint32_t xsize = read16(r);
            const uint32_t rows = boxes ? read16(r + 2) : fontRows;
            const uint32_t bpl = read16(r + (boxes ? 10 : 4));
            const uint32_t off = read32(r + (boxes ? 12 : 8));
            // A glyph with no columns or no rows has its offset left unchecked, as glyph_rows
            // never adds it to the data's address.
            if (!xsize || !rows)
                continue;
            // Each row needs at least (xsize * bpp + 7) / 8 bytes, so a 10-pixel glyph at 2 bpp
            // needs 3; then bpl * rows bytes from off must lie within length.
            if (bpl < (xsize * bpp + 7) / 8 || !fits(off, (uint64_t)bpl * rows, length))
                return 0;
        }
    }
    // Reached only after every char info of every area has passed.
    return 1;
}
