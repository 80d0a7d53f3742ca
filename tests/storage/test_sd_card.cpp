// The SD card slot as the firmware uses it: cards made by mkfs.fat and
// mtools (FAT12 and FAT16, with and without a partition table), mounted at
// start-up and on hot-plug, files read and written through the firmware's
// file system, and the card checked afterwards by fsck.fat and mtools as a
// PC would see it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "board/bootio.h"
#include "storage/KM_extmem.h"
#include "storage/file_sys.h"
#include "storage/sdcard.h"
#include "support/child.h"
#include "support/files.h"
#include "support/host.h"
#include "support/shell.h"
#include "support/image_builder.h"

namespace {

// ---------------------------------------------------------------- fixtures

using fwtest::must;
using fwtest::Outcome;
using fwtest::run;

enum class Layout { Fat12, Fat16, Fat12Partitioned, Fat16Partitioned };

const char* layout_name(Layout l)
{
    switch (l) {
    case Layout::Fat12: return "FAT12 volume";
    case Layout::Fat16: return "FAT16 volume";
    case Layout::Fat12Partitioned: return "partitioned FAT12 card";
    default: return "partitioned FAT16 card";
    }
}

struct Card {
    std::string path;
    std::string mt;      // the mtools image argument (with the partition offset)
    uint32_t part = 0;   // first sector of the volume
    char type = 0;       // '2' or '6'
};

constexpr uint32_t kPartStart = 63;

// A card image made as a user makes one: mkfs.fat (sfdisk for the table).
Card make_card(Layout l, const std::string& name = "card.img")
{
    Card c;
    c.path = fwtest::temp_dir() + "/" + name;
    // The two flags split the four layouts into type and table; for example, Fat16Partitioned
    // gives fat12 false and parted true.
    bool fat12 = l == Layout::Fat12 || l == Layout::Fat12Partitioned;
    bool parted = l == Layout::Fat12Partitioned || l == Layout::Fat16Partitioned;
    c.type = fat12 ? '2' : '6';
    // The FAT12 volume is 2 MiB with 4-sector (2048-byte) clusters and the FAT16 volume is 16 MiB
    // with 2-sector (1 KiB) clusters; the cluster counts these give keep each volume inside the
    // FAT type that the -F option asks for.
    uint32_t vol_kib = fat12 ? 2048 : 16384;
    // Drops any image of that name left by an earlier case, so the new card starts from a fresh
    // file rather than from old bytes.
    std::remove(c.path.c_str());
    if (!parted) {
        must("mkfs.fat -C -F " + std::string(fat12 ? "12" : "16") + " -s " + (fat12 ? "4" : "2") + " -n VELMCARD " +
             c.path + " " + std::to_string(vol_kib) + " >/dev/null");
        c.mt = c.path;
    } else {
        // The volume size counted in 512-byte sectors: 4096 for FAT12 and 32768 for FAT16.
        uint32_t sectors = vol_kib * 2;
        // The file holds the 63 sectors before the partition plus the volume; for FAT12 that is
        // (63 + 4096) * 512 = 2,129,408 bytes.
        must("truncate -s " + std::to_string((uint64_t)(kPartStart + sectors) * 512) + " " + c.path);
        // One partition starting at sector 63, with MBR type 1 (FAT12) or 6 (FAT16), so the table
        // agrees with the file system that mkfs.fat then puts inside it.
        must("echo 'start=" + std::to_string(kPartStart) + ", size=" + std::to_string(sectors) + ", type=" +
             (fat12 ? "1" : "6") + "' | sfdisk -q " + c.path);
        // --offset makes mkfs.fat write the volume from sector 63 on, inside the partition,
        // instead of at the start of the file.
        must("mkfs.fat -F " + std::string(fat12 ? "12" : "16") + " -s " + (fat12 ? "4" : "2") + " -n VELMCARD --offset " +
             std::to_string(kPartStart) + " " + c.path + " " + std::to_string(vol_kib) + " >/dev/null");
        c.part = kPartStart;
        // The "@@" suffix tells mtools the volume's byte offset in the image; here it is 63 * 512
        // = 32256.
        c.mt = c.path + "@@" + std::to_string(kPartStart * 512);
    }
    return c;
}

// Copies the content through a host file into the volume; -o overwrites an existing entry without
// asking, and the quotes let names with spaces such as "Long File Name.txt" reach mcopy whole.
void put_file(const Card& c, const std::string& dos_name, const std::string& content)
{
    // Every call reuses the same temporary file, so it only holds the content until mcopy has
    // taken it.
    std::string src = fwtest::temp_dir() + "/put.tmp";
    fwtest::write_file(src, content);
    must("mcopy -o -i " + c.mt + " " + src + " '::" + dos_name + "'");
}

void make_dir(const Card& c, const std::string& dos_name)
{
    // Creates a directory on the volume; nested paths need their parent made first.
    must("mmd -i " + c.mt + " ::" + dos_name);
}

// The file as a PC reads it; fails the test when mtools cannot find it.
std::string pc_reads(const Card& c, const std::string& dos_name)
{
    std::string dst = fwtest::temp_dir() + "/get.tmp";
    // Removing the old copy first means that a failed mcopy cannot hand back the bytes of an
    // earlier read.
    std::remove(dst.c_str());
    Outcome r = run("mcopy -n -i " + c.mt + " ::" + dos_name + " " + dst);
    // EXPECT rather than ASSERT: the test goes on and compares whatever was read, so the failing
    // comparison that follows also shows.
    EXPECT_EQ(r.status, 0) << "a PC cannot read " << dos_name << " from the card: " << r.out;
    return fwtest::read_file(dst);
}

std::string pc_lists(const Card& c, const std::string& dir = "")
{
    // Bare listing, one "::/NAME" line per entry with a trailing "/" on directories; tests compare
    // it as a whole string, so the order and format of mdir's output matter.
    return run("mdir -b -i " + c.mt + " ::" + dir).out;
}

// fsck.fat -n over the volume (cut out of a partitioned card first).
Outcome pc_checks(const Card& c)
{
    // An unpartitioned card is checked as it is; a partitioned one is first copied from its
    // volume's first sector to the end of the file.
    std::string vol = c.path;
    if (c.part) {
        vol = fwtest::temp_dir() + "/volume.tmp";
        must("dd if=" + c.path + " of=" + vol + " bs=512 skip=" + std::to_string(c.part) + " status=none");
    }
    // -n keeps fsck.fat from changing the image; a status of 0 is taken as a clean volume, and out
    // carries its report for the failure message.
    return run("fsck.fat -n " + vol);
}

// The volume's geometry as its boot sector states it.
struct Geometry {
    // Raw BPB fields; sizes are in 512-byte sectors, the only sector size these helpers read.
    uint32_t spc = 0, reserved = 0, fats = 0, root_entries = 0, total = 0, fat_sectors = 0;
    // Sector of the first data cluster: reserved + all FAT copies + the root directory rounded up
    // to whole sectors; for example, 16 root entries take 512 bytes, which is 1 sector.
    uint32_t first_data() const { return reserved + fats * fat_sectors + (root_entries * 32 + 511) / 512; }
    // Whole clusters after the data start; a remainder smaller than one cluster is dropped. For a
    // 4096-sector card with 1 reserved sector, 2 FATs of 3 sectors and 1 root sector, (4096 - 8) /
    // 4 = 1022.
    uint32_t clusters() const { return (total - first_data()) / spc; }
};

std::vector<uint8_t> read_sector(const std::string& path, uint32_t sector)
{
    // The offset is formed in 64 bits so that sector numbers on multi-GiB images do not wrap.
    return fwtest::file_bytes(path, (uint64_t)sector * 512, 512);
}

void write_at(const std::string& path, uint64_t offset, const uint8_t* bytes, size_t n)
{
    // Opening for in|out together keeps the file's existing bytes; out alone would truncate the
    // image.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((std::streamoff)offset);
    f.write((const char*)bytes, (std::streamsize)n);
    // An ASSERT in a void helper ends only this helper on failure, not the calling test; callers
    // go on and fail later on the bytes they expect.
    ASSERT_TRUE(f.good()) << "cannot write " << path;
}

Geometry geometry(const Card& c)
{
    // The volume's boot sector: sector 0 on a bare card, the partition's first sector otherwise.
    const std::vector<uint8_t> b = read_sector(c.path, c.part);
    Geometry g;
    g.spc = b[0x0D];
    g.reserved = b[0x0E] | b[0x0F] << 8;
    g.fats = b[0x10];
    g.root_entries = b[0x11] | b[0x12] << 8;
    // Little-endian 16-bit total sector count at 0x13; it is zero when the count does not fit.
    g.total = b[0x13] | b[0x14] << 8;
    if (g.total == 0)
        g.total = b[0x20] | b[0x21] << 8 | b[0x22] << 16 | (uint32_t)b[0x23] << 24;
    // Sectors per FAT copy, the 16-bit field that FAT12 and FAT16 use.
    g.fat_sectors = b[0x16] | b[0x17] << 8;
    return g;
}

// The first and the last cluster of a file's chain as mtools shows them.
std::pair<uint32_t, uint32_t> chain_ends(const Card& c, const std::string& dos_name)
{
    const std::string shown = run("mshowfat -i " + c.mt + " ::" + dos_name).out;  // "::/NAME <2-4> <9>"
    // The first '<' opens the first run of clusters and the last '<' and '>' enclose the last run.
    // An entry without a chain (an empty file) shows no '<' and throws.
    const size_t lt = shown.find('<'), last = shown.rfind('<'), gt = shown.rfind('>');
    if (lt == std::string::npos || gt < last)
        throw std::runtime_error("mshowfat shows no chain of " + dos_name + ": " + shown);
    // The text of the last run, "9" in the example, or "9-12" when the run spans several clusters.
    const std::string run_text = shown.substr(last + 1, gt - last - 1);
    const size_t dash = run_text.find('-');
    // stoul stops at the first non-digit, so "2-4> <9>" yields the first cluster 2; the second
    // value takes what follows the dash, which gives 12 for "9-12" and 9 for "9".
    return {(uint32_t)std::stoul(shown.substr(lt + 1)),
            (uint32_t)std::stoul(dash == std::string::npos ? run_text : run_text.substr(dash + 1))};
}

// Writes a cluster's entry of the first FAT (FAT12 or FAT16), the only
// copy the firmware reads.
void set_fat_entry(const Card& c, uint32_t cluster, uint32_t value)
{
    const Geometry g = geometry(c);
    // Byte offset of the first FAT: volume start plus its reserved sectors. The second FAT copy is
    // left as it was.
    const uint64_t fat = (uint64_t)(c.part + g.reserved) * 512;
    if (c.type == '6') {
        // FAT16 entries are two little-endian bytes at 2 * cluster.
        const uint8_t e[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
        write_at(c.path, fat + 2 * cluster, e, 2);
        return;
    }
    // A FAT12 entry starts at byte cluster * 1.5 rounded down; for example, cluster 5 starts at
    // byte 7 and shares that byte with cluster 4.
    const uint64_t at = fat + cluster + cluster / 2;
    std::vector<uint8_t> e = fwtest::file_bytes(c.path, at, 2);
    uint32_t pair = e[0] | e[1] << 8;
    // An odd cluster holds the upper 12 bits of the two bytes and keeps the low nibble that
    // belongs to its neighbour; an even cluster holds the lower 12 bits and keeps the high nibble.
    // The value is cut to 12 bits, so 0xFFFF becomes 0xFFF.
    pair = cluster & 1 ? (pair & 0x000F) | (value & 0xFFF) << 4 : (pair & 0xF000) | (value & 0xFFF);
    e = {(uint8_t)pair, (uint8_t)(pair >> 8)};
    write_at(c.path, at, e.data(), 2);
}

// Deterministic letter data, so any misplaced byte shows in a comparison; for example, pattern(3,
// 0) is "AHO" (0, 7, 14 mod 26).
std::string pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)('A' + (i * 7 + seed + i / 97) % 26);
    return s;
}

