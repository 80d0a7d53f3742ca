// The memory image changing under a running board, as a host and Dravik
// change it: stored again over the serial line, erased by a macro of its
// own, overwritten by a binary download, refused at the end of
// programming, copied from the card or into RAM.  Whatever the firmware
// kept from the old image (a selected font, a button's label, a running
// macro, a GIF, a queued macro) goes with it or is found again; a store
// that has not passed its check is no image; and every store lands
// exactly where it was asked to, or is refused before anything is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format/memimage.h"
#include "graphics/screen.h"
#include "support/files.h"
#include "support/host.h"
#include "support/image_builder.h"
#include "support/shell.h"
#include "support/sif_files.h"
#include "support/store_lines.h"
#include "support/prompts.h"

namespace {

using fwtest::command;
using fwtest::pattern_bitmap;
using fwtest::send;
using fwtest::until_prompt;
using fwtest::until_text;
using fwtest::visible;
using fwtest::OK;
using fwtest::FAIL;

// A fresh card in the process's folder holding image as the file name.
std::string card_holding(const std::string& name, const std::vector<uint8_t>& image)
{
    const std::string card = fwtest::temp_dir() + "/card.img";
    const std::string bin = fwtest::temp_dir() + "/" + name;
    fwtest::write_bytes(bin, image);
    fwtest::make_card(card);
    fwtest::put_on_card(card, bin, name);
    return card;
}

// The answer to a programming line: "p>", or the end of programming mode
// (whose text "...memory!" ends as a prompt does).
std::string programming_reply(sim::Board& b, const std::string& line)
{
    size_t from = b.uart1.sent.size();
    send(b.uart1, line + "\r");
    std::string r = until_prompt(b.uart1, from);
    if (r.size() >= 8 && r.compare(r.size() - 8, 8, "memory!\r") == 0)
        r += until_prompt(b.uart1, from + r.size());
    return r;
}

// Sends lines as a host does, each after the answer to the one before;
// returns all the answers.
std::string lines(const std::vector<std::string>& ls)
{
    std::string all;
    for (const std::string& l : ls)
        all += command(l, 10 * sim::kSecond);
    return all;
}

// Stores image as Dravik does; the "*LOAD" at the end must take it.
void store(const std::vector<uint8_t>& image)
{
    const std::string got = lines(fwtest::dravik_store(image));
    ASSERT_GE(got.size(), 2u);
    ASSERT_EQ(visible(got.substr(got.size() - 2)), visible(OK)) << "the stored image was not loaded: "
                                                                << visible(got.substr(got.size() > 200 ? got.size() - 200 : 0));
}

// What a Dravik store of another image leaves: one 64x64 picture.
std::vector<uint8_t> other_image()
{
    return fwtest::build_image({pattern_bitmap(64, 64, 3)});
}

// The flash file as the board left it, from offset on.
std::vector<uint8_t> flash_file(uint32_t offset, size_t n)
{
    return fwtest::file_bytes(fwtest::temp_dir() + "/flash.bin", offset, n);
}

const std::string kText = "t \"AB Hag\" 10 10";

// The screen after text in the built-in default font ("10s").
std::vector<uint16_t> text_in_default_font()
{
    command("z");
    command("f 10s");
    command(kText);
    return screen::snapshot();
}

// A SIF font of each kind selected from the image, then the image stored
// again without it: text goes on in the built-in default font.  A drawing
// state saved with the font finds it again by name once an image holds it.
TEST(ImageChanges, ASelectedImageFontGivesWayToTheDefaultFontWhenTheImageIsStoredAgain)
{
    struct Kind {
        const char* table;
        ExtFontKind kind;
        bool aa2;
    };
    const Kind kinds[] = {
        {"GUI_FontArial8", EXTFONT_PROP, false},   {"GUI_FontMono48", EXTFONT_PROP_EXT, false},
        {"GUI_FontArial10AA4", EXTFONT_AA2, true}, {"GUI_FontArial10AA4", EXTFONT_AA4, false},
        {"GUI_FontMono48", EXTFONT_FRAMED, false},
    };
    fwtest::boot_to_prompt();
    const std::vector<uint16_t> inDefault = text_in_default_font();
    for (const Kind& k : kinds) {
        const std::vector<uint8_t> withFont = fwtest::build_image(
            {fwtest::font_entry("F1", k.kind, fwtest::sif_of(k.table, k.aa2)), pattern_bitmap(8, 8, 1)});
        store(withFont);
        EXPECT_EQ(visible(lines({"z", "f F1", kText, "ss"})), visible(OK + OK + OK + OK)) << "kind " << int(k.kind);
        store(other_image());
        EXPECT_EQ(visible(lines({"z", kText, "f"})), visible(OK + OK + "10s\r" + OK))
            << "text in a font of kind " << int(k.kind) << " after its image was stored over";
        EXPECT_EQ(screen::snapshot(), inDefault) << "kind " << int(k.kind) << ": not the built-in default font";
        EXPECT_EQ(visible(lines({"sr", "f"})), visible(OK + "10s\r" + OK)) << "kind " << int(k.kind);
        store(withFont);
        EXPECT_EQ(visible(lines({"sr", "f"})), visible(OK + "F1\r" + OK))
            << "kind " << int(k.kind) << ": the saved state did not find its font in the image that holds it again";
    }
}

// A button, a text window, a scroll box and a slider made from an image,
// with an image font selected: each works after the image was stored
// over, the button's label in the built-in default font, the slider
// without pictures the new image does not hold for it.
TEST(ImageChanges, ButtonsAndTextPanelsMadeInAnImageFontOutliveTheImage)
{
    fwtest::BootOptions o;
    // Text panels take monospaced fonts only.
    o.flash_image = fwtest::build_image({fwtest::font_entry("F1", EXTFONT_AA4, fwtest::sif_of("GUI_FontMono16AA4")),
                                         pattern_bitmap(80, 32, 5), pattern_bitmap(80, 32, 6),
                                         pattern_bitmap(10, 10, 7)});
    sim::Board& b = fwtest::boot_to_prompt(o);
    EXPECT_EQ(visible(lines({"f F1", "bd 0 100 100 0 \"Go\"", "bdc 1 300 100 0 2 3 \"Up\" \"Dn\"",
                             "twd 0 10 300 300 400", "tw 0 \"window\"", "std 1 0 320 380 480 470", "sta 1 \"box\"",
                             "sl 130 2 600 300 4 0 1 0 0 100 0"})),
              visible(OK + OK + OK + OK + OK + OK + OK + OK));
    store(other_image());
    // The slider's knob moves where the new image has no pictures for it.
    std::vector<uint16_t> slider;
    for (int y = 300; y < 332; ++y)
        for (int x = 600; x < 680; ++x)
            slider.push_back(fwtest::fb(b, x, y));
    EXPECT_EQ(visible(command("sv 130 60")), visible(OK));
    for (int y = 300, i = 0; y < 332; ++y)
        for (int x = 600; x < 680; ++x, ++i)
            ASSERT_EQ(fwtest::fb(b, x, y), slider[i]) << "the slider drew at (" << x << ", " << y << ")";
    // The same button made in the default font is the picture to match.
    EXPECT_EQ(visible(lines({"f 10s", "bd 2 500 100 0 \"Go\""})), visible(OK + OK));
    for (int n : {0, 1}) {
        const int x = n ? 310 : 110;
        size_t from = b.uart1.sent.size();
        b.finger = {x, 110, true};
        until_text(b.uart1, from, "x" + std::to_string(n) + "\r");
        from = b.uart1.sent.size();
        b.finger.down = false;
        until_text(b.uart1, from, "r" + std::to_string(n) + "\r");
    }
    for (int y = 100; y < 132; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(fwtest::fb(b, 100 + x, y), fwtest::fb(b, 500 + x, y))
                << "the label of a button made in a font of a stored-over image, at (" << 100 + x << ", " << y << ")";
    EXPECT_EQ(visible(lines({"tw 0 \"after\"", "sta 1 \"after\"", "f"})), visible(OK + OK + "10s\r" + OK));
}

// A slider, a needle meter and a bitmap chart drawn again after a store
// that gives their bitmaps' numbers larger bitmaps, of each kind: what they
// draw stays inside each object's own box, so outside the boxes the screen
// is the one the same commands leave after a store of the same image again.
// Inside, the chart's clear shows the new bitmap cut to the chart.
TEST(ImageChanges, ObjectsDrawnAfterAStoreStayInsideTheirOwnBoxes)
{
    // 1: slider background, 2: knob, 3: meter background, 4: chart background.
    const std::vector<fwtest::TestBitmap> first = {pattern_bitmap(80, 32, 1), pattern_bitmap(10, 10, 2),
                                                   pattern_bitmap(60, 60, 3), pattern_bitmap(100, 40, 4)};
    struct Box {
        const char* what;
        int x, y, w, h;
    };
    const Box boxes[] = {{"slider", 100, 300, 80, 32}, {"meter", 300, 100, 60, 60}, {"chart", 450, 300, 100, 40}};
    const Box& chart = boxes[2];
    // The knob at value 20 of the slider's 0 to 100.
    const Box knob = {"knob", 115, 300, 10, 10};
    // The meter's needle reaches past its background, so the box it
    // repaints under the old needle does too.
    const std::vector<std::string> define = {"z", "sl 130 1 100 300 2 0 1 0 0 100 0",
                                             "md 0 3 300 100 0 0 100 0 0 180 30 30 0 -4 60 0 0 4",
                                             "cdb 0 450 300 2 0 100 4 1 F00"};
    // Draws the objects from the first image, stores image and draws them
    // again; the screen after the chart's clear and at the end.
    const auto run = [&](const std::vector<uint8_t>& image, std::vector<uint16_t>* cleared) {
        store(fwtest::build_image(first));
        EXPECT_EQ(visible(lines(define)), visible(OK + OK + OK + OK));
        store(image);
        EXPECT_EQ(visible(lines({"sv 130 60", "mv 0 50", "cc 0"})), visible(OK + OK + OK));
        *cleared = screen::snapshot();
        EXPECT_EQ(visible(lines({"cv 0 50", "cv 0 60", "sv 130 20", "mv 0 90"})), visible(OK + OK + OK + OK));
        return screen::snapshot();
    };
    fwtest::boot_to_prompt();
    std::vector<uint16_t> cleared;
    const std::vector<uint16_t> same = run(fwtest::build_image(first), &cleared);
    const auto inside = [&](int x, int y) {
        for (const Box& b : boxes)
            if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h)
                return true;
        return false;
    };
    const struct {
        const char* kind;
        fwtest::TestBitmap::Kind k;
    } kinds[] = {{"plain", fwtest::TestBitmap::Raw}, {"transparent", fwtest::TestBitmap::Trans},
                 {"compressed", fwtest::TestBitmap::Rle}};
    for (const auto& kind : kinds) {
        // Pictures as screens mostly are, which RLE16 compresses.
        std::vector<fwtest::TestBitmap> larger;
        for (const auto& [w, h] : {std::pair{200, 120}, {120, 40}, {200, 200}, {300, 150}}) {
            fwtest::TestBitmap b{kind.k, w, h, fwtest::screen_pattern(w, h)};
            b.key = b.pixels[w + 1];
            larger.push_back(b);
        }
        const std::vector<uint16_t> got = run(fwtest::build_image(larger), &cleared);
        for (int y = 0; y < screen::H; ++y)
            for (int x = 0; x < screen::W; ++x)
                if (!inside(x, y))
                    ASSERT_EQ(got[y * screen::W + x], same[y * screen::W + x])
                        << "after a store of larger " << kind.kind << " bitmaps an object drew at (" << x << ", " << y
                        << "), outside every object's box";
        // The box shows the top-left of bitmap, its key colour left out.
        const auto shows = [&](const std::vector<uint16_t>& on, const Box& box, const fwtest::TestBitmap& bitmap) {
            for (int y = 0; y < box.h; ++y)
                for (int x = 0; x < box.w; ++x) {
                    const uint16_t want = bitmap.pixels[y * bitmap.width + x];
                    if (kind.k != fwtest::TestBitmap::Trans || want != bitmap.key)
                        ASSERT_EQ(on[(box.y + y) * screen::W + box.x + x], want)
                            << "the " << box.what << " after a store of a larger " << kind.kind << " bitmap, at (" << x
                            << ", " << y << ") of its box";
                }
        };
        shows(cleared, chart, larger[3]);
        shows(got, knob, larger[1]);
    }
}

// A macro whose line changes the image it is read from reads on in the
// new image when that holds it too, and stops as a missing macro when not.
TEST(ImageChanges, AMacroThatChangesItsOwnImage)
{
    const std::vector<fwtest::TestMacro> macros = {
        {1, "wipe", {"xmc 0xFEEC 0", "t \"after\" 10 10"}},
        {2, "ram", {"*flash2ram", "lsbmp 1", "xi 1 0 0"}},
        {3, "outer", {"m 1", "t \"outer\" 10 30"}},
        {4, "last", {"t \"a\" 10 50", "xmc 0xFEEC 0"}},
    };
    const std::vector<uint8_t> image = fwtest::build_image({pattern_bitmap(16, 16, 2)}, macros);
    fwtest::BootOptions o;
    o.flash_image = image;
    fwtest::boot_to_prompt(o);
    struct Case {
        const char* line;
        std::string reply;
    };
    const Case cases[] = {
        {"m 1", ":Erasing sector 0... done\r:macro index 1 not valid\r" + FAIL},
        {"m 3", ":Erasing sector 0... done\r:macro index 1 not valid\r:no macro commands processed\r" + FAIL},
        {"m 4", ":Erasing sector 0... done\r" + OK},
    };
    for (const Case& c : cases) {
        store(image);
        EXPECT_EQ(visible(command(c.line, 10 * sim::kSecond)), visible(c.reply)) << c.line;
        EXPECT_EQ(visible(command("lsbmp 1")), visible(":External Memory not valid\r" + FAIL)) << c.line;
    }
    store(image);
    const std::string ram = command("m 2", 10 * sim::kSecond);
    EXPECT_NE(ram.find("    Uncompressed Bitmap: 16x16\r"), std::string::npos) << visible(ram);
    EXPECT_EQ(visible(ram.substr(ram.size() - 2)), visible(OK)) << "the macro did not go on in the RAM copy";
}

// A macro queued by a touch while a download overwrote the store finds no
// image when it is run.
TEST(ImageChanges, AMacroQueuedBeforeTheStoreWasWrittenFindsNoImage)
{
    fwtest::BootOptions o;
    o.flash_image = fwtest::build_image({pattern_bitmap(16, 16, 2)},
                                        {{1, "one", {"t \"one\" 10 10"}}, {2, "two", {"t \"two\" 10 10"}}});
    sim::Board& b = fwtest::boot_to_prompt(o);
    EXPECT_EQ(visible(lines({"xs 128 0 0 99 99", "xm 128 2"})), visible(OK + OK));
    size_t from = b.uart1.sent.size();
    send(b.uart1, "bdld 4 1000000 2 5000\r");
    until_text(b.uart1, from, OK);
    b.finger = {50, 50, true};
    until_text(b.uart1, from, "x128\r");
    b.finger.down = false;
    b.machine.run_for(50 * sim::kMillisecond);
    send(b.uart1, std::string("\x12\x34", 2));
    const std::string got = until_text(b.uart1, from, ":macro index 2 not valid\r");
    EXPECT_NE(got.find(":macro index 2 not valid\r"), std::string::npos) << visible(got);
    EXPECT_EQ(visible(command("vers")).substr(0, 10), "VELM5-PLUS");
}

// A header that no check accepted: written by "xmp" and refused at " Q",
// written by "bdld 4", refused again by "*LOAD".  The lines that read the
// image answer as they answer with no image at all.
TEST(ImageChanges, AStoreThatNoCheckAcceptedIsNoImage)
{
    const std::vector<uint8_t> image = fwtest::build_image(
        {fwtest::font_entry("F1", EXTFONT_PROP, fwtest::sif_of("GUI_FontArial8")), pattern_bitmap(16, 16, 2)},
        {{1, "one", {"t \"one\" 10 10"}}});
    fwtest::BootOptions o;
    o.flash_image = image;
    sim::Board& b = fwtest::boot_to_prompt(o);
    const std::vector<std::string> readers = {"lsbmp 1", "lsbmp", "xi 2 0 0", "xit 2 0 0 0", "lsmac", "m 1",
                                              "f F1", "agif 0 2 0 0 0", "*SPL 2", "bdc 0 10 10 0 2 2 \"a\"",
                                              "xio 2 0 0 0 1 0"};
    command("xmc 0xFEEC 0", 5 * sim::kSecond);
    std::vector<std::string> none;
    for (const std::string& l : readers)
        none.push_back(command(l));

    // A header with a size no image has, and entry 1 far outside Flash2.
    std::vector<uint8_t> hostile(8 + 2 * 12, 0);
    const ExtMemHeader h{EXTMEM_VALID_PLUS, 2, 0xFFFFFFFFu};
    const ExtMemDirEntry e0{EXTMEM_MACROS, {0, 0, 0}, 0xC8400020u, 1};
    const ExtMemDirEntry e1{EXTMEM_BITMAP, {0, 0, 0}, 0xF0000000u, 20};
    std::memcpy(hostile.data(), &h, sizeof h);
    std::memcpy(hostile.data() + 8, &e0, sizeof e0);
    std::memcpy(hostile.data() + 20, &e1, sizeof e1);

    struct Road {
        const char* what;
        std::function<void()> write;
    };
    const Road roads[] = {
        {"refused at \" Q\"",
         [&] {
             store(image);
             command("xmc 0xFEEC 0", 5 * sim::kSecond);
             EXPECT_EQ(visible(lines({"xmp 0 0 0", fwtest::programming_line(hostile), " Q"})),
                       visible("p>\rp>\r:invalid data in Flash\r" + FAIL));
         }},
        {"written by \"bdld 4\"",
         [&] {
             store(image);
             command("xmc 0xFEEC 0", 5 * sim::kSecond);
             size_t from = b.uart1.sent.size();
             send(b.uart1, "bdld 4 0 " + std::to_string(hostile.size()) + " 5000\r");
             until_text(b.uart1, from, OK);
             send(b.uart1, std::string(hostile.begin(), hostile.end()));
             EXPECT_EQ(visible(until_prompt(b.uart1, from + 2)), visible(OK));
         }},
        {"refused by \"*LOAD\" after \"bdld 4\"",
         [&] { EXPECT_EQ(visible(command("*LOAD")), visible(":No .BIN file in flash or on SD card\r" + FAIL)); }},
    };
    for (const Road& r : roads) {
        r.write();
        for (size_t i = 0; i < readers.size(); ++i)
            EXPECT_EQ(visible(command(readers[i])), visible(none[i])) << "\"" << readers[i] << "\" on a header "
                                                                       << r.what;
    }
}

// A header that passes the check but names more directory entries than
// its size holds: only what lies inside the image is read.
TEST(ImageChanges, ADirectoryIsReadOnlyAsFarAsItsImageGoes)
{
    std::vector<uint8_t> img(64, 0);
    const ExtMemHeader h{EXTMEM_VALID_PLUS, 0x4000, 64};
    const ExtMemDirEntry e0{EXTMEM_MACROS, {0, 0, 0}, 0xC8400030u, 0};
    const ExtMemDirEntry e1{EXTMEM_BITMAP, {0, 0, 0}, 0xC8400030u, 20};
    std::memcpy(img.data(), &h, sizeof h);
    std::memcpy(img.data() + 8, &e0, sizeof e0);
    std::memcpy(img.data() + 20, &e1, sizeof e1);
    fwtest::BootOptions o;
    o.flash_image = img;
    fwtest::boot_to_prompt(o);
    const std::string list = command("lsbmp");
    EXPECT_NE(list.find("Records: 16384\r"), std::string::npos) << visible(list);
    EXPECT_NE(list.find("  03: "), std::string::npos) << visible(list);
    EXPECT_EQ(list.find("  04: "), std::string::npos) << "entry 4 lies past the image's 64 bytes: " << visible(list);
    EXPECT_NE(list.find("Total Used 1KB (FLASH)\r"), std::string::npos)
        << "the last entry lies past the image: nothing is counted used: " << visible(list);
    EXPECT_EQ(visible(command("lsbmp 4")), visible(":index outside valid range\r" + FAIL));
    EXPECT_EQ(visible(command("xi 5 0 0")), visible(FAIL));
}

// "*LOADF" and "*flash2ram" bring another image while an image font is
// selected: text goes on in the default font; the font of the new image
// is selected by its name.
TEST(ImageChanges, LoadingAnotherImageDropsTheSelectedFont)
{
    const std::vector<uint8_t> onCard = fwtest::build_image(
        {fwtest::font_entry("F1", EXTFONT_AA4, fwtest::sif_of("GUI_FontArial10AA4")), pattern_bitmap(16, 16, 2)});
    const std::vector<uint8_t> inFlash = fwtest::build_image(
        {fwtest::font_entry("F2", EXTFONT_PROP, fwtest::sif_of("GUI_FontArial8")), pattern_bitmap(32, 32, 4)});
    const std::string card = card_holding("VELM1.BIN", onCard);
    fwtest::BootOptions o;
    o.flash_image = inFlash;
    o.sd = card;
    sim::Board& b = fwtest::boot_to_prompt(o);
    const std::vector<uint16_t> inDefault = text_in_default_font();
    // The card's image in RAM; "*flash2ram" puts Flash2's over it.
    EXPECT_EQ(visible(lines({"f F1", kText, "*flash2ram", "z", kText, "f"})),
              visible(OK + OK + OK + OK + OK + "10s\r" + OK));
    EXPECT_EQ(screen::snapshot(), inDefault);
    EXPECT_EQ(visible(lines({"f F1", "f F2", kText})), visible(FAIL + OK + OK));
    // Flash2's image copied into RAM is live; "*LOADF" puts the card's
    // into Flash2 (its progress display selects "m12").
    size_t from = b.uart1.sent.size();
    send(b.uart1, "*LOADF\r");
    until_text(b.uart1, from, "DONE!\r", 20 * sim::kSecond);
    EXPECT_EQ(visible(until_prompt(b.uart1, b.uart1.sent.size())), visible(OK));
    EXPECT_EQ(visible(lines({"z", kText, "f", "f F2", "f F1", kText})), visible(OK + OK + "m12\r" + OK + FAIL + OK + OK));
}

// Stores at every parity of offset and length and at the store's ends,
// by "bdld 4" and by "xmp": the bytes land exactly where asked, or the
// store is refused with "!" before anything is written.  Nothing beside
// them changes, and nothing outside the store.
TEST(ImageChanges, StoresLandExactlyWhereAskedAtEveryParity)
{
    fwtest::BootOptions o;
    o.keep_files = true;
    sim::Board& b = fwtest::boot_to_prompt(o);
    const std::vector<uint8_t> bootBlock = flash_file(0, 0x20000);
    struct Case {
        uint32_t offset;
        size_t length;
        bool stored;
    };
    const Case cases[] = {
        {0x100, 4, true},      {0x101, 4, true},      {0x102, 2, true},      {0x103, 2, true},
        {0x1000101, 4, true},  {0xFFFF, 4, true},     {0x1FFFE, 6, true},    {0x1BBFFFC, 4, true},
        {0x1BBFFFD, 2, true},  {0x1BBFFFE, 2, true},  {0x1BBFFFF, 2, false}, {0x1BBFFFD, 4, false},
        {0x105, 3, false},     {0x106, 1, false},
    };
    const uint32_t store = 0x400000;
    for (const char* how : {"bdld", "xmp"}) {
        for (const Case& c : cases) {
            const std::string what = std::string(how) + " of " + std::to_string(c.length) + " bytes at 0x" +
                                     [&] { char h[16]; std::snprintf(h, sizeof h, "%X", c.offset); return std::string(h); }();
            const uint32_t sector = c.offset / EXTMEM_FLASH2_SECTOR_SIZE;
            command("xmc 0xFEEC " + std::to_string(sector), 5 * sim::kSecond);
            if ((c.offset + c.length - 1) / EXTMEM_FLASH2_SECTOR_SIZE != sector)
                command("xmc 0xFEEC " + std::to_string(sector + 1), 5 * sim::kSecond);
            std::vector<uint8_t> data(c.length);
            for (size_t i = 0; i < c.length; ++i)
                data[i] = static_cast<uint8_t>(0x12 + 0x22 * i);
            char at[32];
            std::snprintf(at, sizeof at, "%X", c.offset);
            std::string reply;
            if (std::string(how) == "bdld") {
                size_t from = b.uart1.sent.size();
                send(b.uart1, "bdld 4 " + std::string(at) + " " + std::to_string(c.length) + " 5000\r");
                reply = until_prompt(b.uart1, from);
                if (reply == OK) {
                    from = b.uart1.sent.size();
                    send(b.uart1, std::string(data.begin(), data.end()));
                    reply = until_prompt(b.uart1, from);
                }
                EXPECT_EQ(visible(reply), visible(c.stored ? OK : FAIL)) << what;
            } else {
                // A line the store takes is answered by the next "p>".
                std::snprintf(at, sizeof at, "xmp %X %X 0", c.offset >> 16, c.offset & 0xFFFF);
                command(at);
                reply = programming_reply(b, fwtest::programming_line(data));
                EXPECT_EQ(reply == "p>\r", c.stored) << what << ": " << visible(reply);
                if (reply == "p>\r")
                    command(" Q");
            }
            const uint32_t first = c.offset >= 2 ? c.offset - 2 : 0;
            const uint32_t last = std::min<uint32_t>(c.offset + static_cast<uint32_t>(c.length) + 2, EXTMEM_FLASH2_SIZE);
            const std::vector<uint8_t> got = flash_file(store + first, last - first);
            for (uint32_t a = first; a < last; ++a) {
                const bool inside = a >= c.offset && a < c.offset + c.length;
                const uint8_t want = inside && c.stored ? data[a - c.offset] : 0xFF;
                EXPECT_EQ(got[a - first], want) << what << ": the byte at store offset 0x" << std::hex << a;
            }
        }
    }
    // A start that 32 bits cannot hold is past the store, not round to its
    // start.
    command("xmc 0xFEEC 0", 5 * sim::kSecond);
    command("xmp 10000 0 0");
    EXPECT_EQ(visible(programming_reply(b, "ab")), visible("\rCannot write past end of external memory!\r" + OK));
    EXPECT_EQ(flash_file(store, 2), std::vector<uint8_t>({0xFF, 0xFF})) << "\"xmp 10000 0\" wrote at the store's start";
    EXPECT_TRUE(flash_file(0, 0x20000) == bootBlock) << "the boot block changed";
    for (const std::string& r : b.machine.reports())
        ADD_FAILURE() << "the NOR flash reported: " << r;
}

// A card file of odd length copied into Flash2 keeps its last byte.
TEST(ImageChanges, ACardFileOfOddLengthIsCopiedWhole)
{
    // Dravik's images end on a word; one byte more, counted in the header,
    // makes a file the card check takes.
    std::vector<uint8_t> image = fwtest::build_image({pattern_bitmap(4, 4, 1)});
    image.push_back(0x5A);
    const uint32_t size = static_cast<uint32_t>(image.size());
    std::memcpy(&image[offsetof(ExtMemHeader, size)], &size, sizeof size);
    const std::string card = card_holding("VELM2.BIN", image);
    fwtest::BootOptions o;
    o.sd = card;
    o.keep_files = true;
    sim::Board& b = fwtest::boot_to_prompt(o);
    size_t from = b.uart1.sent.size();
    send(b.uart1, "*LOADF\r");
    until_text(b.uart1, from, "DONE!\r", 20 * sim::kSecond);
    EXPECT_EQ(visible(until_prompt(b.uart1, b.uart1.sent.size())), visible(OK));
    const std::vector<uint8_t> stored = flash_file(0x400000, image.size());
    EXPECT_EQ(stored[image.size() - 1], image.back()) << "the last byte of the file";
}

// A GIF playing and an animation script drawing in an image font when the
// image is stored over: the GIF stops, the script goes on in the default
// font, the board answers.
TEST(ImageChanges, ARunningGifAndAnimationOutliveTheirImage)
{
    const std::string gif = fwtest::temp_dir() + "/anim.gif";
    fwtest::must("convert -delay 3 -size 40x30 xc:red xc:blue xc:green -loop 0 " + gif);
    fwtest::BootOptions o;
    o.flash_image = fwtest::build_image(
        {fwtest::font_entry("F1", EXTFONT_PROP, fwtest::sif_of("GUI_FontArial8")), fwtest::gif_entry(fwtest::file_bytes(gif))});
    sim::Board& b = fwtest::boot_to_prompt(o);
    const std::string hostFont = command("f");
    EXPECT_EQ(visible(lines({"agif 0 2 400 200 0", "ani 0 f F1", "ani 0 t \"ani\" 500 10", "ani 0 xi 2 600 10",
                             "ani 0 y 20", "anie 0"})),
              visible(OK + OK + OK + OK + OK + OK));
    b.machine.run_for(200 * sim::kMillisecond);
    store(other_image());
    b.machine.run_for(200 * sim::kMillisecond);
    EXPECT_EQ(visible(command("agif 0 2 400 200 0")), visible(FAIL)) << "the GIF player still runs";
    EXPECT_EQ(visible(command("f")), visible(hostFont)) << "the script's font came back to the host";
    b.machine.run_for(200 * sim::kMillisecond);
    EXPECT_EQ(visible(command("vers")).substr(0, 10), "VELM5-PLUS");
}

}  // namespace
