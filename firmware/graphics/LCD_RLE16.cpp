#include "format/rle16.h"
#include "graphics/GUI.h"
#include "graphics/GUI_Bitmap.h"
#include "graphics/LCD.h"
#include "graphics/LCDLin32.h"  // the frame buffer's rows, written straight

// Where the last decode of a bitmap stopped, so that drawing the same
// bitmap again further down (in bands) need not start from its first row.
static struct {
    const uint8_t* pStart;
    uint32_t length;
    RLE16_Stream s;
    int row;
    int col;
} resume;

static void put(int x, int y, int xMag, int yMag, LCD_PixelIndex index)
{
    if (xMag == 1 && yMag == 1) {
        const GUI_Area& c = GUI_Context.ClipRect;
        if (x < c.x0 || x > c.x1 || y < c.y0 || y > c.y1)
            return;
        LCD_SetPixelIndex(x, y, index);
        return;
    }
    LCD_PixelIndex old = LCD_GetColorIndex();
    LCD_SetColorIndex(index);
    LCD_FillRect(x, y, x + xMag - 1, y + yMag - 1);
    LCD_SetColorIndex(old);
}

// The most bytes xsize x ysize pixels can take: all in literal packets.
// Callers that know the data's real length pass it instead.
static uint32_t worst_case_length(int xsize, int ysize)
{
    uint32_t pixels = (uint32_t)xsize * (uint32_t)ysize;
    return 2 * pixels + 2 * (pixels / RLE16_LITERAL_MAX + 1) + 3;
}

static LCD_PixelIndex convert(uint16_t v, int swapRB)
{
    return LCD_Color2Index(swapRB ? LCD_Index2Color_M565(v) : LCD_Index2Color_565(v));
}

typedef uint16_t __attribute__((may_alias)) half_t;
typedef uint32_t __attribute__((may_alias)) word_t;
// Four words, which the board's compiler loads and stores with one
// instruction each.
struct __attribute__((may_alias)) Quad {
    uint32_t w[4];
};

