// The configuration files on the SD card: config.ini overriding the record
// at start-up, currconf.txt written by "*getConfigAsFile" and read back as a
// PC reads it, rundemo.ini choosing a demonstration macro, and the key
// search they share.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/KM_macros.h"
#include "storage/KM_config.h"
#include "storage/KM_eeprom.h"
#include "support/files.h"
#include "support/host.h"
#include "support/shell.h"
#include "support/image_builder.h"

namespace {

using fwtest::visible;

// ---------------------------------------------------------------- fixtures

using fwtest::must;
using fwtest::Outcome;
using fwtest::run;

// A file to put on the card: its name and its bytes.
struct CardFile {
    std::string name;
    std::string content;
};

// A FAT12 card as a user makes one, carrying the given files.
std::string make_card(const std::vector<CardFile>& files)
{
    std::string path = fwtest::temp_dir() + "/card.img";
    // The old image is removed first, so mkfs.fat -C makes a fresh 2048 KiB FAT12 image with 4
    // sectors per cluster for every card.
    std::remove(path.c_str());
    must("mkfs.fat -C -F 12 -s 4 -n VELMCARD " + path + " 2048 >/dev/null");
    for (const CardFile& f : files) {
        // Each file is staged through the same temporary file; mcopy -o replaces a file of the
        // same name on the card.
        std::string src = fwtest::temp_dir() + "/put.tmp";
        fwtest::write_file(src, f.content);
        must("mcopy -o -i " + path + " " + src + " '::" + f.name + "'");
    }
    return path;
}

std::string pc_reads(const std::string& card, const std::string& name)
{
    std::string dst = fwtest::temp_dir() + "/get.tmp";
    // The old copy is removed first, so a failed mcopy cannot leave an earlier file's bytes to be
    // read. The failure is recorded, and the read goes on regardless.
    std::remove(dst.c_str());
    Outcome r = run("mcopy -n -i " + card + " ::" + name + " " + dst);
    EXPECT_EQ(r.status, 0) << "a PC cannot read " << name << " from the card: " << r.out;
    return fwtest::read_file(dst);
}

// Powers on with the card (none when empty) and an optional memory image;
// returns what the command port sent up to the start-up's prompt.
std::string start(const std::string& card, const std::vector<uint8_t>& image = {})
{
    fwtest::BootOptions o;
    o.sd = card;
    o.flash_image = image;
    sim::Board& b = fwtest::boot(o);
    // The test waits up to 10 simulated seconds. A start-up that does not end in the prompt ">\r"
    // is a failure, but the text is still returned.
    std::string got = fwtest::until_prompt(b.uart1, 0, 10 * sim::kSecond);
    if (got.size() < 2 || got.compare(got.size() - 2, 2, ">\r") != 0)
        ADD_FAILURE() << "no prompt after start-up, got \"" << visible(got) << "\"";
    return got;
}

// The record this build starts with when nothing overrides it.
EepromRecord defaults()
{
    // The defaults are computed on the firmware side into the live record, copied out, and the
    // booted record is put back, so the running firmware is not disturbed.
    EepromRecord saved = eepromData, d;
    fwtest::on_firmware([&] {
        KM_EEPROM_SetDefaults();
        d = eepromData;
        eepromData = saved;
    });
    return d;
}

// Copies width bytes (at most 4) at offset into a zeroed word. The upper bytes stay zero, so 1-
// and 2-byte fields compare as unsigned values.
uint32_t field(const EepromRecord& r, uint8_t offset, int width)
{
    uint32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offset, (size_t)width);
    return v;
}

// ---------------------------------------------------------------- config.ini

constexpr int kDefault = -1;

struct Field {
    uint8_t offset;
    int width;
    // kDefault asks for the build's default, read from defaults() after the boot rather than fixed
    // in the case.
    long value;  // kDefault: the build's default stays
};

struct KeyCase {
    const char* name;
    std::string ini;
    std::vector<Field> fields;
};

std::ostream& operator<<(std::ostream& os, const KeyCase& c)
{
    return os << c.name;
}

// Expands to the offset-and-size pair that fills a Field's first two members, as in {AT(tplo),
// 300}.
#define AT(f) (uint8_t) offsetof(EepromRecord, f), (int)sizeof(EepromRecord::f)

class ConfigIni : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ConfigIni, KeysOverrideTheRecordAtStartUp)
{
    const KeyCase& c = GetParam();
    sim::Board& b = fwtest::boot_to_prompt([&] {
        fwtest::BootOptions o;
        o.sd = make_card({{"config.ini", c.ini}});
        return o;
    }());
    // Every listed field must hold the expected value in the live record and in both EEPROM
    // copies, so config.ini's values are also written to the stored copies.
    EepromRecord d = defaults();
    for (const Field& f : c.fields) {
        uint32_t want = f.value == kDefault ? field(d, f.offset, f.width) : (uint32_t)f.value;
        EXPECT_EQ(field(eepromData, f.offset, f.width), want)
            << "config.ini \"" << visible(c.ini) << "\" left record byte 0x" << std::hex << (int)f.offset
            << " wrong";
        for (uint32_t copy : {EEPROM_COPY0, EEPROM_COPY1})
            EXPECT_EQ(field(*reinterpret_cast<const EepromRecord*>(b.eeprom.data() + copy), f.offset, f.width), want)
                << "the EEPROM copy at 0x" << std::hex << copy << " does not hold byte 0x" << (int)f.offset
                << " after config.ini \"" << visible(c.ini) << "\"";
    }
}

