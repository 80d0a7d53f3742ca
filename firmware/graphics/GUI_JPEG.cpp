// The JPEG decoder.  One decoder state in the graphics pool holds the
// tables and the reader; the picture is produced line by line from MCU rows,
// each put through the accurate integer inverse DCT and the colour
// conversion, and drawn by a pixel writer.
//
// A sequential frame whose first scan carries every component is decoded
// MCU row by MCU row as the lines need it.  Progressive frames, and
// sequential frames split into several scans, keep the coefficients of
// whole MCU rows in one store per component: of the whole image when the
// pool holds it, else of a band of MCU rows.  In bands the file is read once
// per band, from the top; each scan's data for the next band is remembered
// where the band before left it, so every scan (refinements too) is decoded
// exactly once over all bands and a banded picture equals the whole-image
// one.  A scan that cannot be decoded, as in a file cut short, ends the
// scans there: in bands the picture is drawn with the scans before it (and
// what it gave the rows before the point where it failed); the whole image
// is not drawn.
//
// A restart interval whose data is damaged costs only its own MCUs (grey,
// or what the earlier scans gave them): decoding picks up again at the next
// restart marker.  Without a marker to go on from, the file is cut short.
#include "graphics/GUI_JPEG.h"

#include <string.h>

#include "graphics/GUI.h"
#include "graphics/GUI_ALLOC.h"
#include "graphics/LCD.h"

#define JPEG_REQUEST 512u       // the read callback is asked for bytes up to the next multiple of this
#define JPEG_MAX_MCU_BLOCKS 10  // blocks of one MCU of a scan of several components
#define JPEG_BLOCK_BYTES 128    // one block of 64 coefficients in a store
#define JPEG_ALLOC_COST 16      // what a pool block costs beyond its payload, rounding included
#define JPEG_MAX_SHIFT 13       // largest successive-approximation bit position of 8-bit samples
#define JPEG_MAX_DC_CATEGORY 11 // largest DC difference category of 8-bit samples

enum {
    M_SOF0 = 0xC0,
    M_SOF1 = 0xC1,
    M_SOF2 = 0xC2,
    M_DHT = 0xC4,
    M_JPG = 0xC8,
    M_DAC = 0xCC,
    M_RST0 = 0xD0,
    M_SOI = 0xD8,
    M_EOI = 0xD9,
    M_SOS = 0xDA,
    M_DQT = 0xDB,
    M_DRI = 0xDD,
    M_TEM = 0x01,
    M_APP0 = 0xE0,
    M_APP14 = 0xEE,
};

// ------------------------------------------------------------ constant tables

