// Bitmaps and GIFs of the memory image: lookups by number, drawing by kind,
// direct copies into the frame buffer, and the bitmap commands.
#pragma once

#include <stdint.h>

#include "format/memimage.h"

// Directory entry n when it is a bitmap whose record can be read; else none.
// Reads only: the addresses of an image in flash (or of one built for base
// 0) are resolved at each use (ExtMemResolve); a RAM image had every one of
// them relocated to where it lies (KM_Fixup_ExtMem) when it became live.
const ExtMemDirEntry* KM_GetExtBitmap(int n);
const uint8_t* KM_GetExtGIF(int n, uint32_t* size);
int KM_BitmapWidth(const ExtMemDirEntry* entry);
int KM_BitmapHeight(const ExtMemDirEntry* entry);
// The transparent colour of a type 5 bitmap (the low 16 bits of its palette
// word); 0 for no record.
uint16_t KM_BitmapKey(const ExtMemDirEntry* entry);
int KM_DrawBitmap(const ExtMemDirEntry* entry, int x, int y);
int KM_DrawBitmapW(const ExtMemDirEntry* entry, int x, int y);
void KM_DrawCompressedBitmap(const ExtBitmapRecord* record, int x, int y, uint32_t dataLength);
void KM_DrawBitmapTr(const ExtMemDirEntry* entry, int x, int y, uint16_t key);
int KM_DrawBitmapClipAbs(const ExtMemDirEntry* entry, int x, int y, int x0, int y0, int x1, int y1);
int KM_DrawBitmapTrClipAbs(const ExtMemDirEntry* entry, int x, int y, int x0, int y0, int x1, int y1, uint16_t key);
// The part of a bitmap placed at (x, y) that lies inside the rectangle
// (x0, y0)-(x1, y1), corners inclusive, and nothing outside it whatever
// the bitmap's size: a transparent bitmap copied with its key colour, any
// other drawn through the clip rectangle.  Screen objects repaint their
// backgrounds with it, cut to their own box.  0 when a transparent
// bitmap's rectangle starts before (x, y), as KM_DrawBitmapTrClipAbs.
int KM_DrawBitmapInRect(const ExtMemDirEntry* entry, int x, int y, int x0, int y0, int x1, int y1);
int KM_DrawBitmapCutOff(const ExtMemDirEntry* entry, int x, int y, int sx0, int sy0, int sx1, int sy1);
int screenCompressedBitmap(const ExtMemDirEntry* entry);
void KM_Reset_LUT(uint16_t* palette);

// Host commands.
int cmdDrawBitmap(int n, int x, int y);
int cmdDrawBitmapKey(int n, int x, int y, unsigned key);
int cmdDrawBitmapCentred(int n, int x, int y);
int cmdDrawBitmapClipped(int n, int x, int y, int x0, int y0, int x1, int y1);
int cmdDrawBitmapStrip(int n, int x, int y, int dir, int len, int off);
int cmdListBitmaps(char* cmd);
int cmdSplash(char* cmd);