sim::Board& boot_with_card(const Card& c)
{
    fwtest::BootOptions o;
    o.sd = c.path;
    // Boots with the image in the slot and runs until the firmware's prompt, so a card present at
    // power-on has been through the start-up mount.
    return fwtest::boot_to_prompt(o);
}

// Takes the card out of the slot and puts another in, as a user swaps
// cards: the slot settles empty, then the new card is mounted or refused.
void swap_card(sim::Board& b, const Card& c)
{
    // The simulated slot has to see the card gone before the new image opens, or the swap would
    // look like a card that never left.
    b.card_present = false;
    // 100 ms is past the removal debounce, which falls between 40 and 60 ms as the hot-plug test
    // shows, so the slot settles in SD_EMPTY.
    b.machine.run_for(100 * sim::kMillisecond);
    // If the image cannot be opened, only this helper stops; the caller's SDhotplug check then
    // fails.
    ASSERT_TRUE(b.sdhc.card.open(c.path)) << c.path;
    b.card_present = true;
    // 300 ms covers the insertion debounce plus card identification and the mount; callers then
    // read SDhotplug to see whether the mount took.
    b.machine.run_for(300 * sim::kMillisecond);
}

// Reads a whole file through the firmware (fopen, fgetc_ via fread,
// fclose); "<open failed N>" when fopen refuses.
std::string firmware_reads(const std::string& path)
{
    std::string got;
    // The lambda runs in the firmware's context with up to 60 s of simulated time, long enough for
    // multi-cluster files.
    fwtest::on_firmware([&] {
        fat::FatFile* f = fat::fopen(path.c_str(), fat::FF_READ);
        if (!f) {
            // _FF_error holds the file system's code for why fopen refused; it goes into the
            // result so that a comparison failure shows it.
            got = "<open failed " + std::to_string(fat::_FF_error) + ">";
            return;
        }
        char buf[100];
        int16_t n;
        // Reads 100 bytes at a time until fread returns 0 or a negative value; both end the loop,
        // so a read error shows up as a short result rather than as a failure of its own.
        while ((n = fat::fread(buf, 1, sizeof buf, f)) > 0)
            got.append(buf, (size_t)n);
        fat::fclose(f);
    }, 60 * sim::kSecond);
    return got;
}

// Writes a file through the firmware (fcreate, fwrite, fclose): 1 done.
int firmware_writes(const std::string& path, const std::string& content)
{
    int ok = 0;
    fwtest::on_firmware([&] {
        // fcreate makes a new file or truncates an existing one; the "rewrite" case in the write
        // test depends on that.
        fat::FatFile* f = fat::fcreate(path.c_str(), fat::ATTR_ARCHIVE);
        if (!f)
            return;
        int good = 1;
        // fwrite takes its count as int16_t, so content goes in 1000-byte pieces; 5000 bytes, for
        // example, make five calls.
        for (size_t i = 0; i < content.size(); i += 1000) {
            size_t n = std::min<size_t>(1000, content.size() - i);
            // A short write clears good but the loop goes on, and fclose still runs, so the handle
            // is released even after a failure.
            if (fat::fwrite(content.data() + i, 1, (int16_t)n, f) != (int16_t)n)
                good = 0;
        }
        // 1 only when every piece was written in full and fclose returned 0; a null fcreate leaves
        // ok at 0.
        ok = fat::fclose(f) == 0 && good;
    }, 120 * sim::kSecond);
    return ok;
}

// ---------------------------------------------------------------- mount

class EachLayout : public ::testing::TestWithParam<Layout> {};

// Runs each TEST_P once per layout; the name generator maps "FAT12 volume" to "FAT12_volume"
// because gtest parameter names may hold only letters, digits and '_'.
INSTANTIATE_TEST_SUITE_P(Cards, EachLayout,
                         ::testing::Values(Layout::Fat12, Layout::Fat16, Layout::Fat12Partitioned,
                                           Layout::Fat16Partitioned),
                         [](const auto& info) {
                             std::string n = layout_name(info.param);
                             for (char& ch : n)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return n;
                         });

TEST_P(EachLayout, MountsAtStartUpAndReadsFilesMadeByMcopy)
{
    Card c = make_card(GetParam());
    // The small file ends in CR LF so that line endings are compared too; 9000 bytes span 5
    // clusters on FAT12 and 9 on FAT16.
    const std::string small = "Hello from the PC\r\n", big = pattern(9000, 3);
    put_file(c, "HELLO.TXT", small);
    put_file(c, "BIG.BIN", big);
    make_dir(c, "IMAGES");
    put_file(c, "IMAGES/LOGO.BMP", pattern(1500, 9));
    boot_with_card(c);

    // SDhotplug is the firmware's slot state machine; SD_MOUNTED here means the start-up mount
    // succeeded without any hot-plug event.
    EXPECT_EQ(SDhotplug, (uint32_t)SD_MOUNTED) << "a " << layout_name(GetParam()) << " in the slot at power-on is not mounted";
    EXPECT_EQ((char)fat::BPB_FATType, c.type) << "file system type of a " << layout_name(GetParam());
    // _FF_PartitionAddr must be 0 for bare volumes and 63 for partitioned cards, the value
    // make_card stores in part.
    EXPECT_EQ(fat::_FF_PartitionAddr, c.part) << "volume start of a " << layout_name(GetParam());
    // The volume label comes back as all 11 bytes of the boot-sector field, padded with spaces.
    EXPECT_STREQ(fat::BS_VolLab, "VELMCARD   ");
    EXPECT_EQ(firmware_reads("HELLO.TXT"), small) << "a small file made by mcopy reads differently";
    // Lower-case names must map to the upper-case short name that mcopy wrote.
    EXPECT_EQ(firmware_reads("hello.txt"), small) << "the lower-case name finds the same file";
    EXPECT_EQ(firmware_reads("BIG.BIN"), big) << "a file over several clusters reads differently";
    EXPECT_EQ(firmware_reads("\\IMAGES\\LOGO.BMP"), pattern(1500, 9)) << "a file in a subdirectory";
    EXPECT_EQ(firmware_reads("/images/logo.bmp"), pattern(1500, 9)) << "forward slashes and lower case";
    // Opening a file through a path must not leave the current directory in the subdirectory; the
    // firmware is expected to stay at the root, "\".
    EXPECT_STREQ(fat::_FF_FullPath, "\\") << "a path through a directory changed the current directory";
}

