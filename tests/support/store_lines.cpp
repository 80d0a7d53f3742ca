/*
 * Turns a memory image into the command lines that write it to the controller's store: an erase
 * line per block, then programming lines of escaped bytes, then a load.
 */
#include "support/store_lines.h"

#include <algorithm>
#include <cstdio>

#include "format/memimage.h"

namespace fwtest {

std::string programming_line(const std::vector<uint8_t>& bytes)
{
    std::string s;
    for (uint8_t b : bytes) {
        // Bytes the line protocol treats specially become a space and a letter, and a real space
        // becomes two spaces. Each space in a line therefore begins a two-character pair.
        switch (b) {
        case 0x00: s += " 0"; break;
        case 0x20: s += "  "; break;
        case 0x08: s += " B"; break;
        case 0x0A: s += " N"; break;
        case 0x0D: s += " R"; break;
        case 0x11: s += " X"; break;
        case 0x13: s += " Y"; break;
        case 0x1B: s += " ["; break;
        default: s += static_cast<char>(b);
        }
    }
    return s;
}

std::vector<std::string> dravik_store(const std::vector<uint8_t>& image)
{
    std::vector<std::string> lines;
    // The block count rounds up, so a partly filled last block is erased too.
    const size_t blocks = (image.size() + EXTMEM_FLASH2_SECTOR_SIZE - 1) / EXTMEM_FLASH2_SECTOR_SIZE;
    for (size_t b = 0; b < blocks; ++b) {
        char l[32];
        std::snprintf(l, sizeof l, "xmc 0x%4X %u", EXTMEM_VALID_PLUS, static_cast<unsigned>(b));
        lines.push_back(l);
    }
    lines.push_back("xmp 0x0 0x2 0");
    // 128 image bytes per line, starting at offset 2; the last line may be shorter.
    for (size_t at = 2; at < image.size(); at += 128)
        lines.push_back(programming_line(
            std::vector<uint8_t>(image.begin() + at, image.begin() + std::min(at + 128, image.size()))));
    lines.push_back(" Q");
    lines.push_back(" Q");
    // The first two bytes are written in a pass of their own, after all the rest of the image.
    lines.push_back("xmp 0x0 0x0 0");
    lines.push_back(programming_line({image[0], image[1]}));
    lines.push_back(" Q");
    lines.push_back("*LOAD");
    return lines;
}

}  // namespace fwtest