// Position k of the coded (zig-zag) order to the natural index; runs that
// pass position 63 land on the last coefficient.
static constexpr uint8_t _aCoeffOrder[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// The other way round: the coded position of each natural index.
struct JpegCodedPlaces {
    uint8_t a[64];
};

static constexpr JpegCodedPlaces _MakeCodedPlaces()
{
    JpegCodedPlaces t{};
    for (int k = 0; k < 64; ++k)
        t.a[_aCoeffOrder[k]] = (uint8_t)k;
    return t;
}
static constexpr JpegCodedPlaces _aCodedPlace = _MakeCodedPlaces();

// A received value v of s bits stands for v + offset[s] when v < test[s].
static const int32_t _aExtendTest[16] = {0,     1,     2,     4,      8,      16,     32,     64,
                                         128,   256,   512,   1024,   2048,   4096,   8192,   16384};
static const int32_t _aExtendOffset[16] = {0,     -1,    -3,    -7,     -15,    -31,    -63,    -127,
                                           -255,  -511,  -1023, -2047,  -4095,  -8191,  -16383, -32767};

struct JpegLimitTable {
    uint8_t a[768];
};

// Entry 256 + v is v clamped to 0..255, for v from -256 to 511.
static constexpr JpegLimitTable _MakeLimit()
{
    JpegLimitTable t{};
    for (int i = 0; i < 768; ++i)
        t.a[i] = (uint8_t)(i < 256 ? 0 : i > 511 ? 255 : i - 256);
    return t;
}
static constexpr JpegLimitTable _Limit = _MakeLimit();
static const uint8_t* const _aLimit = _Limit.a;

// The same clamped values as the red, green and blue fields of RGB565.
struct Jpeg565Tables {
    uint16_t R[768], G[768], B[768];
};

static constexpr Jpeg565Tables _Make565()
{
    Jpeg565Tables t{};
    for (int i = 0; i < 768; ++i) {
        const uint8_t v = _Limit.a[i];
        t.R[i] = (uint16_t)LCD__RGB2Index_M565(v, 0, 0);
        t.G[i] = (uint16_t)LCD__RGB2Index_M565(0, v, 0);
        t.B[i] = (uint16_t)LCD__RGB2Index_M565(0, 0, v);
    }
    return t;
}
static constexpr Jpeg565Tables _a565 = _Make565();

// YCbCr to RGB per chroma sample value i, x = i - 128: red and blue terms
// scaled and rounded, the green terms kept at 16 fraction bits (their sum is
// shifted once).
struct JpegColorTables {
    int32_t CrToR[256], CbToB[256], CrToG[256], CbToG[256];
};

static constexpr JpegColorTables _MakeColorTables()
{
    JpegColorTables t{};
    for (int i = 0; i < 256; ++i) {
        const int32_t x = i - 128;
        t.CrToR[i] = (91882 * x + 32768) >> 16;
        t.CbToB[i] = (116130 * x + 32768) >> 16;
        t.CrToG[i] = -46802 * x;
        t.CbToG[i] = -22554 * x + 32768;
    }
    return t;
}
static constexpr JpegColorTables _aColor = _MakeColorTables();

// ------------------------------------------------------------ state

// A Huffman table as the file gives it, with its decoding tables.
struct JpegHuff {
    uint8_t aCount[16];      // codes of each length 1..16
    uint8_t aVal[256];       // symbols in code order
    uint8_t Defined;
    uint16_t aLookup[256];   // next 8 bits: length << 8 | symbol for codes of up to 8 bits, 0 for longer ones
    int32_t aMaxCode[17];    // per length the largest code, -1 when there is none
    int32_t aValOffset[17];  // code c of length l is aVal[c + aValOffset[l]]
};

struct JpegComp {
    uint8_t Id;
    uint8_t H, V;            // sampling factors (1 x 1 for a grey image)
    uint8_t Tq;              // quantisation table
    uint8_t DCSlot, ACSlot;  // Huffman slots of the current scan (0-3, 4-7)
    int16_t Pred;            // DC predictor of the current scan; predictions run modulo 2^16
    int32_t PlaneOffset;     // the component's samples of one MCU row in the sample buffer
    int32_t PlaneWidth;
    int32_t BlocksAcross;    // coefficient store: blocks per block row,
    int32_t StoreRows;       // block rows held,
    int32_t StoreStart;      // and the first of them
};

// The reader: the bytes of the last request and, for entropy-coded data,
// the bit buffer.  At a marker or at the end of the file the bit buffer is
// filled with 1-bits that stand in for data; taking one of them means the
// data ran out.
struct JpegInput {
    uint32_t Off;            // file offset of the next request
    uint32_t NumLeft;        // bytes of the last request not taken yet (from _Addr.pCur)
    uint8_t aPushBack[4];    // bytes given back, taken last in first out (a marker met in the data)
    uint8_t NumPushBack;
    uint8_t Ended;           // the callback had no more bytes
    uint32_t BitBuf;         // next bit in bit 31
    int32_t BitCnt;
    int32_t NumFillBits;     // of BitCnt, the stand-in 1-bits at its end
};

// Where the next band's part of a scan begins: the reader and the values the
// scan carries from block to block.
struct JpegResume {
    uint32_t Pos;
    uint32_t BitBuf;
    int32_t BitCnt, NumFillBits;
    uint8_t Ended;
    uint8_t NextRestart;
    uint16_t RestartsLeft;
    uint32_t SkipMCUs;
    uint32_t EOBRUN;
    int16_t aPred[4];
};

struct JpegScanPos {
    uint32_t End;     // file position of the marker after the scan's data; 0 while not known
    JpegResume Next;
};

// The state of a decode, in a block of the pool: no addresses in it (they
// are in _Addr), so that it takes the same room in the pool whatever the
// word size, and a file fits the pool or not alike whatever machine the
// firmware is built for.
struct GUI_JPEG_DCONTEXT {
    JpegInput In;
    // Frame.
    uint16_t XSize, YSize;
    uint8_t NumComps;
    uint8_t IsProgressive;
    // What the file says of its colours before its first scan.
    uint8_t SawJFIF, SawAdobe, AdobeTransform;
    uint8_t RGB;              // three components coded as RGB, drawn without a colour transform
    uint8_t HMax, VMax;
    JpegComp aComp[4];
    // Tables.
    uint16_t aaQuant[4][64];  // natural order
    JpegHuff aHuff[8];        // DC tables 0-3, AC tables 0-3
    uint16_t RestartInterval;
    // Scan.
    uint8_t NumScanComps;
    uint8_t aScanComp[4];     // frame index of each scan component
    uint8_t Ss, Se, Ah, Al;
    uint8_t NextRestart;      // n of the RSTn expected next
    uint16_t RestartsLeft;
    uint32_t SkipMCUs;        // MCUs of damaged restart intervals still to pass over
    uint32_t EOBRUN;
    // The last look for a restart marker that found another: from any file
    // position in [LookFrom, LookEnd] the next marker is LookMarker (-1: none).
    uint32_t LookFrom, LookEnd;
    int LookMarker;
    int32_t ScanMCUsAcross, ScanMCUsDown;
    uint8_t NumMCUBlocks;
    uint8_t aBlockComp[JPEG_MAX_MCU_BLOCKS];  // per block of an MCU: component and place in it
    uint8_t aBlockH[JPEG_MAX_MCU_BLOCKS];
    uint8_t aBlockV[JPEG_MAX_MCU_BLOCKS];
    // Geometry.
    uint8_t Mode;             // 0 grey; 1 4:4:4; 2 4:2:2; 3 4:4:0; 4 4:2:0
    uint8_t BlocksPerMCU;
    uint8_t MCUWidth, MCUHeight;
    int32_t MCUsPerRow, NumMCURows;
    uint8_t MultiScan;        // coefficients go through the stores
    // Output.
    uint8_t BytesPerPixel;
    uint8_t IndexBytes;       // of one pixel in the index line
    uint8_t Direct565;        // lines go straight into the index line as RGB565
    int32_t BytesPerLine;
    int32_t LinesLeftInRow, LineInRow, NextMCURow;
    // Pool blocks.
    GUI_ALLOC_Handle hCoeff, hSamples, hLine, hIndexLine, hScanPos;
    GUI_ALLOC_Handle ahStore[4];
    // Bands (in MCU rows).
    uint8_t Banding;
    int32_t BandMCURows, NumBands, BandStart;
    int32_t NumScans;
    int16_t aScratch[64];     // blocks the band does not keep are decoded here
};

// The addresses a decode works with; one decode runs at a time.
static struct {
    GUI_GetDataCallback* pfGetData;
    void* pParam;
    const uint8_t* pCur;  // bytes of the last request not taken yet
    // Addresses of the pool blocks, valid during one step.
    int16_t* pCoeff;
    uint8_t* pSamples;
    JpegScanPos* pScanPos;
    int16_t* apStore[4];
} _Addr;

typedef GUI_JPEG_DCONTEXT JpegState;
typedef int JpegBlockFunc(JpegState* p, int ci, int32_t col, int32_t row);
typedef GUI_ColorValue JpegGetColorFunc(const uint8_t** ppCursor, int Step);
typedef void JpegWriteFunc(JpegState* p, int x0, int y, JpegGetColorFunc* pfGetColor,
                           LCD_Color2IndexFunc* pfColor2Index);

// ------------------------------------------------------------ steps and pool

static JpegState* _Lock(GUI_ALLOC_Handle h)
{
    JpegState* p = (JpegState*)GUI_ALLOC_LockH(h);
    _Addr.pCoeff = (int16_t*)GUI_ALLOC_h2p(p->hCoeff);
    _Addr.pSamples = (uint8_t*)GUI_ALLOC_h2p(p->hSamples);
    _Addr.pScanPos = (JpegScanPos*)GUI_ALLOC_h2p(p->hScanPos);
    for (int c = 0; c < 4; ++c)
        _Addr.apStore[c] = (int16_t*)GUI_ALLOC_h2p(p->ahStore[c]);
    return p;
}

static void _Unlock(GUI_ALLOC_Handle h)
{
    GUI_ALLOC_UnlockH(h);
}

// One step of a draw, with the state locked for its time.
static int _Step(GUI_ALLOC_Handle h, int (*pfStep)(JpegState* p))
{
    JpegState* p = _Lock(h);
    const int r = pfStep(p);
    _Unlock(h);
    return r;
}

// ------------------------------------------------------------ pieces kept for bands

// In bands the file is read again for every band: its headers and, of each
// scan, its data from where the band before stopped, which is most often in
// the piece that band read last.  What the pool has left once the stores
// are made keeps the pieces the requests brought, the one served longest
// ago giving way, so that the next band finds them there and not on the
// card.  The file's first piece is not kept: every band still begins with a
// request at the start of the file, as the read callback sees a new pass
// over the file.
struct JpegPiece {
    uint32_t Off;   // file offset of a[0]
    uint32_t Len;   // bytes held; 0: none
    uint32_t Used;  // when it was last served, on _Pieces.Clock
    uint8_t a[JPEG_REQUEST];
};

// The kept pieces of the decode that runs: a pool block, locked while it
// lives, of Num pieces.
static struct {
    GUI_ALLOC_Handle h;
    int32_t Num;
    uint32_t Clock;
} _Pieces;

// A kept piece that holds the byte at off: the bytes from there on, their
// number (0: none) and their place in *pp.
static int _FromPieces(uint32_t off, const uint8_t** pp)
{
    JpegPiece* a = _Pieces.Num ? (JpegPiece*)GUI_ALLOC_h2p(_Pieces.h) : 0;
    for (int32_t i = 0; i < _Pieces.Num; ++i)
        if (off - a[i].Off < a[i].Len) {
            a[i].Used = ++_Pieces.Clock;
            *pp = a[i].a + (off - a[i].Off);
            return (int)(a[i].Len - (off - a[i].Off));
        }
    return 0;
}

// Keeps the n bytes at off that a request brought (n at most JPEG_REQUEST).
static void _KeepPiece(uint32_t off, const uint8_t* q, int n)
{
    if (!_Pieces.Num || !off)
        return;
    JpegPiece* a = (JpegPiece*)GUI_ALLOC_h2p(_Pieces.h);
    JpegPiece* v = a;
    for (int32_t i = 1; i < _Pieces.Num; ++i)
        if (a[i].Used < v->Used)
            v = &a[i];
    v->Off = off;
    v->Len = (uint32_t)n;
    v->Used = ++_Pieces.Clock;
    memcpy(v->a, q, (size_t)n);
}

// Room for the pieces that a band of the file's numScans scans reads (a
// piece or two of headers and of data for each), in what the pool has
// left; none when it holds fewer, as pieces that give way before they are
// served again save nothing.
static void _AllocPieces(int32_t numScans)
{
    const int32_t want = 4 * numScans + 4, least = 3 * numScans + 2;
    int32_t n = (GUI_ALLOC_GetMaxSize() - JPEG_ALLOC_COST) / (int32_t)sizeof(JpegPiece);
    if (n > want)
        n = want;
    if (n < least)
        return;
    _Pieces.h = GUI_ALLOC_AllocZero(n * (int32_t)sizeof(JpegPiece));
    if (!_Pieces.h)
        return;
    GUI_ALLOC_LockH(_Pieces.h);
    _Pieces.Num = n;
}

static void _FreePieces(void)
{
    if (_Pieces.h) {
        GUI_ALLOC_UnlockH(_Pieces.h);
        GUI_ALLOC_Free(_Pieces.h);
    }
    _Pieces.h = 0;
    _Pieces.Num = 0;
    _Pieces.Clock = 0;
}

// ------------------------------------------------------------ byte input

// The memory form reads through this.
static GUI_GetDataCallback* const GUI_JPEG__GetData = GUI__GetDataMemFile;

static void _PushBack(JpegInput* in, uint8_t b)
{
    if (in->NumPushBack < sizeof in->aPushBack)
        in->aPushBack[in->NumPushBack++] = b;
}

static int _GetStuff(JpegInput* in, uint8_t* pb)
{
    *pb = in->aPushBack[--in->NumPushBack];
    return 0;
}

// The next byte of the file; 1 when there is none.
static int _GetU8(JpegState* p, uint8_t* pb)
{
    JpegInput* in = &p->In;
    if (in->NumPushBack)
        return _GetStuff(in, pb);
    if (!in->NumLeft) {
        if (in->Ended)
            return 1;
        // Any count the callback can serve will do.  A request ends where a
        // card's sector does: a file drawn in bands is read in short pieces
        // from many places, and a card reader reads whole sectors, so a
        // piece costs the sectors it lies in and no more.
        const unsigned want = JPEG_REQUEST - (in->Off & (JPEG_REQUEST - 1));
        const uint8_t* q = 0;
        int n = _FromPieces(in->Off, &q);
        if (!n) {
            n = _Addr.pfGetData(_Addr.pParam, &q, want, in->Off);
            if (n <= 0 || !q) {
                in->Ended = 1;
                return 1;
            }
            if ((unsigned)n > want)
                n = (int)want;
            _KeepPiece(in->Off, q, n);
        }
        _Addr.pCur = q;
        in->NumLeft = (uint32_t)n;
        in->Off += (uint32_t)n;
    }
    in->NumLeft--;
    *pb = *_Addr.pCur++;
    return 0;
}

static int _GetU16(JpegState* p, uint16_t* pv)
{
    uint8_t a, b;
    if (_GetU8(p, &a) || _GetU8(p, &b))
        return 1;
    *pv = (uint16_t)(a << 8 | b);
    return 0;
}

static int _GetBytes(JpegState* p, uint8_t* dst, int n)
{
    for (int i = 0; i < n; ++i)
        if (_GetU8(p, dst + i))
            return 1;
    return 0;
}

// Drops n bytes; what the last request did not bring is passed over by
// moving the file offset, without reading it.
static int _SkipInputData(JpegState* p, uint32_t n)
{
    JpegInput* in = &p->In;
    while (n && in->NumPushBack) {
        in->NumPushBack--;
        n--;
    }
    uint32_t k = n < in->NumLeft ? n : in->NumLeft;
    _Addr.pCur += k;
    in->NumLeft -= k;
    n -= k;
    if (n) {
        if (in->Ended || in->Off > 0xFFFFFFFFu - n)
            return 1;
        in->Off += n;
    }
    return 0;
}

// File position of the next byte to be taken.
static uint32_t _Tell(const JpegInput* in)
{
    return in->Off - in->NumLeft - in->NumPushBack;
}

static void _EmptyBits(JpegInput* in)
{
    in->BitBuf = 0;
    in->BitCnt = 0;
    in->NumFillBits = 0;
}

static void _SetPos(JpegState* p, uint32_t pos)
{
    JpegInput* in = &p->In;
    in->Off = pos;
    in->NumLeft = 0;
    in->NumPushBack = 0;
    in->Ended = 0;
    _EmptyBits(in);
}

// ------------------------------------------------------------ entropy-coded bits

// Fills the bit buffer to more than 24 bits.  0xFF 0x00 is a data byte
// 0xFF; 0xFF and another byte is a marker, which is given back for the
// marker reader while 1-bits stand in for data.
static void _GetBitsNoMarker(JpegState* p)
{
    JpegInput* in = &p->In;
    while (in->BitCnt <= 24) {
        uint32_t b = 0xFF;
        int fill = 1;
        uint8_t c, m;
        if (!in->NumPushBack && !_GetU8(p, &c)) {
            if (c != 0xFF) {
                b = c;
                fill = 0;
            } else {
                int got;
                do
                    got = !_GetU8(p, &m);
                while (got && m == 0xFF);
                if (got && m == 0) {
                    fill = 0;
                } else if (got) {
                    _PushBack(in, m);
                    _PushBack(in, 0xFF);
                }
            }
        }
        in->BitBuf |= b << (24 - in->BitCnt);
        in->BitCnt += 8;
        if (fill)
            in->NumFillBits += 8;
    }
}

// The bit buffer and the bytes of the last request while blocks are
// decoded, apart from the state so that they can live in registers; taken
// from the state and given back around it, on every way out, so that the
// reader's place is where the bytes were taken to.  End is where bytes stop
// that the buffer may take without a look at them: none while bytes are
// given back.
struct JpegBits {
    uint32_t Buf;
    int32_t Cnt;
    const uint8_t* Cur;
    const uint8_t* End;
};

static inline void _BitsBegin(JpegBits& b, const JpegState* p)
{
    b.Buf = p->In.BitBuf;
    b.Cnt = p->In.BitCnt;
    b.Cur = _Addr.pCur;
    b.End = p->In.NumPushBack ? b.Cur : b.Cur + p->In.NumLeft;
}

static inline void _BitsEnd(const JpegBits& b, JpegState* p)
{
    p->In.BitBuf = b.Buf;
    p->In.BitCnt = b.Cnt;
    p->In.NumLeft -= (uint32_t)(b.Cur - _Addr.pCur);
    _Addr.pCur = b.Cur;
}

static inline void _FillBits(JpegState* p, JpegBits& b)
{
    while (b.Cnt <= 24) {
        if (b.Cur == b.End || *b.Cur == 0xFF) {
            _BitsEnd(b, p);
            _GetBitsNoMarker(p);
            _BitsBegin(b, p);
            return;
        }
        b.Buf |= (uint32_t)*b.Cur++ << (24 - b.Cnt);
        b.Cnt += 8;
    }
}

// n bits (1 to 16) as an unsigned value.
static inline int32_t _GetBits(JpegState* p, JpegBits& b, int n)
{
    if (b.Cnt < n)
        _FillBits(p, b);
    const int32_t v = (int32_t)(b.Buf >> (32 - n));
    b.Buf <<= n;
    b.Cnt -= n;
    return v;
}

static inline int32_t _Extend(int32_t v, int s)
{
    return v < _aExtendTest[s] ? v + _aExtendOffset[s] : v;
}

// The next Huffman-coded symbol; -1 when no code matches.
static inline int _DecodeHuff(JpegState* p, JpegBits& b, const JpegHuff* h)
{
    if (b.Cnt < 16)
        _FillBits(p, b);
    const uint32_t e = h->aLookup[b.Buf >> 24];
    if (e) {
        b.Buf <<= e >> 8;
        b.Cnt -= (int32_t)(e >> 8);
        return (int)(e & 0xFF);
    }
    for (int l = 9; l <= 16; ++l) {
        const int32_t code = (int32_t)(b.Buf >> (32 - l));
        if (code <= h->aMaxCode[l]) {
            b.Buf <<= l;
            b.Cnt -= l;
            return h->aVal[code + h->aValOffset[l]];
        }
    }
    return -1;
}

// Decoding took bits that were not in the file.
static inline int _FillUsed(const JpegState* p)
{
    return p->In.NumFillBits > p->In.BitCnt;
}

// ------------------------------------------------------------ tables

// Codes of the given counts fit their lengths (canonical assignment).
static int _CountsFit(const uint8_t* aCount)
{
    uint32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
        code += aCount[l - 1];
        if (code > (1u << l))
            return 0;
        code <<= 1;
    }
    return 1;
}

