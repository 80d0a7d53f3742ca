// Checks a table of command lines against the replies the host must get.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/host.h"
#include "support/prompts.h"

namespace fwtest {

// Sends each line on the command port in turn; its reply, prompt included,
// must be the one given, within limit of board time.
inline void expect_replies(const std::vector<std::pair<std::string, std::string>>& cases, sim::Time limit = sim::kSecond)
{
    for (const auto& [line, reply] : cases)
        EXPECT_EQ(visible(command(line, limit)), visible(reply)) << "\"" << line << "\"";
}

// A line sent after the drawing origin it needs ("o x y").
struct PlacedLine {
    const char* origin;
    const char* line;
    const char* reply;
};

// Each line from a cleared screen after its origin, and a pass of the main
// loop for what runs in the background: its reply must be the one given,
// and nothing may be drawn.
inline void expect_replies_drawing_nothing(sim::Board& b, const std::vector<PlacedLine>& cases)
{
    for (const PlacedLine& c : cases) {
        clear_screen();
        ASSERT_EQ(command(c.origin), OK) << c.origin;
        EXPECT_EQ(visible(command(c.line)), visible(c.reply)) << "\"" << c.line << "\" after \"" << c.origin << "\"";
        ASSERT_EQ(command("w 0"), OK);
        EXPECT_TRUE(untouched_outside(b, 0, 0, -1, -1)) << "\"" << c.line << "\" drew";
    }
}

}  // namespace fwtest