TEST_P(EachLayout, WritesFilesThatAPcReadsAndFsckFindsClean)
{
    Card c = make_card(GetParam());
    put_file(c, "OLD.TXT", pattern(3000, 1));
    put_file(c, "KEEP.TXT", "keep me");
    boot_with_card(c);
    ASSERT_EQ(SDhotplug, (uint32_t)SD_MOUNTED);

    const std::string fresh = pattern(5000, 5);
    EXPECT_EQ(firmware_writes("NEW.TXT", fresh), 1) << "writing a new file failed";
    // Rewriting through fcreate must free the old 3000-byte chain; the PC check and fsck
    // afterwards would catch leftover bytes or lost clusters.
    EXPECT_EQ(firmware_writes("OLD.TXT", "short now"), 1) << "rewriting an existing file failed";
    int appended = 0, lines = 0, made = 0, removed = 0;
    fwtest::on_firmware([&] {
        fat::FatFile* f = fat::fopen("KEEP.TXT", fat::FF_APPEND);
        // appended is 1 only if the open, the fputs and the close all succeeded; the && chain
        // stops at the first failure.
        appended = f && fat::fputs(" and more", f) == 0 && fat::fclose(f) == 0;
        made = fat::mkdir("LOGS") == 0;
        f = fat::fcreate("LOGS\\RUN.LOG", fat::ATTR_ARCHIVE);
        lines = f != nullptr;
        // The loop stops early if fcreate returned null; otherwise each of the 200 fprintf calls
        // must return a positive count for lines to stay 1.
        for (int i = 0; f && i < 200; ++i)
            lines &= fat::fprintf(f, "line %03d\r\n", i) > 0;
        lines &= f && fat::fclose(f) == 0;
        // The removal frees NEW.TXT's entry and clusters; writing the same name again below shows
        // they can be reused.
        removed = fat::remove("NEW.TXT") == 0;
    }, 120 * sim::kSecond);
    EXPECT_TRUE(appended) << "append with mode 3 failed";
    EXPECT_TRUE(made) << "mkdir failed";
    EXPECT_TRUE(lines) << "writing a log file in a new directory failed";
    EXPECT_TRUE(removed) << "remove failed";
    EXPECT_EQ(firmware_writes("NEW.TXT", fresh), 1) << "writing a file again after removing it failed";

    EXPECT_EQ(pc_reads(c, "NEW.TXT"), fresh) << "a PC reads another file than the firmware wrote";
    EXPECT_EQ(pc_reads(c, "OLD.TXT"), "short now") << "a rewritten file keeps old bytes";
    // fputs adds CR LF after the string, so the appended text is " and more\r\n".
    EXPECT_EQ(pc_reads(c, "KEEP.TXT"), "keep me and more\r\n") << "append lost or doubled bytes";
    std::string log;
    // Builds the expected log the same way the firmware formatted it: 200 lines of 10 bytes, 2000
    // bytes in all.
    for (int i = 0; i < 200; ++i) {
        char l[16];
        std::snprintf(l, sizeof l, "line %03d\r\n", i);
        log += l;
    }
    EXPECT_EQ(pc_reads(c, "LOGS/RUN.LOG"), log) << "the log in the new directory";
    // fsck runs after all the PC reads, so it checks the final state the firmware left.
    Outcome fsck = pc_checks(c);
    EXPECT_EQ(fsck.status, 0) << "fsck.fat finds the " << layout_name(GetParam()) << " damaged after the firmware wrote it:\n"
                              << fsck.out;
    const auto& reports = sim::Machine::instance().reports();
    // gtest evaluates the streamed message only when the check fails, so front() is called only on
    // a non-empty list.
    EXPECT_TRUE(reports.empty()) << "the SD controller model saw a wrong access: " << reports.front();
}

TEST(SdCard, AnEmptySlotIsNotMountedAndSettlesEmpty)
{
    // No BootOptions, so the slot is empty from power-on.
    sim::Board& b = fwtest::boot_to_prompt();
    b.machine.run_for(100 * sim::kMillisecond);
    EXPECT_FALSE(b.card_present);
    EXPECT_EQ(SDhotplug, (uint32_t)SD_EMPTY) << "an empty slot does not settle in the empty state";
    EXPECT_EQ(SDisInitialized(), 0);
    int r = 1;
    // initialize_media returns 0 when the mount fails; r starts at 1 so that a call that never ran
    // also fails the check.
    fwtest::on_firmware([&] { r = initialize_media(); });
    EXPECT_EQ(r, 0) << "a mount without a card succeeded";
    EXPECT_EQ(fat::fopen("ANY.TXT", fat::FF_READ), nullptr) << "a file opened without a card";
}

TEST(SdCard, HotPlugNeedsMoreThanFiftyMillisecondsEachWay)
{
    Card c = make_card(Layout::Fat16);
    put_file(c, "A.TXT", "card one");
    sim::Board& b = boot_with_card(c);
    ASSERT_EQ(SDhotplug, (uint32_t)SD_MOUNTED);

    // Each step holds the slot state for ms milliseconds and then expects the state given; the
    // steps run in order on the same board, so each starts where the last one left off.
    struct Step {
        bool present;
        int ms;
        uint32_t state;
        const char* why;
    } steps[] = {
        {false, 40, SD_MOUNTED, "a card out of the slot for 40 ms counts as removed"},
        {true, 20, SD_MOUNTED, "the card back in: still mounted"},
        {false, 60, SD_EMPTY, "a card pulled for 60 ms is not powered down"},
        {true, 40, SD_EMPTY, "a card in for 40 ms is seen"},
        {false, 20, SD_EMPTY, "the slot empty again"},
        {true, 80, SD_MOUNTED, "a card in for 80 ms is not mounted"},
    };
    // Read together, the steps bound the debounce: 40 ms out or in changes nothing, 60 ms out
    // empties the slot and 80 ms in mounts it.
    for (const Step& s : steps) {
        b.card_present = s.present;
        b.machine.run_for(s.ms * sim::kMillisecond);
        EXPECT_EQ(SDhotplug, s.state) << s.why;
    }
    // After the six steps the card has been removed and mounted again, so this read goes through
    // the new mount.
    EXPECT_EQ(firmware_reads("A.TXT"), "card one") << "the re-inserted card does not read";
    // Removed: the card's supply goes off and file access is refused.
    b.card_present = false;
    // 60 ms is past the removal debounce, as the steps above show.
    b.machine.run_for(60 * sim::kMillisecond);
    EXPECT_EQ(SDisInitialized(), 0);
    // Level 1 on port F pins 1 and 3 is what these checks take for the card's supply being
    // switched off.
    EXPECT_EQ(b.gpio.level(sim::Gpio::PORT_F, 1), 1) << "the supply stays on without a card";
    EXPECT_EQ(b.gpio.level(sim::Gpio::PORT_F, 3), 1) << "the supply stays on without a card";
    EXPECT_FALSE(b.sdhc.card.powered());
}

// A card taken out and put back within the debounce time is no longer
// identified: the driver must fail fast rather than wait for it, and the
// card is mounted again at the next main-loop pass.
TEST(SdCard, ACardSwappedWithinTheDebounceFailsFastAndIsMountedAgain)
{
    Card c = make_card(Layout::Fat16);
    put_file(c, "KEEP.TXT", "keep");
    sim::Board& b = boot_with_card(c);
    // 10 ms out and 10 ms in is far below the debounce, so the firmware still believes the card is
    // mounted while the card model has lost its state.
    b.card_present = false;
    b.machine.run_for(10 * sim::kMillisecond);
    b.card_present = true;
    b.machine.run_for(10 * sim::kMillisecond);
    ASSERT_EQ(SDhotplug, (uint32_t)SD_MOUNTED);
    sim::Time t0 = b.machine.now();
    // The first 13 characters of firmware_reads' refusal text are "<open failed ", so any error
    // code passes.
    EXPECT_EQ(firmware_reads("KEEP.TXT").substr(0, 13), "<open failed ") << "a card that lost its state was read";
    // The failed open must return in under 50 ms of simulated time rather than wait out the card's
    // timeouts.
    EXPECT_LT(b.machine.now() - t0, 50 * sim::kMillisecond) << "the driver held the main loop for a silent card";
    // 20 ms later the firmware must have noticed and mounted the card again.
    b.machine.run_for(20 * sim::kMillisecond);
    EXPECT_EQ(SDhotplug, (uint32_t)SD_MOUNTED) << "the swapped card was not mounted again";
    EXPECT_EQ(firmware_reads("KEEP.TXT"), "keep") << "the swapped card does not read after its new mount";
}

TEST(SdCard, ACardThatFailsToMountStaysFailedUntilRemoved)
{
    // An unformatted card: identification works, the mount does not.
    std::string path = fwtest::temp_dir() + "/blank.img";
    // 4 MiB of zeros: the card answers identification but holds no boot sector to mount.
    must("truncate -s 4M " + path);
    fwtest::BootOptions o;
    o.sd = path;
    sim::Board& b = fwtest::boot_to_prompt(o);
    // 200 ms lets the start-up mount attempt finish before the state is read.
    b.machine.run_for(200 * sim::kMillisecond);
    EXPECT_EQ(SDhotplug, (uint32_t)SD_MOUNT_FAILED) << "a blank card is not left in the failed state";
    // A nonzero RCA shows that the card got a relative address, so the failure lies in the mount
    // and not in identification.
    EXPECT_NE(RCA, 0u) << "the blank card was not identified";
    b.card_present = false;
    // Only a removal longer than the debounce leaves SD_MOUNT_FAILED; no retry on the same card is
    // expected before that.
    b.machine.run_for(60 * sim::kMillisecond);
    EXPECT_EQ(SDhotplug, (uint32_t)SD_EMPTY) << "removing a failed card does not empty the slot";
}

// ---------------------------------------------------------------- driver

