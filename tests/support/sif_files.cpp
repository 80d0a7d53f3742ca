#include "support/sif_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace fwtest {

std::vector<uint8_t> sif_of(const std::string& font, bool aa2)
{
    char dir[] = "/tmp/sif_fonts_XXXXXX";
    if (!mkdtemp(dir))
        ADD_FAILURE() << "no temporary folder";
    const std::string out = std::string(dir) + "/" + font + ".sif";
    const std::string cmd = std::string(VELM_FONTGEN) + " sif --table " + VELM_FONT_TABLE + " --font " + font +
                            " --out " + out + (aa2 ? " --aa2 " : " ") + VELM_FONTGEN_FACE_ARGS;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "fontgen could not write " << font << ": " << cmd;
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(out.c_str());
    rmdir(dir);
    EXPECT_GT(bytes.size(), 16u) << font << ".sif is empty";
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