static void _CreateHuffmanTable(JpegHuff* h)
{
    memset(h->aLookup, 0, sizeof h->aLookup);
    int32_t code = 0, k = 0;
    for (int l = 1; l <= 16; ++l) {
        const int n = h->aCount[l - 1];
        h->aValOffset[l] = k - code;
        h->aMaxCode[l] = n ? code + n - 1 : -1;
        for (int i = 0; i < n; ++i, ++code, ++k)
            if (l <= 8) {
                const uint16_t e = (uint16_t)(l << 8 | h->aVal[k]);
                for (int32_t j = code << (8 - l); j < (code + 1) << (8 - l); ++j)
                    h->aLookup[j] = e;
            }
        code <<= 1;
    }
}

// DHT: every table is checked before its slot is changed.
static int _ReadDHT(JpegState* p)
{
    uint16_t len;
    if (_GetU16(p, &len) || len < 2)
        return 1;
    int32_t left = len - 2;
    while (left > 16) {
        uint8_t t, aCount[16], aVal[256];
        if (_GetU8(p, &t) || _GetBytes(p, aCount, 16))
            return 1;
        const int tc = t >> 4, th = t & 15;
        if (tc > 1 || th > 3)
            return 1;
        int sum = 0;
        for (int i = 0; i < 16; ++i)
            sum += aCount[i];
        if (sum > 255 || sum > left - 17 || !_CountsFit(aCount) || _GetBytes(p, aVal, sum))
            return 1;
        if (tc == 0)
            for (int i = 0; i < sum; ++i)
                if (aVal[i] > JPEG_MAX_DC_CATEGORY)
                    return 1;
        JpegHuff* h = &p->aHuff[th + 4 * tc];
        memcpy(h->aCount, aCount, sizeof aCount);
        memcpy(h->aVal, aVal, (size_t)sum);
        h->Defined = 1;
        _CreateHuffmanTable(h);
        left -= 17 + sum;
    }
    return _SkipInputData(p, (uint32_t)left);
}

// DQT: the segment must hold its tables exactly.
static int _ReadDQT(JpegState* p)
{
    uint16_t len;
    if (_GetU16(p, &len) || len < 2)
        return 1;
    int32_t left = len - 2;
    while (left > 0) {
        uint8_t t;
        if (_GetU8(p, &t))
            return 1;
        const int pq = t >> 4, tq = t & 15;
        const int32_t n = pq ? 128 : 64;
        if (tq > 3 || 1 + n > left)
            return 1;
        uint16_t aQ[64];
        for (int k = 0; k < 64; ++k) {
            uint8_t a, b = 0;
            if (_GetU8(p, &a) || (pq && _GetU8(p, &b)))
                return 1;
            aQ[_aCoeffOrder[k]] = pq ? (uint16_t)(a << 8 | b) : a;
        }
        memcpy(p->aaQuant[tq], aQ, sizeof aQ);
        left -= 1 + n;
    }
    return 0;
}

// APP0 and APP14: a JFIF marker makes three components YCbCr; an Adobe
// marker carries the colour transform (0: none, they are RGB).
static int _ReadColourMarker(JpegState* p, int marker)
{
    uint16_t len;
    if (_GetU16(p, &len) || len < 2)
        return 1;
    uint8_t a[14];
    const uint32_t n = len - 2u < sizeof a ? len - 2u : (uint32_t)sizeof a;
    if (_GetBytes(p, a, (int)n))
        return 1;
    if (marker == M_APP0 && n >= 14 && !memcmp(a, "JFIF", 5))
        p->SawJFIF = 1;
    if (marker == M_APP14 && n >= 12 && !memcmp(a, "Adobe", 5)) {
        p->SawAdobe = 1;
        p->AdobeTransform = a[11];
    }
    return _SkipInputData(p, len - 2u - n);
}

// Three components are YCbCr unless the file says RGB: by its Adobe marker,
// or, with neither a JFIF nor an Adobe marker, by the components' names.
static int _CodedAsRGB(const JpegState* p)
{
    if (p->NumComps != 3 || p->SawJFIF)
        return 0;
    if (p->SawAdobe)
        return p->AdobeTransform == 0;
    return p->aComp[0].Id == 'R' && p->aComp[1].Id == 'G' && p->aComp[2].Id == 'B';
}

// Reads segments up to the marker that ends them: 0 with the marker in
// *pMarker (a frame header, SOI, EOI or SOS), 1 for a bad segment or when
// the file ends first.
static int _ReadMarkers(JpegState* p, int* pMarker)
{
    for (;;) {
        uint8_t b;
        if (_GetU8(p, &b))
            return 1;
        if (b != 0xFF)
            continue;
        do
            if (_GetU8(p, &b))
                return 1;
        while (b == 0xFF);
        if (b == 0)
            continue;
        uint16_t len;
        switch (b) {
        case M_DHT:
            if (_ReadDHT(p))
                return 1;
            break;
        case M_DQT:
            if (_ReadDQT(p))
                return 1;
            break;
        case M_DRI:
            if (_GetU16(p, &len) || len != 4 || _GetU16(p, &p->RestartInterval))
                return 1;
            break;
        case M_APP0:
        case M_APP14:
            if (_ReadColourMarker(p, b))
                return 1;
            break;
        case M_SOI:
        case M_EOI:
        case M_SOS:
            *pMarker = b;
            return 0;
        case M_JPG:
        case M_DAC:
        case M_TEM:
            return 1;
        default:
            if ((b & 0xF8) == M_RST0)
                return 1;
            if ((b & 0xF0) == 0xC0) {  // a frame header
                *pMarker = b;
                return 0;
            }
            if (_GetU16(p, &len) || len < 2 || _SkipInputData(p, len - 2u))
                return 1;
            break;
        }
    }
}

// Frame header; every value is checked before it is kept.
static int _ReadFrame(JpegState* p)
{
    uint16_t lf, y, x;
    uint8_t prec, nf;
    if (_GetU16(p, &lf) || _GetU8(p, &prec) || _GetU16(p, &y) || _GetU16(p, &x) || _GetU8(p, &nf))
        return 1;
    p->XSize = x;
    p->YSize = y;
    if (prec != 8 || !x || !y || nf > 4 || lf != 8 + 3 * nf)
        return 1;
    p->HMax = p->VMax = 1;
    for (int i = 0; i < nf; ++i) {
        uint8_t id, hv, tq;
        if (_GetU8(p, &id) || _GetU8(p, &hv) || _GetU8(p, &tq))
            return 1;
        const int h = hv >> 4, v = hv & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4 || tq > 3)
            return 1;
        JpegComp* c = &p->aComp[i];
        c->Id = id;
        // A grey image's MCU is one block whatever its factors say.
        c->H = (uint8_t)(nf == 1 ? 1 : h);
        c->V = (uint8_t)(nf == 1 ? 1 : v);
        c->Tq = tq;
        if (c->H > p->HMax)
            p->HMax = c->H;
        if (c->V > p->VMax)
            p->VMax = c->V;
    }
    p->NumComps = nf;
    return 0;
}

// From SOI up to and including the frame header.  A frame of a process
// not drawn gives 0 with no frame read.
static int _ReadUntilSOF(JpegState* p)
{
    p->SawJFIF = p->SawAdobe = 0;
    uint8_t a, b;
    if (_GetU8(p, &a) || _GetU8(p, &b) || a != 0xFF || b != M_SOI)
        return 1;
    int m;
    if (_ReadMarkers(p, &m))
        return 1;
    if (m == M_SOF0 || m == M_SOF1 || m == M_SOF2) {
        p->IsProgressive = m == M_SOF2;
        return _ReadFrame(p);
    }
    return (m & 0xF0) == 0xC0 ? 0 : 1;
}

// Reads the file again from the start up to the frame, which must be the
// one the buffers were made for.
static int _ReadFrameAgain(JpegState* p)
{
    const uint16_t x = p->XSize, y = p->YSize;
    const uint8_t n = p->NumComps, prog = p->IsProgressive;
    uint8_t aHV[4];
    for (int i = 0; i < 4; ++i)
        aHV[i] = (uint8_t)(p->aComp[i].H << 4 | p->aComp[i].V);
    _SetPos(p, 0);
    if (_ReadUntilSOF(p) || p->XSize != x || p->YSize != y || p->NumComps != n || p->IsProgressive != prog)
        return 1;
    for (int i = 0; i < n; ++i)
        if (aHV[i] != (p->aComp[i].H << 4 | p->aComp[i].V))
            return 1;
    return 0;
}

// ------------------------------------------------------------ scans

static void _CalcMCUBlockOrder(JpegState* p)
{
    if (p->NumScanComps == 1) {
        // A component alone: one block per MCU, over the component's own size.
        const int ci = p->aScanComp[0];
        const JpegComp* c = &p->aComp[ci];
        const int32_t w = ((int32_t)p->XSize * c->H + p->HMax - 1) / p->HMax;
        const int32_t h = ((int32_t)p->YSize * c->V + p->VMax - 1) / p->VMax;
        p->ScanMCUsAcross = (w + 7) / 8;
        p->ScanMCUsDown = (h + 7) / 8;
        p->NumMCUBlocks = 1;
        p->aBlockComp[0] = (uint8_t)ci;
        p->aBlockH[0] = p->aBlockV[0] = 0;
        return;
    }
    p->ScanMCUsAcross = p->MCUsPerRow;
    p->ScanMCUsDown = p->NumMCURows;
    int n = 0;
    for (int i = 0; i < p->NumScanComps; ++i) {
        const JpegComp* c = &p->aComp[p->aScanComp[i]];
        for (int v = 0; v < c->V; ++v)
            for (int h = 0; h < c->H && n < JPEG_MAX_MCU_BLOCKS; ++h, ++n) {
                p->aBlockComp[n] = p->aScanComp[i];
                p->aBlockH[n] = (uint8_t)h;
                p->aBlockV[n] = (uint8_t)v;
            }
    }
    p->NumMCUBlocks = (uint8_t)n;
}

// Reads up to and including the next scan header: 0 when a scan is ready,
// 1 on an error, 2 at the end of the image (EOI after the first scan; a
// file that stops without it is cut short, as the number of scans is not
// told anywhere else).
static int _InitScan(JpegState* p, int first)
{
    _EmptyBits(&p->In);
    int m;
    if (_ReadMarkers(p, &m))
        return 1;
    if (m == M_EOI)
        return first ? 1 : 2;
    if (m != M_SOS)
        return 1;
    uint16_t len;
    uint8_t ns;
    if (_GetU16(p, &len) || _GetU8(p, &ns) || !ns || ns > p->NumComps || len != 6 + 2 * ns)
        return 1;
    for (int i = 0; i < ns; ++i) {
        uint8_t id, t;
        if (_GetU8(p, &id) || _GetU8(p, &t))
            return 1;
        int ci = 0;
        while (ci < p->NumComps && p->aComp[ci].Id != id)
            ++ci;
        if (ci == p->NumComps || (t >> 4) > 3 || (t & 15) > 3)
            return 1;
        for (int j = 0; j < i; ++j)
            if (p->aScanComp[j] == ci)
                return 1;  // a component twice in one scan
        p->aComp[ci].DCSlot = (uint8_t)(t >> 4);
        p->aComp[ci].ACSlot = (uint8_t)((t & 15) + 4);
        p->aScanComp[i] = (uint8_t)ci;
    }
    uint8_t ahal;
    if (_GetU8(p, &p->Ss) || _GetU8(p, &p->Se) || _GetU8(p, &ahal))
        return 1;
    p->Ah = ahal >> 4;
    p->Al = ahal & 15;
    if (!p->IsProgressive) {
        p->Ss = 0;
        p->Se = 63;
        p->Ah = p->Al = 0;
    }
    p->NumScanComps = ns;
    if (first)
        p->RGB = (uint8_t)_CodedAsRGB(p);
    if (ns > 1) {
        int blocks = 0;
        for (int i = 0; i < ns; ++i)
            blocks += p->aComp[p->aScanComp[i]].H * p->aComp[p->aScanComp[i]].V;
        if (blocks > JPEG_MAX_MCU_BLOCKS)
            return 1;  // more than a file may have
    }
    _CalcMCUBlockOrder(p);
    for (int i = 0; i < ns; ++i) {
        JpegComp* c = &p->aComp[p->aScanComp[i]];
        if ((p->Ss == 0 && !p->aHuff[c->DCSlot].Defined) || (p->Se && !p->aHuff[c->ACSlot].Defined))
            return 1;
        c->Pred = 0;
    }
    p->RestartsLeft = p->RestartInterval;
    p->NextRestart = 0;
    p->SkipMCUs = 0;
    p->EOBRUN = 0;
    return 0;
}

