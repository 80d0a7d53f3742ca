// The memory image changed under a running board as a host, Dravik and a
// finger on the panel page change it, through the simulator program's
// command port and panel page: the host build's program (also under the
// sanitizers) and, in the emu tree, the board image under arm-board.  One
// script: fonts, buttons, a GIF and an animation made from the image, then
// the image copied into RAM, copied from the card, stored again, erased by
// its own macro, written with headers no check accepts, and stores at odd
// offsets and at the store's end.  Every line is answered as it must be,
// the flash file holds exactly what was stored, and the program reports
// nothing (a data abort of the board image, a sanitizer, a device model).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "format/memimage.h"
#include "support/files.h"
#include "support/image_builder.h"
#include "support/shell.h"
#include "support/sif_files.h"
#include "support/simulator_program.h"
#include "support/store_lines.h"
#include "support/visible.h"
#include "support/prompts.h"

namespace {

using fwtest::CommandPort;
using fwtest::pattern_bitmap;
using fwtest::SimulatorProgram;
using fwtest::visible;
using fwtest::OK;
using fwtest::FAIL;

const auto kLimit = fwtest::kAnswerBound;

class StoreChanges : public testing::Test {
protected:
    void SetUp() override
    {
        // The card's image: two fonts, a button's two pictures, a GIF and
        // two macros, the first of which erases the image it is read from.
        const std::string gif = dir_.path() + "/anim.gif";
        fwtest::must("convert -delay 3 -size 40x30 xc:red xc:blue xc:green -loop 0 " + gif);
        const fwtest::TestBitmap g = fwtest::gif_entry(fwtest::file_bytes(gif));
        withFonts_ = fwtest::build_image(
            {fwtest::font_entry("F1", EXTFONT_PROP, fwtest::sif_of("GUI_FontArial8")),
             fwtest::font_entry("F2", EXTFONT_AA4, fwtest::sif_of("GUI_FontArial10AA4")), pattern_bitmap(80, 32, 5),
             pattern_bitmap(80, 32, 6), g},
            {{1, "wipe", {"xmc 0xFEEC 0", "t \"after\" 10 10"}}, {2, "two", {"t \"two\" 10 40"}}});
        // Flash2's: one picture.
        other_ = fwtest::build_image({pattern_bitmap(64, 64, 3)});
        fwtest::write_bytes(dir_.path() + "/velm1.bin", withFonts_);
        fwtest::make_card(dir_.path() + "/card.img");
        fwtest::put_on_card(dir_.path() + "/card.img", dir_.path() + "/velm1.bin", "VELM1.BIN");
        // Flash2's image where the board finds it, all below erased.
        fwtest::write_flash(dir_.path() + "/flash.bin", other_);

        SimulatorProgram::Options o;
        o.program = VELM_SIMULATOR;
        o.args = fwtest::split_arguments(VELM_SIMULATOR_ARGS);
        o.speed = "max";
        o.sd = dir_.path() + "/card.img";
        o.flash = dir_.path() + "/flash.bin";
        program_ = std::make_unique<SimulatorProgram>(o);
        ASSERT_EQ(program_->problem(), "") << "the program did not start";
        // At full speed the start-up may be over before the port is held:
        // "vers" until the board answers.
        port_ = std::make_unique<CommandPort>(program_->uart_port());
        std::string got;
        for (auto end = fwtest::Clock::now() + kLimit; fwtest::Clock::now() < end && got.find("VELM5-PLUS") == std::string::npos;)
            got += port_->command("vers", std::chrono::seconds(1));
        ASSERT_NE(got.find("VELM5-PLUS"), std::string::npos) << "the board does not answer: " << visible(got);
        // The answers to the "vers" lines sent too early may still come:
        // everything up to a text of this test's own is theirs.
        port_->command("set s9 insync", kLimit);
        port_->send("get s9\r");
        const std::string mine = "\"insync\"\r>\r";
        got = port_->read([&](const std::string& t) { return t.find(mine) != std::string::npos; }, kLimit);
        ASSERT_NE(got.find(mine), std::string::npos) << visible(got);
        const std::string list = answer("lsbmp");
        ASSERT_NE(list.find("(DRAM)\r"), std::string::npos) << "the card's image was not loaded: " << visible(list);
    }

    void TearDown() override
    {
        port_.reset();
        program_.reset();
    }

