/*
 * Reads a whole BMP or GIF file into memory, checks its header, then answers size and colour
 * queries by reading header fields in place. Every Load starts with Reset, and every failure goes
 * through Fail, which resets again and shows a box only when an owner is given. A failed load
 * therefore leaves the object empty. A loaded 24-bit BMP can be turned into RGB565 pixels, while a
 * GIF is kept only as its bytes.
 */
#include "core/image_file.h"

#include "core/little_endian.h"

#include <QFile>

#include <new>

namespace {

constexpr size_t kBmpHeaderBytes = 54;  // file header 14 + info header 40
constexpr size_t kGifHeaderBytes = 13;  // signature 6 + logical screen descriptor 7
// Offset of the GIF logical screen descriptor, right after the six-byte signature.
constexpr size_t kGifScreen = 6;

// BMP rows are padded to a multiple of 4 bytes.
uint64_t Stride(uint64_t bytesPerLine) { return (bytesPerLine + 3) & ~uint64_t(3); }

// The box of a BMP whose size is less than its headers and rows of
// bytesPerLine bytes need: the file header, info (the rest of the headers),
// the rows and their sum.
QString SizeMismatchText(uint32_t bfSize, int64_t info, uint64_t bytesPerLine, int height)
{
    // Example: bytesPerLine 15 and height 2 give rows 30, and with info 40 the Total reads 14 + 40
    // + 30 = 84. The second caller passes the pixel offset less 14 as info and the stride as
    // bytesPerLine, so its Total is offBits plus stride times height.
    const uint64_t rows = bytesPerLine * uint64_t(height);
    return QString::asprintf("This BMP's size (%d) does not match the BMP's header info:\n"
                             "header:                         %5d\n"
                             "info:                           %5lld\n"
                             "bytesPerLine: %2d * height %3d = %5lld\n"
                             "----------------------------------------\n"
                             "Total                            %6lld\n",
                             int(bfSize), 14, static_cast<long long>(info), int(bytesPerLine), height,
                             static_cast<long long>(rows), static_cast<long long>(14 + info + int64_t(rows)));
}

}  // namespace

CImageFile::~CImageFile() = default;

void CImageFile::Reset()
{
    m_data.clear();
    // Gives the old buffer's memory back rather than only emptying it.
    m_data.shrink_to_fit();
    m_length = 0;
    m_loaded = false;
    m_gif = false;
    m_pixelOffset = 0;
}

// Every offset read from a loaded file lies inside the minimum size ReadWhole demands: 54 bytes
// for a BMP (the furthest read ends at 50) and 13 for a GIF (the furthest read is byte 10).
uint16_t CImageFile::U16(size_t offset) const { return ReadLe16(&m_data[offset]); }

uint32_t CImageFile::U32(size_t offset) const { return ReadLe32(&m_data[offset]); }

bool CImageFile::Fail(UserInterface* owner, const QString& path, const QString& text)
{
    Reset();
    if (owner)
        owner->messageBox(text, path, UserInterface::Icon::Error);
    return false;
}

// Reads the whole file into m_data. A file that will not open shows missing. Sizes below minimum
// or above UINT32_MAX, allocation failures and short reads all show "Could not read entire file!".
bool CImageFile::ReadWhole(const QString& path, size_t minimum, UserInterface* owner,
                           const QString& missing)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(owner, path, missing);
    const qint64 size = file.size();
    if (size < qint64(minimum) || size > qint64(UINT32_MAX))
        return Fail(owner, path, "Could not read entire file!");
    try {
        m_data.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return Fail(owner, path, "Could not read entire file!");
    }
    if (file.read(reinterpret_cast<char*>(m_data.data()), size) != size)
        return Fail(owner, path, "Could not read entire file!");
    m_length = uint32_t(size);
    return true;
}

bool CImageFile::LoadBmp(const QString& path, UserInterface* owner)
{
    Reset();
    if (!ReadWhole(path, kBmpHeaderBytes, owner, "Failed to find BMP file!"))
        return false;
    if (m_data[0] != 'B' || m_data[1] != 'M')
        return Fail(owner, path, "Does not appear to be a BMP file! (no \"BM\" at start of file)");
    const uint32_t bfSize = U32(2);
    if (bfSize > m_length)
        return Fail(owner, path, "Does not appear to be a BMP file! (Bad Header)");
    m_length = bfSize;  // what lies behind bfSize is not the picture's

    // Only uncompressed 24-bit pixels are taken: the bit count at offset 28 must be 24 and the
    // compression field at 30 must be zero.
    if (U16(28) != 24)
        return Fail(owner, path, "This BMP is not 24 bits per pixel and will be skipped.");
    if (U32(30) != 0)
        return Fail(owner, path, "This BMP is compressed and will be skipped.");

    // The record stores width and height in 16 bits; rows are bottom-up, so a
    // negative (top-down) height is not a picture this program can store.
    const int32_t width = S32(18);
    const int32_t height = S32(22);
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return Fail(owner, path,
                    QString::asprintf("This BMP's width (%d) and height (%d) must be between 1 and "
                                      "65535; it will be skipped.",
                                      width, height));

    // The header's own account of the file: 54 bytes of headers and the
    // unpadded rows.  Beyond it the pixels must really lie inside the file:
    // from bfOffBits on, rows a padded stride apart (the last row needs only
    // its pixels).
    const uint32_t offBits = U32(10);
    // Example: width 5 gives 15 bytes per line and a stride of 16. With height 2, bfSize must be
    // at least 54 + 30 = 84. With pixels at 54, the last row ends at 54 + 16 + 15 = 85, which must
    // not pass bfSize.
    const uint64_t bytesPerLine = uint64_t(width) * 3;
    const uint64_t stride = Stride(bytesPerLine);
    if (uint64_t(bfSize) < bytesPerLine * uint64_t(height) + kBmpHeaderBytes)
        return Fail(owner, path, SizeMismatchText(bfSize, 40, bytesPerLine, height));
    if (offBits < kBmpHeaderBytes || uint64_t(offBits) + stride * uint64_t(height - 1) + bytesPerLine > bfSize)
        return Fail(owner, path, SizeMismatchText(bfSize, int64_t(offBits) - 14, stride, height));
    // Kept for ConvertToRgb565, which reads rows from here.
    m_pixelOffset = offBits;
    m_gif = false;
    m_loaded = true;
    return true;
}