// The reader's place and the values a scan carries from MCU to MCU, to go
// on from there later.
static void _SaveScanPos(const JpegState* p, JpegResume* r)
{
    const JpegInput* in = &p->In;
    r->Pos = _Tell(in);
    r->BitBuf = in->BitBuf;
    r->BitCnt = in->BitCnt;
    r->NumFillBits = in->NumFillBits;
    r->Ended = in->Ended;
    r->NextRestart = p->NextRestart;
    r->RestartsLeft = p->RestartsLeft;
    r->SkipMCUs = p->SkipMCUs;
    r->EOBRUN = p->EOBRUN;
    for (int c = 0; c < 4; ++c)
        r->aPred[c] = p->aComp[c].Pred;
}

static void _Resume(JpegState* p, const JpegResume* r)
{
    _SetPos(p, r->Pos);
    JpegInput* in = &p->In;
    in->BitBuf = r->BitBuf;
    in->BitCnt = r->BitCnt;
    in->NumFillBits = r->NumFillBits;
    in->Ended = r->Ended;
    p->NextRestart = r->NextRestart;
    p->RestartsLeft = r->RestartsLeft;
    p->SkipMCUs = r->SkipMCUs;
    p->EOBRUN = r->EOBRUN;
    for (int c = 0; c < 4; ++c)
        p->aComp[c].Pred = r->aPred[c];
}

// Passes entropy-coded data up to the next marker, which is left for the
// marker reader: its code, or -1 when the file ends first.  Restart markers
// are passed too unless stopAtRestart.
static int _PassData(JpegState* p, int stopAtRestart)
{
    JpegInput* in = &p->In;
    _EmptyBits(in);
    for (;;) {
        if (!in->NumPushBack && in->NumLeft) {
            const uint8_t* f = (const uint8_t*)memchr(_Addr.pCur, 0xFF, in->NumLeft);
            const uint32_t k = f ? (uint32_t)(f - _Addr.pCur) : in->NumLeft;
            _Addr.pCur += k;
            in->NumLeft -= k;
            if (!f)
                continue;
        }
        uint8_t b, m;
        if (_GetU8(p, &b))
            return -1;
        if (b != 0xFF)
            continue;
        do
            if (_GetU8(p, &m))
                return -1;
        while (m == 0xFF);
        if (m == 0 || (!stopAtRestart && (m & 0xF8) == M_RST0))
            continue;
        _PushBack(in, m);
        _PushBack(in, 0xFF);
        return m;
    }
}

// Passes over the rest of a scan's entropy-coded data, restart markers
// included, up to the marker after it.
static void _SkipScanData(JpegState* p)
{
    _PassData(p, 0);
}

// The restart marker waiting for the marker reader; -1 when there is none.
static int _PendingRestart(const JpegInput* in)
{
    return in->NumPushBack == 2 && (in->aPushBack[0] & 0xF8) == M_RST0 ? in->aPushBack[0] - M_RST0 : -1;
}

// Data stands where the marker that ends an interval should: either the
// interval's data was damaged and decoding ended early, and its marker
// follows further on, or the marker was lost and the data is the next
// interval's.  1 when the expected marker was found (and the data before
// it passed over), 0 when the reader is back at the data.  A look that
// found another marker is not repeated from a place it covered, so that a
// file of lost markers is not read again and again.
static int _PassToExpectedRestart(JpegState* p)
{
    const int expected = M_RST0 + p->NextRestart;
    const uint32_t from = _Tell(&p->In);
    if (p->LookEnd && from >= p->LookFrom && from <= p->LookEnd && p->LookMarker != expected)
        return 0;
    JpegResume here;
    _SaveScanPos(p, &here);
    const int m = _PassData(p, 1);
    if (m == expected)
        return 1;
    p->LookFrom = from;
    p->LookEnd = _Tell(&p->In);
    p->LookMarker = m;
    _Resume(p, &here);
    return 0;
}

// Restart intervals lost before the one that RSTn begins.  A marker one or
// two numbers on from the one expected stands after lost intervals; any
// other is taken for the one expected, as the numbers run modulo 8 and
// further ones tell nothing for sure.
static uint32_t _IntervalsLost(const JpegState* p, int n)
{
    const uint32_t k = (uint32_t)(n - p->NextRestart) & 7;
    return k <= 2 ? k : 0;
}

// At the end of a restart interval.  The interval's data ends on a byte
// boundary, where the marker that should follow is taken.  A marker of a
// later interval means that the intervals before it were lost: their MCUs
// are passed over, and the marker is taken after them.  A lost marker
// costs nothing: the data that follows is kept for the new interval.
static void _ProcessRestart(JpegState* p)
{
    JpegInput* in = &p->In;
    in->BitBuf <<= in->BitCnt & 7;
    in->BitCnt &= ~7;
    if (in->BitCnt <= in->NumFillBits) {
        _EmptyBits(in);
        if (!in->NumPushBack)
            _GetBitsNoMarker(p);
    }
    if (in->BitCnt > in->NumFillBits && !_PassToExpectedRestart(p)) {
        p->NextRestart = (uint8_t)((p->NextRestart + 1) & 7);
    } else {
        _EmptyBits(in);
        const int n = _PendingRestart(in);
        if (n >= 0) {
            const uint32_t lost = _IntervalsLost(p, n);
            p->NextRestart = (uint8_t)n;
            if (lost) {
                p->SkipMCUs = lost * p->RestartInterval;
                return;
            }
            p->NextRestart = (uint8_t)((n + 1) & 7);
            in->NumPushBack = 0;
        }
    }
    for (int c = 0; c < p->NumComps; ++c)
        p->aComp[c].Pred = 0;
    p->EOBRUN = 0;
    p->RestartsLeft = p->RestartInterval;
}

// At the start of each MCU: 1 when the MCU lies in a damaged restart
// interval and is passed over.
static inline int _CountRestart(JpegState* p)
{
    if (!p->RestartInterval)
        return 0;
    if (!p->SkipMCUs && !p->RestartsLeft)
        _ProcessRestart(p);
    if (p->SkipMCUs) {
        p->SkipMCUs--;
        return 1;
    }
    p->RestartsLeft--;
    return 0;
}

// The data of the current restart interval is damaged (no code matched, or
// decoding ran into a marker): the interval's MCUs after this one are lost,
// and decoding picks up at the next restart marker, whose number tells
// whether intervals lie between; they are lost too.  Damage in the scan's last
// interval loses the rest of the scan.  1 when no restart marker follows a
// damaged interval that is not the last (the file is cut short), or the
// file has no restart intervals.
static int _Resync(JpegState* p, uint32_t mcusAfter)
{
    if (!p->RestartInterval)
        return 1;
    const int m = _PassData(p, 1);
    if ((m & 0xF8) == M_RST0) {
        p->SkipMCUs = p->RestartsLeft + _IntervalsLost(p, m - M_RST0) * p->RestartInterval;
        p->NextRestart = (uint8_t)(m - M_RST0);
    } else if (mcusAfter <= p->RestartsLeft) {
        p->SkipMCUs = mcusAfter;
    } else {
        return 1;
    }
    p->RestartsLeft = 0;
    return 0;
}

// MCUs of the scan after MCU i of scan row u.
static uint32_t _MCUsAfter(const JpegState* p, int32_t u, int32_t i)
{
    return (uint32_t)(p->ScanMCUsDown - 1 - u) * (uint32_t)p->ScanMCUsAcross + (uint32_t)(p->ScanMCUsAcross - 1 - i);
}

// ------------------------------------------------------------ block decoding

// A coefficient times its quantisation value, kept in 16 bits: the products
// of valid files fit (a coefficient is about the picture's value over the
// quantisation value); those of a damaged file wrap, and the inverse DCT
// takes any values.
static inline int16_t _Dequant(int32_t v, uint16_t q)
{
    return (int16_t)(v * (int32_t)q);
}

// Coefficients i and i + 1 (i even) of a block in a store as one word, not
// zero when either is not.  The stores' blocks start on 4-byte boundaries,
// as every pool block does.
static inline uint32_t _StoredPair(const int16_t* blk, int i)
{
    uint32_t w;
    memcpy(&w, __builtin_assume_aligned(blk + i, 4), sizeof w);
    return w;
}

// One block of a sequential scan into blk, which is all zero: the DC
// difference and the AC coefficients, each multiplied by its quantisation
// value when kDequant (else kept as coded), and the bound of those stored
// (see _Width) to *pBound.  0 on data that no code matches.
template <bool kDequant>
static int _DecodeBlockSeq(JpegState* p, JpegComp* c, int16_t* blk, const uint16_t* q, unsigned* pBound)
{
    JpegBits b;
    _BitsBegin(b, p);
    const JpegHuff* ac = &p->aHuff[c->ACSlot];
    int s = _DecodeHuff(p, b, &p->aHuff[c->DCSlot]);
    if (s < 0) {
        _BitsEnd(b, p);
        return 0;
    }
    if (s)
        c->Pred = (int16_t)(c->Pred + _Extend(_GetBits(p, b, s), s));
    blk[0] = kDequant ? _Dequant(c->Pred, q[0]) : c->Pred;
    unsigned bound = 0;
    for (int k = 1; k <= 63; ++k) {
        const int rs = _DecodeHuff(p, b, ac);
        if (rs < 0) {
            _BitsEnd(b, p);
            return 0;
        }
        const int r = rs >> 4;
        s = rs & 15;
        if (s) {
            k += r;
            const int z = _aCoeffOrder[k];
            const int32_t v = _Extend(_GetBits(p, b, s), s);
            blk[z] = (int16_t)(kDequant ? _Dequant(v, q[z]) : v);
            bound |= (unsigned)z;
        } else if (r == 15) {
            k += 15;
        } else {
            break;
        }
    }
    _BitsEnd(b, p);
    *pBound = bound;
    return 1;
}

// Where a block of component ci lives in its store; 0 outside the band.
static int16_t* _StoreBlock(JpegState* p, int ci, int32_t col, int32_t row)
{
    const JpegComp* c = &p->aComp[ci];
    const int32_t r = row - c->StoreStart;
    if (col < 0 || col >= c->BlocksAcross || r < 0 || r >= c->StoreRows)
        return 0;
    return _Addr.apStore[ci] + ((size_t)r * (size_t)c->BlocksAcross + (size_t)col) * 64;
}

static int16_t* _StoreOrScratch(JpegState* p, int ci, int32_t col, int32_t row)
{
    int16_t* blk = _StoreBlock(p, ci, col, row);
    return blk ? blk : p->aScratch;
}

static int _DecodeBlockSeqStored(JpegState* p, int ci, int32_t col, int32_t row)
{
    unsigned bound;
    return _DecodeBlockSeq<false>(p, &p->aComp[ci], _StoreOrScratch(p, ci, col, row), 0, &bound) ? 0 : 1;
}

static int _DecodeBlockDC_First(JpegState* p, int ci, int32_t col, int32_t row)
{
    JpegComp* c = &p->aComp[ci];
    JpegBits b;
    _BitsBegin(b, p);
    const int s = _DecodeHuff(p, b, &p->aHuff[c->DCSlot]);
    if (s < 0) {
        _BitsEnd(b, p);
        return 1;
    }
    if (s)
        c->Pred = (int16_t)(c->Pred + _Extend(_GetBits(p, b, s), s));
    _BitsEnd(b, p);
    _StoreOrScratch(p, ci, col, row)[0] = (int16_t)(c->Pred * (1 << p->Al));
    return 0;
}