TEST(SdCard, CardFilesLightTheSdLedWhileOpen)
{
    Card c = make_card(Layout::Fat16);
    put_file(c, "A.TXT", "x");
    sim::Board& b = boot_with_card(c);
    // lit_missing starts true, so its check fails unless the LED was really sampled dark after the
    // failed open.
    bool lit_open = false, lit_missing = true;
    fat::FatFile* f = nullptr;
    // Each call gets its own on_firmware run, so the LED can be sampled between SD_fopen and
    // SD_fclose.
    fwtest::on_firmware([&] { f = SD_fopen("A.TXT", fat::FF_READ); });
    lit_open = b.sd_led();
    fwtest::on_firmware([&] { SD_fclose(f); });
    EXPECT_TRUE(lit_open) << "the SD LED is dark while a card file is open";
    EXPECT_FALSE(b.sd_led()) << "the SD LED stays lit after the file was closed";
    fwtest::on_firmware([&] { f = SD_fopen("MISSING.TXT", fat::FF_READ); });
    lit_missing = b.sd_led();
    EXPECT_EQ(f, nullptr);
    EXPECT_FALSE(lit_missing) << "a failed open lit the SD LED";
}

TEST(SdCard, ACardPulledBeforeTheDebounceFailsWritesWithoutHanging)
{
    Card c = make_card(Layout::Fat16);
    put_file(c, "KEEP.TXT", "keep");
    sim::Board& b = boot_with_card(c);
    ASSERT_EQ(SDhotplug, (uint32_t)SD_MOUNTED);
    b.card_present = false;
    // 3 ms is well below the debounce, so SDhotplug still says mounted while the card is gone; the
    // write below meets a card that does not answer.
    b.machine.run_for(3 * sim::kMillisecond);
    ASSERT_EQ(SDhotplug, (uint32_t)SD_MOUNTED) << "the test wants the card gone before the debounce ends";
    sim::Time t0 = b.machine.now();
    EXPECT_EQ(firmware_writes("NEW.TXT", pattern(2000, 1)), 0) << "a write to a pulled card reported success";
    // The whole failed write, with every block it tries, must end within 100 ms of simulated time.
    EXPECT_LT(b.machine.now() - t0, 100 * sim::kMillisecond) << "the driver waited long for a card that left";
    b.machine.run_for(60 * sim::kMillisecond);
    // After the debounce the slot must settle empty with the card powered down.
    EXPECT_EQ(SDhotplug, (uint32_t)SD_EMPTY) << "the pulled card was not powered down";
    b.card_present = true;
    // 200 ms covers insertion debounce, identification and mount, as for swap_card.
    b.machine.run_for(200 * sim::kMillisecond);
    EXPECT_EQ(SDhotplug, (uint32_t)SD_MOUNTED) << "the card put back is not mounted again";
    EXPECT_EQ(firmware_reads("KEEP.TXT"), "keep");
    // The message repeats pc_checks, but that second run only happens when the first one failed.
    EXPECT_EQ(pc_checks(c).status, 0) << pc_checks(c).out;
}

TEST(SdCard, ACardThatNeverFinishesProgrammingFailsTheWriteWithoutHanging)
{
    Card c = make_card(Layout::Fat16);
    sim::Board& b = boot_with_card(c);
    // The card model stays busy for an hour of simulated time after a block write, so the write
    // can only end through the driver's own timeout.
    b.sdhc.card.write_busy = 3600 * sim::kSecond;
    std::vector<uint8_t> block(512, 0x5A);
    // ok starts at -1 so that a call that never returned also fails the check.
    int ok = -1;
    const sim::Time t0 = b.machine.now();
    // The address is in bytes: 100 * 512 is block 100, past the boot sector, which the file system
    // refuses to write.
    fwtest::on_firmware([&] { ok = SDCardWriteBlock(100 * 512, block.data()); }, 60 * sim::kSecond);
    EXPECT_EQ(ok, 0) << "a block the card never finished was reported written";
    EXPECT_LT(b.machine.now() - t0, 2 * sim::kSecond) << "the driver waited long for a card stuck programming";
}

TEST(SdCard, ReadsTheBlockThatHoldsAByteAddress)
{
    Card c = make_card(Layout::Fat16);
    boot_with_card(c);
    const std::vector<uint8_t> want = fwtest::file_bytes(c.path, 512, 512);
    // Filled with 0xAA so that a buffer the read never touched cannot match.
    std::vector<uint8_t> got(512, 0xAA);
    int ok = 0;
    // 1000 is not a multiple of 512; the driver rounds the byte address down to 512, the block
    // that holds it.
    fwtest::on_firmware([&] { ok = SDCardReadBlock(1000, got.data()); });
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(got, want) << "a read at byte address 1000 does not return the block at 512";
    char cid[128];
    SDCardGetCIDString(cid);
    // CID fields of the simulated card, each ended by CR as the firmware formats them.
    EXPECT_STREQ(cid, "MID=75\rOID=4B53h\rPNM=VCARD\rPSN=12648430\rMDT=26/12\r") << "card identification text";
    // SD v1 CSD capacity: (C_SIZE + 1) << (C_SIZE_MULT + 2 + READ_BL_LEN) in bytes; for instance,
    // a shift of 18 would need C_SIZE + 1 = 64 to reach the 16 MiB of the FAT16 card.
    EXPECT_EQ((uint64_t)(CSD.c_size + 1) << (CSD.c_size_mult + 2 + CSD.read_bl_len), 16384ull * 1024)
        << "the CSD does not state the card's size";
}

// A card image of a size no card states exactly, with the volume mkfs.fat
// spreads over the whole file: the card serves every block of the file, so
// a screen dump that ends in the volume's last clusters reaches the card,
// reads back on a PC and through the firmware, and the file keeps its size.
// A screen dump onto a card with just the room it needs at the volume's
// end: it takes that room, a PC reads it whole and finds the volume clean.
void dump_fills_the_card(const Card& c)
{
    // visible() shows control characters as text on both sides, so a CR mismatch shows in the
    // failure message.
    EXPECT_EQ(fwtest::visible(fwtest::command("*getScreenAsBMPFile", 60 * sim::kSecond)),
              fwtest::visible(":writing SD File VELM0000.BMP\r>\r"));
    // No free space left: the dump must have taken every cluster the caller left free.
    EXPECT_EQ(fwtest::free_on_card(c.mt), 0u) << "the dump did not take the volume's last clusters";
    const std::string dump = pc_reads(c, "VELM0000.BMP");
    EXPECT_EQ(dump.size(), 768054u);
    // A BMP file starts with "BM".
    EXPECT_EQ(dump.substr(0, 2), "BM");
    Outcome fsck = pc_checks(c);
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

TEST(SdCard, AnImageOfASizeNoCardStatesIsServedWhole)
{
    // The simulated card must state at least this many bytes, even though the exact size is not
    // one the CSD can express.
    const uint64_t size = 100000000;  // the CSD can state 99,975,168 or 100,007,936
    Card c;
    c.path = c.mt = fwtest::temp_dir() + "/odd.img";
    must("truncate -s " + std::to_string(size) + " " + c.path);
    // -s 4 gives 2 KiB clusters; mkfs.fat spreads the volume over the whole 100,000,000-byte file.
    must("mkfs.fat -F 16 -s 4 -n VELMCARD " + c.path + " >/dev/null");
    // Free are only the volume's last 376 clusters of 2 KiB, what a dump of
    // 768,054 bytes takes.
    const std::string filler = fwtest::temp_dir() + "/filler.bin";
    // Leaves exactly 376 free clusters: a 768,054-byte dump needs 768,054 / 2048 = 375.02
    // clusters, rounded up to 376.
    fwtest::write_file(filler, std::string(fwtest::free_on_card(c.mt) - 376 * 2048, 'f'));
    must("mcopy -i " + c.mt + " " + filler + " ::FILLER.BIN");
    sim::Board& b = boot_with_card(c);
    // A capacity below the image size would cut the card off before the volume's last clusters.
    EXPECT_GE(b.sdhc.card.capacity(), size) << "the card states less than its image holds";
    dump_fills_the_card(c);
    // "xif" draws the dump from the card, so its clusters at the volume's end must read back
    // through the firmware.
    EXPECT_EQ(fwtest::visible(fwtest::command("xif VELM0000.BMP 0 0", 30 * sim::kSecond)), ">\\r")
        << "the firmware cannot read back the end of the dump";
    struct stat st;
    ASSERT_EQ(stat(c.path.c_str(), &st), 0);
    // Serving the card must not have grown or cut the image file.
    EXPECT_EQ((uint64_t)st.st_size, size) << "the card image changed its size";
}

// The largest standard-capacity card, full but for its last clusters: a
// picture there is drawn and a dump takes what is left.
TEST(SdCard, ATwoGiBCardWorksToItsEnd)
{
    Card c;
    c.path = c.mt = fwtest::temp_dir() + "/large.img";
    // 2 GiB is the largest standard-capacity size; truncate makes the file at once, without
    // writing its data.
    must("truncate -s 2G " + c.path);
    must("mkfs.fat -F 16 -n VELMCARD " + c.path + " >/dev/null");
    const std::string pic = fwtest::temp_dir() + "/pic.bmp";
    // ImageMagick makes a 64x48 plain red BMP; its 9216 bytes of pixels fit one 64 KiB cluster.
    must("convert -size 64x48 xc:'#FF0000' BMP3:" + pic);
    // The volume's 64 KiB clusters: the picture takes 1, the dump 12.
    const std::string filler = fwtest::temp_dir() + "/filler.bin";
    // Leaves 13 free clusters: 1 for the picture and 12 for the dump, since 768,054 / 65,536 =
    // 11.7 rounds up to 12.
    must("truncate -s " + std::to_string(fwtest::free_on_card(c.mt) - 13 * 65536) + " " + filler);
    must("mcopy -i " + c.mt + " " + filler + " ::FILLER.BIN");
    std::remove(filler.c_str());
    // Copied after the filler, so the picture takes the first of the 13 clusters still free.
    must("mcopy -i " + c.mt + " " + pic + " ::PIC.BMP");
    sim::Board& b = boot_with_card(c);
    EXPECT_EQ(fwtest::visible(fwtest::command("xif PIC.BMP 0 0", 30 * sim::kSecond)), ">\\r");
    // 0xF800 is pure red in RGB565; pixel (10, 10) lies inside the 64x48 picture drawn at 0, 0.
    EXPECT_EQ(fwtest::fb(b, 10, 10), 0xF800) << "the picture in the card's last clusters was not drawn";
    dump_fills_the_card(c);
    // Deletes the 2 GiB image so that it does not stay in the temporary directory.
    std::remove(c.path.c_str());
}

// A screen dump never replaces a file: a name whose directory entry exists
// is taken, whatever the file holds and even where it does not open (no
// cluster at all, or a chain that runs on into a free cluster, as a cut
// between the two sector writes of a FAT12 entry that straddles them
// leaves it).
TEST(SdCard, AScreenDumpTakesNoNameThatHasAnEntry)
{
    // Each case builds the name VELM0000.BMP on its own card; folder marks a directory entry,
    // which has no file content to compare.
    struct Case {
        const char* what;
        std::function<void(const Card&)> make;  // makes VELM0000.BMP
        bool folder;
    } cases[] = {
        {"a picture whose last cluster links into a free cluster",
         [](const Card& c) {
             // 5000 bytes take 3 clusters of 2048 on the FAT12 card.
             put_file(c, "VELM0000.BMP", pattern(5000, 4));
             const uint32_t last = chain_ends(c, "VELM0000.BMP").second;
             set_fat_entry(c, last, last + 1);  // the card's only file: the cluster after it is free
         },
         false},
        {"an empty file", [](const Card& c) { put_file(c, "VELM0000.BMP", ""); }, false},
        {"a folder", [](const Card& c) { make_dir(c, "VELM0000.BMP"); }, true},
    };
    // One board serves all cases; each card goes in through swap_card, as a user would change
    // cards.
    sim::Board& b = fwtest::boot_to_prompt();
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh file name per case, so that no case's card is made over another's image.
        Card c = make_card(Layout::Fat12, "taken" + std::to_string(n++) + ".img");
        k.make(c);
        // For files, the bytes as a PC reads them before the dump, to show that the dump left them
        // alone.
        const std::string before = k.folder ? "" : pc_reads(c, "VELM0000.BMP");
        swap_card(b, c);
        ASSERT_EQ(SDhotplug, (uint32_t)SD_MOUNTED);
        EXPECT_EQ(fwtest::visible(fwtest::command("*getScreenAsBMPFile", 60 * sim::kSecond)),
                  fwtest::visible(":writing SD File VELM0001.BMP\r>\r"));
        // The listing must hold exactly the found name and the dump's new name, in that order.
        EXPECT_EQ(pc_lists(c), std::string("::/VELM0000.BMP") + (k.folder ? "/" : "") + "\n::/VELM0001.BMP\n");
        if (!k.folder)
            EXPECT_TRUE(pc_reads(c, "VELM0000.BMP") == before) << "the dump changed the file it found";
        // The dump went to the next free number; 768,054 bytes is the full dump size expected
        // here.
        EXPECT_EQ(pc_reads(c, "VELM0001.BMP").size(), 768054u);
    }
}

