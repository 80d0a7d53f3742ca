// The reference build's board image against its host build: one script of
// command lines through every subsystem, sent to both as a host sends it.
// The replies must be the same byte for byte, the screens pixel for pixel,
// and the screenshot each writes to its card the same file.
//
// The board tests' table of lines with numbers at the ends of 32 bits
// goes the same way, a family at a time.
//
// The screenshot is a test of its own: a full screen's file takes the board
// about a minute (the card driver paces every 16-bit word it writes), so
// the script need not wait for it.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "emu/command_script.h"
#include "emu/programs.h"
#include "support/files.h"
#include "support/image_builder.h"
#include "support/number_table.h"
#include "support/shell.h"

namespace {

using fwtest::CommandPort;
using fwtest::SimulatorProgram;
using emutest::kCheck;

const char kBuild[] = "velm5plus-wvga";

// Both programs of the reference build with the same fixtures: a memory
// image with bitmaps and a macro in the flash, a card with a BMP file made
// by ImageMagick and a GIF file, each in a copy of its own.
class Differential : public testing::Test {
protected:
    void SetUp() override
    {
        start([](const std::string& dir) {
            emutest::make_script_card(dir);
            return emutest::script_memory_image();
        });
    }

    // Starts both programs, each with the memory image in its flash and a
    // copy of the card (dir/card.img) that make_fixtures makes.
    void start(std::vector<uint8_t> (*make_fixtures)(const std::string& dir))
    {
        image_ = make_fixtures(dir_);
        // Each command port is held from the moment its program is up: what
        // a board sends while no host holds its port is lost.  At full speed
        // the host build is through its start-up before a host could take
        // the port.
        arm_ = std::make_unique<SimulatorProgram>(fixtures(emutest::image_of(kBuild), "arm"));
        arm_port_ = std::make_unique<CommandPort>(arm_->uart_port());
        auto host = emutest::host_build_of(kBuild);
        host.speed = "realtime";
        host_ = std::make_unique<SimulatorProgram>(fixtures(host, "host"));
        host_port_ = std::make_unique<CommandPort>(host_->uart_port());
        ASSERT_EQ(arm_->problem(), "") << "arm-board did not start";
        ASSERT_EQ(host_->problem(), "") << "the host build did not start";
        const std::string arm_start = arm_port_->read(fwtest::ends_with_prompt, fwtest::kStartBound);
        ASSERT_EQ(arm_start, host_port_->read(fwtest::ends_with_prompt, fwtest::kStartBound))
            << "the start-up texts differ";
        ASSERT_NE(arm_start.find(">\r"), std::string::npos) << "the image did not start: " << arm_start;
    }

    void TearDown() override
    {
        arm_port_.reset();
        host_port_.reset();
        arm_.reset();
        host_.reset();
    }

    fwtest::SimulatorProgram::Options fixtures(fwtest::SimulatorProgram::Options o, const std::string& who)
    {
        o.flash = dir_ + "/" + who + "-flash.bin";
        o.sd = dir_ + "/" + who + "-card.img";
        fwtest::write_flash(o.flash, image_);
        fwtest::must("cp " + dir_ + "/card.img " + o.sd);
        return o;
    }

    // Sends the lines to both, each after the prompt of the one before,
    // and compares the replies and, at each CHECK, the screens.
    void run_script(const std::vector<std::string>& script, std::chrono::milliseconds limit)
    {
        int checkpoint = 0;
        for (const std::string& line : script) {
            if (line == kCheck) {
                EXPECT_EQ(emutest::until_screens_agree(*arm_, *host_), "")
                    << "the screens differ at checkpoint " << checkpoint;
                ++checkpoint;
                continue;
            }
            const std::string want = host_port_->command(line, limit);
            EXPECT_EQ(arm_port_->command(line, limit), want) << "the image answers \"" << line << "\" otherwise";
        }
    }

    const fwtest::TempDir tmp_{"diff"};
    const std::string dir_ = tmp_.path();
    std::vector<uint8_t> image_;
    std::unique_ptr<SimulatorProgram> arm_, host_;
    std::unique_ptr<CommandPort> arm_port_, host_port_;
};

TEST_F(Differential, OneScriptGivesTheSameRepliesAndScreensOnTheImageAndTheHostBuild)
{
    run_script(emutest::kScript, fwtest::kAnswerBound);
    EXPECT_EQ(emutest::until_screens_agree(*arm_, *host_), "") << "the screens differ at the end";
    EXPECT_EQ(arm_->errors(), "") << "arm-board reported problems";
}

// Forms of a family of the number table that make a test of their own, so
// that the long families run side by side under ctest -j.  Each form's
// cases bring the state they need, so a form compares the same on fresh
// programs as after the forms before it.
struct FamilyPart {
    const fwtest::NumberFamily* family;
    size_t first, count;  // its forms
    size_t part, parts;
};

// About a minute of the emulated board on an idle machine, for most kinds
// of line.
constexpr size_t kLinesPerPart = 2500;

std::vector<FamilyPart> family_parts()
{
    std::vector<FamilyPart> parts;
    for (const fwtest::NumberFamily& f : fwtest::number_families()) {
        const size_t begin = parts.size();
        size_t lines = 0;
        for (size_t i = 0; i < f.forms.size(); ++i) {
            size_t n = 0;
            for (const fwtest::NumberCase& c : fwtest::number_cases(f, f.forms[i]))
                n += c.lines.size();
            if (parts.size() == begin || lines + n > kLinesPerPart) {
                parts.push_back({&f, i, 0, parts.size() - begin + 1, 0});
                lines = 0;
            }
            parts.back().count++;
            lines += n;
        }
        for (size_t i = begin; i < parts.size(); ++i)
            parts[i].parts = parts.size() - begin;
    }
    return parts;
}

std::string part_name(const FamilyPart& p)
{
    return std::string(p.family->name) + (p.parts > 1 ? "_" + std::to_string(p.part) + "of" + std::to_string(p.parts) : "");
}

void PrintTo(const FamilyPart& p, std::ostream* os) { *os << part_name(p); }

// The board tests' lines with numbers at the ends of 32 bits and past them
// (support/number_table.h), a part of a family on each pair of programs:
// all that each answers to a form's lines is the same, and so are the
// screens after them.  The forms that vary between builds (time-outs,
// timings, the C library's random numbers) are left to the board tests.
class NumberDifferential : public Differential, public testing::WithParamInterface<FamilyPart> {
protected:
    void SetUp() override { start(fwtest::make_number_fixtures); }