    // The answer to a line: up to its prompt, past the texts that end as a
    // prompt does ("  DONE!" of a copy into Flash2).
    std::string answer(const std::string& line)
    {
        // A board that stopped answering (a data abort stops the image) is
        // not waited for again at every line.
        if (silent_)
            return "(the board stopped answering)";
        std::string r = port_->command(line, kLimit);
        silent_ = r.empty();
        const std::string done = "DONE!\r";
        while (r.size() >= done.size() && r.compare(r.size() - done.size(), done.size(), done) == 0)
            r += port_->read(fwtest::ends_with_prompt, kLimit);
        return r;
    }

    void expect(const std::vector<std::pair<std::string, std::string>>& steps)
    {
        for (const auto& [line, reply] : steps)
            EXPECT_EQ(visible(answer(line)), visible(reply)) << "\"" << visible(line) << "\"";
    }

    // Dravik's Store of image; the last line, "*LOAD", loads the card's
    // image while the card is in, so it can be left out: the image stored
    // is then live after its " Q".
    void store(const std::vector<uint8_t>& image, bool load)
    {
        std::vector<std::string> lines = fwtest::dravik_store(image);
        if (!load)
            lines.pop_back();
        std::string last;
        for (const std::string& l : lines)
            last = answer(l);
        EXPECT_EQ(visible(last.substr(last.size() >= 2 ? last.size() - 2 : 0)), visible(OK))
            << "the stored image was not taken: " << visible(last);
    }

    // A finger on a button through the panel page: its press and release
    // reports.
    void press(int button, int x, int y)
    {
        auto touch = [&](bool down) {
            return fwtest::http(program_->http_port(), "POST",
                                "/touch?x=" + std::to_string(x) + "&y=" + std::to_string(y) + "&down=" + (down ? "1" : "0"))
                .status;
        };
        auto line_ends = [](const std::string& s) { return !s.empty() && s.back() == '\r'; };
        ASSERT_FALSE(silent_) << "no finger on a board that stopped answering";
        ASSERT_EQ(touch(true), 200);
        EXPECT_EQ(visible(port_->read(line_ends, kLimit)), visible("x" + std::to_string(button) + "\r"));
        ASSERT_EQ(touch(false), 200);
        EXPECT_EQ(visible(port_->read(line_ends, kLimit)), visible("r" + std::to_string(button) + "\r"));
    }

    // "bdld 4" of bytes at a store offset (hex): its two answers.
    std::string download(const std::string& offset, const std::string& bytes)
    {
        // At full speed the board's time runs free while the host is busy:
        // the gap it allows between chunks is the longest there is.
        std::string r = answer("bdld 4 " + offset + " " + std::to_string(bytes.size()) + " 2000000000");
        if (r != OK)
            return r;
        port_->send(bytes);
        const std::string stored = port_->read(fwtest::ends_with_prompt, kLimit);
        silent_ = stored.empty();
        return r + stored;
    }