static int _DecodeBlockDC_Refine(JpegState* p, int ci, int32_t col, int32_t row)
{
    int16_t* blk = _StoreOrScratch(p, ci, col, row);
    JpegBits b;
    _BitsBegin(b, p);
    if (_GetBits(p, b, 1))
        blk[0] = (int16_t)(blk[0] | (1 << p->Al));
    _BitsEnd(b, p);
    return 0;
}

static int _DecodeBlockAC_First(JpegState* p, int ci, int32_t col, int32_t row)
{
    if (p->EOBRUN) {
        p->EOBRUN--;
        return 0;
    }
    int16_t* blk = _StoreOrScratch(p, ci, col, row);
    const JpegHuff* h = &p->aHuff[p->aComp[ci].ACSlot];
    JpegBits b;
    _BitsBegin(b, p);
    for (int k = p->Ss; k <= p->Se; ++k) {
        const int rs = _DecodeHuff(p, b, h);
        if (rs < 0) {
            _BitsEnd(b, p);
            return 1;
        }
        const int r = rs >> 4, s = rs & 15;
        if (s) {
            k += r;
            blk[_aCoeffOrder[k]] = (int16_t)(_Extend(_GetBits(p, b, s), s) * (1 << p->Al));
        } else if (r == 15) {
            k += 15;
        } else {
            p->EOBRUN = (1u << r) - 1;
            if (r)
                p->EOBRUN += (uint32_t)_GetBits(p, b, r);
            break;
        }
    }
    _BitsEnd(b, p);
    return 0;
}

// One more bit of a coefficient that is not zero: added away from zero
// unless the coefficient has it already.
static inline void _Refine(JpegState* p, JpegBits& b, int16_t* c, int32_t p1)
{
    if (_GetBits(p, b, 1) && !(*c & p1))
        *c = (int16_t)(*c + (*c >= 0 ? p1 : -p1));
}

// The coded positions (as bits 0-63) of a stored block's coefficients that
// are not zero, looked at four at a time.
static uint64_t _NonZeroPlaces(const int16_t* blk)
{
    uint64_t m = 0;
    for (int z = 0; z < 64; z += 4) {
        if (!(_StoredPair(blk, z) | _StoredPair(blk, z + 2)))
            continue;
        for (int i = z; i < z + 4; ++i)
            if (blk[i])
                m |= (uint64_t)1 << _aCodedPlace.a[i];
    }
    return m;
}

// Coded positions from..to as bits; none when to < from.  from is at most
// 63 and to at least from - 1 and at least 0.
static inline uint64_t _Places(int from, int to)
{
    return (~(uint64_t)0 << from) & (~(uint64_t)0 >> (63 - to));
}

// The correction bits of the coefficients at the places given, which are
// not zero, in coded order.
static inline void _RefineAll(JpegState* p, JpegBits& b, int16_t* blk, uint64_t places, int32_t p1)
{
    for (; places; places &= places - 1)
        _Refine(p, b, &blk[_aCoeffOrder[__builtin_ctzll(places)]], p1);
}

// A refinement: one more bit of every coefficient that is not zero yet,
// and coefficients that become +1 or -1 at this bit, placed among those
// still zero.  The places of the coefficients not zero before the block
// are found at once: the bits go to them without a look at the others.
static int _DecodeBlockAC_Refine(JpegState* p, int ci, int32_t col, int32_t row)
{
    int16_t* blk = _StoreBlock(p, ci, col, row);
    if (!blk)
        return 1;  // its history is not kept, so its bits cannot be told apart
    const JpegHuff* h = &p->aHuff[p->aComp[ci].ACSlot];
    const int32_t p1 = 1 << p->Al;
    const int se = p->Se;
    const uint64_t nonZero = _NonZeroPlaces(blk);
    JpegBits b;
    _BitsBegin(b, p);
    int k = p->Ss;
    if (!p->EOBRUN) {
        while (k <= se) {
            const int rs = _DecodeHuff(p, b, h);
            if (rs < 0) {
                _BitsEnd(b, p);
                return 1;
            }
            int r = rs >> 4;
            const int s = rs & 15;
            int32_t value = 0;
            if (s) {
                if (s != 1) {
                    _BitsEnd(b, p);
                    return 1;
                }
                value = _GetBits(p, b, 1) ? p1 : -p1;
            } else if (r != 15) {
                p->EOBRUN = 1u << r;
                if (r)
                    p->EOBRUN += (uint32_t)_GetBits(p, b, r);
                break;
            }
            // Past r coefficients still zero, refining the others on the
            // way; the new one goes in the next zero place, if there is
            // one before the band's end.
            uint64_t zeros = ~nonZero & _Places(k, se);
            for (; r > 0 && zeros; --r)
                zeros &= zeros - 1;
            const int t = zeros ? __builtin_ctzll(zeros) : se + 1;
            _RefineAll(p, b, blk, nonZero & _Places(k, t - 1), p1);
            if (t <= se && value)
                blk[_aCoeffOrder[t]] = (int16_t)value;
            k = t + 1;
        }
    }
    if (p->EOBRUN) {
        // Within an end-of-band run: only the correction bits.
        if (k <= se)
            _RefineAll(p, b, blk, nonZero & _Places(k, se), p1);
        p->EOBRUN--;
    }
    _BitsEnd(b, p);
    return 0;
}

// Takes back what the current scan gave a block, so that it holds what the
// scans before gave it.  Each kind of scan changes only what it can take
// back: a first scan fills coefficients that were zero, a refinement adds
// bit Al to coefficients whose lower bits are zero.
static void _UndoBlock(JpegState* p, int ci, int32_t col, int32_t row)
{
    int16_t* blk = _StoreBlock(p, ci, col, row);
    if (!blk)
        return;
    if (!p->IsProgressive) {
        memset(blk, 0, 64 * sizeof *blk);
        return;
    }
    const int16_t bit = (int16_t)(1 << p->Al);
    if (p->Ss == 0) {
        blk[0] = p->Ah ? (int16_t)(blk[0] & ~bit) : 0;
        return;
    }
    for (int k = p->Ss; k <= p->Se; ++k) {
        int16_t* c = &blk[_aCoeffOrder[k]];
        if (!p->Ah)
            *c = 0;
        else if (*c > 0)
            *c = (int16_t)(*c & ~bit);
        else if (*c < 0)
            *c = (int16_t)-(-*c & ~bit);
    }
}

// Block j of MCU i of scan unit u: its component, column and row.
static int _MCUBlock(const JpegState* p, int j, int32_t u, int32_t i, int32_t* pCol, int32_t* pRow)
{
    const int ci = p->aBlockComp[j];
    const JpegComp* c = &p->aComp[ci];
    *pCol = p->NumScanComps == 1 ? i : i * c->H + p->aBlockH[j];
    *pRow = p->NumScanComps == 1 ? u : u * c->V + p->aBlockV[j];
    return ci;
}

// Scan units (MCU rows of the scan) u0 .. u1 - 1, with fn for each block.
// The reader's place at u1 goes to *pNext when given.  An MCU whose data is
// not whole (no code matches, or the data ends inside it, as in a file cut
// short) and the MCUs of a damaged restart interval keep what the scans
// before gave them.
static int _DecodeScanProg(JpegState* p, JpegBlockFunc* fn, int32_t u0, int32_t u1, JpegResume* pNext)
{
    int32_t col, row;
    for (int32_t u = u0; u < u1; ++u)
        for (int32_t i = 0; i < p->ScanMCUsAcross; ++i) {
            if (_CountRestart(p))
                continue;
            int j = 0, bad = 0;
            while (j < p->NumMCUBlocks && !bad) {
                const int ci = _MCUBlock(p, j++, u, i, &col, &row);
                bad = fn(p, ci, col, row) || _FillUsed(p);
            }
            if (!bad)
                continue;
            while (j--) {
                const int ci = _MCUBlock(p, j, u, i, &col, &row);
                _UndoBlock(p, ci, col, row);
            }
            if (_Resync(p, _MCUsAfter(p, u, i)))
                return 1;
        }
    if (pNext)
        _SaveScanPos(p, pNext);
    return 0;
}

// The block decoder for the current scan; 0 for bad scan parameters.
static JpegBlockFunc* _ScanDecoder(const JpegState* p)
{
    if (!p->IsProgressive)
        return _DecodeBlockSeqStored;
    if (p->Ss > p->Se || p->Se > 63 || p->Ah > JPEG_MAX_SHIFT || p->Al > JPEG_MAX_SHIFT)
        return 0;
    if (p->Ah && p->Al != p->Ah - 1)
        return 0;
    if (p->Ss == 0)
        return p->Se ? 0 : p->Ah ? _DecodeBlockDC_Refine : _DecodeBlockDC_First;
    if (p->NumScanComps != 1)
        return 0;
    return p->Ah ? _DecodeBlockAC_Refine : _DecodeBlockAC_First;
}

// Scan k cannot be decoded (a bad header or bad data, or the file ends in
// it).  The whole image fails.  In bands the scans end there, for this band
// and every later one, whose parts of scan k and of the scans after it
// cannot be reached: the bands are drawn with the scans before, and the
// rows of this band that scan k reached.  A file whose first scan does not
// even begin holds no picture.
static int _ScanFailed(JpegState* p, int32_t k, int begun)
{
    if (!p->Banding || (k == 0 && !begun))
        return 1;
    p->NumScans = k;
    return 0;
}

// Decodes every scan of the file for the MCU rows of the current band.
static int _DecodeBand(JpegState* p)
{
    if (_ReadFrameAgain(p))
        return 1;
    for (int32_t k = 0;; ++k) {
        if (p->Banding && k >= p->NumScans)
            return 0;
        const int r = _InitScan(p, k == 0);
        if (r == 2)
            return 0;
        JpegBlockFunc* fn = r ? 0 : _ScanDecoder(p);
        if (!fn)
            return _ScanFailed(p, k, 0);
        int32_t u0 = p->BandStart, u1 = p->BandStart + p->BandMCURows;
        if (p->NumScanComps == 1) {
            const int v = p->aComp[p->aScanComp[0]].V;
            u0 *= v;
            u1 *= v;
        }
        if (u1 > p->ScanMCUsDown)
            u1 = p->ScanMCUsDown;
        JpegScanPos* sp = p->Banding ? &_Addr.pScanPos[k] : 0;
        if (sp && p->BandStart)
            _Resume(p, &sp->Next);
        if (u0 < u1 && _DecodeScanProg(p, fn, u0, u1, sp ? &sp->Next : 0))
            return _ScanFailed(p, k, 1);
        // On to the next scan: in bands found once, then gone to directly.
        if (sp && sp->End) {
            _SetPos(p, sp->End);
        } else {
            _SkipScanData(p);
            if (sp)
                sp->End = _Tell(&p->In);
        }
    }
}

// Counts the scans of the file (entropy-coded data passed over) up to its
// end marker, or up to where the file ends or a segment is bad: no scan
// after that can be found.
static int32_t _CountScans(JpegState* p)
{
    if (_ReadFrameAgain(p))
        return -1;
    for (int32_t n = 0;; ++n) {
        int m;
        uint16_t len;
        if (_ReadMarkers(p, &m) || m != M_SOS || _GetU16(p, &len) || len < 2 || _SkipInputData(p, len - 2u))
            return n;
        _SkipScanData(p);
    }
}

// ------------------------------------------------------------ inverse DCT

// A block's bound: the coefficients that may be other than zero, as the OR
// of their natural indices (row * 8 + column); 0 for the DC term alone.  The
// transforms below take 1, 2, 4 or 8 leading inputs, and for those widths
// the OR bounds the columns (bits 0-2) and the rows (bits 3-5) as tightly as
// the largest index would.  _Width gives the inputs of one dimension that
// may be other than zero from the OR of their indices.
static inline int _Width(unsigned orIndex)
{
    return orIndex == 0 ? 1 : orIndex == 1 ? 2 : orIndex <= 3 ? 4 : 8;
}