bool CImageFile::LoadGif(const QString& path, UserInterface* owner)
{
    Reset();
    if (!ReadWhole(path, kGifHeaderBytes, owner, "Failed to find GIF file!"))
        return false;
    const uint8_t* d = m_data.data();
    // Only the signature is compared; the rest of the GIF is stored as it stands.
    if (d[0] != 'G' || d[1] != 'I' || d[2] != 'F' || d[3] != '8' || d[5] != 'a')
        return Fail(owner, path, "Does not appear to be a GIF file! (Bad Header)");
    m_gif = true;
    m_loaded = true;
    return true;
}

bool CImageFile::IsGifName(const QString& path)
{
    // Case-sensitive: only names ending in "gif" or "GIF" count, and every other name is loaded as
    // a BMP.
    return path.endsWith(QLatin1String("gif")) || path.endsWith(QLatin1String("GIF"));
}

bool CImageFile::ConvertToRgb565(uint16_t* destination) const
{
    // Fails for a GIF or an unloaded object. destination must hold width × height values, filled
    // top row first.
    if (!m_loaded || m_gif)
        return false;
    const int width = GetWidth();
    const int height = GetHeight();
    const uint64_t stride = Stride(uint64_t(width) * 3);
    for (int y = 0; y < height; y++) {
        // BMP rows lie bottom-up, so output row y comes from file row height − 1 − y; the file's
        // last row becomes output row 0.
        const uint8_t* src = m_data.data() + m_pixelOffset + stride * uint64_t(height - 1 - y);
        uint16_t* dst = destination + size_t(y) * size_t(width);
        for (int x = 0; x < width; x++, src += 3) {
            const unsigned b = src[0], g = src[1], r = src[2];
            // Each channel keeps its top bits. White (255, 255, 255) gives 31<<11 | 63<<5 | 31 =
            // 0xFFFF, and (8, 4, 8) gives 1<<11 | 1<<5 | 1 = 0x0821.
            dst[x] = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        }
    }
    return true;
}

// Width and height are the signed 32-bit fields at 18 and 22; a GIF or an unloaded object answers
// 0 to every BMP query.
int CImageFile::GetWidth() const { return IsLoaded() && !m_gif ? S32(18) : 0; }
int CImageFile::GetHeight() const { return IsLoaded() && !m_gif ? S32(22) : 0; }
int CImageFile::GetBitsPerPixel() const { return IsLoaded() && !m_gif ? U16(28) : 0; }
// Unpadded: 24 × width / 8, for example 15 for width 5, where the file's rows are 16 apart.
int CImageFile::GetBytesPerLine() const { return GetBitsPerPixel() * GetWidth() / 8; }

uint32_t CImageFile::GetTotalBytes() const
{
    return uint32_t(GetBytesPerLine()) * uint32_t(GetHeight());
}

uint32_t CImageFile::GetColorCount() const
{
    if (!IsLoaded() || m_gif)
        return 0;
    // The colours-used field at 46; zero means the full range 1 << bits per pixel, which is
    // 16777216 for 24-bit.
    const uint32_t used = U32(46);
    return used ? used : uint32_t(1) << GetBitsPerPixel();
}

// After LoadBmp this is bfSize, so bytes behind it in the file are not counted.
uint32_t CImageFile::GetFileLength() const { return m_loaded ? m_length : 0; }
const uint8_t* CImageFile::GetFileData() const { return m_loaded ? m_data.data() : nullptr; }

int CImageFile::GetGifWidth() const { return IsGif() ? U16(kGifScreen) : 0; }
int CImageFile::GetGifHeight() const { return IsGif() ? U16(kGifScreen + 2) : 0; }
// Low three bits of the packed byte at offset 10, plus one: 7 gives 8.
int CImageFile::GetGifTableBits() const { return IsGif() ? (m_data[kGifScreen + 4] & 7) + 1 : 0; }

int CImageFile::GetGifColorCount() const
{
    // Bits 4 to 6 of the same packed byte, plus one, used as a power of two: packed 0x70 gives 7 +
    // 1 = 8, so 256.
    return IsGif() ? 1 << (((m_data[kGifScreen + 4] >> 4) & 7) + 1) : 0;
}