TEST(SdCard, AWriteToTheBootSectorIsRefused)
{
    Card c = make_card(Layout::Fat16);
    boot_with_card(c);
    std::vector<uint8_t> zeros(512, 0);
    int r = 0;
    // Sector 0 is the volume's boot sector; _FF_write must refuse it with -1.
    fwtest::on_firmware([&] { r = fat::_FF_write(0, zeros.data()); });
    EXPECT_EQ(r, -1) << "the boot sector was written";
    // fsck confirms that the boot sector and the rest of the volume were left intact.
    EXPECT_EQ(pc_checks(c).status, 0) << "the volume is damaged";
}

// ---------------------------------------------------------------- errors

TEST(FileSystem, ReportsItsErrorCodes)
{
    Card c = make_card(Layout::Fat16);
    put_file(c, "DATA.TXT", "abc");
    put_file(c, "EMPTY.TXT", "");
    put_file(c, "LOCKED.TXT", "locked");
    // The read-only attribute, which the open-for-write and the create-over cases must respect.
    must("mattrib -i " + c.mt + " +r ::LOCKED.TXT");
    make_dir(c, "SUB");
    boot_with_card(c);
    ASSERT_EQ(SDhotplug, (uint32_t)SD_MOUNTED);

    struct Case {
        const char* what;
        std::function<int()> op;  // the operation's result
        int result;
        int error;
    };
    using namespace fat;
    // Each case runs one operation and states its return value and the code it must leave in
    // _FF_error.
    std::vector<Case> cases = {
        {"opening an empty file for reading", [] { return fopen("EMPTY.TXT", FF_READ) ? 1 : 0; }, 0, FF_ERR_OPEN},
        {"opening a read-only file for writing", [] { return fopen("LOCKED.TXT", FF_WRITE) ? 1 : 0; }, 0, FF_ERR_OPEN},
        {"creating a file with '*' in its name", [] { return fcreate("A*B.TXT", ATTR_ARCHIVE) ? 1 : 0; }, 0, FF_ERR_NAME},
        {"creating a file in a missing directory", [] { return fcreate("NODIR\\X.TXT", ATTR_ARCHIVE) ? 1 : 0; }, 0,
         FF_ERR_PATH},
        {"creating over a read-only file", [] { return fcreate("LOCKED.TXT", ATTR_ARCHIVE) ? 1 : 0; }, 0,
         FF_ERR_READ_ONLY},
        {"removing a missing file", [] { return fat::remove("NOPE.TXT"); }, -1, FF_ERR_NOT_FOUND},
        {"removing through a missing directory", [] { return fat::remove("NODIR\\NOPE.TXT"); }, -1, FF_ERR_PATH},
        {"seeking without a handle", [] { return (int)fseek(nullptr, 0, 2); }, -1, FF_ERR_NO_HANDLE},
        {"renaming onto a taken name", [] { return fat::rename("DATA.TXT", "LOCKED.TXT"); }, -1, FF_ERR_NAME_TAKEN},
        {"a second open while one file is open",
         [] {
             // A second handle must be refused with FF_ERR_IN_USE while the first one keeps
             // working.
             FatFile* a = fopen("DATA.TXT", FF_READ);
             FatFile* b = fopen("LOCKED.TXT", FF_READ);
             int still = a && fgetc_(a) == 'a';
             fclose(a);
             // Returns 2 if the second open succeeded, otherwise 1 when the first handle still
             // read 'a'.
             return b ? 2 : still;
         },
         1, FF_ERR_IN_USE},
        {"seeking past the end of a 3-byte file",
         [] {
             FatFile* f = fopen("DATA.TXT", FF_READ);
             // In these calls mode 2 seeks from the file's start and mode 1 from its end, as the
             // checks further down expect; 5 past the end of a 3-byte file is refused.
             int r = fseek(f, 5, 1);
             fclose(f);
             return r;
         },
         -1, FF_ERR_SEEK},
        {"writing to a file opened for reading",
         [] {
             FatFile* f = fopen("DATA.TXT", FF_READ);
             // fputc_ on a handle opened for reading must fail with FF_ERR_READ_ONLY.
             int r = fputc_('x', f);
             fclose(f);
             return r;
         },
         -1, FF_ERR_READ_ONLY},
    };
    for (const Case& k : cases) {
        // 99 is a result no case expects, so an operation that never ran shows.
        int result = 99;
        fwtest::on_firmware([&] {
            // Reset before each operation so that a code left by an earlier case cannot pass.
            _FF_error = -1;
            result = k.op();
        });
        EXPECT_EQ(result, k.result) << k.what << ": wrong result";
        EXPECT_EQ(_FF_error, k.error) << k.what << ": wrong code in _FF_error";
    }
    int mode = 0, len = 0, end = 0;
    fwtest::on_firmware([&] {
        FatFile* f = fopen("EMPTY.TXT", FF_APPEND);
        mode = f ? f->mode : 0;
        // fputs adds CR LF, so the two characters make the length 4.
        fputs("xy", f);
        len = f ? (int)f->length : 0;
        fclose(f);
        f = fopen("DATA.TXT", FF_READ);
        // Seeking 0 from the end puts the handle past the last byte; the next fgetc_ returns -1
        // and the test expects 9 in EOF_ERR.
        end = fseek(f, 0, 1) == 0 && fgetc_(f) == -1 && f->EOF_ERR == 9;
        fclose(f);
    });
    EXPECT_EQ(mode, FF_WRITE) << "an empty file opened for append is not in write mode";
    EXPECT_EQ(len, 4) << "fputs of two characters must add four bytes";
    EXPECT_TRUE(end) << "fseek(h, 0, 1) does not go to the end";
    // The append must reach the card, as a PC reads it.
    EXPECT_EQ(pc_reads(c, "EMPTY.TXT"), "xy\r\n");
    EXPECT_EQ(pc_checks(c).status, 0) << pc_checks(c).out;
}