// One dimension of the inverse DCT (Loeffler, Ligtenberg and Moschytz),
// constants scaled by 2^13, for inputs of which only the first kN may be
// other than zero: the terms of the others are left out, which changes no
// sum.  o[] gets the outputs at that scale.  The sums are taken modulo 2^32:
// no valid block comes near that, and the coefficients of a damaged file
// only give wrong samples.
template <int kN>
static inline void _Idct8(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t x4, uint32_t x5,
                          uint32_t x6, uint32_t x7, uint32_t* o)
{
    if (kN <= 1)
        x1 = 0;
    if (kN <= 2)
        x2 = x3 = 0;
    if (kN <= 4)
        x4 = x5 = x6 = x7 = 0;
    const uint32_t z1 = (x2 + x6) * 4433u;    // 0.541196100
    const uint32_t t2 = z1 - x6 * 15137u;     // 1.847759065
    const uint32_t t3 = z1 + x2 * 6270u;      // 0.765366865
    const uint32_t t0 = (x0 + x4) * 8192u;
    const uint32_t t1 = (x0 - x4) * 8192u;
    const uint32_t e0 = t0 + t3, e3 = t0 - t3, e1 = t1 + t2, e2 = t1 - t2;
    uint32_t a = x7, b = x5, c = x3, d = x1;
    uint32_t za = a + d, zb = b + c, zc = a + c, zd = b + d;
    const uint32_t z5 = (zc + zd) * 9633u;    // 1.175875602
    a *= 2446u;                               // 0.298631336
    b *= 16819u;                              // 2.053119869
    c *= 25172u;                              // 3.072711026
    d *= 12299u;                              // 1.501321110
    za *= 0u - 7373u;                         // -0.899976223
    zb *= 0u - 20995u;                        // -2.562915447
    zc = zc * (0u - 16069u) + z5;             // -1.961570560
    zd = zd * (0u - 3196u) + z5;              // -0.390180644
    a += za + zc;
    b += zb + zd;
    c += zb + zc;
    d += za + zd;
    o[0] = e0 + d;
    o[7] = e0 - d;
    o[1] = e1 + c;
    o[6] = e1 - c;
    o[2] = e2 + b;
    o[5] = e2 - b;
    o[3] = e3 + a;
    o[4] = e3 - a;
}

