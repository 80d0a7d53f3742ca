// The NOR flash as the image store sees it: programming, erasing, the
// image checks at start-up and relocation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/bootflash.h"
#include "board/hw.h"
#include "format/memimage.h"
#include "storage/KM_extmem.h"
#include "support/host.h"
#include "support/image_builder.h"

namespace {

using fwtest::visible;

// Points straight into the simulated chip's memory, so a test can see what the flash holds without
// going through the firmware's read path.
uint8_t* flash_bytes(sim::Board& b, uint32_t addr, uint32_t n)
{
    return b.machine.mem(addr, n);
}

TEST(NorFlash, ProgramsClearsOnlyAndErasesSectors)
{
    sim::Board& b = fwtest::boot_to_prompt();
    // Offset 0 of the image area: programming offset 0xFFFE later lands at 0xC840FFFE.
    const uint32_t at = 0xC8400000;
    const uint8_t data[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    int ok = 0;
    fwtest::on_firmware([&] { ok = FlashWriteBlock(at, data, sizeof data); });
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(std::memcmp(flash_bytes(b, at, 6), data, 6), 0) << "programmed words read back";
    // Over programmed bits the chip can only clear: a 1 over a 0 fails.
    const uint8_t ones[2] = {0xFF, 0xFF};
    // The first two bytes now hold 0x12 and 0x34, so writing 0xFF over them would have to set
    // bits, and FlashWriteBlock returns 0.
    fwtest::on_firmware([&] { ok = FlashWriteBlock(at, ones, 2); });
    EXPECT_EQ(ok, 0) << "programming a 1 over a 0 must be reported";
    const uint8_t odd[1] = {0};
    // The chip is programmed in 16-bit words, so a lone trailing byte is dropped: the call returns
    // 1 and the byte stays erased at 0xFF.
    fwtest::on_firmware([&] { ok = FlashWriteBlock(at + 0x100, odd, 1); });
    EXPECT_EQ(ok, 1) << "one byte writes nothing and succeeds";
    EXPECT_EQ(flash_bytes(b, at + 0x100, 1)[0], 0xFF);
    // Erase brings the whole sector back, and only that sector.
    fwtest::on_firmware([&] { ok = FlashWriteBlock(at + 0x20000, data, 2); });
    fwtest::on_firmware([&] { ok = FlashEraseSector(at); });
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(flash_bytes(b, at, 1)[0], 0xFF);
    // 0x1FFFF is the last byte of the erased sector, and 0x20000 is the first byte of the next
    // one.
    EXPECT_EQ(flash_bytes(b, at + 0x1FFFF, 1)[0], 0xFF);
    EXPECT_EQ(flash_bytes(b, at + 0x20000, 1)[0], 0x12) << "the next sector was erased too";
    fwtest::on_firmware([&] { ok = FlashWriteBlock(at, data, sizeof data); });
    EXPECT_EQ(ok, 1) << "an erased sector takes new data";
    // These three checks run after every command above, so any write or erase that left the chip
    // outside array-read mode shows up here.
    EXPECT_FALSE(b.nor.in_unlock_bypass()) << "programming left the chip in unlock bypass mode";
    EXPECT_TRUE(b.nor.reads_array()) << "programming left the chip in a command";
    // gtest builds the streamed message only when the expectation fails, so front() is reached
    // only on a non-empty list.
    EXPECT_TRUE(b.machine.reports().empty()) << b.machine.reports().front();
}

// Unlock bypass mode ends only with 0x90 then 0x00; the chip ignores the
// reset and the unlock cycles there and goes on taking its short commands.
TEST(NorFlash, UnlockBypassEndsOnlyWithItsExitCommand)
{
    sim::Board& b = fwtest::boot_to_prompt();
    // cmd1 and cmd2 are the unlock-cycle addresses at the chip base, and word lies in the first
    // sector of the image area.
    const uint32_t base = 0xC8000000, cmd1 = base + 0xAAA, cmd2 = base + 0x554, word = 0xC8400010;
    struct Write {
        uint32_t at;
        uint16_t v;
    };
    struct Case {
        const char* how;
        std::vector<Write> writes;  // after entering bypass mode
        bool still_in_bypass;
    };
    const Case cases[] = {
        {"the reset alone", {{base, 0xF0}}, true},
        {"0x90 then the reset", {{base, 0x90}, {base, 0xF0}}, true},
        {"the unlock cycles", {{cmd1, 0xAA}, {cmd2, 0x55}}, true},
        {"0x90, 0x00", {{base, 0x90}, {base, 0x00}}, false},
        {"0x90, 0x00, then the reset", {{base, 0x90}, {base, 0x00}, {base, 0xF0}}, false},
    };
    for (const Case& c : cases) {
        b.machine.clear_reports();
        // 0xAA and 0x55 on the unlock addresses, then 0x20, enter unlock bypass mode before each
        // case's own writes.
        fwtest::on_firmware([&] {
            hw_write16(cmd1, 0xAA);
            hw_write16(cmd2, 0x55);
            hw_write16(cmd1, 0x20);
            for (const Write& w : c.writes)
                hw_write16(w.at, w.v);
        });
        EXPECT_EQ(b.nor.in_unlock_bypass(), c.still_in_bypass) << c.how;
        // Every write the chip ignores in bypass mode must be reported, so a case that wrongly
        // assumes it has left the mode is caught.
        if (c.still_in_bypass) {
            ASSERT_FALSE(b.machine.reports().empty()) << c.how << ": leaving unlock bypass mode so went unnoticed";
            EXPECT_NE(b.machine.reports()[0].find("ignored in unlock bypass mode"), std::string::npos)
                << c.how << ": " << b.machine.reports()[0];
            // Still in bypass: its short program and erase work, and its exit
            // ends it.
            const uint16_t v = 0x1234;
            uint16_t after_program = 0, after_erase = 0;
            fwtest::on_firmware([&] {
                // In bypass mode a program needs only 0xA0 and then the data, with no unlock
                // cycles.
                hw_write16(base, 0xA0);
                hw_write16(word, v);
                // Each wait loop is capped at 100000 steps, so a chip that never finishes ends the
                // loop and fails the checks rather than hanging.
                for (int i = 0; i < 100000 && hw_read16(word) != v; ++i)
                    hw_wait();
                after_program = hw_read16(word);
                // The bypass sector erase is 0x80 and then 0x30 written to an address in the
                // sector.
                hw_write16(base, 0x80);
                hw_write16(word, 0x30);
                // Bit 7 reads 0 while the erase runs and 1 once the sector reads back erased.
                for (int i = 0; i < 100000 && !(hw_read8(word) & 0x80); ++i)
                    hw_wait();
                after_erase = hw_read16(word);
                // The exit sequence also ends the mode before the next case starts.
                hw_write16(base, 0x90);
                hw_write16(base, 0x00);
            });
            EXPECT_EQ(after_program, v) << c.how << ": the bypass program after it";
            EXPECT_EQ(after_erase, 0xFFFF) << c.how << ": the bypass sector erase after it";
            EXPECT_FALSE(b.nor.in_unlock_bypass()) << c.how << ": 0x90, 0x00 did not end bypass mode";
        } else {
            // A case that left bypass mode must leave the chip reading the array, with nothing
            // reported.
            EXPECT_TRUE(b.nor.reads_array()) << c.how;
            EXPECT_TRUE(b.machine.reports().empty()) << c.how << ": " << b.machine.reports().front();
        }
    }
}

// KM_ExtMem_ProgramArea returns 5 for an odd length, which is checked before the null source (2),
// then 1 for a range past Flash2, and 0 on success.
TEST(ImageStore, ProgramAreaChecksAndSplitsAtSixtyFourK)
{
    sim::Board& b = fwtest::boot_to_prompt();
    const uint8_t data[4] = {1, 2, 3, 4};
    struct Case {
        uint32_t off;
        const uint8_t* src;
        uint32_t len;
        int result;
        const char* why;
    };
    // 0x1BBFFFE + 4 = 0x1BC0002, which passes the Flash2 size of 0x1BC0000, so the write is
    // refused.
    const Case cases[] = {
        {0, data, 3, 5, "odd length"},
        {0, nullptr, 3, 5, "odd length before the null check"},
        {0, nullptr, 4, 2, "null source"},
        {0x1BBFFFE, data, 4, 1, "beyond the end of Flash2"},
        {0xFFFE, data, 4, 0, "crossing 64 KB"},
    };
    for (const Case& c : cases) {
        int r = -1;
        fwtest::on_firmware([&] { r = KM_ExtMem_ProgramArea(c.off, c.src, c.len, 0); });
        EXPECT_EQ(r, c.result) << c.why;
    }
    // The write at 0xFFFE crosses 64 KB and is split in two, and both halves must read back as one
    // run of four bytes.
    EXPECT_EQ(std::memcmp(flash_bytes(b, 0xC840FFFE, 4), data, 4), 0) << "both halves of the split block";
    int r = -1;
    // Sector 221 starts at 0xC8400000 + 221 * 0x20000 = 0xC9FA0000, and 222 sectors fill the
    // 0x1BC0000 bytes, so 222 is refused with 3.
    fwtest::on_firmware([&] { r = KM_ExtMem_Erase_Sector(221); });
    EXPECT_EQ(r, 0) << "sector 221 at 0xC9FA0000 is the last";
    fwtest::on_firmware([&] { r = KM_ExtMem_Erase_Sector(222); });
    EXPECT_EQ(r, 3);
    fwtest::on_firmware([&] { r = KM_ExtMem_Erase_Sector(-1); });
    EXPECT_EQ(r, 3) << "a negative sector is refused";
}

// A small image with one raw bitmap, laid out as the PC program lays it.
std::vector<uint8_t> one_bitmap_image(uint32_t base)
{
    // The directory data starts just after the header and its two entries. The empty macro table
    // (length 0) and the bitmap record share that start, and the 8 pixel bytes follow the record.
    const uint32_t dir = sizeof(ExtMemHeader) + 2 * sizeof(ExtMemDirEntry);
    const uint32_t rec = dir;
    const uint32_t pixels = rec + sizeof(ExtBitmapRecord);
    const uint32_t total = pixels + 2 * 2 * 2;
    std::vector<uint8_t> img(total, 0);
    // Magic, entry count 2, and the total size, which the loader reports through ExtMemUsed.
    ExtMemHeader h{EXTMEM_VALID_PLUS, 2, total};
    std::memcpy(img.data(), &h, sizeof h);
    // Directory addresses are stored as absolute addresses at base, so the RAM loader must
    // relocate them.
    ExtMemDirEntry macros{EXTMEM_MACROS, {0, 0, 0}, base + dir, 0};
    ExtMemDirEntry bitmap{EXTMEM_BITMAP, {0, 0, 0}, base + rec, sizeof(ExtBitmapRecord) + 8};
    std::memcpy(img.data() + ExtMemDirEntryOffset(0), &macros, sizeof macros);
    std::memcpy(img.data() + ExtMemDirEntryOffset(1), &bitmap, sizeof bitmap);
    ExtBitmapRecord r{2, 2, 4, 16, base + pixels, 0, 0};
    std::memcpy(img.data() + rec, &r, sizeof r);
    return img;
}

TEST(ImageStore, FlashImageIsFoundAtStartUpAndCopiedToRam)
{
    sim::Board& b = fwtest::boot_to_prompt();
    // With nothing in the flash, start-up prints this line on UART1.
    EXPECT_NE(b.uart1.sent_text().find(":No .BIN file in flash or on SD card\r"), std::string::npos)
        << "an erased flash must be reported at start-up: " << visible(b.uart1.sent_text());
    std::vector<uint8_t> img = one_bitmap_image(EXTMEM_FLASH2_BASE);
    int r = -1;
    fwtest::on_firmware([&] { r = KM_ExtMem_ProgramArea(0, img.data(), img.size(), 0); });
    ASSERT_EQ(r, 0);
    size_t from = b.uart1.sent.size();
    // KM_Load_ExtMem returns 1 and uses the image in place, so ExtMemBuffer points at Flash2
    // itself.
    fwtest::on_firmware([&] { r = KM_Load_ExtMem(); });
    EXPECT_EQ(r, 1);
    // The loader returns once its text is handed to the UART; the last byte
    // is on the line a character time later.
    EXPECT_EQ(visible(fwtest::until_text(b.uart1, from, "\r")),
              visible(":loading 1KB bitmap/macro file from flash2\r"));
    EXPECT_EQ(hw_addr(ExtMemBuffer()), EXTMEM_FLASH2_BASE);
    uint32_t used = 0;
    fwtest::on_firmware([&] { used = ExtMemUsed(); });
    EXPECT_EQ(used, img.size());

    // The RAM loader copies the image and rewrites its addresses. The expected 32 and 52 are the
    // directory size (header plus two entries) and that plus the bitmap record.
    fwtest::on_firmware([&] { r = KM_LoadFlash2ToRam(); });
    ASSERT_EQ(r, 1);
    EXPECT_EQ(hw_addr(ExtMemBuffer()), EXTMEM_RAM_BUFFER);
    ExtMemDirEntry e;
    std::memcpy(&e, b.machine.mem(EXTMEM_RAM_BUFFER + ExtMemDirEntryOffset(1), sizeof e), sizeof e);
    EXPECT_EQ(e.address, EXTMEM_RAM_BUFFER + 32) << "directory address relocated to the RAM copy";
    ExtBitmapRecord rec;
    std::memcpy(&rec, b.machine.mem(e.address, sizeof rec), sizeof rec);
    EXPECT_EQ(rec.pData, EXTMEM_RAM_BUFFER + 52) << "pixel address relocated";
    // Relocating the live RAM image again goes through its owner: the image
    // goes while it is rewritten and comes back.
    uint32_t before = 0, after = 0;
    // The generation count must change across a relocation of the live RAM image, showing that the
    // rewrite went through the image's owner.
    fwtest::on_firmware([&] {
        before = ExtMemGeneration();
        r = KM_Fixup_ExtMem(EXTMEM_RAM_BUFFER, ExtMemSize);
        after = ExtMemGeneration();
    });
    EXPECT_EQ(r, 1) << "relocating twice to the same base changes nothing";
    EXPECT_NE(after, before) << "the live image was rewritten without its owner";
    EXPECT_EQ(hw_addr(ExtMemBuffer()), EXTMEM_RAM_BUFFER);
    std::memcpy(&rec, b.machine.mem(e.address, sizeof rec), sizeof rec);
    EXPECT_EQ(rec.pData, EXTMEM_RAM_BUFFER + 52);
}

// Records are read in place as structures; on the board a word load off a
// word boundary faults.  An image whose macro table, bitmap record or font
// record does not start on a word boundary is refused by the RAM loader.
struct Misplaced {
    const char* what;
    // Index of the directory entry whose address is shifted.
    uint32_t entry;
};
const Misplaced kMisplaced[] = {{"macro table", 0}, {"bitmap record", 1}, {"font record", 2}};

TEST(ImageStore, RecordsOffAWordBoundaryAreRefused)
{
    fwtest::TestBitmap raw{fwtest::TestBitmap::Raw, 4, 2, fwtest::test_pattern(4, 2, 7)};
    fwtest::TestBitmap font;
    font.kind = fwtest::TestBitmap::Font;
    font.alias = "f";
    font.bytes.assign(64, 0);
    // A sound image holding a raw bitmap, a font and one macro, so that all three record kinds can
    // be displaced in turn.
    const std::vector<uint8_t> good = fwtest::build_image({raw, font}, {{1, "one", {"z"}}});
    fwtest::BootOptions o;
    o.flash_image = good;
    fwtest::boot_to_prompt(o);
    ASSERT_EQ(visible(fwtest::command("*flash2ram")), visible(">\r")) << "the sound image";
    for (const Misplaced& m : kMisplaced) {
        std::vector<uint8_t> img = good;
        uint32_t at;
        // Bytes 4 to 7 of a directory entry hold its address, after the type byte and three pad
        // bytes. Adding 2 keeps it halfword-aligned but off a word boundary.
        std::memcpy(&at, &img[ExtMemDirEntryOffset(m.entry) + 4], 4);
        at += 2;
        std::memcpy(&img[ExtMemDirEntryOffset(m.entry) + 4], &at, 4);
        int r = -1;
        fwtest::on_firmware([&] {
            // The owner is told the RAM image is about to change before the bytes are overwritten,
            // as KM_Fixup_ExtMem then runs on the new copy.
            ExtMemRamChanging();
            std::memcpy(ExtMemRamBuffer, img.data(), img.size());
            r = KM_Fixup_ExtMem(EXTMEM_RAM_BUFFER, ExtMemSize);
        });
        EXPECT_EQ(r, 0) << "an image whose " << m.what << " starts off a word boundary was relocated";
        // After a refusal no image is live, so commands that read it report that External Memory
        // is not valid.
        EXPECT_EQ(visible(fwtest::command("lsbmp 1")), visible(":External Memory not valid\r!\r"))
            << "an image whose " << m.what << " starts off a word boundary is live";
    }
    // The firmware still answers commands after the refused images.
    EXPECT_NE(fwtest::command("vers").find("VELM5-PLUS"), std::string::npos);
}

// tryFixup is called directly here, not on the firmware side.
TEST(ImageStore, RelocationOfSingleAddresses)
{
    fwtest::boot_to_prompt();
    const uint32_t base = EXTMEM_RAM_BUFFER, size = EXTMEM_FLASH2_SIZE;
    struct Case {
        uint32_t stored, after;
        int ok;
        const char* why;
    };
    // A Flash2 address is moved by its distance from the Flash2 base. A plain offset below the
    // size is added to base, and an address already inside the RAM copy is kept. The Flash2 base
    // itself and an offset equal to the size are left unchanged, with 0 returned.
    const Case cases[] = {
        {0xC8400010, base + 0x10, 1, "Flash2 address"},
        {0x10, base + 0x10, 1, "plain offset"},
        {base + 0x10, base + 0x10, 1, "already relocated"},
        {0xC8400000, 0xC8400000, 0, "the image's first byte is not taken for a Flash2 address"},
        {size, size, 0, "offset beyond the size"},
    };
    for (const Case& c : cases) {
        uint32_t v = c.stored;
        int ok = tryFixup(&v, base, size);
        EXPECT_EQ(ok, c.ok) << c.why;
        EXPECT_EQ(v, c.after) << c.why;
    }
}

TEST(ImageStore, FlashChecks)
{
    sim::Board& b = fwtest::boot_to_prompt();
    struct Case {
        uint16_t count;
        uint32_t size;
        uint32_t entry1;
        int flash2init, toram;
        const char* why;
    };
    // Flash2Init returns 0 for an image it accepts and 1 for one it refuses, while
    // KM_LoadFlash2ToRam returns 1 only when it has made the copy.
    const Case cases[] = {
        {1, 0x100, 0, 0, 1, "one entry needs no directory check"},
        {2, 0xFF, 0xC8400020, 0, 0, "size 0xFF is accepted in place but not copied"},
        {2, 0x100, 0xC8400000, 1, 0, "entry 1 at the image's first byte"},
        {2, 0x1BC0001, 0xC8400020, 1, 0, "larger than Flash2"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::vector<uint8_t> img(0x100, 0);
        ExtMemHeader h{EXTMEM_VALID_PLUS, c.count, c.size};
        std::memcpy(img.data(), &h, sizeof h);
        ExtMemDirEntry e0{EXTMEM_MACROS, {0, 0, 0}, 0xC8400020, 0};
        ExtMemDirEntry e1{EXTMEM_BITMAP, {0, 0, 0}, c.entry1, 0};
        std::memcpy(img.data() + ExtMemDirEntryOffset(0), &e0, sizeof e0);
        std::memcpy(img.data() + ExtMemDirEntryOffset(1), &e1, sizeof e1);
        int a = -1, t = -1;
        fwtest::on_firmware([&] {
            // Each case erases sector 0 first, because programming can only clear bits left by the
            // previous image.
            KM_ExtMem_Erase_Sector(0);
            KM_ExtMem_ProgramArea(0, img.data(), img.size(), 0);
            a = Flash2Init();
            t = KM_LoadFlash2ToRam();
        });
        EXPECT_EQ(a, c.flash2init) << c.why;
        EXPECT_EQ(t, c.toram) << c.why;
        ++n;
    }
    (void)b;
}

}  // namespace

namespace {

TEST(NorFlash, AWornSectorFailsItsEraseAndTheCommandSaysSo)
{
    sim::Board& b = fwtest::boot_to_prompt();
    // The image area starts 0x400000 into the chip, and 0x400000 / 0x20000 = 32, so chip sector 35
    // is image sector 3.
    b.nor.set_failing_sector(0x400000 / 0x20000 + 3);  // sector 3 of the image area
    int r = -1;
    fwtest::on_firmware([&] { r = KM_ExtMem_Erase_Sector(3); });
    // KM_ExtMem_Erase_Sector returns 4 when the chip reports the erase failed.
    EXPECT_EQ(r, 4) << "a failed erase must be reported";
    // The erase is slow, so the command gets up to five simulated seconds to answer.
    EXPECT_EQ(visible(fwtest::command("xmc FEEC 3", 5 * sim::kSecond)),
              visible(":Erasing sector 3...\r:Erase sector 3 failed\r!\r"));
    // Erasing a different sector right after the failure shows that the failure did not leave the
    // chip stuck.
    EXPECT_EQ(visible(fwtest::command("xmc FEEC 4", 5 * sim::kSecond)), visible(":Erasing sector 4... done\r>\r"))
        << "the chip works again after the failure";
}

TEST(NorFlash, ChangesToTheFirmwaresOwnFlashAreReported)
{
    sim::Board& b = fwtest::boot_to_prompt();
    b.machine.clear_reports();
    const uint8_t data[2] = {0, 0};
    // 0xC8020000 lies below the image area, in the part of the chip the simulator treats as the
    // firmware's own, and any write there must be reported.
    fwtest::on_firmware([&] { FlashWriteBlock(0xC8020000, data, 2); });
    ASSERT_FALSE(b.machine.reports().empty()) << "programming the firmware area went unnoticed";
    EXPECT_NE(b.machine.reports()[0].find("firmware's own flash"), std::string::npos) << b.machine.reports()[0];
}

}  // namespace
