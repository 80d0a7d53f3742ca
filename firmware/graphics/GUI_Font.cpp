/*
 * Answers questions about a font through the functions in its record, falling back to the current
 * font where one is not given. It also finds a glyph record by walking a chain of inclusive code
 * ranges.
 */
#include "graphics/GUI.h"

// Questions about a font, asked through its record's functions.  The
// compiled-in fonts themselves are generated at build time (tools/fontgen).

void GUI_GetFontInfo(const GUI_FontRecord* pFont, GUI_FontInfo* pInfo)
{
    if (pFont && pInfo)
        pFont->API.pfGetFontInfo(pFont, pInfo);
}

char GUI_IsInFont(const GUI_FontRecord* pFont, uint16_t c)
{
    // A null font means the current font; when that is null too, the answer is 0.
    if (!pFont)
        pFont = GUI_Context.pFont;
    return pFont ? pFont->API.pfIsInFont(pFont, c) : 0;
}

void GUI__FillFontInfo(const GUI_FontRecord* pFont, GUI_FontInfo* pInfo, uint16_t flags)
{
    pInfo->Flags = flags;
    pInfo->Baseline = pFont->Baseline;
    pInfo->LHeight = pFont->LHeight;
    pInfo->CHeight = pFont->CHeight;
}

const GUI_CodeRange* GUI__CodeRanges(const GUI_FontRecord* pFont)
{
    // Treats pData as the first code range, so it is meaningful only for fonts that keep ranges
    // there.
    return (const GUI_CodeRange*)(pFont ? pFont : GUI_Context.pFont)->pData;
}

const void* GUI__FindGlyph(const GUI_CodeRange* pRange, uint16_t code, unsigned glyphSize)
{
    // The first range in chain order that holds the code wins. For example, code 65 in range
    // 32..126 with 8-byte records lies (65-32)*8 = 264 bytes in.
    for (; pRange; pRange = pRange->pNext)
        if (code >= pRange->First && code <= pRange->Last)
            return (const uint8_t*)pRange->paGlyph + (code - pRange->First) * glyphSize;
    return nullptr;
}