TEST(FileSystem, ConvertsNamesToTheDirectoryForm)
{
    struct Case {
        const char* name;
        int result;
        const char* form;
    } cases[] = {
        {"readme", 0, "README     "},
        {"x.y.z", 0, "X       YZ "},
        {"splash.bmp", 0, "SPLASH  BMP"},
        {"a b!.t", 0, "A B!    T  "},
        {"bad*.txt", -1, nullptr},
        {"semi;.txt", -1, nullptr},
    };
    for (const Case& k : cases) {
        char out[12];
        fat::_FF_error = 0;
        // file_name_conversion writes the 11-byte directory form plus a terminator, which is why
        // out has 12 bytes.
        int r = fat::file_name_conversion(k.name, out);
        EXPECT_EQ(r, k.result) << "converting \"" << k.name << "\"";
        // The expected forms show the rules: the name is padded to 8 and the extension to 3, the
        // extension is taken after the first dot with later dots dropped, and letters become upper
        // case.
        if (k.form)
            EXPECT_STREQ(out, k.form) << "directory form of \"" << k.name << "\"";
        else
            EXPECT_EQ(fat::_FF_error, fat::FF_ERR_NAME) << "a bad name \"" << k.name << "\" sets no code 4";
    }
    char text[13];
    // The rest of the entry is zero-filled; only the 11 name bytes matter here.
    const uint8_t entry[32] = {'R', 'E', 'A', 'D', 'M', 'E', ' ', ' ', ' ', ' ', ' '};
    // text takes up to 8 name characters, a dot, 3 extension characters and the terminator.
    fat::NameFromDirEntry(text, entry);
    EXPECT_STREQ(text, "README.") << "a name without extension keeps its dot";
}

TEST(FileSystem, ListsChangesAndRemovesLikeAPc)
{
    Card c = make_card(Layout::Fat12);
    // mcopy keeps the long name in long-name entries and makes the short alias LONGFI~1.TXT, which
    // is the name the firmware sees.
    put_file(c, "Long File Name.txt", "long");  // a long name as Windows writes it
    put_file(c, "SHORT.TXT", "short");
    make_dir(c, "DOCS");
    put_file(c, "DOCS/INNER.TXT", "inner");
    boot_with_card(c);
    ASSERT_EQ(SDhotplug, (uint32_t)SD_MOUNTED);

    std::vector<std::string> names;
    std::string path_in, path_out;
    int removed = 0, renamed = 0;
    fwtest::on_firmware([&] {
        uint8_t e[32];
        // Argument 0 starts the listing at the first entry of the current directory and 1
        // continues it; 1 is returned while an entry was read.
        for (int16_t r = fat::read_directory_entry(e, 0); r == 1; r = fat::read_directory_entry(e, 1)) {
            char t[13];
            fat::NameFromDirEntry(t, e);
            names.push_back(t);
        }
        // chdir takes a lower-case name and must record the path in upper case with a trailing
        // backslash.
        fat::chdir("docs");
        path_in = fat::_FF_FullPath;
        fat::chdir("..");
        path_out = fat::_FF_FullPath;
        // Removes the file by its short alias; the PC listing afterwards must show that its
        // long-name entries went too.
        removed = fat::remove("LONGFI~1.TXT") == 0;
        // The renamed file must keep its data, which the PC reads back below.
        renamed = fat::rename("SHORT.TXT", "RENAMED.TXT") == 0;
    });
    std::string all;
    for (auto& n : names)
        all += n + " ";
    // The names are matched as substrings of one space-separated listing, so their order does not
    // matter.
    EXPECT_NE(all.find("SHORT.TXT"), std::string::npos) << "listing: " << all;
    EXPECT_NE(all.find("DOCS."), std::string::npos) << "listing: " << all;
    EXPECT_NE(all.find("LONGFI~1.TXT"), std::string::npos) << "listing: " << all;
    EXPECT_EQ(path_in, "\\DOCS\\");
    EXPECT_EQ(path_out, "\\");
    EXPECT_TRUE(removed) << "removing a file with a long name failed";
    EXPECT_TRUE(renamed) << "rename failed";
    std::string listing = pc_lists(c);
    EXPECT_EQ(listing.find("Long File Name"), std::string::npos) << "the removed file is still listed:\n" << listing;
    EXPECT_NE(listing.find("RENAMED.TXT"), std::string::npos) << listing;
    EXPECT_EQ(pc_reads(c, "RENAMED.TXT"), "short");
    Outcome fsck = pc_checks(c);
    EXPECT_EQ(fsck.status, 0) << "fsck.fat after remove and rename:\n" << fsck.out;
}

}  // namespace

// ---------------------------------------------------------------- image file on the card


namespace {

struct CardImageCase {
    const char* what;
    bool flash2_ini;
    uint16_t validity;      // 0: no velm*.bin on the card
    uint32_t live;          // ExtMemBuffer after start-up (0: none)
    const char* message;    // expected in the start-up output
};

TEST(CardImage, StartUpLoadsTheCardFileIntoRamOrFlash2)
{
    // Each case builds its own card; the message is searched for in the start-up output and live
    // is compared with ExtMemBase().
    const CardImageCase cases[] = {
        {"a velm*.bin on the card", false, 0xFEEC, 0xC0400000u, ":loading 1KB bitmap/macro file from SD card\r"},
        {"a velm*.bin with flash2.ini", true, 0xFEEC, 0xC8400000u, ":Programming Flash2\r"},
        {"a file made for the VELM5", false, 0xFEEB, 0,
         ":SD card .BIN file created for VELM5; select VELM5 PLUS in Dravik\r"},
        {"flash2.ini alone", true, 0, 0, ":No bin file in Flash or SD card (1)\r"},
    };
    int n = 0;
    for (const CardImageCase& k : cases) {
        Card c = make_card(Layout::Fat16, "image" + std::to_string(n++) + ".img");
        {
            // The validity word goes into the image's first two bytes, low byte first.
            if (k.validity) {
                std::vector<uint8_t> img = fwtest::build_image({fwtest::pattern_bitmap(8, 4, 7)});
                img[0] = (uint8_t)k.validity;
                img[1] = (uint8_t)(k.validity >> 8);
                put_file(c, "velmtest.bin", std::string(img.begin(), img.end()));
            }
            if (k.flash2_ini)
                put_file(c, "FLASH2.INI", "copy");
        }
        // Each start-up runs in a child process, so firmware state from one case cannot reach the
        // next; the child's 0 means pass and its stderr carries the reason for a failure.
        const fwtest::ChildEnd child = fwtest::in_child([&](std::string&) {
            fwtest::BootOptions o;
            o.sd = c.path;
            // boot() rather than boot_to_prompt(), so the whole start-up output can be collected
            // from UART offset 0.
            sim::Board& b = fwtest::boot(o);
            std::string out = fwtest::until_prompt(b.uart1, 0, 30 * sim::kSecond);
            // Both the message and the image address must match; the address is 0 when no image is
            // expected to be live.
            bool ok = out.find(k.message) != std::string::npos && ExtMemBase() == k.live;
            if (!ok)
                std::fprintf(stderr, "%s: live image at 0x%08X, start-up said \"%s\"\n", k.what,
                             (unsigned)ExtMemBase(), fwtest::visible(out).c_str());
            return ok ? 0 : 1;
        });
        EXPECT_TRUE(child.ok()) << k.what << ": the start-up load went wrong (see above)";
    }
}

// A board stopped while it copies the card file into Flash2 (power lost at
// some point of the erase or of the programming) starts next time, on the
// same flash, without taking what the copy left for an image.  A copy left
// to finish is taken.
struct InterruptedCopy {
    const char* what;
    bool by_command;  // "*LOADF" rather than flash2.ini at start-up
    int stop;         // -1 after the first sector's erase; n > 0: n words left unprogrammed; 0 never
};

TEST(CardImage, AnInterruptedCopyToFlash2IsRefusedAtTheNextStartUp)
{
    const InterruptedCopy cases[] = {
        {"flash2.ini, stopped after the first erase", false, -1},
        {"flash2.ini, stopped half way through programming", false, 25000},
        {"flash2.ini, stopped before the last word", false, 1},
        {"*LOADF, stopped half way through programming", true, 25000},
        {"*LOADF, stopped before the last word", true, 1},
        {"flash2.ini, copy finished", false, 0},
    };
    // A 250x200 bitmap makes an image large enough that its copy takes many words of programming.
    const std::vector<uint8_t> img = fwtest::build_image({fwtest::pattern_bitmap(250, 200, 5)});
    // Flash2 is counted in 16-bit words, so stop points are measured against half the image's byte
    // count.
    const uint64_t words = img.size() / 2;
    // The start-up message for an image that copied in full; its size is in whole KiB, rounded
    // down.
    const std::string loaded = ":loading " + std::to_string(img.size() / 1024) + "KB bitmap/macro file from flash2\r";
    const std::string flash = fwtest::temp_dir() + "/flash.bin";
    int n = 0;
    for (const InterruptedCopy& k : cases) {
        Card c = make_card(Layout::Fat16, "copy" + std::to_string(n++) + ".img");
        put_file(c, "velmcopy.bin", std::string(img.begin(), img.end()));
        if (!k.by_command)
            put_file(c, "FLASH2.INI", "copy");
        // Starts each case on a blank flash, so nothing from the previous case carries into it.
        std::remove(flash.c_str());
        const fwtest::ChildEnd copy = fwtest::in_child([&](std::string&) {
            fwtest::BootOptions o;
            o.sd = c.path;
            // keep_files lets the second child start on the flash the first one left.
            o.keep_files = true;
            sim::Board& b = fwtest::boot(o);
            if (k.by_command) {
                fwtest::until_prompt(b.uart1, 0, 30 * sim::kSecond);
                // The copy starts from a command instead of from FLASH2.INI at start-up.
                fwtest::send(b.uart1, "*LOADF\r");
            }
            // Becomes true after the first erased sector (stop -1) or once all but stop words are
            // programmed; it never does for stop 0.
            const auto stopped = [&] {
                if (k.stop < 0)
                    return b.nor.sectors_erased() >= 1;
                // For stop 1, for example, the board stops once words - 1 words are written, with
                // only the last word missing.
                return k.stop > 0 && b.nor.words_programmed() >= words - (uint64_t)k.stop;
            };
            // For stop 0 the predicate never fires, so run_until runs the full 60 s and lets the
            // copy finish; a stop case passes only when its point was reached.
            bool ok = b.machine.run_until(stopped, b.machine.now() + 60 * sim::kSecond) == (k.stop != 0);
            if (!ok)
                std::fprintf(stderr, "%s: the copy did not come to the point where the board stops: \"%s\"\n", k.what,
                             fwtest::visible(b.uart1.sent_text()).c_str());
            // Ending the child is the power cut; the flash stays as it was at that moment.
            return ok ? 0 : 1;  // power off
        });
        ASSERT_TRUE(copy.ok()) << k.what << " (see above)";

        // The next start-up on that flash, without the card.
        const fwtest::ChildEnd next = fwtest::in_child([&](std::string&) {
            fwtest::BootOptions o;
            o.keep_files = true;
            sim::Board& b = fwtest::boot(o);
            const std::string out = fwtest::until_prompt(b.uart1, 0, 30 * sim::kSecond);
            // Any interrupted copy must be refused; only the finished copy is loaded.
            const std::string want = k.stop ? ":No .BIN file in flash or on SD card\r" : loaded;
            bool ok = out.find(want) != std::string::npos;
            if (!ok)
                std::fprintf(stderr, "%s: the next start-up said \"%s\", not \"%s\"\n", k.what,
                             fwtest::visible(out).c_str(), fwtest::visible(want).c_str());
            const std::string xi = fwtest::command("xi 1 0 0");
            // "xi 1 0 0" must answer a plain prompt only when the image was loaded.
            if ((xi == ">\r") != (k.stop == 0)) {
                std::fprintf(stderr, "%s: \"xi 1 0 0\" answered \"%s\"\n", k.what, fwtest::visible(xi).c_str());
                ok = false;
            }
            return ok ? 0 : 1;
        });
        EXPECT_TRUE(next.ok()) << k.what << ": Flash2 after the copy (see above)";
    }
}

// Ends the file's cluster chain after its first cluster, in the first FAT
// only (as a card pulled in the middle of writing the file leaves it).
void cut_chain_after_first_cluster(const Card& c, const std::string& dos_name)
{
    // 0xFFFF ends the chain; on a FAT12 card set_fat_entry cuts it to 0xFFF.
    set_fat_entry(c, chain_ends(c, dos_name).first, 0xFFFF);
}

// A card file that cannot be read whole is reported with the file system's
// code for a chain that ends before the file does, at start-up and on
// "*LOAD" alike.
TEST(CardImage, AFileWhoseChainIsCutIsReportedWithItsErrorCode)
{
    Card c = make_card(Layout::Fat16);
    const std::vector<uint8_t> img = fwtest::build_image({fwtest::pattern_bitmap(64, 40, 3)});
    put_file(c, "velmcut.bin", std::string(img.begin(), img.end()));
    // The directory entry keeps the full file length, so reading stops one cluster in, before the
    // file's end.
    cut_chain_after_first_cluster(c, "VELMCUT.BIN");
    const std::string kb = std::to_string(img.size() / 1024);
    sim::Board& b = boot_with_card(c);
    // The start-up load must report code 32 right after its loading line.
    EXPECT_NE(b.uart1.sent_text().find(":loading " + kb + "KB bitmap/macro file from SD card\r:SD card error 32\r"),
              std::string::npos)
        << "start-up said: " << fwtest::visible(b.uart1.sent_text());
    // *LOAD must report the same code and end with "!" rather than a prompt.
    EXPECT_EQ(fwtest::visible(fwtest::command("*LOAD", 10 * sim::kSecond)),
              fwtest::visible(":loading " + kb + "KB bitmap/macro file from SD card\r:SD card error 32\r!\r"));
}

}  // namespace

