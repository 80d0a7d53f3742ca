// The drawing-state stack ("ss", "sr", per macro depth) and the helpers
// that command handlers share: colour texts, text-mode names, tokens and
// escaped text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/KM_macros.h"
#include "app/command.h"
#include "graphics/GUI.h"
#include "support/host.h"
#include "support/prompts.h"

namespace {

using fwtest::command;
using fwtest::visible;
using fwtest::OK;

// Snapshot of the GUI state that the reply-text commands do not report, read back by context().
struct Context {
    int penSize, lineStyle, drawMode, textAlign, textMode, x, y;
    const char* modeName;
};

// Reads the values inside fwtest::on_firmware so that the GUI getters and curTextMode are read on
// the firmware side; the struct is returned by value.
Context context()
{
    Context c{};
    fwtest::on_firmware([&c] {
        c.penSize = GUI_GetPenSize();
        c.lineStyle = GUI_GetLineStyle();
        c.drawMode = GUI_GetDrawMode();
        c.textAlign = GUI_GetTextAlign();
        c.textMode = GUI_GetTextMode();
        c.x = GUI_GetDispPosX();
        c.y = GUI_GetDispPosY();
        // modeName keeps curTextMode's pointer, so it names whatever that pointer shows when the
        // test compares it.
        c.modeName = curTextMode;
    });
    return c;
}

// Each line must be answered with OK; a failing ASSERT_EQ ends only this helper, and the calling
// test goes on with its next step.
void send(const std::vector<std::string>& lines)
{
    for (const std::string& l : lines)
        ASSERT_EQ(visible(command(l)), visible(OK)) << "\"" << l << "\"";
}

// Sets every part of the drawing state, saves it with "ss", changes every part, then checks that
// "sr" brings back each value set before the save.
TEST(DrawingState, SaveAndRestoreGiveEverythingBack)
{
    fwtest::boot_to_prompt();
    // "d x" is the step that later yields GUI_DRAWMODE_XOR, and "o 100 50" with "sc 10 20" gives
    // the text position of 110, 70 checked at the end.
    send({"s 2 3", "p 4", "d x", "o 100 50", "sc 10 20", "f 20B"});
    fwtest::on_firmware([] {
        GUI_SetLineStyle(2);
        GUI_SetTextAlign(5);
        // Line style, alignment and text mode are set through the GUI calls directly, on the
        // firmware side.
        setTextMode("TR");
    });
    send({"ss", "s 1 0", "p 1", "d n", "o 0 0", "f 12"});
    fwtest::on_firmware([] {
        GUI_SetLineStyle(0);
        GUI_SetTextAlign(0);
        setTextMode("N");
    });
    send({"sr"});
    EXPECT_EQ(visible(command("S")), visible("FF0000 (001F) 00FF00 (07E0)\r>\r")) << "colours after sr";
    EXPECT_EQ(visible(command("p")), visible("4\r>\r")) << "pen after sr";
    EXPECT_EQ(visible(command("o")), visible("100 50\r>\r")) << "origin after sr";
    EXPECT_EQ(visible(command("f")), visible("20B\r>\r")) << "font after sr";
    Context c = context();
    EXPECT_EQ(c.drawMode, GUI_DRAWMODE_XOR) << "draw mode after sr";
    EXPECT_EQ(c.lineStyle, 2) << "line style after sr";
    EXPECT_EQ(c.textAlign, 5) << "alignment after sr";
    // Mode 6 is "TR": the TextModeNames table gives T as 2 and R as 4, so 2 + 4 = 6.
    EXPECT_EQ(c.textMode, 6) << "text mode after sr";
    EXPECT_STREQ(c.modeName, "TR") << "text-mode name after sr";
    // 100 + 10 = 110 and 50 + 20 = 70: the origin plus the "sc" offset.
    EXPECT_EQ(c.x, 110) << "text position after sr";
    EXPECT_EQ(c.y, 70) << "text position after sr";
}

// Writing macroDepth directly stands for running inside a macro, so each depth's "ss"/"sr" pair
// can be checked apart from the others.
TEST(DrawingState, EachMacroDepthHasItsOwnRecord)
{
    fwtest::boot_to_prompt();
    send({"s 2 3", "ss"});
    fwtest::on_firmware([] { macroDepth = 1; });
    send({"s 5 1", "ss", "s 0 0", "sr"});
    // Depth 1 saved "s 5 1" and not the later "s 0 0", so "sr" at depth 1 gives back "s 5 1".
    EXPECT_EQ(visible(command("S")), visible("0000FF (F800) FFFFFF (FFFF)\r>\r")) << "depth 1 restores its own record";
    fwtest::on_firmware([] { macroDepth = 0; });
    // Back at depth 0, the record saved after "s 2 3" must still hold, since depth 1 wrote to its
    // own record.
    send({"sr"});
    EXPECT_EQ(visible(command("S")), visible("FF0000 (001F) 00FF00 (07E0)\r>\r"))
        << "a save at depth 1 overwrote the host's record";
    fwtest::on_firmware([] { macroDepth = 2; });
    EXPECT_EQ(visible(command("sr")), visible("!\r"))
        << "a record never saved must not be restored";
    fwtest::on_firmware([] { macroDepth = 7; });
    // A depth of 7 makes "ss" answer "!" instead of saving.
    EXPECT_EQ(visible(command("ss")), visible("!\r"));
    // Puts the depth back to the host's level.
    fwtest::on_firmware([] { macroDepth = 0; });
}

TEST(DrawingState, StartUpFillsTheHostsRecord)
{
    fwtest::boot_to_prompt();
    // No "ss" is sent, so "sr" restores only what start-up put in record 0.
    send({"s 2 3", "p 6", "sr"});
    EXPECT_EQ(visible(command("S")), visible("000000 (0000) FFFFFF (FFFF)\r>\r"))
        << "start-up leaves black on white in record 0";
    EXPECT_EQ(visible(command("p")), visible("1\r>\r"));
    EXPECT_EQ(visible(command("ss x")), visible("!\r")) << "ss takes no arguments";
}

TEST(CommandHelpers, ColourTexts)
{
    // A leading blank is skipped, and each of three digits stands for two: "F80" gives FF8800.
    EXPECT_EQ(atoRGB(" 0F0"), 0x00FF00);
    EXPECT_EQ(atoRGB("F80"), 0xFF8800);
    // Only three or six characters are taken: five and seven give -1.
    EXPECT_EQ(atoRGB("12345"), -1);
    EXPECT_EQ(atoRGB("1234567"), -1);
    EXPECT_EQ(atoRGB("12G456"), 0x12) << "a character that is no digit ends a six-digit number";
    EXPECT_EQ(atoRGB("0x00FF"), 0x0000FF) << "six characters are read as \"%x\" reads them, 0x and all";
    EXPECT_EQ(atoRGB("0X0F0F"), 0x000F0F);
    EXPECT_EQ(atoRGB("-00001"), -1) << "\"%x\" takes a sign too";
    EXPECT_EQ(atoRGB("0x0"), 0x000000) << "three characters are three digits, x counting as 0";
    // atoBGR reverses the byte order of the RGB value, so "0000FF" gives 0xFF0000.
    EXPECT_EQ(atoBGR("0000FF"), 0xFF0000u);
    EXPECT_EQ(atoBGR("xy"), 0xFFFFFFu) << "a refused text is white";
    uint32_t c = 0;
    EXPECT_TRUE(readColorWord("F00", &c));
    // readColorWord stores in the same BGR order: "F00" gives 0x0000FF.
    EXPECT_EQ(c, 0x0000FFu);
    EXPECT_TRUE(readColorWord(" 00ff00", &c));
    EXPECT_EQ(c, 0x00FF00u);
    // readColorWord is stricter than atoRGB: "12G456" and "0x00FF", which atoRGB reads, are
    // refused here, as are two and four digits.
    for (const char* bad : {"", "F0", "F000", "12G456", "red", "0x00FF"})
        EXPECT_FALSE(readColorWord(bad, &c)) << "\"" << bad << "\" read as a colour";
    EXPECT_EQ(atoh('7'), 7);
    EXPECT_EQ(atoh('c'), 12);
    EXPECT_EQ(atoh('F'), 15);
    // A character that is no hex digit reads as 0.
    EXPECT_EQ(atoh('g'), 0);
    char digit = 'b';
    // toHex changes the character in place into its digit value.
    toHex(&digit);
    EXPECT_EQ(digit, 11);
    EXPECT_EQ(shtoU8("4a"), 0x4A);
    EXPECT_EQ(shtoU8("A0"), 0xA0);
    EXPECT_EQ(color_map[5], 0x0000FFu) << "entry 5 is red";
    EXPECT_EQ(color_map[19], 0xFF0000u) << "entry 19 is blue";
}

TEST(CommandHelpers, TextModeNames)
{
    fwtest::boot_to_prompt();
    struct Case {
        const char* name;
        int result, mode;
        const char* kept;
    };
    // Order matters: the refused names "Q" and "" come after "TRX" and must leave its mode 6 and
    // the name "TR" in place; "TRX" itself is kept as "TR".
    const std::vector<Case> cases = {
        {"N", 1, 0, "N"}, {"X", 1, 1, "X"}, {"T", 1, 2, "T"}, {"R", 1, 4, "R"},
        {"TR", 1, 6, "TR"}, {"TRX", 1, 6, "TR"}, {"Q", 0, 6, "TR"}, {"", 0, 6, "TR"},
    };
    for (const Case& c : cases) {
        // getTextMode must agree with GUI_GetTextMode after every call, refused ones included.
        int result = 0, mode = 0, last = 0;
        const char* kept = 0;
        fwtest::on_firmware([&] {
            result = setTextMode(c.name);
            mode = GUI_GetTextMode();
            last = getTextMode();
            kept = curTextMode;
        });
        EXPECT_EQ(result, c.result) << "setTextMode(\"" << c.name << "\")";
        EXPECT_EQ(mode, c.mode) << "text mode after \"" << c.name << "\"";
        EXPECT_EQ(last, c.mode) << "last text mode after \"" << c.name << "\"";
        EXPECT_STREQ(kept, c.kept) << "text-mode name after \"" << c.name << "\"";
    }
}

// What escstrl makes of a line: the bytes, where rest points, the length.
struct Escaped {
    // found is true only when escstrl returned a string.
    bool found;
    std::string bytes, rest;
};

Escaped escape(const std::string& line)
{
    // Text after the terminating NUL would be read by a decoder that runs on.
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back(0);
    const std::string tail = "\"LEAK\\";
    buf.insert(buf.end(), tail.begin(), tail.end());
    buf.push_back(0);
    // rest and length start as values escstrl never gives, so the test sees whether each is
    // written.
    char* rest = reinterpret_cast<char*>(1);
    int length = -1;
    char* s = escstrl(buf.data(), '"', &rest, &length);
    if (!s) {
        // Where no quote is found, rest must be set to null.
        EXPECT_EQ(rest, nullptr) << "rest after \"" << line << "\"";
        return {false, "", ""};
    }
    EXPECT_LE(rest, buf.data() + line.size()) << "\"" << line << "\": rest points past the end of the line";
    // The bytes are cut by length, not at a NUL, because a decoded "\0" puts a NUL inside the
    // text.
    return {true, std::string(s, static_cast<size_t>(length)), std::string(rest)};
}

TEST(CommandHelpers, EscapedText)
{
    struct Case {
        std::string line;
        bool found;
        std::string bytes, rest;
    };
    // \x takes two hex digits, as \X4a gives J; where fewer follow, or no hex digit, the escape
    // yields the letter itself, and an unknown escape such as \q yields q. rest starts after the
    // closing quote.
    const std::vector<Case> cases = {
        {"t \"A\\x41\\n\" 10 20", true, "AA\n", " 10 20"},
        {"\"a\\rb\\0c\"", true, std::string("a\rb\0c", 5), ""},
        {"\"back\\\\slash \\\"quoted\\\"\" x", true, "back\\slash \"quoted\"", " x"},
        {"\"\\X4a\\q\"", true, "Jq", ""},
        {"\"unclosed", true, "unclosed", ""},
        {"\"ends in a backslash\\", true, "ends in a backslash", ""},
        {"\"short \\x4", true, "short x4", ""},
        {"\"short \\x", true, "short x", ""},
        {"\"not hex \\xg1\"", true, "not hex xg1", ""},
        {"\"\\x4\" 1 2", true, "x4", " 1 2"},
        {"no quote", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        Escaped e = escape(c.line);
        EXPECT_EQ(e.found, c.found) << "\"" << c.line << "\"";
        EXPECT_EQ(visible(e.bytes), visible(c.bytes)) << "decoding \"" << c.line << "\"";
        EXPECT_EQ(e.rest, c.rest) << "rest of \"" << c.line << "\"";
    }
    char line[] = "say \"hi\" now";
    char* rest = 0;
    // escstr decodes the same way without giving a length.
    EXPECT_STREQ(escstr(line, '"', &rest), "hi");
    EXPECT_STREQ(rest, " now");
}

TEST(CommandHelpers, TokensBlanksAndComments)
{
    struct Tok {
        std::string s;
        std::string token, rest;
        bool null;
    };
    const std::vector<Tok> toks = {
        {"abc<def>ghi", "abc", "def>ghi", false},
        {"<<abc<<def", "<<abc", "def", false},
        {"abc", "abc", "", false},
        {"", "", "", true},
    };
    for (const Tok& t : toks) {
        std::vector<char> buf(t.s.begin(), t.s.end());
        buf.push_back(0);
        char* rest = reinterpret_cast<char*>(1);
        char* got = strtokr(buf.data(), '<', &rest);
        if (t.null) {
            EXPECT_EQ(got, nullptr) << "strtokr(\"" << t.s << "\")";
            EXPECT_EQ(rest, nullptr) << "strtokr(\"" << t.s << "\") rest";
            continue;
        }
        EXPECT_EQ(std::string(got), t.token) << "strtokr(\"" << t.s << "\")";
        EXPECT_EQ(std::string(rest), t.rest) << "strtokr(\"" << t.s << "\") rest";
    }
    char* none = reinterpret_cast<char*>(1);
    // A null string also sets rest to null.
    EXPECT_EQ(strtokr(nullptr, '<', &none), nullptr);
    EXPECT_EQ(none, nullptr);

    struct Cut {
        std::string line, kept;
        int left;
    };
    const std::vector<Cut> cuts = {
        {"t \"a // b\" 1 2", "t \"a // b\" 1 2", 1},
        {"l 1 2 3 4   // a line", "l 1 2 3 4", 1},
        {"l 1 2 3 4 ///", "l 1 2 3 4", 1},
        {"// only", "", 0},
        {"\"quoted // start\" // cut", "\"quoted // start\"", 1},
        {"t \"a \\\" // b\"", "t \"a \\\" // b\"", 1},
        {"vers  ", "vers  ", 1},
    };
    for (const Cut& c : cuts) {
        std::vector<char> buf(c.line.begin(), c.line.end());
        buf.push_back(0);
        EXPECT_EQ(killTrailingComment(buf.data()), c.left) << "\"" << c.line << "\"";
        EXPECT_EQ(std::string(buf.data()), c.kept) << "comment cut from \"" << c.line << "\"";
    }
    char blanks[] = " \t x";
    EXPECT_STREQ(skipLeadingWhitespace(blanks), "x");
    char only[] = "   ";
    EXPECT_STREQ(skipLeadingWhitespace(only), "");
    // A null string gives null back.
    EXPECT_EQ(skipLeadingWhitespace(nullptr), nullptr);
}

}  // namespace