static constexpr uint8_t _Sample(int32_t v)
{
    v += 128;
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Entry i: the sample of a second-pass output whose top 14 bits are i, taken
// as a signed value v: v + 128 clamped to 0..255.  A table of every value the
// 14 bits can hold, so that the clamp is one load and exact.
struct JpegSampleTable {
    uint8_t a[16384];
};

static constexpr JpegSampleTable _MakeSamples()
{
    JpegSampleTable t{};
    for (int i = 0; i < 16384; ++i)
        t.a[i] = _Sample(i < 8192 ? i : i - 16384);
    return t;
}
static constexpr JpegSampleTable _aSamples = _MakeSamples();

// Column 0 of c (coefficients, times their quantisation values q when
// kDequant) through the first pass into column 0 of the work area, kept 2
// bits wider; only its first kN coefficients may be other than zero.
template <int kN, bool kDequant>
static inline uint32_t _ColumnIn(const int16_t* c, const uint16_t* q, int i)
{
    return kN > i ? (uint32_t)(kDequant ? _Dequant(c[8 * i], q[8 * i]) : c[8 * i]) : 0u;
}

template <int kN, bool kDequant>
static inline void _IdctColumn(const int16_t* c, const uint16_t* q, int32_t* w)
{
    if (kN == 1) {
        const int32_t dc = (int32_t)_ColumnIn<kN, kDequant>(c, q, 0) * 4;
        w[0] = w[8] = w[16] = w[24] = w[32] = w[40] = w[48] = w[56] = dc;
        return;
    }
    uint32_t o[8];
    _Idct8<kN>(_ColumnIn<kN, kDequant>(c, q, 0), _ColumnIn<kN, kDequant>(c, q, 1), _ColumnIn<kN, kDequant>(c, q, 2),
               _ColumnIn<kN, kDequant>(c, q, 3), _ColumnIn<kN, kDequant>(c, q, 4), _ColumnIn<kN, kDequant>(c, q, 5),
               _ColumnIn<kN, kDequant>(c, q, 6), _ColumnIn<kN, kDequant>(c, q, 7), o);
    w[0] = (int32_t)(o[0] + 1024u) >> 11;
    w[8] = (int32_t)(o[1] + 1024u) >> 11;
    w[16] = (int32_t)(o[2] + 1024u) >> 11;
    w[24] = (int32_t)(o[3] + 1024u) >> 11;
    w[32] = (int32_t)(o[4] + 1024u) >> 11;
    w[40] = (int32_t)(o[5] + 1024u) >> 11;
    w[48] = (int32_t)(o[6] + 1024u) >> 11;
    w[56] = (int32_t)(o[7] + 1024u) >> 11;
}

// The first n columns; the others are zero and not read again.
template <int kN, bool kDequant>
static void _IdctColumns(const int16_t* in, const uint16_t* q, int32_t* ws, int n)
{
    for (int col = 0; col < n; ++col)
        _IdctColumn<kN, kDequant>(in + col, kDequant ? q + col : q, ws + col);
}

// The rows of the work area, of which only the first kN columns may be
// other than zero (and only those are read: the others were not written),
// through the second pass into samples.  Its rounding is added to the DC
// term once: every output has it exactly once.
template <int kN>
static void _IdctRows(const int32_t* w, uint8_t* out, int32_t stride)
{
    const uint8_t* const t = _aSamples.a;
    for (int row = 0; row < 8; ++row, w += 8, out += stride) {
        if (kN == 1) {
            memset(out, _Sample((w[0] + 16) >> 5), 8);
            continue;
        }
        uint32_t o[8];
        _Idct8<kN>((uint32_t)w[0] + 16u, (uint32_t)w[1], kN > 2 ? (uint32_t)w[2] : 0u, kN > 2 ? (uint32_t)w[3] : 0u,
                   kN > 4 ? (uint32_t)w[4] : 0u, kN > 4 ? (uint32_t)w[5] : 0u, kN > 4 ? (uint32_t)w[6] : 0u,
                   kN > 4 ? (uint32_t)w[7] : 0u, o);
        out[0] = t[o[0] >> 18];
        out[1] = t[o[1] >> 18];
        out[2] = t[o[2] >> 18];
        out[3] = t[o[3] >> 18];
        out[4] = t[o[4] >> 18];
        out[5] = t[o[5] >> 18];
        out[6] = t[o[6] >> 18];
        out[7] = t[o[7] >> 18];
    }
}

// A block's coefficients to 8 x 8 samples: columns first, then rows, each
// as wide as the bound of its coefficients (see _Width) needs.
template <bool kDequant>
static void _IDCT(const int16_t* in, const uint16_t* q, unsigned bound, uint8_t* out, int32_t stride)
{
    if (!bound) {
        const int32_t dc = kDequant ? _Dequant(in[0], q[0]) : in[0];
        const uint8_t v = _Sample((dc * 4 + 16) >> 5);
        for (int r = 0; r < 8; ++r, out += stride)
            memset(out, v, 8);
        return;
    }
    int32_t ws[64];
    const int cols = _Width(bound & 7);
    switch (_Width(bound >> 3)) {
    case 1: _IdctColumns<1, kDequant>(in, q, ws, cols); break;
    case 2: _IdctColumns<2, kDequant>(in, q, ws, cols); break;
    case 4: _IdctColumns<4, kDequant>(in, q, ws, cols); break;
    default: _IdctColumns<8, kDequant>(in, q, ws, cols); break;
    }
    switch (cols) {
    case 1: _IdctRows<1>(ws, out, stride); break;
    case 2: _IdctRows<2>(ws, out, stride); break;
    case 4: _IdctRows<4>(ws, out, stride); break;
    default: _IdctRows<8>(ws, out, stride); break;
    }
}

// The bound of a stored block, looked at four coefficients at a time and
// then two (both counted when either is not zero; the DC term not at all).
static unsigned _StoredBound(const int16_t* blk)
{
    unsigned bound = 0;
    for (int z = 0; z < 64; z += 4) {
        const uint32_t high = _StoredPair(blk, z + 2);
        if (!(_StoredPair(blk, z) | high))
            continue;
        if (high)
            bound |= (unsigned)z + 3;
        if (z ? blk[z] | blk[z + 1] : blk[1])
            bound |= (unsigned)z + 1;
    }
    return bound;
}

static uint8_t* _BlockSamples(JpegState* p, const JpegComp* c, int32_t col, int v)
{
    return _Addr.pSamples + c->PlaneOffset + (int32_t)v * 8 * c->PlaneWidth + col * 8;
}

// ------------------------------------------------------------ MCU rows

// Sequential: the next MCU row from the file, through the inverse DCT into
// the sample buffer unless it is only passed over.
static int _DecodeNextRow(JpegState* p, int transform)
{
    const int32_t u = p->NextMCURow++;
    int16_t* blk = _Addr.pCoeff;
    for (int32_t i = 0; i < p->ScanMCUsAcross; ++i) {
        int j = 0;
        if (!_CountRestart(p)) {
            for (; j < p->NumMCUBlocks; ++j) {
                JpegComp* c = &p->aComp[p->aBlockComp[j]];
                unsigned bound;
                if (!_DecodeBlockSeq<true>(p, c, blk, p->aaQuant[c->Tq], &bound))
                    break;
                if (transform)
                    _IDCT<false>(blk, 0, bound, _BlockSamples(p, c, i * c->H + p->aBlockH[j], p->aBlockV[j]),
                                 c->PlaneWidth);
                // The rows the bound covers hold every coefficient stored.
                memset(blk, 0, (size_t)_Width(bound >> 3) * 8 * sizeof *blk);
            }
            if ((j < p->NumMCUBlocks || _FillUsed(p)) && _Resync(p, _MCUsAfter(p, u, i)))
                return 1;
            if (j == p->NumMCUBlocks)
                continue;
        }
        // The blocks of a damaged restart interval are grey.
        memset(blk, 0, 64 * sizeof *blk);
        for (; transform && j < p->NumMCUBlocks; ++j) {
            const JpegComp* c = &p->aComp[p->aBlockComp[j]];
            _IDCT<false>(blk, 0, 0, _BlockSamples(p, c, i * c->H + p->aBlockH[j], p->aBlockV[j]), c->PlaneWidth);
        }
    }
    return 0;
}

// Coefficient stores: the next MCU row of the band, dequantised, through the
// inverse DCT into the sample buffer.
static int _LoadNextRow(JpegState* p, int transform)
{
    const int32_t m = p->NextMCURow++;
    if (!transform)
        return 0;
    for (int ci = 0; ci < p->NumComps; ++ci) {
        const JpegComp* c = &p->aComp[ci];
        const uint16_t* q = p->aaQuant[c->Tq];
        for (int v = 0; v < c->V; ++v)
            for (int32_t col = 0; col < c->BlocksAcross; ++col) {
                const int16_t* src = _StoreBlock(p, ci, col, m * c->V + v);
                if (!src)
                    return 1;
                _IDCT<true>(src, q, _StoredBound(src), _BlockSamples(p, c, col, v), c->PlaneWidth);
            }
    }
    return 0;
}

static int _NextRow(JpegState* p, int transform)
{
    if (p->MultiScan ? _LoadNextRow(p, transform) : _DecodeNextRow(p, transform))
        return 1;
    p->LinesLeftInRow = p->MCUHeight;
    p->LineInRow = 0;
    return 0;
}

// ------------------------------------------------------------ output lines

// A pixel's red, green and blue: each a sample plus its colour's chroma
// term, clamped, read from a clamping table at the place of the term, so
// that the sample alone indexes it.  Into the line buffer as red, green,
// blue (and a spare byte), or straight into the index line in the panel's
// RGB565.
template <bool k565>
struct JpegOut;

template <>
struct JpegOut<true> {
    typedef uint16_t Entry;
    static const Entry* R(int32_t term) { return _a565.R + 256 + term; }
    static const Entry* G(int32_t term) { return _a565.G + 256 + term; }
    static const Entry* B(int32_t term) { return _a565.B + 256 + term; }
    static void Put(uint8_t*, uint16_t* d565, int32_t x, const Entry* r, const Entry* g, const Entry* b, int vr,
                    int vg, int vb)
    {
        d565[x] = (uint16_t)(r[vr] | g[vg] | b[vb]);
    }
};

template <>
struct JpegOut<false> {
    typedef uint8_t Entry;
    static const Entry* R(int32_t term) { return _aLimit + 256 + term; }
    static const Entry* G(int32_t term) { return _aLimit + 256 + term; }
    static const Entry* B(int32_t term) { return _aLimit + 256 + term; }
    static void Put(uint8_t* d, uint16_t*, int32_t x, const Entry* r, const Entry* g, const Entry* b, int vr, int vg,
                    int vb)
    {
        d[4 * x] = r[vr];
        d[4 * x + 1] = g[vg];
        d[4 * x + 2] = b[vb];
    }
};

// kPixels pixels from x on that share one chroma sample.
template <bool k565, int kPixels>
static inline void _PutYCC(uint8_t* d, uint16_t* d565, int32_t x, const uint8_t* y, int cb, int cr)
{
    typedef JpegOut<k565> O;
    const typename O::Entry* r = O::R(_aColor.CrToR[cr]);
    const typename O::Entry* g = O::G((_aColor.CbToG[cb] + _aColor.CrToG[cr]) >> 16);
    const typename O::Entry* b = O::B(_aColor.CbToB[cb]);
    O::Put(d, d565, x, r, g, b, y[x], y[x], y[x]);
    if (kPixels == 2)
        O::Put(d, d565, x + 1, r, g, b, y[x + 1], y[x + 1], y[x + 1]);
}

// A line of n pixels; chroma (none for grey) over 1 or 2 pixels across.
template <bool k565, int kHs>
static void _ConvertPixels(uint8_t* d, uint16_t* d565, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                           int32_t n)
{
    typedef JpegOut<k565> O;
    if (!cb) {
        const typename O::Entry *r = O::R(0), *g = O::G(0), *b = O::B(0);
        for (int32_t x = 0; x < n; ++x)
            O::Put(d, d565, x, r, g, b, y[x], y[x], y[x]);
        return;
    }
    const int32_t whole = n >> kHs;
    for (int32_t i = 0; i < whole; ++i)
        _PutYCC<k565, 1 + kHs>(d, d565, i << kHs, y, cb[i], cr[i]);
    if (kHs && (n & 1))
        _PutYCC<k565, 1>(d, d565, n - 1, y, cb[whole], cr[whole]);
}

// RGB samples as they are; green and blue over 1 or 2 pixels across.
template <bool k565, int kHs>
static void _ConvertRGBPixels(uint8_t* d, uint16_t* d565, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                              int32_t n)
{
    typedef JpegOut<k565> O;
    const typename O::Entry *tr = O::R(0), *tg = O::G(0), *tb = O::B(0);
    for (int32_t x = 0; x < n; ++x)
        O::Put(d, d565, x, tr, tg, tb, r[x], g[x >> kHs], b[x >> kHs]);
}

template <bool k565>
static void _ConvertPixels(uint8_t* d, uint16_t* d565, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                           int32_t n, int hs, int rgb)
{
    if (rgb && hs)
        _ConvertRGBPixels<k565, 1>(d, d565, y, cb, cr, n);
    else if (rgb)
        _ConvertRGBPixels<k565, 0>(d, d565, y, cb, cr, n);
    else if (hs)
        _ConvertPixels<k565, 1>(d, d565, y, cb, cr, n);
    else
        _ConvertPixels<k565, 0>(d, d565, y, cb, cr, n);
}

// The current line of the MCU row: colour (4 bytes a pixel) or grey (1)
// into the line buffer, or RGB565 into the index line.
static void _ConvertLine(JpegState* p)
{
    const JpegComp* cy = &p->aComp[0];
    const uint8_t* y = _Addr.pSamples + cy->PlaneOffset + p->LineInRow * cy->PlaneWidth;
    const uint8_t *cb = 0, *cr = 0;
    // A chroma sample covers 1 or 2 luma samples each way (the mode).  In an
    // RGB file the three planes are red, green and blue.
    const int hs = p->Mode ? cy->H / p->aComp[1].H - 1 : 0;
    if (p->Mode) {
        const int32_t cl = p->LineInRow / (cy->V / p->aComp[1].V);
        cb = _Addr.pSamples + p->aComp[1].PlaneOffset + cl * p->aComp[1].PlaneWidth;
        cr = _Addr.pSamples + p->aComp[2].PlaneOffset + cl * p->aComp[2].PlaneWidth;
    }
    if (p->Direct565)
        _ConvertPixels<true>(0, (uint16_t*)GUI_ALLOC_h2p(p->hIndexLine), y, cb, cr, p->XSize, hs, p->RGB);
    else if (p->Mode)
        _ConvertPixels<false>((uint8_t*)GUI_ALLOC_h2p(p->hLine), 0, y, cb, cr, p->XSize, hs, p->RGB);
    else
        memcpy(GUI_ALLOC_h2p(p->hLine), y, p->XSize);
}

// The next line: produced into the line buffer (or index line), or passed
// over.  A new MCU row is decoded without its transform when the line is
// passed over, so callers pass over whole MCU rows.
static int _NextLine(JpegState* p, int produce)
{
    if (!p->LinesLeftInRow && _NextRow(p, produce))
        return 1;
    if (produce)
        _ConvertLine(p);
    p->LineInRow++;
    p->LinesLeftInRow--;
    return 0;
}

static int _DecodeLine(JpegState* p)
{
    return _NextLine(p, 1);
}

static int _SkipLine(JpegState* p)
{
    return _NextLine(p, 0);
}

static int GUI_JPEG__DecodeLine(GUI_ALLOC_Handle h)
{
    return _Step(h, _DecodeLine);
}

static int GUI_JPEG__SkipLine(GUI_ALLOC_Handle h)
{
    return _Step(h, _SkipLine);
}

static GUI_ColorValue GUI_JPEG__GetColorRGB(const uint8_t** ppCursor, int Step)
{
    const uint8_t* q = *ppCursor;
    *ppCursor = q + 4 * Step;
    return (GUI_ColorValue)q[0] | (GUI_ColorValue)q[1] << 8 | (GUI_ColorValue)q[2] << 16;
}

static GUI_ColorValue GUI_JPEG__GetColorGray(const uint8_t** ppCursor, int Step)
{
    const GUI_ColorValue g = **ppCursor;
    *ppCursor += Step;
    return g * 0x10101u;
}

// The pixels of the line buffer that the clip rectangle shows, as a range
// of x; empty when none.
static void _VisibleSpan(const JpegState* p, int x0, int32_t* pi0, int32_t* pi1)
{
    const GUI_Area& clip = GUI_Context.ClipRect;
    int64_t a = (int64_t)clip.x0 - x0, b = (int64_t)clip.x1 - x0 + 1;
    if (a < 0)
        a = 0;
    if (b > p->XSize)
        b = p->XSize;
    *pi0 = (int32_t)a;
    *pi1 = (int32_t)(b > a ? b : a);
}

// Pixel by pixel.
static void _WritePixels(JpegState* p, int x0, int y, JpegGetColorFunc* pfGetColor,
                         LCD_Color2IndexFunc* pfColor2Index)
{
    int32_t i0, i1;
    _VisibleSpan(p, x0, &i0, &i1);
    const uint8_t* cur = (const uint8_t*)GUI_ALLOC_h2p(p->hLine) + i0 * p->BytesPerPixel;
    for (int32_t i = i0; i < i1; ++i)
        LCD_SetPixelIndex(x0 + i, y, pfColor2Index(pfGetColor(&cur, 1)));
}

// The visible part of the line as one row of pixel indices of the
// display's own size, drawn as a bitmap.
static void _WritePixelsOptRGB(JpegState* p, int x0, int y, JpegGetColorFunc* pfGetColor,
                               LCD_Color2IndexFunc* pfColor2Index)
{
    int32_t i0, i1;
    _VisibleSpan(p, x0, &i0, &i1);
    if (i0 >= i1)
        return;
    uint8_t* line = (uint8_t*)GUI_ALLOC_h2p(p->hIndexLine);
    const int32_t n = i1 - i0;
    if (p->Direct565) {
        line += 2 * i0;  // converted with the line
    } else {
        const uint8_t* cur = (const uint8_t*)GUI_ALLOC_h2p(p->hLine) + i0 * p->BytesPerPixel;
        for (int32_t i = 0; i < n; ++i) {
            const LCD_PixelIndex v = pfColor2Index(pfGetColor(&cur, 1));
            switch (p->IndexBytes) {
            case 1: line[i] = (uint8_t)v; break;
            case 2: ((uint16_t*)line)[i] = (uint16_t)v; break;
            default: ((uint32_t*)line)[i] = v; break;
            }
        }
    }
    LCD_DrawBitmap(x0 + i0, y, n, 1, 1, 1, 8 * p->IndexBytes, n * p->IndexBytes, line, 0);
}

struct JpegWriter {
    JpegWriteFunc* pfWrite;
    JpegGetColorFunc* pfGetColor;
    LCD_Color2IndexFunc* pfColor2Index;
};

// Lines first .. end - 1 of the image, drawn at y0 + line: 0 when done, 1
// on a failure, 2 when the rest lies below the clip rectangle.  MCU rows no
// line of which is visible are passed over without their transform.
static int _DrawLines(GUI_ALLOC_Handle h, int32_t first, int32_t end, int x0, int y0, const JpegWriter* w)
{
    JpegState* p = _Lock(h);
    const int32_t mcuLast = p->MCUHeight - 1;
    const int hidden = (int64_t)x0 + p->XSize <= GUI_Context.ClipRect.x0 || x0 > GUI_Context.ClipRect.x1;
    _Unlock(h);
    for (int32_t i = first; i < end; ++i) {
        const GUI_Area& clip = GUI_Context.ClipRect;
        if ((int64_t)y0 + i > clip.y1)
            return 2;
        if (hidden || (int64_t)y0 + (i | mcuLast) < clip.y0) {
            if (GUI_JPEG__SkipLine(h))
                return 1;
            continue;
        }
        if (GUI_JPEG__DecodeLine(h))
            return 1;
        if ((int64_t)y0 + i < clip.y0)
            continue;
        p = _Lock(h);
        w->pfWrite(p, x0, y0 + i, w->pfGetColor, w->pfColor2Index);
        _Unlock(h);
    }
    return 0;
}

// ------------------------------------------------------------ set-up

static int _Gcd(int a, int b)
{
    while (b) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// The sampling mode, from the factors of luma over chroma.  Encoders may
// write the factors of one direction with a common divisor (luma 2 x 2 with
// both chroma components 1 x 2 is 4:2:2, every component 1 x 2 is 4:4:4):
// the mode is that of the quotients.  The MCU stays the file's own.
static int _SetMode(JpegState* p)
{
    static const struct {
        uint8_t h, v, mode;
    } aMode[] = {{1, 1, 1}, {2, 1, 2}, {1, 2, 3}, {2, 2, 4}};
    p->BlocksPerMCU = 0;
    for (int c = 0; c < p->NumComps; ++c)
        p->BlocksPerMCU = (uint8_t)(p->BlocksPerMCU + p->aComp[c].H * p->aComp[c].V);
    if (p->NumComps == 1) {
        p->Mode = 0;
    } else {
        if (p->NumComps != 3)
            return 1;
        const JpegComp* c = p->aComp;
        const int gh = _Gcd(_Gcd(c[0].H, c[1].H), c[2].H), gv = _Gcd(_Gcd(c[0].V, c[1].V), c[2].V);
        for (int i = 1; i < 3; ++i)
            if (c[i].H != gh || c[i].V != gv)
                return 1;
        p->Mode = 0xFF;
        for (const auto& m : aMode)
            if (c[0].H == m.h * gh && c[0].V == m.v * gv)
                p->Mode = m.mode;
        if (p->Mode == 0xFF)
            return 1;
    }
    p->MCUWidth = (uint8_t)(8 * p->HMax);
    p->MCUHeight = (uint8_t)(8 * p->VMax);
    p->MCUsPerRow = (p->XSize + p->MCUWidth - 1) / p->MCUWidth;
    p->NumMCURows = (p->YSize + p->MCUHeight - 1) / p->MCUHeight;
    return 0;
}

static int32_t _StoreRoom(const JpegState* p)
{
    return GUI_ALLOC_GetMaxSize() - p->NumComps * JPEG_ALLOC_COST;
}

// Allocates the coefficient stores for a band of BandMCURows MCU rows.
static int GUI_JPEG__AllocBandingCoeffBuffer(JpegState* p)
{
    for (int ci = 0; ci < p->NumComps; ++ci) {
        JpegComp* c = &p->aComp[ci];
        c->BlocksAcross = p->MCUsPerRow * c->H;
        c->StoreRows = p->BandMCURows * c->V;
        c->StoreStart = 0;
        p->ahStore[ci] = GUI_ALLOC_AllocZero(c->BlocksAcross * c->StoreRows * JPEG_BLOCK_BYTES);
        if (!p->ahStore[ci])
            return 1;
        _Addr.apStore[ci] = (int16_t*)GUI_ALLOC_h2p(p->ahStore[ci]);
    }
    return 0;
}

// Progressive frames and sequential frames of several scans: the whole
// image's coefficients when the pool holds them (all scans are decoded
// now), else bands of as many MCU rows as it holds.
static int _InitStores(JpegState* p)
{
    p->MultiScan = 1;
    const int32_t perRow = p->MCUsPerRow * p->BlocksPerMCU * JPEG_BLOCK_BYTES;
    int32_t room = _StoreRoom(p);
    if (room > 0 && p->NumMCURows <= room / perRow) {
        p->BandMCURows = p->NumMCURows;
        p->NumBands = 1;
    } else {
        p->Banding = 1;
        p->NumScans = _CountScans(p);
        if (p->NumScans <= 0 || p->NumScans > GUI_ALLOC_POOL_SIZE / (int32_t)sizeof(JpegScanPos))
            return 1;
        p->hScanPos = GUI_ALLOC_AllocZero(p->NumScans * (int32_t)sizeof(JpegScanPos));
        if (!p->hScanPos)
            return 1;
        _Addr.pScanPos = (JpegScanPos*)GUI_ALLOC_h2p(p->hScanPos);
        room = _StoreRoom(p);
        p->BandMCURows = room > 0 ? room / perRow : 0;
        if (!p->BandMCURows)
            return 1;
        p->NumBands = (p->NumMCURows + p->BandMCURows - 1) / p->BandMCURows;
    }
    if (GUI_JPEG__AllocBandingCoeffBuffer(p))
        return 1;
    if (p->Banding)
        _AllocPieces(p->NumScans);
    p->BandStart = 0;
    p->NextMCURow = 0;
    return p->Banding ? 0 : _DecodeBand(p);
}

// The set-up of a draw: header, sampling, buffers, and the first scan or
// the coefficient stores.
static int _InitDraw(JpegState* p)
{
    if (_ReadUntilSOF(p) || _SetMode(p))
        return 1;
    int32_t size = 0;
    for (int ci = 0; ci < p->NumComps; ++ci) {
        JpegComp* c = &p->aComp[ci];
        c->PlaneWidth = p->MCUsPerRow * c->H * 8;
        c->PlaneOffset = size;
        size += c->PlaneWidth * c->V * 8;
    }
    p->BytesPerPixel = p->Mode ? 4 : 1;
    p->BytesPerLine = ((p->XSize + 15) & ~15) * p->BytesPerPixel;
    p->hCoeff = GUI_ALLOC_AllocZero(64 * (int32_t)sizeof(int16_t));
    p->hSamples = GUI_ALLOC_AllocNoInit(size);
    if (!p->hCoeff || !p->hSamples)
        return 1;
    // Whole lines go to the display as one bitmap row when the pool has room
    // for a row of its pixel indices; in the panel's own RGB565 they are
    // made there by the colour conversion, without the line buffer.
    const int layer = GUI_Context.SelLayer;
    const int bpp = LCD_GetBitsPerPixelEx(layer);
    p->IndexBytes = (uint8_t)(bpp == 8 || bpp == 16 || bpp == 32 ? bpp / 8 : 0);
    if (p->IndexBytes)
        p->hIndexLine = GUI_ALLOC_AllocNoInit(p->XSize * p->IndexBytes);
    p->Direct565 = p->hIndexLine && bpp == 16 && GUI_GetpfColor2IndexEx(layer) == LCD_Color2Index_M565;
    if (!p->Direct565) {
        p->hLine = GUI_ALLOC_AllocNoInit(p->BytesPerLine);
        if (!p->hLine)
            return 1;
    }
    _Addr.pCoeff = (int16_t*)GUI_ALLOC_h2p(p->hCoeff);
    _Addr.pSamples = (uint8_t*)GUI_ALLOC_h2p(p->hSamples);
    if (!p->IsProgressive) {
        if (_InitScan(p, 1))
            return 1;
        // All components in the first scan: MCU rows as the lines need them.
        if (p->NumScanComps == p->NumComps)
            return 0;
    }
    return _InitStores(p);
}

static int GUI_JPEG__ReadUntilSOF(GUI_ALLOC_Handle h)
{
    return _Step(h, _ReadUntilSOF);
}

static int GUI_JPEG__InitDraw(GUI_ALLOC_Handle h)
{
    return _Step(h, _InitDraw);
}

static int GUI_JPEG__DecodeProgressiveBanding(GUI_ALLOC_Handle h)
{
    return _Step(h, _DecodeBand);
}

static void GUI_JPEG__SetNextBand(GUI_ALLOC_Handle h)
{
    JpegState* p = _Lock(h);
    p->BandStart += p->BandMCURows;
    for (int ci = 0; ci < p->NumComps; ++ci) {
        JpegComp* c = &p->aComp[ci];
        c->StoreStart = p->BandStart * c->V;
        memset(_Addr.apStore[ci], 0, (size_t)c->BlocksAcross * (size_t)c->StoreRows * JPEG_BLOCK_BYTES);
    }
    p->EOBRUN = 0;
    p->NextMCURow = p->BandStart;
    p->LinesLeftInRow = 0;
    _Unlock(h);
}

// Band after band from the top: the band's scans, then its lines.  Bands
// below the clip rectangle are not decoded.
static int _DrawBanding(GUI_ALLOC_Handle h, int x0, int y0, const JpegWriter* w)
{
    JpegState* p = _Lock(h);
    const int32_t numBands = p->NumBands, bandLines = p->BandMCURows * p->MCUHeight, ySize = p->YSize;
    _Unlock(h);
    for (int32_t b = 0; b < numBands; ++b) {
        const int32_t first = b * bandLines;
        const int32_t end = first + bandLines < ySize ? first + bandLines : ySize;
        if ((int64_t)y0 + first > GUI_Context.ClipRect.y1)
            break;
        if (GUI_JPEG__DecodeProgressiveBanding(h))
            return 1;
        const int r = _DrawLines(h, first, end, x0, y0, w);
        if (r == 1)
            return 1;
        if (r == 2)
            break;
        GUI_JPEG__SetNextBand(h);
    }
    return 0;
}

static void GUI_JPEG__Free(GUI_ALLOC_Handle h)
{
    JpegState* p = (JpegState*)GUI_ALLOC_LockH(h);
    GUI_ALLOC_FreePtr(&p->hCoeff);
    GUI_ALLOC_FreePtr(&p->hSamples);
    GUI_ALLOC_FreePtr(&p->hLine);
    GUI_ALLOC_FreePtr(&p->hIndexLine);
    GUI_ALLOC_FreePtr(&p->hScanPos);
    GUI_ALLOC_FreePtrArray(p->ahStore, 4);
    GUI_ALLOC_UnlockH(h);
    _FreePieces();
}

// ------------------------------------------------------------ entries

// A state that knows only how to read the file.
static void _ClearState(GUI_ALLOC_Handle h, GUI_GetDataCallback* pfGetData, void* pParam)
{
    JpegState* p = (JpegState*)GUI_ALLOC_LockH(h);
    memset(p, 0, sizeof *p);
    _FreePieces();
    _Addr.pfGetData = pfGetData;
    _Addr.pParam = pParam;
    GUI_ALLOC_UnlockH(h);
}

// The state's pool block also has room for _Addr's ten addresses as the
// board counts them (4 bytes each): the block is as large as a state that
// holds them itself, so the room left for the image's buffers, and with it
// which pictures are drawn whole and which in bands, is the same on every
// build.
#define JPEG_ADDR_ROOM (10 * 4)
#define JPEG_STATE_BYTES ((int32_t)sizeof(JpegState) + JPEG_ADDR_ROOM)
static_assert(sizeof _Addr == 10 * sizeof(void*), "the room is one board word per address of _Addr");
static_assert(JPEG_STATE_BYTES == 8368, "the JPEG state's pool block");

static GUI_ALLOC_Handle _NewState(GUI_GetDataCallback* pfGetData, void* pParam)
{
    GUI_ALLOC_Handle h = GUI_ALLOC_AllocNoInit(JPEG_STATE_BYTES);
    if (h)
        _ClearState(h, pfGetData, pParam);
    return h;
}

int GUI_JPEG_DrawEx(GUI_GetDataCallback* pfGetData, void* p, int x0, int y0)
{
    GUI_ALLOC_Handle h = _NewState(pfGetData, p);
    if (!h)
        return 1;
    const LCD_PixelIndex saved = LCD_GetColorIndex();
    int r = GUI_JPEG__ReadUntilSOF(h);
    if (!r) {
        // Set up afresh from the start of the file.
        _ClearState(h, pfGetData, p);
        r = GUI_JPEG__InitDraw(h);
    }
    if (!r) {
        JpegState* s = _Lock(h);
        JpegWriter w;
        w.pfGetColor = s->Mode ? GUI_JPEG__GetColorRGB : GUI_JPEG__GetColorGray;
        w.pfColor2Index = GUI_GetpfColor2IndexEx(GUI_Context.SelLayer);
        w.pfWrite = s->hIndexLine ? _WritePixelsOptRGB : _WritePixels;
        const int banding = s->Banding;
        const int32_t ySize = s->YSize;
        _Unlock(h);
        r = banding ? _DrawBanding(h, x0, y0, &w) : _DrawLines(h, 0, ySize, x0, y0, &w) == 1;
    }
    GUI_JPEG__Free(h);
    LCD_SetColor(LCD_Index2Color(saved));
    GUI_ALLOC_Free(h);
    return r;
}

int GUI_JPEG_GetInfoEx(GUI_GetDataCallback* pfGetData, void* p, GUI_JPEG_INFO* pInfo)
{
    GUI_ALLOC_Handle h = _NewState(pfGetData, p);
    if (!h)
        return 1;
    const int r = GUI_JPEG__ReadUntilSOF(h);
    if (pInfo) {
        const JpegState* s = (const JpegState*)GUI_ALLOC_h2p(h);
        pInfo->XSize = s->XSize;
        pInfo->YSize = s->YSize;
    }
    GUI_ALLOC_Free(h);
    return r;
}

int GUI_JPEG_Draw(const void* pFileData, uint32_t NumBytes, int x0, int y0)
{
    GUI_MemFile f = {(const uint8_t*)pFileData, pFileData ? NumBytes : 0};
    return GUI_JPEG_DrawEx(GUI_JPEG__GetData, &f, x0, y0);
}

int GUI_JPEG_GetInfo(const void* pFileData, uint32_t NumBytes, GUI_JPEG_INFO* pInfo)
{
    GUI_MemFile f = {(const uint8_t*)pFileData, pFileData ? NumBytes : 0};
    return GUI_JPEG_GetInfoEx(GUI_JPEG__GetData, &f, pInfo);
}