// 31 characters is the longest user text the cases accept; the same text with one more character
// is refused.
const std::string kLong31(31, 'x');

// The cases pin down the parsing rules. A key and its value need blanks or " = " between them; a
// glued "=" fails. The key may sit inside a longer word. Only the first occurrence counts. CR, LF
// or no line end all work. orient keeps two bits (6 gives 2). Flags store nonzero as 1. autoCal,
// SPL and PONMACnoBanner store 0xA5 for on and 0xFF for off. tsamp -5 wraps to 251. Baud rates are
// stored as codes. A tspan that is too low becomes 12.
INSTANTIATE_TEST_SUITE_P(
    ConfigFiles, ConfigIni,
    ::testing::Values(
        KeyCase{"blank_separated", "tplo 300\r\n", {{AT(tplo), 300}}},
        KeyCase{"equals_sign", "tplo = 300\r\n", {{AT(tplo), 300}}},
        KeyCase{"glued_equals_does_not_parse", "tplo=300\r\n", {{AT(tplo), kDefault}}},
        KeyCase{"comment_line_skipped", "# tplo 100\r\ntplo 300\r\n", {{AT(tplo), 300}}},
        KeyCase{"comment_first_line_only", "#tplo 100\ntphi 900\n", {{AT(tplo), kDefault}, {AT(tphi), 900}}},
        KeyCase{"key_is_a_substring", "xtplo 250\r\n", {{AT(tplo), 250}}},
        KeyCase{"first_occurrence_counts", "tplo 300\r\ntplo 400\r\n", {{AT(tplo), 300}}},
        KeyCase{"cr_only_lines", "tsamp 7\rtplo 301\r", {{AT(tsamp), 7}, {AT(tplo), 301}}},
        KeyCase{"lf_only_lines", "tphi 777\ntplo 55\n", {{AT(tplo), 55}, {AT(tphi), 777}}},
        KeyCase{"no_final_line_end", "tplo 123", {{AT(tplo), 123}}},
        KeyCase{"letters_are_no_number", "tplo abc\r\n", {{AT(tplo), kDefault}}},
        KeyCase{"value_on_next_line_is_not_taken", "tplo\r\n300\r\n", {{AT(tplo), kDefault}}},
        KeyCase{"orient_keeps_two_bits", "orient 6\r\n", {{AT(orient), 2}}},
        KeyCase{"bool_of_nonzero", "invEnaHiTrue 5\r\ntouchSwap 9\r\n", {{AT(invEnaHiTrue), 1}, {AT(touchSwap), 1}}},
        KeyCase{"autoCal_on", "autoCal 1\r\n", {{AT(autoCal), 0xA5}}},
        KeyCase{"autoCal_off", "autoCal = 0\r\n", {{AT(autoCal), 0xFF}}},
        KeyCase{"auxEsc_hex_with_prefix", "auxEsc = 0x1b\r\n", {{AT(auxEsc), 0x1B}}},
        KeyCase{"auxEsc_hex_without_prefix", "auxEsc 7F\r\n", {{AT(auxEsc), 0x7F}}},
        KeyCase{"byte_of_a_negative", "tsamp -5\r\n", {{AT(tsamp), 251}}},
        KeyCase{"byte_keys", "tpDeltaLim 40\r\ntouchMode 2\r\ntcTimeout 9\r\ntypematicDelay 30\r\ntypematicRepeat 8\r\n",
                {{AT(tpDeltaLim), 40}, {AT(touchMode), 2}, {AT(tcTimeout), 9}, {AT(typematicDelay), 30},
                 {AT(typematicRepeat), 8}}},
        KeyCase{"debounce_32_bits", "debounce 123456\r\n", {{AT(debounce), 123456}}},
        KeyCase{"ponmac_on", "PONMAC 7\r\n", {{AT(PONMAC), 7}, {AT(PONMACnoBanner), 0xA5}}},
        KeyCase{"ponmac_zero_switches_off", "PONMAC 0\r\n", {{AT(PONMAC), 0}, {AT(PONMACnoBanner), 0xFF}}},
        KeyCase{"splash_on", "SPL 3\r\n", {{AT(SPL), 0xA5}, {AT(SPLbitmap), 3}}},
        KeyCase{"splash_off_keeps_bitmap", "SPL 0\r\n", {{AT(SPL), 0xFF}, {AT(SPLbitmap), kDefault}}},
        KeyCase{"panel_timing", "hfp 40\r\nhpw 2\r\nhbp 41\r\nvfp 13\r\nvpw 3\r\nvbp 29\r\n",
                {{AT(hfp), 40}, {AT(hpw), 2}, {AT(hbp), 41}, {AT(vfp), 13}, {AT(vpw), 3}, {AT(vbp), 29}}},
        KeyCase{"brightness", "maxBrite 200\r\nminBrite 10\r\nbrite 99\r\npwmIsEnable 4\r\n",
                {{AT(maxBrite), 200}, {AT(minBrite), 10}, {AT(brite), 99}, {AT(pwmIsEnable), 1}}},
        KeyCase{"beeper", "beepFreq 2000\r\nbeepVol 100\r\n", {{AT(beepFrequency), 2000}, {AT(beepVolume), 100}}},
        KeyCase{"baud_57600", "baud0 57600\r\nbaud1 = 9600\r\n", {{AT(baud0), 6}, {AT(baud1), 3}}},
        KeyCase{"baud_without_code_ignored", "baud0 14400\r\n", {{AT(baud0), kDefault}}},
        KeyCase{"main_port_2_ignored", "mainPort 2\r\n", {{AT(mainPort), kDefault}}},
        KeyCase{"shift_clock_and_speaker", "LCDshiftclock 3\r\nexternalSpeaker 3\r\n",
                {{AT(LCDshiftclock), 1}, {AT(externalSpeaker), 1}}},
        KeyCase{"tspan_too_low_becomes_12", "tspan 2\r\n", {{AT(tspan), 12}}},
        KeyCase{"tspan", "tspan 20\r\n", {{AT(tspan), 20}}},
        KeyCase{"order_in_file_does_not_matter", "externalSpeaker 1\r\nautoCal 1\r\n",
                {{AT(externalSpeaker), 1}, {AT(autoCal), 0xA5}}}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

// The baud codes 6 and 3 in the cases come from this conversion. 14400 has no code (0xFF), which
// is why "baud0 14400" leaves the default in place.
TEST(ConfigFiles, BaudCodesOfTheCasesAreTheRecordsOwn)
{
    EXPECT_EQ(KM_EEPROM_Rate2eeVal(57600), 6);
    EXPECT_EQ(KM_EEPROM_Rate2eeVal(9600), 3);
    EXPECT_EQ(KM_EEPROM_Rate2eeVal(14400), 0xFF);
}

struct TextCase {
    const char* name;
    std::string ini;
    std::string want;  // the stored text; "=" the default
};

std::ostream& operator<<(std::ostream& os, const TextCase& c)
{
    return os << c.name;
}

class ConfigText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ConfigText, QuotedUserText)
{
    const TextCase& c = GetParam();
    fwtest::BootOptions o;
    o.sd = make_card({{"config.ini", c.ini}});
    fwtest::boot_to_prompt(o);
    EepromRecord d = defaults();
    // config is a fixed array that may be full with no terminator, so both sides are read with
    // strnlen bounded by its size.
    std::string want = c.want == "=" ? std::string(d.config, strnlen(d.config, sizeof d.config)) : c.want;
    EXPECT_EQ(std::string(eepromData.config, strnlen(eepromData.config, sizeof eepromData.config)), want)
        << "config.ini \"" << visible(c.ini) << "\" stored the wrong user text";
}

INSTANTIATE_TEST_SUITE_P(
    ConfigFiles, ConfigText,
    ::testing::Values(TextCase{"equals", "config = \"hello panel\"\r\n", "hello panel"},
                      TextCase{"no_equals", "config \"abc\"\r\n", "abc"},
                      TextCase{"escape_decoded", "config = \"a\\\"b\"\r\n", "a\"b"},
                      TextCase{"thirty_one_characters", "config = \"" + kLong31 + "\"\r\n", kLong31},
                      TextCase{"thirty_two_is_too_long", "config = \"" + kLong31 + "y\"\r\n", "="},
                      TextCase{"without_quote", "config = abc\r\n", "="},
                      TextCase{"commented", "# config = \"abc\"\r\n", "="}),
    [](const ::testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

TEST(ConfigFiles, VerboseReportsEveryKeyAndEachFault)
{
    std::string out = start(make_card({{"config.ini",
                                        "# settings\r\nverbose 1\r\ntsamp = 9\r\nauxEsc 1b\r\nbaud0 14400\r\n"
                                        "tplo=300\r\ntspan 2\r\nconfig \"hi\"\r\n"}}));
    // Verbose lines start with ':' and end in CR. A bad line is reported and parsing goes on.
    // tspan is echoed as read (2) before being reset to 12.
    for (const char* want : {":config.ini verbose mode enabled\r", ":tsamp = 9\r", ":auxEsc = 0x1B\r",
                             ":new rate not valid, not saved\r", ":Syntax error \"tplo=300\"\r", ":tspan = 2\r",
                             ":config = \"hi\"\r", ":tspan too low!! Set to default (12)\r",
                             ":storing new values in EEPROM\r"})
        EXPECT_NE(out.find(want), std::string::npos)
            << "verbose start-up did not report \"" << visible(want) << "\": " << visible(out);
    EXPECT_EQ(eepromData.tsamp, 9) << "keys after a faulty line must still be found";
}

TEST(ConfigFiles, QuietWithoutVerbose)
{
    // Without verbose, neither the faulty lines nor the good ones are reported, yet the good key
    // is still applied.
    std::string out = start(make_card({{"config.ini", "tsamp 9\r\nbaud0 14400\r\ntplo=3\r\n"}}));
    for (const char* quiet : {"Syntax", "rate", "verbose", "storing", "tsamp"})
        EXPECT_EQ(out.find(quiet), std::string::npos) << "config.ini without verbose reported: " << visible(out);
    EXPECT_EQ(eepromData.tsamp, 9);
}

TEST(ConfigFiles, ChangedBaudRateWaitsForTheNextStart)
{
    fwtest::BootOptions o;
    o.sd = make_card({{"config.ini", "verbose 1\r\nbaud0 57600\r\n"}});
    sim::Board& b = fwtest::boot(o);
    std::string out = fwtest::until_prompt(b.uart1, 0, 10 * sim::kSecond);
    EXPECT_NE(out.find(":new rate will take effect on next powerup/reset\r"), std::string::npos) << visible(out);
    // The new code is stored, but UART 1 keeps about 115200 (within 1%) until the next start.
    EXPECT_NEAR(b.uart1.rate(), 115200, 1152) << "the command port changed its rate before the next start";
    EXPECT_EQ(eepromData.baud0, 6);
}

TEST(ConfigFiles, MainPortOneMakesUart2TheCommandPortAtStartUp)
{
    fwtest::BootOptions o;
    o.sd = make_card({{"config.ini", "mainPort 1\r\n"}});
    sim::Board& b = fwtest::boot(o);
    fwtest::until_prompt(b.uart2, 0, 10 * sim::kSecond);
    EXPECT_EQ(eepromData.mainPort, 1) << "mainPort 1 was not stored";
    // Only the text sent after this point is compared, so the start-up output does not count as
    // the reply.
    size_t from = b.uart2.sent_text().size();
    fwtest::send(b.uart2, "*ctype\r");
    EXPECT_EQ(visible(fwtest::until_prompt(b.uart2, from)), visible("1\r>\r"))
        << "UART 2 does not answer commands after config.ini asked for it";
}

TEST(ConfigFiles, NoConfigFileIsSilentAndKeepsTheDefaults)
{
    std::string out = start(make_card({{"other.ini", "tplo 300\r\n"}}));
    for (const char* quiet : {"config.ini", "could not"})
        EXPECT_EQ(out.find(quiet), std::string::npos) << "a card without config.ini gave: " << visible(out);
    EepromRecord d = defaults();
    EXPECT_EQ(eepromData.tplo, d.tplo);
}

TEST(ConfigFiles, MacdebugSwitchesTheMacroEnginesEchoWithoutStoringIt)
{
    std::string out = start(make_card({{"config.ini", "verbose 1\r\nmacdebug 3\r\n"}}));
    // macdebug sets macroVerbose to its value AND 1, and still counts as a change, so the record
    // is written again.
    EXPECT_EQ(macroVerbose, 1) << "macdebug 3 must switch the macro echo on (value AND 1)";
    EXPECT_NE(out.find(":storing new values in EEPROM\r"), std::string::npos)
        << "macdebug marks the record changed: " << visible(out);
}

// ---------------------------------------------------------------- currconf.txt

std::vector<std::string> crlf_lines(const std::string& text)
{
    // Splits on CRLF. Text after the last CRLF is kept, marked "<unterminated>", so a missing
    // final line end shows up in comparisons; for example "a\r\nb" gives "a" and "<unterminated>
    // b".
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t e; (e = text.find("\r\n", at)) != std::string::npos; at = e + 2)
        lines.push_back(text.substr(at, e - at));
    if (at != text.size())
        lines.push_back("<unterminated> " + text.substr(at));
    return lines;
}

TEST(ConfigFiles, DumpOfTheDefaults)
{
    std::string card = make_card({});
    start(card);
    std::string reply = fwtest::command("*getConfigAsFile", 30 * sim::kSecond);
    EXPECT_NE(reply.find(":writing SD File currconf.txt\r"), std::string::npos) << visible(reply);
    EXPECT_EQ(reply.substr(reply.size() - 2), ">\r") << visible(reply);
    // The header is three lines: 58 '#', the title, and 58 '#' again.
    std::vector<std::string> lines = crlf_lines(pc_reads(card, "currconf.txt"));
    const std::string hashes(58, '#');
    ASSERT_GE(lines.size(), 3u) << "currconf.txt lacks its header";
    EXPECT_EQ(lines[0], hashes);
    EXPECT_EQ(lines[1], "# active config data generated by *getConfigAsFile command");
    EXPECT_EQ(lines[2], hashes);
    const std::vector<std::string> keys = {
        "autoCal", "orient", "invEnaHiTrue", "touchSwap", "tplo", "tphi", "tsamp", "tspan", "touchMode",
        "tcTimeout", "auxEsc", "beepFreq", "beepVol", "typematicDelay", "typematicRepeat", "debounce", "PONMAC",
        "SPL", "hfp", "hpw", "hbp", "vfp", "vpw", "vbp", "maxBrite", "minBrite", "brite", "pwmIsEnable",
        "mainPort", "LCDshiftclock", "baud0", "baud1", "externalSpeaker", "config"};
    // After the header there is exactly one "key = value" line per key, in this order (34 keys, 37
    // lines).
    ASSERT_EQ(lines.size(), 3 + keys.size()) << "currconf.txt has the wrong number of lines";
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(lines[3 + i].rfind(keys[i] + " = ", 0), 0u) << "line " << 4 + i << " is \"" << lines[3 + i] << "\"";
    auto has = [&](const std::string& l) {
        for (const std::string& x : lines)
            if (x == l)
                return true;
        return false;
    };
    // The dump shows flags as 0 or 1, auxEsc in lower-case hex with "0x", and baud as the rate
    // rather than its code.
    for (const char* want : {"autoCal = 0", "auxEsc = 0x0d", "SPL = 0", "baud0 = 115200"})
        EXPECT_TRUE(has(want)) << "a dump of the defaults lacks \"" << want << "\"";
    // fsck.fat -n only checks the card and does not repair it.
    EXPECT_EQ(run("fsck.fat -n " + card).status, 0) << "the card is damaged after the dump";
}

TEST(ConfigFiles, DumpShowsWhatConfigIniSetAndReplacesTheOldDump)
{
    // A stale currconf.txt is placed on the card, so the dump must remove it and write a new one.
    std::string card = make_card({{"config.ini", "tplo 321\r\nPONMAC 9\r\nSPL 4\r\nbaud1 57600\r\nautoCal 1\r\n"
                                                 "auxEsc 1b\r\nconfig = \"my panel\"\r\n"},
                                  {"currconf.txt", "stale\r\n"}});
    start(card);
    std::string reply = fwtest::command("*getConfigAsFile", 30 * sim::kSecond);
    EXPECT_NE(reply.find(":existing config file removed\r"), std::string::npos) << visible(reply);
    std::string dump = pc_reads(card, "currconf.txt");
    for (const char* want : {"\r\ntplo = 321\r\n", "\r\nPONMAC = 9\r\n", "\r\nSPL = 4\r\n", "\r\nbaud1 = 57600\r\n",
                             "\r\nautoCal = 1\r\n", "\r\nauxEsc = 0x1b\r\n", "\r\nconfig = \"my panel\"\r\n"})
        EXPECT_NE(dump.find(want), std::string::npos) << "the dump lacks \"" << visible(want) << "\": " << visible(dump);
    EXPECT_EQ(dump.find("stale"), std::string::npos) << "the old dump was not replaced";
    // The dump read back through the same key search gives the same values.
    int v = 0;
    // The dump's text goes through the same lookfor that config.ini uses, with 'd' for decimal and
    // 'x' for hex.
    EXPECT_TRUE(lookfor(dump.c_str(), "tplo", 'd', &v, 0) && v == 321) << "tplo read back as " << v;
    EXPECT_TRUE(lookfor(dump.c_str(), "auxEsc", 'x', &v, 0) && v == 0x1B) << "auxEsc read back as " << v;
    char text[32];
    EXPECT_TRUE(lookforQuotedString(dump.c_str(), "config", text, sizeof text, 0) && std::string(text) == "my panel");
}

TEST(ConfigFiles, DumpWithoutACard)
{
    start("");
    EXPECT_EQ(visible(fwtest::command("*getConfigAsFile")), visible(":SD Card not initialized\r!\r"));
}

TEST(ConfigFiles, DumpOfAnInvalidRecordIsRefused)
{
    std::string card = make_card({});
    start(card);
    // With the record's valid field cleared, the command answers with its error and "!", and must
    // not create the file.
    fwtest::on_firmware([] { eepromData.valid = 0; });
    EXPECT_EQ(visible(fwtest::command("*getConfigAsFile")), visible(":EEPROM invalid\r!\r"));
    // mdir -b exits nonzero when the named file is not on the card.
    EXPECT_NE(run("mdir -b -i " + card + " ::currconf.txt").status, 0)
        << "currconf.txt was written from an invalid record";
}

// A card that fills up during the dump: the dump ends with its error and
// leaves what fitted as currconf.txt; the card's one file handle is free
// again, so the next card commands work.
TEST(ConfigFiles, DumpOntoACardThatFillsUpLeavesTheCardUsable)
{
    // 512-byte clusters, all taken but one: the dump (two sectors) gets its
    // first sector only.
    const std::string card = fwtest::temp_dir() + "/full.img", pic = fwtest::temp_dir() + "/pic.bmp",
                      filler = fwtest::temp_dir() + "/filler.bin";
    // -s 1 gives 512-byte clusters. After the 8x8 red picture, the filler takes every free byte
    // but 512, so exactly one cluster is left for the dump.
    must("mkfs.fat -C -F 12 -s 1 -n VELMCARD " + card + " 2048 >/dev/null");
    must("convert -size 8x8 xc:'#FF0000' BMP3:" + pic);
    must("mcopy -i " + card + " " + pic + " ::PIC.BMP");
    fwtest::write_file(filler, std::string(fwtest::free_on_card(card) - 512, 'f'));
    must("mcopy -i " + card + " " + filler + " ::FILLER.BIN");
    start(card);
    const std::string failed = ":writing SD File currconf.txt\r:error writing config file\r!\r";
    EXPECT_EQ(visible(fwtest::command("*getConfigAsFile", 30 * sim::kSecond)), visible(failed));
    // Opening PIC.BMP needs the single file handle, so this works only if the failed dump released
    // it.
    EXPECT_EQ(visible(fwtest::command("xif PIC.BMP 0 0", 10 * sim::kSecond)), ">\\r")
        << "a card file does not open after the dump failed";
    // 0xF800 is pure red in RGB565, the picture's colour.
    EXPECT_EQ(fwtest::fb(sim::Board::get(), 4, 4), 0xF800) << "the picture was not drawn";
    // The second dump finds the first dump's partial file, removes it, and fails in the same way.
    EXPECT_EQ(visible(fwtest::command("*getConfigAsFile", 30 * sim::kSecond)),
              visible(":existing config file removed\r" + failed))
        << "the second dump does not find the first one's file";
    const std::string dump = pc_reads(card, "currconf.txt");
    // Only the one free cluster was written: 512 bytes, starting with the 58 hashes and CRLF (60
    // bytes).
    EXPECT_EQ(dump.size(), 512u);
    EXPECT_EQ(dump.substr(0, 60), std::string(58, '#') + "\r\n");
    Outcome fsck = run("fsck.fat -n " + card);
    EXPECT_EQ(fsck.status, 0) << "the card is damaged after the failed dumps:\n" << fsck.out;
}

// The card stops taking blocks for a while (it does not finish programming
// a block in time) while the dump writes a line or while its close writes
// the last sector: the dump fails with its error, and once the card works
// again so does the next card command, because the dump gave the card's one
// file handle back.
TEST(ConfigFiles, DumpThatTheCardFailsGivesTheFileHandleBack)
{
    std::string card = make_card({});
    start(card);
    sim::Board& b = sim::Board::get();
    sim::Machine& m = b.machine;
    uint32_t data_start;  // first sector of the data area
    {
        const std::vector<uint8_t> bs = fwtest::file_bytes(card, 0, 512);
        const uint32_t fat_sectors = bs[0x16] | bs[0x17] << 8, roots = bs[0x11] | bs[0x12] << 8;
        // These are FAT boot-sector fields: reserved sectors at 0x0E, FAT count at 0x10, root
        // entries at 0x11 and sectors per FAT at 0x16. The data area starts after the reserved
        // sectors, the FATs and the root directory (32 bytes per entry, rounded up to whole
        // sectors).
        data_start = (uint32_t)(bs[0x0E] | bs[0x0F] << 8) + bs[0x10] * fat_sectors + (roots * 32 + 511) / 512;
    }
    struct Case {
        const char* what;
        int write;  // the dump's write into the data area that the card fails
    } cases[] = {{"a line's sector", 1}, {"the close's sector", 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const size_t from = b.uart1.sent.size();
        fwtest::send(b.uart1, "*getConfigAsFile\r");
        // Block writes (CMD24 and its byte address) into the data area.
        int writes = 0, cmd = -1;
        uint32_t arg = 0;
        m.trace.clear();
        m.tracing = true;
        // A write is counted when ARGL is written while the last CMD value seen is 24. The address
        // is ARGH's half shifted up, combined with ARGL, divided by 512 to give the sector.
        const auto failing_write = [&] {
            for (const sim::Access& a : m.trace) {
                if (!a.write)
                    continue;
                if (a.addr == sim::board_map::sdhc.base + sim::Sdhc::CMD)
                    cmd = (int)a.value;
                else if (a.addr == sim::board_map::sdhc.base + sim::Sdhc::ARGH)
                    arg = a.value << 16;
                else if (a.addr == sim::board_map::sdhc.base + sim::Sdhc::ARGL && cmd == 24 &&
                         (arg | a.value) / 512 >= data_start)
                    ++writes;
            }
            // The trace is cleared after each scan so no access is counted twice. writes, cmd and
            // arg persist across calls.
            m.trace.clear();
            return writes == k.write;
        };
        // The run stops as soon as the chosen write is issued, before the card takes it.
        ASSERT_TRUE(m.run_until(failing_write, m.now() + 30 * sim::kSecond)) << "the dump wrote no such sector";
        m.tracing = false;
        // The card now stays busy for 5 seconds, so the dump's write or close fails. The reply may
        // take up to 120 seconds.
        b.sdhc.card.write_busy = 5 * sim::kSecond;
        const std::string reply = fwtest::until_prompt(b.uart1, from, 120 * sim::kSecond);
        EXPECT_EQ(visible(reply), visible(":writing SD File currconf.txt\r:error writing config file\r!\r"));
        // Once the busy time is back to 1 ms, 10 seconds are left for the card to finish the block
        // before fopen tries the file handle.
        b.sdhc.card.write_busy = sim::kMillisecond;
        m.run_for(10 * sim::kSecond);  // the card finishes its block
        EXPECT_EQ(visible(fwtest::command("fopen", 10 * sim::kSecond)), ">\\r")
            << "no card file can be written after the failed dump";
    }
    const std::string reply = fwtest::command("*getConfigAsFile", 30 * sim::kSecond);
    EXPECT_EQ(reply.substr(reply.size() - 2), ">\r") << visible(reply);
    const std::string dump = pc_reads(card, "currconf.txt");
    // A dump of between 513 and 1024 bytes fills two sectors, which the cases rely on: the second
    // data write is the close's.
    EXPECT_GT(dump.size(), 512u) << "the dump takes two sectors, as the cases above expect";
    EXPECT_LE(dump.size(), 1024u) << "the dump takes two sectors, as the cases above expect";
    // The last complete line is config, so the dump was not cut short.
    EXPECT_EQ(crlf_lines(dump).back().rfind("config = ", 0), 0u) << visible(dump);
}

// ---------------------------------------------------------------- rundemo.ini

const std::vector<fwtest::TestMacro> kDemo = {{1, "idle", {"set i0 1"}}, {2, "demo", {"pw 15 15 F800", "pw 16 16 F800"}}};

std::string pixel(int x, int y)
{
    // "pr x y" answers with the pixel's colour; red reads "F80000".
    return fwtest::command("pr " + std::to_string(x) + " " + std::to_string(y));
}

struct DemoCase {
    const char* name;
    std::string ini;
    bool runs;
};

std::ostream& operator<<(std::ostream& os, const DemoCase& c)
{
    return os << c.name;
}


class RunDemo : public ::testing::TestWithParam<DemoCase> {};

TEST_P(RunDemo, ChoosesTheStartUpMacro)
{
    const DemoCase& c = GetParam();
    // The memory image holds two macros. Macro 2 paints pixels (15,15) and (16,16) red; macro 1
    // does not draw.
    start(make_card({{"rundemo.ini", c.ini}}), fwtest::build_image({}, kDemo));
    const std::string red = "F80000\r>\r";
    if (c.runs)
        EXPECT_EQ(visible(pixel(15, 15)), visible(red)) << "rundemo.ini \"" << visible(c.ini) << "\" did not run the demo macro";
    else
        EXPECT_NE(visible(pixel(15, 15)), visible(red)) << "rundemo.ini \"" << visible(c.ini) << "\" ran the demo macro";
    // (30,30) is never painted by either macro.
    EXPECT_NE(visible(pixel(30, 30)), visible(red)) << "the demo drew where it should not";
}

// 258 selects macro 2 through its low byte. In the long case the key lies past 1024 bytes, in the
// file's last partial sector. A commented key, zero, an empty file or a value that is not a number
// run nothing.
INSTANTIATE_TEST_SUITE_P(ConfigFiles, RunDemo,
                         ::testing::Values(DemoCase{"number", "demomac 2\r\n", true},
                                           DemoCase{"equals", "# start-up demo\r\ndemomac = 2\r\n", true},
                                           DemoCase{"low_byte", "demomac 258\n", true},
                                           // Whole sectors of the file, then the key in its last piece.
                                           DemoCase{"after_two_sectors", "#" + std::string(1100, 'x') + "\r\ndemomac 2\r\n", true},
                                           DemoCase{"commented", "#demomac 2\r\n", false},
                                           DemoCase{"zero", "demomac 0\r\n", false},
                                           DemoCase{"empty_file", "", false},
                                           DemoCase{"no_number", "demomac five\r\n", false}),
                         [](const ::testing::TestParamInfo<DemoCase>& i) { return std::string(i.param.name); });

TEST(ConfigFiles, RunDemoVerbose)
{
    std::string out = start(make_card({{"rundemo.ini", "verbose 1\r\ndemomac 2\r\n"}}), fwtest::build_image({}, kDemo));
    EXPECT_NE(out.find(":rundemo.ini verbose mode enabled\r"), std::string::npos) << visible(out);
    EXPECT_NE(out.find(":demomac = 2\r"), std::string::npos) << visible(out);
}

TEST(ConfigFiles, RunDemoTooLargeToLoadIsReportedAndRunsNothing)
{
    // The key is on the first line, but the 120000-byte file cannot be loaded, so it is reported
    // and nothing runs.
    std::string big = "demomac 2\r\n# " + std::string(120000, 'x') + "\r\n";
    std::string out = start(make_card({{"rundemo.ini", big}}), fwtest::build_image({}, kDemo));
    EXPECT_NE(out.find(":rundemo.ini could not be loaded\r"), std::string::npos) << visible(out);
    EXPECT_NE(visible(pixel(15, 15)), visible("F80000\r>\r")) << "a rundemo.ini that did not load still ran its macro";
}

// ---------------------------------------------------------------- the key search

struct LookCase {
    const char* text;
    const char* key;
    char format;
    int found;
    int value;
};

TEST(ConfigFiles, KeySearch)
{
    // Decimal values must fit in an int; overflow finds nothing. '+' is accepted, and "0x10" reads
    // only the 0. A '#' at a line start hides that line, but one mid-line does not. Keys are
    // case-sensitive. 'x' and 'h' read hex with an optional 0x, up to 32 bits, and "-0x1" gives
    // -1. An unknown format, empty text or an empty key finds nothing.
    const LookCase cases[] = {
        {"tplo 300", "tplo", 'd', 1, 300},
        {"tplo = -42\r\n", "tplo", 'd', 1, -42},
        {"tplo\t=\t7", "tplo", 'd', 1, 7},
        {"tplo=300", "tplo", 'd', 0, 0},
        {"tplo =", "tplo", 'd', 0, 0},
        {"tplo 99999999999", "tplo", 'd', 0, 0},
        {"tplo 2147483647", "tplo", 'd', 1, 2147483647},
        {"tplo -2147483648", "tplo", 'd', 1, (int)0x80000000u},
        {"tplo -2147483649", "tplo", 'd', 0, 0},
        {"tplo +5", "tplo", 'd', 1, 5},
        {"tplo 0x10", "tplo", 'd', 1, 0},
        {"tplo \r\n300", "tplo", 'd', 0, 0},
        {"# tplo 1\ntplo 2", "tplo", 'd', 1, 2},
        {"a 1\r# tplo 1\rtplo 3", "tplo", 'd', 1, 3},
        {"a 1 # tplo 4", "tplo", 'd', 1, 4},
        {"TPLO 5", "tplo", 'd', 0, 0},
        {"auxEsc 0x1B", "auxEsc", 'x', 1, 0x1B},
        {"auxEsc ff", "auxEsc", 'h', 1, 0xFF},
        {"auxEsc xyz", "auxEsc", 'x', 0, 0},
        {"auxEsc 0x", "auxEsc", 'x', 1, 0},
        {"auxEsc FFFFFFFF", "auxEsc", 'x', 1, (int)0xFFFFFFFFu},
        {"auxEsc -0x1", "auxEsc", 'x', 1, -1},
        {"auxEsc 0x100000000", "auxEsc", 'x', 0, 0},
        {"auxEsc 12", "auxEsc", 'q', 0, 0},
        {"", "tplo", 'd', 0, 0},
        {"tplo 1", "", 'd', 0, 0},
    };
    for (const LookCase& c : cases) {
        int v = 0;
        std::string text = c.text;
        EXPECT_EQ(lookfor(text.c_str(), c.key, c.format, &v, 0), c.found)
            << "lookfor(\"" << visible(c.text) << "\", " << c.key << ", '" << c.format << "')";
        if (c.found)
            EXPECT_EQ(v, c.value) << "lookfor(\"" << visible(c.text) << "\", " << c.key << ") read the wrong value";
        // The search must leave the settings text exactly as it was.
        EXPECT_EQ(text, c.text) << "the search changed the settings text";
    }
}

TEST(ConfigFiles, StrToUpper)
{
    // Only letters change case; digits, blanks and punctuation stay as they are.
    char s[] = "baud0 = 57600, ok";
    strToUpper(s);
    EXPECT_STREQ(s, "BAUD0 = 57600, OK");
}

}  // namespace

namespace {

TEST(LoadFileToFlash, CopiesTheCardsImageIntoTheStore)
{
    // The image holds one 16x8 pattern bitmap, stored on the card under the name that *LOADF
    // copies.
    std::vector<uint8_t> image = fwtest::build_image({fwtest::pattern_bitmap(16, 8, 5)});
    std::string card = make_card({{"VELMTEST.BIN", std::string(image.begin(), image.end())}});
    start(card);
    sim::Board& b = sim::Board::get();
    EXPECT_EQ(visible(fwtest::command("*LOADF", 60 * sim::kSecond)).substr(0, 1), ":")
        << "the copy reports its progress";
    EXPECT_EQ(std::memcmp(b.machine.mem(0xC8400000, image.size()), image.data(), image.size()), 0)
        << "the store does not hold the card's image";
    // The screen shows the progress: a title line, then dots and "DONE!".
    b.machine.run_for(50 * sim::kMillisecond);
    const auto picture = b.lcdc.picture();
    auto drawn = [&](int y0, int y1) {
        // The background is sampled at a corner far from the progress text. drawn counts the
        // pixels in columns 0 to 399 of rows y0 to y1 that differ from it.
        const uint32_t background = picture.at(790, 470);
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = 0; x < 400; ++x)
                n += picture.at(x, y) != background;
        return n;
    };
    EXPECT_GT(drawn(10, 22), 100) << "no progress title on the screen";
    EXPECT_GT(drawn(23, 80), 20) << "no progress dots or DONE! below the title";
    EXPECT_EQ(drawn(0, 8) + drawn(90, 300), 0) << "the progress display drew outside its lines";
    // Drawing image 1 must use the copied store and answer with the plain prompt.
    EXPECT_EQ(visible(fwtest::command("xi 1 0 0")), ">\\r") << "the copied image is live";
}

TEST(LoadFileToFlash, WithoutAnImageFileOnTheCard)
{
    std::string card = make_card({{"OTHER.TXT", "x"}});
    start(card);
    // Without the image file, the command answers only "!".
    EXPECT_EQ(visible(fwtest::command("*LOADF")), "!\\r");
}

}  // namespace
