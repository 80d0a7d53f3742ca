// JPEG files on the card drawn with "xif" by the reference build's board
// image and by its host build: the replies must be the same byte for byte
// and the screens pixel for pixel after each draw.  The decoder's integer
// arithmetic (its inverse DCT, colour conversion, bit reader and the
// offsets of its stores and bands) runs on a 32-bit ARM on the board and
// natively on the host, so its paths are drawn on both: each
// sampling at a low and a high quality, grey, RGB, extended sequential
// with 16-bit tables, restart intervals, progressive files held whole and
// drawn in bands, files cut short, damaged restart intervals, odd sizes
// and places partly off the panel, and kinds the decoder refuses.  The
// files are made by cjpeg and ffmpeg from ImageMagick pictures and put on
// a card made by mkfs.fat, a copy for each program.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "emu/programs.h"
#include "support/files.h"
#include "support/jpeg_files.h"
#include "support/shell.h"

namespace {

using fwtest::CommandPort;
using fwtest::SimulatorProgram;

const char kBuild[] = "velm5plus-wvga";
const int W = 800, H = 480;
const char kDrawn[] = ">\r", kRefused[] = "!\r";

// What becomes of the encoder's file before it goes on the card.
using Edit = std::vector<uint8_t> (*)(std::vector<uint8_t>);

std::vector<uint8_t> cut_in_half(std::vector<uint8_t> f)
{
    f.resize(f.size() / 2);
    return f;
}

// In a progressive file's later scans: drawn in bands with the scans
// before the cut.
std::vector<uint8_t> cut_at_three_fifths(std::vector<uint8_t> f)
{
    f.resize(f.size() * 3 / 5);
    return f;
}

// The first RST3 after the file's first scan header.
long rst3(const std::vector<uint8_t>& f)
{
    const long at = fwtest::find_marker(f, 0xD3, fwtest::find_marker(f, 0xDA));
    if (at < 8)
        throw std::runtime_error("cjpeg wrote no RST3 marker");
    return at;
}

std::vector<uint8_t> zeros_before_rst3(std::vector<uint8_t> f)
{
    std::fill_n(f.begin() + rst3(f) - 6, 6, 0);
    return f;
}

// The marker overwritten by a stuffed data byte 0xFF.
std::vector<uint8_t> rst3_overwritten(std::vector<uint8_t> f)
{
    f[static_cast<size_t>(rst3(f)) + 1] = 0x00;
    return f;
}

// The marker lost: its interval's data follows the one before.
std::vector<uint8_t> rst3_lost(std::vector<uint8_t> f)
{
    const long at = rst3(f);
    f.erase(f.begin() + at, f.begin() + at + 2);
    return f;
}

struct Place {
    int x, y;
};

struct JpegCase {
    const char* name;     // on the card; before its dot, the test's name
    int w, h;
    std::string options;  // cjpeg's, or ffmpeg's after "ffmpeg "
    std::vector<Place> at;
    const char* reply;    // to each "xif"
    Edit edit = nullptr;
};

void PrintTo(const JpegCase& c, std::ostream* os) { *os << c.name; }

const std::string kFfmpeg = "ffmpeg ";

const std::vector<JpegCase>& cases()
{
    static const std::vector<JpegCase> all = {
        {"q75_420.jpg", 203, 117, "-quality 75 -sample 2x2", {{13, 7}}, kDrawn},
        {"q95_420.jpg", 203, 117, "-quality 95 -sample 2x2", {{300, 201}}, kDrawn},
        {"q75_422.jpg", 203, 117, "-quality 75 -sample 2x1", {{13, 7}}, kDrawn},
        {"q95_422.jpg", 203, 117, "-quality 95 -sample 2x1", {{300, 201}}, kDrawn},
        {"q75_440.jpg", 203, 117, "-quality 75 -sample 1x2", {{13, 7}}, kDrawn},
        {"q95_440.jpg", 203, 117, "-quality 95 -sample 1x2", {{300, 201}}, kDrawn},
        {"q75_444.jpg", 203, 117, "-quality 75 -sample 1x1", {{13, 7}}, kDrawn},
        {"q95_444.jpg", 203, 117, "-quality 95 -sample 1x1", {{300, 201}}, kDrawn},
        {"grey.jpg", 203, 117, "-grayscale", {{41, 300}}, kDrawn},
        {"rgb.jpg", 203, 117, "-rgb", {{500, 20}}, kDrawn},
        {"rgb_420.jpg", 203, 117, "-rgb -sample 2x2", {{500, 20}}, kDrawn},
        // Extended sequential with 16-bit tables: products of coefficient and
        // quantisation value far beyond those of usual qualities.
        {"q2.jpg", 203, 117, "-quality 2 -sample 2x2", {{100, 100}}, kDrawn},
        {"ff_422.jpg", 97, 61, kFfmpeg + "-pix_fmt yuvj422p", {{7, 400}}, kDrawn},
        {"rst_mcu.jpg", 160, 96, "-restart 1B -sample 2x2", {{600, 300}}, kDrawn},
        {"rst_row.jpg", 160, 96, "-restart 1 -sample 2x1", {{600, 300}}, kDrawn},
        {"prog_sm.jpg", 120, 80, "-progressive -sample 2x2", {{33, 44}}, kDrawn},
        {"prog_rst.jpg", 120, 80, "-progressive -restart 2B -sample 1x1", {{33, 44}}, kDrawn},
        // Bands above the panel decoded and not drawn, bands below it not
        // decoded.
        {"prog_pan.jpg", W, H, "-progressive -sample 2x2", {{0, 0}, {-333, -217}, {250, 300}}, kDrawn},
        {"prog_444.jpg", W, H, "-progressive -quality 90 -sample 1x1", {{0, 0}}, kDrawn},
        {"cut.jpg", 160, 128, "-sample 2x2", {{0, 0}}, kRefused, cut_in_half},
        {"psm_cut.jpg", 160, 128, "-progressive", {{0, 0}}, kRefused, cut_in_half},
        {"prog_cut.jpg", W - 1, H - 1, "-progressive -sample 2x2", {{0, 0}}, kDrawn, cut_at_three_fifths},
        {"rst_dmg.jpg", W, H, "-restart 1 -sample 2x2", {{0, 0}}, kDrawn, zeros_before_rst3},
        {"prog_dmg.jpg", W, H, "-progressive -restart 1 -sample 2x2", {{0, 0}}, kDrawn, rst3_overwritten},
        {"p_lost.jpg", W, H, "-progressive -restart 1 -sample 2x2", {{0, 0}}, kDrawn, rst3_lost},
        {"odd.jpg", 37, 23, "-sample 2x2", {{-5, -7}, {790, 470}, {400, -20}, {-36, 200}}, kDrawn},
        {"one.jpg", 1, 1, "-sample 2x2", {{799, 479}, {0, 0}}, kDrawn},
        {"off.jpg", 333, 201, "-sample 2x1", {{600, 350}, {-100, -50}}, kDrawn},
        {"wide.jpg", 1024, 40, "-progressive", {{-200, 10}}, kDrawn},
        {"arith.jpg", 64, 48, "-arithmetic", {{10, 10}}, kRefused},
        {"s411.jpg", 97, 61, "-sample 4x1,1x1,1x1", {{10, 10}}, kRefused},
    };
    return all;
}

// The case's file, made and edited; its path.
std::string make_file(const JpegCase& c)
{
    const std::string made = c.options.rfind(kFfmpeg, 0) == 0
                                 ? fwtest::make_jpeg_ffmpeg(c.name, c.w, c.h, c.options.substr(kFfmpeg.size()))
                                 : fwtest::make_jpeg(c.name, c.w, c.h, c.options);
    if (!c.edit)
        return made;
    const std::string edited = made + ".edited";
    fwtest::write_bytes(edited, c.edit(fwtest::file_bytes(made)));
    return edited;
}

// A program of the reference build with its own copy of the card, past its
// start-up, and its command port.
struct Program {
    std::unique_ptr<SimulatorProgram> program;
    std::string answer;  // to "vers" once it was through its start-up
    std::unique_ptr<CommandPort> port;

