/*
 * Builds memory images for tests: pixel patterns, plus a directory of bitmaps, GIFs, fonts and
 * macros, written with ImageWriter into a 4 MiB buffer filled with 0xFF and then trimmed.
 * build_image reserves room for the header and directory, writes each item aligned after them
 * while keeping its type, address and size, and fills in the header and directory only at the end,
 * once the totals are known. Addresses inside the image are base plus offset, so base has to be
 * where the image will sit; write_flash places an image at EXTMEM_FLASH2_BASE in a flash file.
 */
#include "support/image_builder.h"

#include <algorithm>
#include <stdexcept>

#include "core/image_writer.h"
#include "core/rle16_encoder.h"
#include "format/memimage.h"
#include "support/files.h"

namespace fwtest {

std::vector<uint16_t> test_pattern(int width, int height, uint32_t seed)
{
    std::vector<uint16_t> p(static_cast<size_t>(width) * height);
    // The seed is mixed in before the loop, so a seed always gives the same pixels; each pixel is
    // the top 16 bits of the 32-bit state.
    uint32_t v = seed * 2654435761u + 1;
    for (auto& px : p) {
        v = v * 1103515245u + 12345u;
        px = static_cast<uint16_t>(v >> 16);
        if (px == 0)
            px = 1;  // black is the transparent index of RLE drawing
    }
    return p;
}

std::vector<uint16_t> screen_pattern(int width, int height)
{
    std::vector<uint16_t> p = test_pattern(width, height, 7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x / 40 + y / 40) % 3)
                p[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(0x2000 + (x / 40) * 64 + y / 40);
    return p;
}

std::vector<uint16_t> pieces_pattern(int width, int height)
{
    std::vector<uint16_t> p;
    uint32_t v = 777;
    const auto next = [&v] { return (v = v * 1103515245u + 12345u) >> 16; };
    // Alternates one or two runs of 5 to 7 equal pixels with 2 to 12 noise pixels until the
    // picture is full, then cuts the last group off at width * height.
    for (int k = 0; p.size() < static_cast<size_t>(width) * height; ++k) {
        for (uint32_t runs = 1 + next() % 2; runs > 0; --runs)
            p.insert(p.end(), 5 + next() % 3, static_cast<uint16_t>(0x2104 * (runs + k % 5)));
        for (uint32_t n = 2 + next() % 11; n > 0; --n)
            p.push_back(static_cast<uint16_t>(next() | 0x8000));  // never a run's colour
    }
    p.resize(static_cast<size_t>(width) * height);
    return p;
}

TestBitmap pattern_bitmap(int width, int height, uint32_t seed)
{
    TestBitmap b;
    b.width = width;
    b.height = height;
    b.pixels = test_pattern(width, height, seed);
    return b;
}

TestBitmap gif_entry(const std::vector<uint8_t>& bytes)
{
    TestBitmap b;
    b.kind = TestBitmap::Gif;
    b.bytes = bytes;
    return b;
}

std::vector<uint8_t> build_image(const std::vector<TestBitmap>& bitmaps, uint32_t base)
{
    // With no macros, the directory still has its macro entry, with a count of 0.
    return build_image(bitmaps, std::vector<TestMacro>{}, base);
}

// The macro block: table, name block, texts.
static void write_macros(ImageWriter& w, const std::vector<TestMacro>& macros, uint32_t base)
{
    // The table's slots are skipped now and filled in once each macro's text address is known.
    const uint32_t table = w.position();
    w.skip(static_cast<uint32_t>(macros.size() * sizeof(ExtMacroEntry)));
    int highest = 0;
    for (const TestMacro& m : macros)
        highest = std::max(highest, m.number);
    // Names are indexed by macro number, so a number with no macro gets an empty name of one zero
    // byte: macros 1 and 3 named "a" and "bb" give "", "a", "", "bb" and a length of 1 + 2 + 1 + 3
    // = 7.
    std::vector<std::string> names(static_cast<size_t>(highest) + 1);
    for (const TestMacro& m : macros)
        names[static_cast<size_t>(m.number)] = m.name;
    uint32_t length = 0;
    for (const std::string& n : names)
        length += static_cast<uint32_t>(n.size()) + 1;
    w.put16(EXTMACRO_NAMES_MAGIC);
    w.put16(EXTMACRO_NAMES_VERSION);
    w.put16(static_cast<uint16_t>(length));
    for (const std::string& n : names)
        w.putBytes(reinterpret_cast<const uint8_t*>(n.c_str()), n.size() + 1);
    for (size_t i = 0; i < macros.size(); ++i) {
        const uint32_t at = table + static_cast<uint32_t>(i * sizeof(ExtMacroEntry));
        // Each entry gets the absolute address of its lines, the line count as two bytes with the
        // low byte first, and the macro number; the lines follow as zero-terminated strings.
        w.putAt32(at, base + w.position());
        w.putAt8(at + 4, static_cast<uint8_t>(macros[i].lines.size()));
        w.putAt8(at + 5, static_cast<uint8_t>(macros[i].lines.size() >> 8));
        w.putAt8(at + 6, static_cast<uint8_t>(macros[i].number));
        for (const std::string& line : macros[i].lines)
            w.putBytes(reinterpret_cast<const uint8_t*>(line.c_str()), line.size() + 1);
    }
}

std::vector<uint8_t> build_image(const std::vector<TestBitmap>& bitmaps, const std::vector<TestMacro>& macros,
                                 uint32_t base)
{
    std::vector<uint8_t> buf(4 << 20, 0xFF);
    ImageWriter w(buf);
    // One directory entry more than the bitmaps: entry 0 is the macro block even with no macros,
    // pointing at the current position with a count of 0.
    const uint32_t count = static_cast<uint32_t>(bitmaps.size()) + 1;
    w.skip(ExtMemDirEntryOffset(count));
    w.align();
    std::vector<ExtMemDirEntry> dir(count);
    dir[0] = {EXTMEM_MACROS, {0, 0, 0}, base + w.position(), static_cast<uint32_t>(macros.size())};
    if (!macros.empty())
        write_macros(w, macros, base);
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        const TestBitmap& b = bitmaps[i];
        w.align();
        uint32_t at = w.position();
        // A named font gets a record before its bytes: the address of the record's alias field,
        // the address of the font data just after the record, the alias cut to fit with a
        // terminating zero, the font kind, a 0xFF byte and the length. The directory entry points
        // at the record, but its size is the font data's length alone.
        if (b.kind == TestBitmap::Font && !b.alias.empty()) {
            const uint32_t length = static_cast<uint32_t>(b.bytes.size());
            w.put32(base + at + static_cast<uint32_t>(offsetof(ExtFontRecord, alias)));
            w.put32(base + at + static_cast<uint32_t>(sizeof(ExtFontRecord)));
            char alias[sizeof(ExtFontRecord::alias)] = {};
            b.alias.copy(alias, sizeof alias - 1);
            w.putBytes(reinterpret_cast<const uint8_t*>(alias), sizeof alias);
            w.put8(b.fontKind);
            w.put8(0xFF);
            w.put32(length);
            w.putBytes(b.bytes.data(), b.bytes.size());
            dir[i + 1] = {EXTMEM_FONT, {0, 0, 0}, base + at, length};
            continue;
        }
        // GIFs and fonts without an alias are copied as they are.
        if (b.kind == TestBitmap::Gif || b.kind == TestBitmap::Font) {
            w.putBytes(b.bytes.data(), b.bytes.size());
            dir[i + 1] = {static_cast<uint8_t>(b.kind == TestBitmap::Gif ? EXTMEM_GIF : EXTMEM_FONT), {0, 0, 0},
                          base + at, static_cast<uint32_t>(b.bytes.size())};
            continue;
        }
        std::vector<uint8_t> data(b.pixels.size() * 2);
        uint32_t len = static_cast<uint32_t>(data.size());
        uint8_t type = b.kind == TestBitmap::Trans ? EXTMEM_BITMAP_TRANS : EXTMEM_BITMAP;
        // RLE data is encoded into a buffer the size of the raw pixels; a zero length from Encode
        // throws.
        if (b.kind == TestBitmap::Rle) {
            CRle16Encoder enc;
            len = enc.Encode(16, b.pixels.data(), data.data(), static_cast<uint32_t>(data.size()));
            if (!len)
                throw std::runtime_error("test bitmap does not compress");
            type = EXTMEM_BITMAP_RLE16;
        } else {
            // Plain and transparent bitmaps are stored raw, low byte first.
            for (size_t k = 0; k < b.pixels.size(); ++k) {
                data[2 * k] = static_cast<uint8_t>(b.pixels[k]);
                data[2 * k + 1] = static_cast<uint8_t>(b.pixels[k] >> 8);
            }
        }
        // Each bitmap has a 20-byte header before its pixels: width, height, bytes per row (width
        // * 2), the value 16, the pixels' address (base + at + 20), the key (0 unless Trans) and a
        // zero word. The directory size counts both header and data.
        w.put16(static_cast<uint16_t>(b.width));
        w.put16(static_cast<uint16_t>(b.height));
        w.put16(static_cast<uint16_t>(b.width * 2));
        w.put16(16);
        w.put32(base + at + 20);
        w.put32(b.kind == TestBitmap::Trans ? b.key : 0);
        w.put32(0);
        w.putBytes(data.data(), len);
        dir[i + 1] = {type, {0, 0, 0}, base + at, 20 + len};
    }
    w.align();
    uint32_t total = w.position();
    // The header goes in last: the valid mark, the entry count and the total length in bytes.
    w.putAt16(0, EXTMEM_VALID_PLUS);
    w.putAt16(2, static_cast<uint16_t>(count));
    w.putAt32(4, total);
    for (uint32_t i = 0; i < count; ++i) {
        // Each entry is written field by field: type, three zero bytes, address and size.
        w.putAt8(ExtMemDirEntryOffset(i), dir[i].type);
        w.putAt8(ExtMemDirEntryOffset(i) + 1, 0);
        w.putAt8(ExtMemDirEntryOffset(i) + 2, 0);
        w.putAt8(ExtMemDirEntryOffset(i) + 3, 0);
        w.putAt32(ExtMemDirEntryOffset(i) + 4, dir[i].address);
        w.putAt32(ExtMemDirEntryOffset(i) + 8, dir[i].size);
    }
    // Checked once, after all writes; a false ok() throws, and no image is returned.
    if (!w.ok())
        throw std::runtime_error("test image does not fit");
    // The buffer is cut to total, which ends at an aligned position.
    buf.resize(total);
    return buf;
}

void write_flash(const std::string& path, const std::vector<uint8_t>& memory_image)
{
    const uint32_t kFlashBase = 0xC8000000u;  // the file's first byte
    // The file holds flash from kFlashBase on, so everything below EXTMEM_FLASH2_BASE is filled
    // with 0xFF and the image starts at offset EXTMEM_FLASH2_BASE - kFlashBase; its inner
    // addresses match only when it was built with that base.
    std::vector<uint8_t> flash(EXTMEM_FLASH2_BASE - kFlashBase, 0xFF);
    flash.insert(flash.end(), memory_image.begin(), memory_image.end());
    write_bytes(path, flash);
}

}  // namespace fwtest