static uint16_t le16(const uint8_t* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

// Up to three bytes that lie before a word address or after one, where a
// word load could reach outside the data: as the low bytes of a word from
// bit `at` up.  (Pixels are little-endian, as the board and the hosts are.)
static uint32_t bytes_before_word(const uint8_t* s, unsigned n)
{
    uint32_t v = 0;
    unsigned at = 0;
    if (n & 1) {
        v = *s++;
        at = 8;
    }
    if (n & 2)
        v |= (uint32_t) * (const half_t*)s << at;
    return v;
}

static uint32_t bytes_after_word(const uint8_t* s, unsigned n, unsigned at)
{
    uint32_t v = 0;
    if (n & 2) {
        v = (uint32_t) * (const half_t*)s << at;
        s += 2;
        at += 16;
    }
    if (n & 1)
        v |= (uint32_t)*s << at;
    return v;
}

// words little-endian words from s to the word d, where s lies off bytes
// past a word address (1 to 3).  The board loads words only from word
// addresses, so s is read by whole words from the next word on and each
// word of d is put together from two neighbours; the bytes before the
// first whole word and after the last one are read on their own, so that
// no read leaves the bytes copied.  The shifts are constants: the board
// shifts an operand by a constant at no cost, by a register in a cycle
// more.
template <unsigned off>
static void copy_words_off(word_t* __restrict d, const uint8_t* __restrict s, int words)
{
    const unsigned up = 32 - 8 * off, down = 8 * off;
    const word_t* in = (const word_t*)(s + 4 - off);
    const uint32_t first = bytes_before_word(s, 4 - off);
    if (words == 1) {
        *d = first | bytes_after_word((const uint8_t*)in, off, up);
        return;
    }
    *d++ = first | in[0] << up;
    // Words 1 to words - 2 of d take whole words of s on both sides.
    int middle = words - 2;
    for (; middle >= 4; middle -= 4, in += 4, d += 4) {
        // Written as blocks, so that a host's compiler does each step with
        // a few vector operations.
        const Quad a = *(const Quad*)in, b = *(const Quad*)(in + 1);
        const Quad out = {{a.w[0] >> down | b.w[0] << up, a.w[1] >> down | b.w[1] << up,
                           a.w[2] >> down | b.w[2] << up, a.w[3] >> down | b.w[3] << up}};
        *(Quad*)d = out;
    }
    for (; middle > 0; --middle, ++in, ++d)
        *d = in[0] >> down | in[1] << up;
    *d = in[0] >> down | bytes_after_word((const uint8_t*)(in + 1), off, up);
}

// words little-endian words from s (at any byte address) to the word d.
static void copy_words(word_t* d, const uint8_t* s, int words)
{
    if (words <= 0)
        return;
    switch ((uintptr_t)s & 3) {
    case 0: {
        const word_t* in = (const word_t*)s;
        for (const word_t* const end4 = in + (words & ~3); in != end4; in += 4, d += 4)
            *(Quad*)d = *(const Quad*)in;
        for (words &= 3; words > 0; --words)
            *d++ = *in++;
        break;
    }
    case 1: copy_words_off<1>(d, s, words); break;
    case 2: copy_words_off<2>(d, s, words); break;
    default: copy_words_off<3>(d, s, words); break;
    }
}

// n (at least 1) little-endian 16-bit pixels from s (at any byte address)
// to d.
static __attribute__((noinline)) void copy_pixels(uint16_t* d, const uint8_t* s, int n)
{
    if ((uintptr_t)d & 2) {
        *(half_t*)d++ = le16(s);
        s += 2;
        --n;
    }
    copy_words((word_t*)d, s, n / 2);
    if (n & 1)
        *(half_t*)(d + n - 1) = le16(s + 2 * (n - 1));
}

// How the pixels of one draw are written.
struct Writing {
    int plain;   // the data's pixels go to the frame buffer as they are
    int native;  // the data holds the display's own indices
    int swapRB;  // the data's layout, when it needs converting
    int trans;   // index 0 is left out
};

// The writers of a packet's pixels in every other case; they are kept out
// of the packet loop, whose stream then stays in registers.
static __attribute__((noinline)) void put_literal(uint16_t* d, const uint8_t* s, int n, const Writing& w)
{
    for (int i = 0; i < n; ++i) {
        const uint16_t v = le16(s + 2 * i);
        const LCD_PixelIndex index = w.native ? v : convert(v, w.swapRB);
        if (!(w.trans && index == 0))
            *(half_t*)(d + i) = (uint16_t)index;
    }
}

static __attribute__((noinline)) void put_run(uint16_t* d, uint16_t v, int n, const Writing& w)
{
    const LCD_PixelIndex index = w.native ? v : convert(v, w.swapRB);
    if (!(w.trans && index == 0))
        GUI__memset16(d, (uint16_t)index, n);
}

// What take() does with the pixels it takes.
enum Taking {
    PASS_OVER,  // nothing
    COPY,       // written as they are
    WRITE,      // written as Writing says
};

// Takes the next n pixels of the stream, written from d on.  Returns how
// many there were: fewer only where the data ends.  Whole packets go at
// once: a run is one fill, a literal one copy.  One instance for each way
// of taking keeps the packet loop small enough for the stream to stay in
// registers, with the packet parser inlined into each.
template <Taking how>
static __attribute__((flatten)) int take(RLE16_Stream* stream, uint16_t* d, int n, const Writing& w)
{
    RLE16_Stream s = *stream;
    int rest = n;
    while (rest > 0) {
        if (s.left == 0 && !RLE16_NextPacket(&s))
            break;
        int k = s.left < rest ? s.left : rest;
        if (s.literal) {
            const int have = (int)((s.end - s.p) / 2);
            if (k > have)
                k = have;  // a packet cut short ends with the data
            if (k == 0)
                break;
            if (how == COPY)
                copy_pixels(d, s.p, k);
            else if (how == WRITE)
                put_literal(d, s.p, k, w);
            s.p += 2 * k;
        } else if (how == COPY) {
            GUI__memset16(d, s.pixel, k);
        } else if (how == WRITE) {
            put_run(d, s.pixel, k, w);
        }
        s.left = (uint8_t)(s.left - k);
        rest -= k;
        if (how != PASS_OVER)
            d += k;
    }
    *stream = s;
    return n - rest;
}

static int pass_over(RLE16_Stream* s, int n, const Writing& w)
{
    return take<PASS_OVER>(s, 0, n, w);
}

static int draw(RLE16_Stream* s, uint16_t* d, int n, const Writing& w)
{
    return w.plain ? take<COPY>(s, d, n, w) : take<WRITE>(s, d, n, w);
}

// Without magnification: the columns inside the clip rectangle are decoded
// straight into the frame buffer's rows, and the rest is passed over packet
// by packet.  Every draw mode writes the pixels as they are (XOR too, as in
// the driver's 16-bit bitmap rows), TRANS leaving index 0 out.
static void decode_rows(RLE16_Stream* s, int x0, int y0, int xsize, int ysize, int firstRow, int lastRow,
                        const Writing& w, int* pRow, int* pCol)
{
    const GUI_Area& c = GUI_Context.ClipRect;
    const int lo = c.x0 > x0 ? c.x0 - x0 : 0;
    const int hi = c.x1 - x0 < xsize - 1 ? c.x1 - x0 : xsize - 1;
    if (lo > hi)
        return;  // no column is visible
    int row = *pRow, col = *pCol;
    for (; row < ysize && row <= lastRow; ++row, col = 0) {
        if (row >= firstRow) {
            if (col < lo) {
                if (pass_over(s, lo - col, w) < lo - col)
                    break;
                col = lo;
            }
            const int n = hi + 1 - col;
            if (n > 0) {
                const int got = draw(s, LCD_L0_PixelAddress(x0 + col, y0 + row), n, w);
                col += got;
                if (got < n)
                    break;  // the data ended
            }
        }
        if (col < xsize)
            col += pass_over(s, xsize - col, w);
        if (col < xsize)
            break;
    }
    *pRow = row;
    *pCol = col;
}

void GUI_RLE16_ForgetPosition(void)
{
    resume.pStart = 0;
}

void GUI__DrawBitmapRLE16(int x0, int y0, int xsize, int ysize, const uint8_t* p, uint32_t length, int xMag,
                          int yMag, int swapRB)
{
    if (!p || xsize <= 0 || ysize <= 0 || xMag <= 0 || yMag <= 0)
        return;
    const int native = LCD_GetFixedPalette() == 565 && (LCD_GetSwapRBEx(0) != 0) == (swapRB != 0);
    const int trans = (GUI_Context.DrawMode & GUI_DRAWMODE_TRANS) != 0;
    // Rows above the clip rectangle are decoded without drawing; a decode
    // that stopped above the first visible row picks up where it was.
    int firstRow = (GUI_Context.ClipRect.y0 - y0) / yMag;
    if (firstRow < 0)
        firstRow = 0;
    const int lastRow = (GUI_Context.ClipRect.y1 - y0) / yMag;
    RLE16_Stream s;
    int row = 0, col = 0;
    if (resume.pStart == p && resume.length == length && resume.row > 0 && resume.row <= firstRow) {
        s = resume.s;
        row = resume.row;
        col = resume.col;
    } else {
        RLE16_Begin(&s, p, length);
    }
    uint16_t v;
    if (xMag == 1 && yMag == 1) {
        const Writing w = {native && !trans, native, swapRB, trans};
        decode_rows(&s, x0, y0, xsize, ysize, firstRow, lastRow, w, &row, &col);
    } else {
        while (row < ysize && row <= lastRow && RLE16_Next(&s, &v)) {
            if (row >= firstRow) {
                LCD_PixelIndex index = native ? v : convert(v, swapRB);
                if (!(trans && index == 0))
                    put(x0 + col * xMag, y0 + row * yMag, xMag, yMag, index);
            }
            if (++col == xsize) {
                col = 0;
                ++row;
            }
        }
    }
    if (row < ysize) {
        // Nothing more is visible: keep the place for a band further down.
        resume.pStart = p;
        resume.length = length;
        resume.s = s;
        resume.row = row;
        resume.col = col;
    } else {
        resume.pStart = 0;
    }
}

static void _DrawBitmap_RLE16(int x0, int y0, int xsize, int ysize, const uint8_t* p, const GUI_PaletteRecord*,
                              int xMag, int yMag)
{
    GUI__DrawBitmapRLE16(x0, y0, xsize, ysize, p, worst_case_length(xsize, ysize), xMag, yMag, 0);
}

static void _DrawBitmap_RLEM16(int x0, int y0, int xsize, int ysize, const uint8_t* p, const GUI_PaletteRecord*,
                               int xMag, int yMag)
{
    GUI__DrawBitmapRLE16(x0, y0, xsize, ysize, p, worst_case_length(xsize, ysize), xMag, yMag, 1);
}

// 8-bit indices: a run byte and an index, or 0x00, a count and indices.
static void _DrawBitmap_RLE8(int x0, int y0, int xsize, int ysize, const uint8_t* p, const GUI_PaletteRecord* pPal,
                             int xMag, int yMag)
{
    if (!p || xsize <= 0 || ysize <= 0 || xMag <= 0 || yMag <= 0)
        return;
    const LCD_PixelIndex* table = LCD_GetpPalConvTable(pPal);
    const int trans = (GUI_Context.DrawMode & GUI_DRAWMODE_TRANS) != 0;
    int row = 0, col = 0;
    while (row < ysize) {
        int literal = p[0] == 0;
        int n = literal ? p[1] : p[0];
        p += literal ? 2 : 1;
        for (int i = 0; i < n && row < ysize; ++i) {
            uint8_t v = literal ? p[i] : p[0];
            LCD_PixelIndex index = table ? table[v] : v;
            if (!(trans && v == 0))
                put(x0 + col * xMag, y0 + row * yMag, xMag, yMag, index);
            if (++col == xsize) {
                col = 0;
                ++row;
            }
        }
        p += literal ? n : 1;
    }
}

const GUI_BitmapMethodTable GUI_BitmapMethodsRLE8 = {_DrawBitmap_RLE8, 0, 0};
const GUI_BitmapMethodTable GUI_BitmapMethodsRLE16 = {_DrawBitmap_RLE16, 0, 0};
const GUI_BitmapMethodTable GUI_BitmapMethodsRLEM16 = {_DrawBitmap_RLEM16, 0, 0};
