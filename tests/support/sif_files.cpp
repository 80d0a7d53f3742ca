/*
 * Makes font fixtures by running the fontgen program, named at build time, into a temporary folder
 * and reading the file back. font_entry wraps such bytes as a font entry of a test memory image.
 */
#include "support/sif_files.h"

#include <stdexcept>

#include "support/files.h"
#include "support/shell.h"

namespace fwtest {

std::vector<uint8_t> sif_of(const std::string& font, bool aa2)
{
    const TempDir dir("sif");
    const std::string out = dir.path() + "/" + font + ".sif";
    // A fixture that cannot be made throws, as must() does.
    must(std::string(VELM_FONTGEN) + " sif --table " + VELM_FONT_TABLE + " --font " + font + " --out " + out +
         (aa2 ? " --aa2 " : " ") + VELM_FONTGEN_FACE_ARGS);
    std::vector<uint8_t> bytes = file_bytes(out);
    // A file of 16 bytes or fewer is taken as no font at all.
    if (bytes.size() <= 16)
        throw std::runtime_error("fontgen wrote no font file for " + font);
    return bytes;
}

TestBitmap font_entry(const std::string& alias, uint8_t kind, std::vector<uint8_t> bytes)
{
    TestBitmap b;
    b.kind = TestBitmap::Font;
    b.alias = alias;
    b.fontKind = kind;
    b.bytes = std::move(bytes);
    return b;
}

}  // namespace fwtest