namespace {

// Boot sectors written by hand, for the limits of the mount.
struct BootSector {
    // Defaults make a small FAT12 volume; each case overrides all four fields.
    uint16_t bytes_per_sector = 512;
    uint32_t fat_sectors = 12;
    uint32_t clusters = 100;
    bool signature = true;
};

void write_boot_sector(const std::string& path, const BootSector& k)
{
    // Jump bytes and the OEM name; the rest of the sector starts as zero.
    uint8_t b[512] = {0xEB, 0x3C, 0x90, 'm', 'k', 'f', 's', '.', 'f', 'a', 't'};
    // Fixed geometry: 1 reserved sector, 2 FATs, 512 root entries (32 sectors) and 1 sector per
    // cluster, so the cluster count equals the data sectors.
    const uint32_t rsvd = 1, fats = 2, roots = 512, spc = 1;
    // For example, 4085 clusters with 16-sector FATs give 1 + 32 + 32 + 4085 = 4150 sectors.
    uint32_t total = rsvd + fats * k.fat_sectors + roots * 32 / 512 + k.clusters * spc;
    b[0x0B] = (uint8_t)k.bytes_per_sector;
    b[0x0C] = (uint8_t)(k.bytes_per_sector >> 8);
    b[0x0D] = spc;
    b[0x0E] = rsvd;
    b[0x10] = fats;
    b[0x11] = (uint8_t)roots;
    b[0x12] = (uint8_t)(roots >> 8);
    // Totals of 65536 or more go into the 32-bit field; the 65525-cluster case gives 1 + 512 + 32
    // + 65525 = 66070.
    if (total < 0x10000) {
        b[0x13] = (uint8_t)total;
        b[0x14] = (uint8_t)(total >> 8);
    } else {
        for (int i = 0; i < 4; ++i)
            b[0x20 + i] = (uint8_t)(total >> 8 * i);
    }
    // 0xF8 is the media byte for fixed disks.
    b[0x15] = 0xF8;
    b[0x16] = (uint8_t)k.fat_sectors;
    b[0x17] = (uint8_t)(k.fat_sectors >> 8);
    std::memcpy(b + 0x2B, "LIMITS     ", 11);
    // Without 0x55 0xAA at bytes 510 and 511 the sector carries no boot signature.
    if (k.signature) {
        b[0x1FE] = 0x55;
        b[0x1FF] = 0xAA;
    }
    // Only sector 0 is rewritten; the FAT and directory areas of the 64 MiB image stay zero.
    write_at(path, 0, b, sizeof b);
}

TEST(FileSystem, MountRefusesWhatItCannotServe)
{
    struct Case {
        const char* what;
        BootSector bs;
        int mounted;
        char type;
    } cases[] = {
        {"4084 clusters", {512, 12, 4084, true}, 1, '2'},
        {"4085 clusters", {512, 16, 4085, true}, 1, '6'},
        {"65524 clusters", {512, 256, 65524, true}, 1, '6'},
        {"65525 clusters (FAT32 size)", {512, 256, 65525, true}, 0, 0},
        {"1024-byte sectors", {1024, 16, 4085, true}, 0, 0},
        {"no boot signature", {512, 16, 4085, false}, 0, 0},
        {"a FAT too small for its clusters", {512, 4, 4085, true}, 0, 0},
    };
    std::string path = fwtest::temp_dir() + "/limits.img";
    must("truncate -s 64M " + path);
    fwtest::BootOptions o;
    o.sd = path;
    // One boot; each case rewrites sector 0 and calls initialize_media directly, without a
    // hot-plug cycle.
    fwtest::boot_to_prompt(o);
    for (const Case& k : cases) {
        write_boot_sector(path, k.bs);
        int r = -1;
        fwtest::on_firmware([&] { r = initialize_media(); });
        EXPECT_EQ(r, k.mounted) << "mount of a volume with " << k.what;
        // A refused mount must leave the type at 0.
        EXPECT_EQ((char)fat::BPB_FATType, k.type) << "file system type of a volume with " << k.what;
        if (r)
            EXPECT_EQ(fat::DataClusTot, k.bs.clusters) << k.what;
    }
}

}  // namespace