    Program(SimulatorProgram::Options o, const std::string& card, const std::string& copy)
    {
        fwtest::must("cp " + card + " " + copy);
        o.sd = copy;
        program = std::make_unique<SimulatorProgram>(o);
        answer = program->until_answering();
        port = std::make_unique<CommandPort>(program->uart_port());
    }

    bool started() const { return program->problem().empty() && answer.find("VELM5-PLUS") != std::string::npos; }
};

class JpegDifferential : public testing::TestWithParam<JpegCase> {};

TEST_P(JpegDifferential, DrawnAsTheHostBuildDrawsIt)
{
    const JpegCase& c = GetParam();
    const fwtest::TempDir tmp("jpegdiff");
    const std::string card = tmp.path() + "/card.img";
    fwtest::make_card(card);
    fwtest::put_on_card(card, make_file(c), c.name);
    Program arm(emutest::image_of(kBuild), card, tmp.path() + "/arm-card.img");
    Program host(emutest::host_build_of(kBuild), card, tmp.path() + "/host-card.img");
    ASSERT_TRUE(arm.started()) << "arm-board did not start: " << arm.program->problem() << arm.answer;
    ASSERT_TRUE(host.started()) << "the host build did not start: " << host.program->problem() << host.answer;
    for (const Place& p : c.at) {
        const std::string xif = std::string("xif ") + c.name + " " + std::to_string(p.x) + " " + std::to_string(p.y);
        // A clear screen for each draw; "*CRC" answers with the screen's
        // checksum as each program sees it.
        for (const std::string& line : {std::string("z"), xif, std::string("*CRC")}) {
            const std::string want = host.port->command(line);
            EXPECT_EQ(arm.port->command(line), want) << xif << ": the image answers \"" << line << "\" otherwise";
            if (line == xif)
                EXPECT_EQ(want, c.reply) << xif << ": the host build's answer";
        }
        EXPECT_EQ(emutest::until_screens_agree(*arm.program, *host.program), "")
            << "\"" << xif << "\": the screens differ";
    }
    EXPECT_EQ(arm.program->errors(), "") << "arm-board reported problems";
    EXPECT_EQ(host.program->errors(), "") << "the host build reported problems";
}

INSTANTIATE_TEST_SUITE_P(Files, JpegDifferential, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<JpegCase>& info) {
                             const std::string name = info.param.name;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