    // Everything port answers to the cases' lines, up to the answer to a
    // "vers" after them; each line's reply starts at the offset noted.
    static std::string answers(CommandPort& port, const std::vector<fwtest::NumberCase>& cases,
                               std::vector<std::pair<size_t, std::string>>* starts)
    {
        std::string all;
        for (const fwtest::NumberCase& c : cases)
            for (const std::string& line : c.lines) {
                if (starts)
                    starts->push_back({all.size(), line});
                all += port.command(line, fwtest::kAnswerBound);
            }
        // A reply cut short at a prompt inside its text leaves the rest for
        // the next line: all of it is in by the answer to "vers".
        std::string last = port.command("vers");
        if (last.find("VELM5-PLUS") == std::string::npos)
            last += port.read(
                [](const std::string& s) {
                    return s.find("VELM5-PLUS") != std::string::npos && fwtest::ends_with_prompt(s);
                },
                fwtest::kAnswerBound);
        return all + last;
    }
};

TEST_P(NumberDifferential, TheImageAndTheHostBuildAnswerAndDrawAlike)
{
    const FamilyPart& part = GetParam();
    for (size_t i = part.first; i < part.first + part.count; ++i) {
        const std::string& form = part.family->forms[i];
        const std::vector<fwtest::NumberCase> cases = fwtest::number_cases(*part.family, form);
        std::vector<std::pair<size_t, std::string>> starts;
        const std::string want = answers(*host_port_, cases, &starts);
        const std::string got = answers(*arm_port_, cases, nullptr);
        if (got != want) {
            size_t at = 0;
            while (at < got.size() && at < want.size() && got[at] == want[at])
                ++at;
            std::string line;
            for (const auto& [offset, l] : starts)
                if (offset <= at)
                    line = l;
            EXPECT_EQ(got.substr(at, 120), want.substr(at, 120))
                << "the image answers otherwise from about \"" << line << "\" on";
        }
        EXPECT_EQ(emutest::until_screens_agree(*arm_, *host_), "")
            << "the screens differ after the lines of \"" << form << "\"";
    }
    EXPECT_EQ(arm_->errors(), "") << "arm-board reported problems";
}

INSTANTIATE_TEST_SUITE_P(Families, NumberDifferential, testing::ValuesIn(family_parts()),
                         [](const testing::TestParamInfo<FamilyPart>& info) { return part_name(info.param); });

// RLE16 bitmaps whose literal groups start at every byte address and are
// of every short length, and one of long groups, drawn at even and odd
// columns and over the screen's edges: the board copies such groups by
// whole words, which the script's own bitmap (runs only) does not reach.
class CompressedDifferential : public Differential {
protected:
    void SetUp() override
    {
        start([](const std::string& dir) {
            fwtest::must("mkfs.fat -C " + dir + "/card.img 2048 >/dev/null");
            const fwtest::TestBitmap pieces{fwtest::TestBitmap::Rle, 61, 120, fwtest::pieces_pattern(61, 120)};
            const fwtest::TestBitmap blocks{fwtest::TestBitmap::Rle, 200, 60, fwtest::screen_pattern(200, 60)};
            return fwtest::build_image({pieces, blocks});
        });
    }
};

TEST_F(CompressedDifferential, LiteralGroupsDrawAlikeOnTheImageAndTheHostBuild)
{
    run_script({"z", "xi 1 40 30", "xi 1 141 30", "xi 1 770 400", "xi 2 301 200", "xi 2 700 10", kCheck},
               std::chrono::seconds(60));
    EXPECT_EQ(arm_->errors(), "") << "arm-board reported problems";
}

TEST_F(Differential, ScreenshotsOnTheCardsAreTheSameFile)
{
    run_script(emutest::kScreenshotScript, std::chrono::minutes(15));
    arm_->stop();
    host_->stop();
    for (const char* who : {"arm", "host"})
        fwtest::must("mcopy -n -i " + dir_ + "/" + who + "-card.img ::VELM0000.BMP " + dir_ + "/" + who + "-shot.bmp");
    const std::string shot = fwtest::read_file(dir_ + "/host-shot.bmp");
    EXPECT_GT(shot.size(), 800u * 480u * 2u) << "the host build wrote no screenshot";
    EXPECT_TRUE(fwtest::read_file(dir_ + "/arm-shot.bmp") == shot) << "the screenshots on the cards differ";
    EXPECT_EQ(arm_->errors(), "") << "arm-board reported problems";
}

}  // namespace