namespace {

// mkfs.fat sizes the FAT itself and may fill it to its last byte (a FAT12
// entry takes a byte and a half, so an odd count of entries leaves half a
// byte): such a card mounts and its last cluster serves like any other.
// A boot sector that claims one cluster more than its FAT has an entry
// for is refused.
TEST(FileSystem, AFatFullToItsLastEntryMountsAndOneEntryShortIsRefused)
{
    struct Case {
        const char* what;
        const char* mkfs;     // options of mkfs.fat
        uint32_t sectors;     // of the card
        uint32_t clusters;    // what mkfs.fat makes of it
        uint32_t fat_sectors;
        bool cluster_more;    // the boot sector then claims one cluster more
    } cases[] = {
        {"FAT12, 1024 entries filling 3 sectors", "-F 12 -s 4 -r 16", 4096, 1022, 3, false},
        {"FAT12, 341 entries filling 1 sector but half a byte", "-F 12 -s 4 -r 16", 1366, 339, 1, false},
        {"FAT12 with room for one entry more", "-F 12 -s 4 -r 16 -a", 2724, 679, 2, false},
        {"FAT16, 8192 entries filling 32 sectors", "-F 16 -s 1 -r 16", 8256, 8190, 32, false},
        {"FAT12, 1025 entries in 3 sectors", "-F 12 -s 4 -r 16", 4096, 1022, 3, true},
        {"FAT12, 342 entries in 1 sector", "-F 12 -s 4 -r 16", 1366, 339, 1, true},
        {"FAT16, 8193 entries in 32 sectors", "-F 16 -s 1 -r 16", 8256, 8190, 32, true},
    };
    sim::Board& b = fwtest::boot_to_prompt();
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Card c;
        c.path = c.mt = fwtest::temp_dir() + "/fit" + std::to_string(n++) + ".img";
        // Cards whose options start with "-F 12" are FAT12 and the rest FAT16.
        c.type = std::string(k.mkfs).rfind("-F 12", 0) == 0 ? '2' : '6';
        must("truncate -s " + std::to_string(k.sectors * 512) + " " + c.path);
        must("mkfs.fat " + std::string(k.mkfs) + " -n VELMCARD " + c.path + " >/dev/null");
        Geometry g = geometry(c);
        // Guards the case table: if mkfs.fat sized the volume differently, the case would not test
        // a full FAT.
        ASSERT_EQ(g.clusters(), k.clusters) << "mkfs.fat made another volume";
        ASSERT_EQ(g.fat_sectors, k.fat_sectors) << "mkfs.fat made another volume";
        // Cluster size in bytes: 2048 with -s 4, 512 with -s 1.
        const uint32_t cluster = g.spc * 512;
        if (k.cluster_more) {
            // One more cluster than the FAT can hold; for example, 8190 clusters fill 8192 FAT16
            // entries, and 8191 would need an entry index 8192.
            g.total += g.spc;
            const uint8_t total[2] = {(uint8_t)g.total, (uint8_t)(g.total >> 8)};
            // The 16-bit total field at 0x13; every total in this table fits it.
            write_at(c.path, 0x13, total, 2);
            // Grows the image if needed, so that the claimed sectors exist and only the FAT's size
            // can cause the refusal.
            must("truncate -s " + std::to_string((uint64_t)std::max(k.sectors, g.total) * 512) + " " + c.path);
            swap_card(b, c);
            EXPECT_EQ(SDhotplug, (uint32_t)SD_MOUNT_FAILED) << "a volume whose FAT lacks an entry was mounted";
            // With no mounted card, *ls answers "!".
            EXPECT_EQ(fwtest::visible(fwtest::command("*ls")), "!\\r");
            continue;
        }
        // All but the last cluster taken by a PC; the firmware's file gets
        // the last one.
        put_file(c, "FILLER.BIN", pattern((k.clusters - 1) * cluster, 1));
        ASSERT_EQ(fwtest::free_on_card(c.mt), cluster);
        swap_card(b, c);
        ASSERT_EQ(SDhotplug, (uint32_t)SD_MOUNTED) << "a card fsck.fat finds sound was refused";
        EXPECT_EQ((char)fat::BPB_FATType, c.type);
        EXPECT_EQ(fwtest::visible(fwtest::command("*ls")), "FILLER.BIN\\r>\\r");
        const std::string last = pattern(cluster, 2);
        EXPECT_EQ(firmware_writes("LAST.BIN", last), 1) << "writing the volume's last cluster failed";
        // Data clusters are numbered from 2, so the last of k.clusters is k.clusters + 1; for
        // example, 8191 on the FAT16 card.
        EXPECT_EQ(chain_ends(c, "LAST.BIN").first, k.clusters + 1) << "the file is not in the last cluster";
        EXPECT_TRUE(pc_reads(c, "LAST.BIN") == last) << "a PC reads other bytes than the firmware wrote";
        EXPECT_TRUE(firmware_reads("LAST.BIN") == last) << "the firmware reads back other bytes than it wrote";
        Outcome fsck = pc_checks(c);
        EXPECT_EQ(fsck.status, 0) << fsck.out;
    }
}

}  // namespace

namespace {

TEST(FileSystem, SeeksOverwritesAndAppendsAcrossClusters)
{
    Card c = make_card(Layout::Fat12);  // 2048-byte clusters
    const std::string body = pattern(5000, 2), one_cluster = pattern(2048, 4);
    put_file(c, "BODY.BIN", body);
    put_file(c, "ONE.BIN", one_cluster);
    boot_with_card(c);
    ASSERT_EQ(SDhotplug, (uint32_t)SD_MOUNTED);

    std::string want = body;
    // A 10-byte overwrite inside the first cluster.
    want.replace(1000, 10, "0123456789");
    // 16 bytes from 2040 cross the 2048-byte cluster boundary, 8 bytes on each side.
    want.replace(2040, 16, "ACROSS-A-CLUSTER");
    int16_t chunk_a = 0, chunk_b = 0;
    std::string got_a, got_b;
    int writes = 0, appended = 0;
    fwtest::on_firmware([&] {
        using namespace fat;
        FatFile* f = fopen("BODY.BIN", FF_APPEND);
        // Mode 2 seeks from the start; the length must stay 5000, because overwriting inside the
        // file does not grow it.
        writes = f && fseek(f, 1000, 2) == 0 && fwrite("0123456789", 1, 10, f) == 10 && fseek(f, 2040, 2) == 0 &&
                 fwrite("ACROSS-A-CLUSTER", 1, 16, f) == 16 && f->length == 5000 && fclose(f) == 0;
        f = fopen("ONE.BIN", FF_APPEND);
        // ONE.BIN fills its one cluster exactly, so '!' needs a second cluster; fputc_ returns the
        // character it wrote.
        appended = f && fputc_('!', f) == '!' && fclose(f) == 0;
        uint8_t buf[512];
        f = fopen("BODY.BIN", FF_READ);
        // 2048 is the start of the second cluster, so freadChunk must follow the chain to it.
        if (f && fseek(f, 2048, 2) == 0) {
            chunk_a = freadChunk(f, buf);
            got_a.assign((char*)buf, 512);
        }
        // 4608 is 9 * 512; the file has 5000 - 4608 = 392 bytes left.
        if (f && fseek(f, 4608, 2) == 0) {
            chunk_b = freadChunk(f, buf);
            // A negative chunk result leaves got_b empty rather than giving assign a bad length.
            got_b.assign((char*)buf, chunk_b > 0 ? chunk_b : 0);
        }
        fclose(f);
    }, 60 * sim::kSecond);
    EXPECT_TRUE(writes) << "overwriting inside a file opened for append failed";
    EXPECT_TRUE(appended) << "appending to a file that fills its one cluster failed";
    EXPECT_EQ(chunk_a, 512);
    EXPECT_EQ(got_a, want.substr(2048, 512)) << "freadChunk after a seek into the second cluster";
    EXPECT_EQ(chunk_b, 392) << "the last chunk of a 5000-byte file holds 392 bytes";
    EXPECT_EQ(got_b, want.substr(4608)) << "the last chunk";
    EXPECT_EQ(pc_reads(c, "BODY.BIN"), want) << "a PC sees other bytes than the firmware wrote inside the file";
    EXPECT_EQ(pc_reads(c, "ONE.BIN"), one_cluster + "!") << "the byte after a full cluster";
    Outcome fsck = pc_checks(c);
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

}  // namespace

namespace {

// Mode 4 streams without directory updates per sector; the file must
// still come out whole even when the volume's free clusters are scattered.
TEST(FileSystem, StreamedWritesFollowTheChainOverScatteredClusters)
{
    Card c = make_card(Layout::Fat16);
    // Six 1500-byte files take 2 clusters of 1 KiB each on the FAT16 card.
    for (int i = 0; i < 6; ++i)
        put_file(c, "F" + std::to_string(i) + ".BIN", pattern(1500, (unsigned)i));
    // Freeing F1 and F3 leaves two 2-cluster holes, 4 clusters in all, while 12000 bytes need 12.
    must("mdel -i " + c.mt + " ::F1.BIN ::F3.BIN");  // holes between the files
    // An empty file, so the streamed data starts with no cluster of its own.
    put_file(c, "STREAM.BIN", "");
    boot_with_card(c);
    const std::string data = pattern(12000, 8);
    int ok = 0;
    fwtest::on_firmware([&] {
        fat::FatFile* f = fat::fopen("STREAM.BIN", fat::FF_APPEND_CONTIGUOUS);
        // consecutive must be set for this mode; the whole 12000 bytes go in one fwrite, which
        // fits the int16_t count.
        ok = f && f->consecutive && fat::fwrite(data.data(), 1, (int16_t)data.size(), f) == (int16_t)data.size() &&
             fat::fclose(f) == 0;
    }, 60 * sim::kSecond);
    EXPECT_TRUE(ok) << "a streamed write failed";
    EXPECT_EQ(pc_reads(c, "STREAM.BIN"), data) << "a streamed file over scattered clusters reads back wrong";
    // F2 lies between the two holes; its bytes must survive the streamed chain's jumps.
    EXPECT_EQ(pc_reads(c, "F2.BIN"), pattern(1500, 2)) << "a streamed write overwrote a neighbouring file";
    Outcome fsck = pc_checks(c);
    EXPECT_EQ(fsck.status, 0) << fsck.out;
}

}  // namespace