    fwtest::TempDir dir_{"store"};
    bool silent_ = false;
    std::vector<uint8_t> withFonts_, other_;
    std::unique_ptr<SimulatorProgram> program_;
    std::unique_ptr<CommandPort> port_;
};

TEST_F(StoreChanges, TheBoardAnswersEveryLineAndStoresExactly)
{
    const std::string bootBlock = answer("*CSUMB");
    // The card's image in RAM: things made from it.
    expect({{"f F1", OK}, {"t \"AB Hag\" 10 10", OK}, {"bdc 0 100 100 0 3 4 \"Go\"", OK}, {"bd 1 300 100 0 \"Hi\"", OK},
            {"ss", OK}, {"agif 0 5 400 200 0", OK}, {"ani 0 f F2", OK}, {"ani 0 t \"ani\" 500 10", OK},
            {"ani 0 xi 3 600 10", OK}, {"ani 0 y 20", OK}, {"anie 0", OK}});

    // Flash2's image copied over it: text goes on in the default font.
    expect({{"*flash2ram", OK}, {"t \"AB Hag\" 10 10", OK}, {"f", "10s\r" + OK}});
    press(0, 140, 115);
    press(1, 340, 115);
    expect({{"sr", OK}, {"f", "10s\r" + OK}, {"agif 0 5 400 200 0", FAIL}, {"f F1", FAIL}});

    // The card's image copied into Flash2 ("*LOADF" shows its progress in
    // "m12"); its fonts are there again.
    const std::string loadf = answer("*LOADF");
    EXPECT_EQ(visible(loadf.substr(loadf.size() - 2)), visible(OK)) << visible(loadf);
    expect({{"f", "m12\r" + OK}, {"f F1", OK}, {"t \"AB Hag\" 10 10", OK}, {"sr", OK}, {"f", "F1\r" + OK}});

    // Stored over as Dravik stores, with a font selected.
    store(other_, true);
    expect({{"t \"AB Hag\" 10 10", OK}, {"f", "10s\r" + OK}});
    press(0, 140, 115);

    // A macro that erases its own image (in Flash2).
    store(withFonts_, false);
    expect({{"m 1", ":Erasing sector 0... done\r:macro index 1 not valid\r" + FAIL},
            {"lsbmp 1", ":External Memory not valid\r" + FAIL}});

    // Headers no check accepted: refused at " Q", written by "bdld 4".
    std::string hostile(8 + 2 * 12, '\0');
    const ExtMemHeader h{EXTMEM_VALID_PLUS, 2, 0xFFFFFFFFu};
    const ExtMemDirEntry e0{EXTMEM_MACROS, {0, 0, 0}, 0xC8400020u, 1};
    const ExtMemDirEntry e1{EXTMEM_BITMAP, {0, 0, 0}, 0xF0000000u, 20};
    std::memcpy(&hostile[0], &h, sizeof h);
    std::memcpy(&hostile[8], &e0, sizeof e0);
    std::memcpy(&hostile[20], &e1, sizeof e1);
    const std::vector<std::pair<std::string, std::string>> noImage = {
        {"lsbmp 1", ":External Memory not valid\r" + FAIL}, {"xi 1 0 0", FAIL}, {"m 2", ":Macro index not found\r" + FAIL},
        {"f F1", FAIL}};
    expect({{"xmp 0 0 0", "p>\r"},
            {fwtest::programming_line(std::vector<uint8_t>(hostile.begin(), hostile.end())), "p>\r"},
            {" Q", ":invalid data in Flash\r" + FAIL}});
    expect(noImage);
    expect({{"xmc 0xFEEC 0", ":Erasing sector 0... done\r" + OK}});
    EXPECT_EQ(visible(download("0", hostile)), visible(OK + OK));
    expect(noImage);
    // "*LOAD" takes the card's image again.
    const std::string load = answer("*LOAD");
    EXPECT_EQ(visible(load.substr(load.size() - 2)), visible(OK)) << visible(load);
    expect({{"f F1", OK}});

    // Stores at odd offsets and at the store's end.
    expect({{"xmc 0xFEEC 128", ":Erasing sector 128... done\r" + OK}});
    EXPECT_EQ(visible(download("1000101", "\x12\x34\x56\x78")), visible(OK + OK));
    expect({{"xmp 100 201 0", "p>\r"}, {"abcd", "p>\r"}, {" Q", ":invalid data in Flash\r" + FAIL}});
    expect({{"xmc 0xFEEC 221", ":Erasing sector 221... done\r" + OK}});
    EXPECT_EQ(visible(download("1BBFFFD", "\xAA\xBB")), visible(OK + OK));
    EXPECT_EQ(visible(download("1BBFFFF", "\xCC\xDD")), visible(FAIL)) << "a download past the store's end";
    EXPECT_EQ(visible(download("100", "\xCC\xDD\xEE")), visible(FAIL)) << "a download of an odd length";
    expect({{"*CSUMB", bootBlock}});
    const std::string vers = answer("vers");
    EXPECT_EQ(vers.substr(0, 10), "VELM5-PLUS") << visible(vers);

    port_.reset();
    program_->stop();
    const std::string flash = dir_.path() + "/flash.bin";
    const uint32_t store = 0x400000;
    EXPECT_EQ(fwtest::file_bytes(flash, store + 0x1000100, 6), (std::vector<uint8_t>{0xFF, 0x12, 0x34, 0x56, 0x78, 0xFF}))
        << "\"bdld 4\" at an odd offset";
    EXPECT_EQ(fwtest::file_bytes(flash, store + 0x1000200, 6), (std::vector<uint8_t>{0xFF, 'a', 'b', 'c', 'd', 0xFF}))
        << "\"xmp\" at an odd offset";
    EXPECT_EQ(fwtest::file_bytes(flash, store + 0x1BBFFFC, 4), (std::vector<uint8_t>{0xFF, 0xAA, 0xBB, 0xFF}))
        << "\"bdld 4\" at the store's end";
    EXPECT_EQ(program_->errors(), "") << "the program reported problems";
}

}  // namespace
