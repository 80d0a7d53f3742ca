// Macro variables, their host commands, variable expansion and inline
// arithmetic of command lines.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "app/KM_com.h"
#include "app/KM_expand.h"
#include "app/KM_macros.h"
#include "app/KM_touch.h"
#include "storage/KM_eeprom.h"
#include "support/host.h"
#include "support/image_builder.h"
#include "support/replies.h"

namespace {

using fwtest::command;
using fwtest::visible;

struct Case {
    const char* in;
    const char* out;
};

// Runs expandVariables on the firmware side into a 200-byte buffer and returns the text up to its
// terminator. size is the limit handed to the firmware, not the buffer size. With the default 130,
// a 140-character line comes back as 129 characters, leaving one byte for the terminator.
std::string expand(const std::string& src, const char* const* args = nullArgs, int size = 130)
{
    std::string out;
    fwtest::on_firmware([&] {
        char buf[200];
        // Prefilling with '#' means any byte the call did not write shows up as '#' rather than as
        // a zero left over from an earlier call.
        std::memset(buf, '#', sizeof buf);
        expandVariables(buf, size, src.c_str(), args);
        out = buf;
    });
    return out;
}

// Runs processMath the same way as expand does. There is no prefill here, so the result is
// whatever processMath wrote up to its terminator.
std::string math(const std::string& src, int size = 130)
{
    std::string out;
    fwtest::on_firmware([&] {
        char buf[200];
        processMath(buf, size, src.c_str());
        out = buf;
    });
    return out;
}

// i0, i1, i7, s2, p3 and M are set straight on the firmware. e0 is set through the host command,
// so that path is covered as well.
TEST(Expansion, ReferencesAreReplacedByTheirFormattedValues)
{
    sim::Board& b = fwtest::boot_to_prompt();
    uint32_t baud = 0;
    fwtest::on_firmware([&] {
        setMacro_iMem(0, 42);
        setMacro_iMem(1, 3);
        setMacro_iMem(7, -5);
        setMacroString2("ab", 2);
        setMacro_pt(3, 5, -7);
        pushMacroString("mem", 0);
        // The command port rate is read here to build the expected $BAUD0 text further down.
        baud = baudrate0;
    });
    // visible renders control characters as text, so the plain prompt reply reads as ">\r".
    EXPECT_EQ(visible(command("set e0 17")), ">\\r");
    const Case cases[] = {
        {"t `i0`", "t 42"},
        {"`%05 i0`", "00042"},
        {"`%5 i0`", "   42"},
        {"`%-5 i0`|", "42   |"},
        {"`%+5 i0`", "  +42"},
        {"`%+05 i7`", "-0005"},
        {"`%5d i0`", "   42ld"},
        {"`%5ld i0`", "   42ld"},
        {"`%3.2 e0`", " 17"},
        {"`%3d p3`", "  5d  -7d"},
        {"`%6.1s s2`x", "     asx"},
        {"`%81 i0`|", "|"},
        {"`%0 i0`|", "|"},
        {"`%-6 s2`x", "ab    x"},
        {"`%6.0 s2`x", "x"},
        {"`%6.1 s2`x", "     ax"},
        {"`%05 s2`x", "x"},
        {"`s2` `M`", "ab mem"},
        {"`p3`", "5 -7"},
        {"`%3 p3`", "  5  -7"},
        {"`p3.y`", "-7"},
        {"`p3.x`", "5"},
        {"a`p3.z`b", "ab"},
        {"a`i20`b", "ab"},
        {"a`i-1`b", "ab"},
        {"a`s10`b", "ab"},
        {"a`eG`b", "ab"},
        {"a`q`b", "ab"},
        {"a`3`b", "ab"},
        {"a`Mx`b", "ab"},
        {"`i1trailing`", "3"},
        {"`e0`", "17"},
        {"a``b", "a`b"},
        {"ab`", "ab"},
        {"xyz // comment", "xyz "},
        {"a/*b", "a"},
        {"a/b", "a/b"},
        {"\"x//y\"", "\"x"},
        {"`Xm` `Ym` `Xc` `Yc`", "799 479 400 240"},
        {"`Xo`,`Yo`", "0,0"},
        {"`R5:5`", "5"},
        {"a`R5:4`b", "ab"},
        {"`(`i1`+5)`", "`(3+5)`"},
        {"`(1+2)``i0`", "`(1+2)`42"},
    };
    // Every case uses the default 130-byte limit and no macro arguments.
    for (const Case& c : cases)
        EXPECT_EQ(expand(c.in), c.out) << "the line " << c.in << " expanded wrongly";
    int volume = 0, brite = 0;
    // Volume is the byte at offset 0x30 of the raw eepromData, and brite is read by field. The
    // expected `V` `B` text is built from both.
    fwtest::on_firmware([&] {
        volume = reinterpret_cast<const uint8_t*>(&eepromData)[0x30];
        brite = eepromData.brite;
    });
    EXPECT_EQ(expand("`V` `B`"), std::to_string(volume) + " " + std::to_string(brite)) << "volume and backlight";
    // The temperature is either five asterisks or a sign, two digits, a point and one digit. The
    // check therefore holds whatever value the simulated sensor gives.
    const std::string temp = expand("`T`");
    EXPECT_TRUE(temp == "*****" || (temp.size() == 5 && (temp[0] == '+' || temp[0] == '-') && std::isdigit(temp[1]) &&
                                    std::isdigit(temp[2]) && temp[3] == '.' && std::isdigit(temp[4])))
        << "the board temperature printed as " << temp;
    // The temperature text is five characters, so width 8 pads it with three leading spaces.
    EXPECT_EQ(expand("`%8 T`|"), "   " + temp + "|");
    char want[16];
    // $BAUD0 prints thousands, a comma, then the remainder without zero padding. For example,
    // 115200 gives "115,200".
    std::snprintf(want, sizeof want, "%u,%u", baud / 1000, baud % 1000);
    EXPECT_EQ(expand("`$BAUD0`"), want) << "the command port rate";
    EXPECT_EQ(expand("`%-20 s2`|"), "ab                  |");
    // R-3:3 is sampled twenty times. Every value must lie in the closed range, ends included.
    for (int i = 0; i < 20; ++i) {
        std::string r = expand("`R-3:3`");
        int v = std::atoi(r.c_str());
        EXPECT_TRUE(v >= -3 && v <= 3) << "random number " << r << " outside -3..3";
    }
    // The message streams only when the check fails, so front() is reached only when there are
    // reports.
    EXPECT_TRUE(b.machine.reports().empty()) << b.machine.reports().front();
}

// `0` to `9` copy macro arguments as they are. A null argument gives nothing, and `10` is out of
// range.
TEST(Expansion, MacroArgumentsAreCopiedAsTheyAre)
{
    fwtest::boot_to_prompt();
    // Indexes 2 through 8 are null, so `2` expands to an empty text between the dashes.
    const char* args[10] = {"one", "two words", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "nine"};
    EXPECT_EQ(expand("`0`-`1`-`2`-`9`", args), "one-two words--nine");
    // The format passes the check but is not applied: "one" is not padded to nine characters.
    EXPECT_EQ(expand("`%-9 0`|", args), "one|") << "a valid format is checked, not applied";
    EXPECT_EQ(expand("`%6.0 0`|", args), "|") << "an invalid format removes the argument";
    EXPECT_EQ(expand("`10`|", args), "|");
    const std::string longArg(100, 'q');
    // Only index 0 is set. The other nine entries are zero-initialised to null.
    const char* big[10] = {longArg.c_str()};
    EXPECT_EQ(expand("`0`", big), std::string(80, 'q')) << "an argument is cut to 80 characters";
}

TEST(Expansion, ReferencesWithFormatsBeyondFlagsWidthAndPrecisionAreRemoved)
{
    // The format text goes into a printf format: each of these would make
    // the controller write or read through a wild pointer.  Such a
    // reference is removed like any invalid one, and the rest of the line
    // runs.
    fwtest::BootOptions o;
    // Macro 1 runs three lines. The middle one carries a %1n reference, and i7 records whether the
    // third line ran, leaving 2.
    o.flash_image =
        fwtest::build_image({}, {{1, "hostile", {"set i7 1", "set s1 \"<`%1n i0`>\"", "set i7 2"}}});
    fwtest::boot_to_prompt(o);
    // i0 and s2 are given values so that each reference has something to format.
    EXPECT_EQ(visible(command("set i0 4096")), ">\\r");
    EXPECT_EQ(visible(command("set s2 \"ab\"")), ">\\r");
    auto s1 = [] {
        std::string v;
        fwtest::on_firmware([&] { v = getMacroString2(1); });
        return v;
    };
    // Each entry adds something beyond flags, width and precision: a conversion letter, a
    // positional $, a star, a length modifier, or a % sign.
    const char* const hostile[] = {
        "%1n i0",  "%9$n i0", "%1s i0",  "%1.* i0", "%2$ s2",  "%1hn e0",  "%-1n s2", "%5x i0",
        "%1d s2",  "%1ls p1", "%4.*s s2", "%+1p V", "%1.1n 0", "%2ss s2", "%1%n i0",
    };
    // Each reference is wrapped in brackets inside a quoted set of s1. The command must still
    // succeed, and only the reference may vanish, leaving "[]".
    for (const char* ref : hostile) {
        const std::string line = std::string("set s1 \"[`") + ref + "`]\"";
        EXPECT_EQ(visible(command(line)), ">\\r") << "the line " << line;
        EXPECT_EQ(s1(), "[]") << "the reference " << ref << " was not removed alone";
    }
    // The version reply must still appear when a command carries such a reference.
    EXPECT_NE(command("vers `%5x i0`").find("VELM5-PLUS"), std::string::npos)
        << "a command with such a reference did not run";
    // s1 is cleared so that the "<>" checked at the end can only come from m1.
    ASSERT_EQ(visible(command("set s1 \"\"")), ">\\r");
    EXPECT_EQ(visible(command("m1")), ">\\r") << "a macro line with such a format failed";
    int i7 = 0;
    fwtest::on_firmware([&] { i7 = getMacro_iMem(7); });
    EXPECT_EQ(i7, 2) << "the macro stopped at that line";
    EXPECT_EQ(s1(), "<>");
}

// s5 holds 40 characters. After 120 x's, the 160 characters of the value do not fit under the
// 129-character limit, so the whole value is dropped while "yz" is still copied.
TEST(Expansion, ValuesThatDoNotFitAreLeftOutWhole)
{
    fwtest::boot_to_prompt();
    fwtest::on_firmware([] { setMacroString2("0123456789012345678901234567890123456789", 5); });
    const std::string x120(120, 'x');
    EXPECT_EQ(expand(x120 + "`s5`yz"), x120 + "yz") << "a value without room must be omitted, the text after it kept";
    // With limit 129, 120 x's plus "yz" make 122 characters, which still fit.
    EXPECT_EQ(expand(x120 + "`s5`yz", nullArgs, 129), x120 + "yz");
    const std::string x140(140, 'x');
    EXPECT_EQ(expand(x140), std::string(129, 'x')) << "the line is cut at its buffer";
    // The output holds at most size - 1 characters: 130 gives 129 and 129 gives 128.
    EXPECT_EQ(expand(x140, nullArgs, 129), std::string(128, 'x'));
    // A limit of 1 leaves room only for the terminator.
    EXPECT_EQ(expand("abc", nullArgs, 1), "");
    EXPECT_EQ(expand("", nullArgs, 130), "");
    const std::string x127(127, 'x');
    // 127 x's plus "200" would need 130 characters, one over 129, so the result is omitted. The
    // following z fits as the 128th character.
    EXPECT_EQ(math(x127 + "`(100+100)`z"), x127 + "z") << "a result without room must be omitted";
    EXPECT_EQ(math(std::string(140, 'y')), std::string(129, 'y'));
}

// Each `( )` takes two operands and one of + - * / %. A leading space before an operand is
// allowed, but a space before the operator is not. Anything else loses its backticks and stays as
// text.
TEST(Arithmetic, ExpressionsAreEvaluatedOrLeftAsText)
{
    fwtest::boot_to_prompt();
    // Division truncates toward zero, as in C: -7/2 is -3 and -7%3 is -1. Results wrap at 32 bits:
    // 65536*65536 gives 0. An operand past 32 bits is first clamped, so 4294967296 becomes
    // 2147483647 and then +1 wraps to -2147483648. An unclosed expression loses only its backtick
    // and opening parenthesis.
    const Case cases[] = {
        {"`(3+5)`", "8"},
        {"`( 3+ 5)`", "8"},
        {"`(3 +4)`", "(3 +4)"},
        {"`(10/0)`", "(10/0)"},
        {"`(10%0)`", "(10%0)"},
        {"`(-7%3)`", "-1"},
        {"`(7%-3)`", "1"},
        {"`(-7/2)`", "-3"},
        {"`(6*7)` `(1-2)`", "42 -1"},
        {"`(5)`", "(5)"},
        {"`(5^2)`", "(5^2)"},
        {"`(2147483647+1)`", "-2147483648"},
        {"`(65536*65536)`", "0"},
        {"`(-2147483648/-1)`", "-2147483648"},
        {"`(-2147483648%-1)`", "0"},
        // Numbers past 32 bits are held at the ends of the board's long,
        // whatever the word size of the build.
        {"`(4294967296+1)`", "-2147483648"},
        {"`(2147483648*-1)`", "-2147483647"},
        {"`(-99999999999-1)`", "2147483647"},
        {"`(-2147483649/-1)`", "-2147483648"},
        {"a`(1+2", "a1+2"},
        {"a`(1+2)b", "a1+2)b"},
        {"x `(1+2)` y", "x 3 y"},
        {"`(1+(2)`", "(1+(2)"},
        {"plain text", "plain text"},
    };
    // Every case goes through processMath with the 130-byte limit.
    for (const Case& c : cases)
        EXPECT_EQ(math(c.in), c.out) << "the expression " << c.in << " evaluated wrongly";
}

// s6 is set last from `(`i1`+5)` with i1 at 3. It reads back as "8", so set expands references
// first and then evaluates the arithmetic.
TEST(Variables, HostCommandsSetAndGetThem)
{
    sim::Board& b = fwtest::boot_to_prompt();
    // Decimal values past 32 bits clamp, and 0x100000000 reads back as -1. e-values accept 0 to
    // 255, and the error wording follows the base used. mpush appends to M or to a given
    // s-variable; with a limit of 5 the second push adds nothing to s4's "01234". mpop removes
    // that many characters from the end: "abcabc" popped by 1 leaves "abcab", and 99 empties it.
    fwtest::expect_replies({
        {"set i20 1", ":err - arg must be i0 thru i19\r!\r"},
        {"set i-1 1", ":err - arg must be i0 thru i19\r!\r"},
        {"set i5 -12", ">\r"},
        {"get i5", "-12\r>\r"},
        {"set i5 0x1F", ">\r"},
        {"get i5", "31\r>\r"},
        {"set i5 x", ":err - syntax\r!\r"},
        {"set i5 4294967296", ">\r"},
        {"get i5", "2147483647\r>\r"},
        {"set i5 -99999999999", ">\r"},
        {"get i5", "-2147483648\r>\r"},
        {"set i5 0x100000000", ">\r"},
        {"get i5", "-1\r>\r"},
        {"set i5 0x-2", ">\r"},
        {"get i5", "-2\r>\r"},
        {"set e3 0x1000000FF", ":err - value must be 0x00 thru 0xFF\r!\r"},
        {"get i20", ":err - arg must be i0 thru i19\r!\r"},
        {"set e10 1", ":err - arg must be e0 thru eF\r!\r"},
        {"set e3 256", ":err - value must be 0 thru 255\r!\r"},
        {"set e3 -1", ":err - value must be 0 thru 255\r!\r"},
        {"set e3 0x100", ":err - value must be 0x00 thru 0xFF\r!\r"},
        {"set e3 200", ">\r"},
        {"get e3", "200\r>\r"},
        {"set eF 0xA5", ">\r"},
        {"get eF", "165\r>\r"},
        {"get e10", ":err - arg must be e0 thru eF\r!\r"},
        {"set p10 1 2", ":err - arg must be p0 thru p9\r!\r"},
        {"set p2 -3 4", ">\r"},
        {"get p2", "-3 4\r>\r"},
        {"set s10 x", ":err - arg must be s0 thru s9\r!\r"},
        {"set s1", ":err - text argument missing\r!\r"},
        {"set s1 hello world", ">\r"},
        {"get s1", "\"hello world\"\r>\r"},
        {"set s1 \"a\\x41 \"", ">\r"},
        {"get s1", "\"aA \"\r>\r"},
        {"get s10", ":err - arg must be s0 thru s9\r!\r"},
        {"get q", ":err - syntax\r!\r"},
        {"set q", ":err - syntax\r!\r"},
        {"mpush \"abc\"", ">\r"},
        {"mpush \"abc\"", ">\r"},
        {"mpop 1", ">\r"},
        {"set s0 \"`M`\"", ">\r"},
        {"get s0", "\"abcab\"\r>\r"},
        {"mpop 99", ">\r"},
        {"set s0 \"[`M`]\"", ">\r"},
        {"get s0", "\"[]\"\r>\r"},
        {"mpush 4 \"0123456789\" 5", ">\r"},
        {"mpush 4 \"0123456789\" 5", ">\r"},
        {"get s4", "\"01234\"\r>\r"},
        {"mpop 4 2", ">\r"},
        {"get s4", "\"012\"\r>\r"},
        {"mpush 10 \"x\"", "!\r"},
        {"mpush 4294967296 \"x\"", "!\r"},
        {"mpush 4", "!\r"},
        {"mpop 10 1", "!\r"},
        {"set i1 3", ">\r"},
        {"set s6 \"`(`i1`+5)`\"", ">\r"},
        {"get s6", "\"8\"\r>\r"},
    });
    // A 90-character unquoted text is stored as its first 80 characters.
    EXPECT_EQ(visible(command("set s3 " + std::string(90, 'z'))), ">\\r");
    EXPECT_EQ(visible(command("get s3")), visible("\"" + std::string(80, 'z') + "\"\r>\r"))
        << "a string variable holds 80 characters";
    std::string m;
    // Thirty pushes of "abc" would be 90 characters, but M stops at 80.
    fwtest::on_firmware([&] {
        for (int i = 0; i < 30; ++i)
            pushMacroString("abc", 0);
        m = memoryString;
    });
    EXPECT_EQ(m.size(), 80u) << "M must stop growing at 80 characters";
    EXPECT_TRUE(b.machine.reports().empty()) << b.machine.reports().front();
}

// The argument store holds 100 hotspot slots. Texts cost their length plus one byte, out of 8000
// bytes in all.
TEST(MacroArguments, HotspotStoreFitsAndRunsOut)
{
    sim::Board& b = fwtest::boot_to_prompt();
    // from marks where this test's UART output starts, so until_text looks only at later text.
    size_t from = b.uart1.sent.size();
    int stored = 0, last = -1, reuse = 0, moved = 0, kinds = 0;
    fwtest::on_firmware([&] {
        for (int h = 0; h < 100; ++h) {
            char t[16];
            std::snprintf(t, sizeof t, "args %d", h);
            // assignMacroArgs returns nonzero on success, so stored counts the bindings that took.
            stored += assignMacroArgs(h, 1, t);
        }
        last = assignMacroArgs(100, 1, "one too many");
        const char* before = getMacroArgs(5, 1);
        // Rebinding with a shorter text must keep the very same pointer and hold the new text.
        reuse = assignMacroArgs(5, 1, "a") && getMacroArgs(5, 1) == before && !std::strcmp(before, "a");
        moved = assignMacroArgs(6, 1, "a much longer text than before") && getMacroArgs(6, 1) != nullptr &&
                !std::strcmp(getMacroArgs(6, 1), "a much longer text than before");
        releaseMacroArgs(7, 1);
        // Hotspot 8 was bound only for event 1, so its event-0 text is null.
        kinds = getMacroArgs(7, 1) == nullptr && getMacroArgs(8, 0) == nullptr;
    });
    EXPECT_EQ(stored, 100);
    EXPECT_EQ(last, 0) << "the 101st hotspot must be refused";
    EXPECT_NE(fwtest::until_text(b.uart1, from, ":out of macro arg storage slots; all 100 in use\r")
                  .find(":out of macro arg storage slots; all 100 in use\r"),
              std::string::npos)
        << visible(b.uart1.sent_text(from));
    EXPECT_TRUE(reuse) << "re-binding with a shorter text must reuse the slot";
    EXPECT_TRUE(moved) << "re-binding with a longer text must find other space";
    EXPECT_TRUE(kinds);
    // big starts at 1 so the loop runs until a binding fails or forty have been made.
    int avail = 0, big = 1;
    fwtest::on_firmware([&] {
        clearMacroArgStore();
        avail = getMacroArgBytesAvailable();
        std::string t(250, 'x');
        for (int h = 0; h < 40 && big; ++h)
            big = assignMacroArgs(h, 0, t.c_str());
    });
    EXPECT_EQ(avail, 8000);
    // 31 texts of 251 bytes use 7781 of 8000 bytes. That leaves 219 bytes, so the 32nd text is
    // refused with the message checked below.
    EXPECT_EQ(big, 0) << "8000 bytes cannot hold 40 texts of 251 bytes";
    const char* full = ":out of macro arg storage space; need 251 bytes, 219 left\r";
    EXPECT_NE(fwtest::until_text(b.uart1, from, full).find(full), std::string::npos)
        << visible(b.uart1.sent_text(from));
}

// setQueuedMacroLabel(spot, event) gives the label a queued macro should start at, or null.
// checkQueuedMacroLabel(spot, label, event) returns 1 when the label fits the hotspot type and
// event. For a button the press label is ":x" plus the number and the release label starts with
// ":r" plus the number. A rejected label reports the expected one.
TEST(MacroArguments, HotspotLabelsAreCheckedAndChosenByEvent)
{
    sim::Board& b = fwtest::boot_to_prompt();
    size_t from = b.uart1.sent.size();
    int ok[6] = {};
    std::string label[6];
    // A null label is shown as "(none)" so it can be compared as a string.
    auto text = [](const char* l) { return std::string(l ? l : "(none)"); };
    fwtest::on_firmware([&] {
        TouchHotSpots[7].type = SPOT_BUTTON;
        TouchHotSpots[7].stateFlags = 0;
        label[0] = text(setQueuedMacroLabel(7, 1));
        ok[0] = checkQueuedMacroLabel(7, ":x7", 1);
        label[1] = text(setQueuedMacroLabel(7, 1));
        label[2] = text(setQueuedMacroLabel(7, 0));
        ok[1] = checkQueuedMacroLabel(7, ":r8", 0);
        // The label is accepted because it starts with ":r7". label[3] then reads ":r7", not the
        // whole text that was passed.
        ok[2] = checkQueuedMacroLabel(7, ":r7_extra", 0);
        label[3] = text(setQueuedMacroLabel(7, 0));
        TouchHotSpots[9].type = SPOT_TOGGLE;
        TouchHotSpots[9].stateFlags = 0;
        // Bound as the release macro (event 0), started when the toggle
        // runs its release macro (event 1).
        ok[3] = checkQueuedMacroLabel(9, ":s9_0", 0);
        label[4] = text(setQueuedMacroLabel(9, 1));
        // Hotspot type 0 has no label support, so the check fails and no label is kept.
        TouchHotSpots[11].type = 0;
        ok[4] = checkQueuedMacroLabel(11, ":x11", 1);
        label[5] = text(setQueuedMacroLabel(11, 1));
    });
    EXPECT_EQ(label[0], "(none)") << "no label before one was bound";
    EXPECT_EQ(ok[0], 1);
    EXPECT_EQ(label[1], ":x7");
    EXPECT_EQ(label[2], "(none)") << "a release must not start at the press label";
    EXPECT_EQ(ok[1], 0);
    EXPECT_EQ(ok[2], 1) << "the label must begin with the expected text";
    EXPECT_EQ(label[3], ":r7");
    EXPECT_EQ(ok[3], 1);
    EXPECT_EQ(label[4], ":s9_0");
    EXPECT_EQ(ok[4], 0);
    EXPECT_EQ(label[5], "(none)");
    std::string out = fwtest::until_text(b.uart1, from, ":no macro label support for hotspot type 0\r");
    EXPECT_NE(out.find(":xm label should be :r7\r"), std::string::npos) << visible(out);
    EXPECT_NE(out.find(":no macro label support for hotspot type 0\r"), std::string::npos) << visible(out);
}

}  // namespace
