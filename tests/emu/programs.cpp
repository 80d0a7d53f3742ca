/*
 * Compares two decoded screen pictures pixel by pixel, and polls two running programs until their
 * screens match or a time bound passes.
 */
#include "emu/programs.h"

#include <cstdio>
#include <thread>

namespace emutest {

std::string first_difference(const fwtest::Bmp& got, const fwtest::Bmp& want)
{
    if (!got.valid || !want.valid)
        return "unreadable picture: " + got.problem + want.problem;
    if (got.width != want.width || got.height != want.height)
        return "pictures of " + std::to_string(got.width) + "x" + std::to_string(got.height) + " and " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    size_t differing = 0, first = 0;
    // differing++ == 0 holds only on the first mismatch, so first keeps the earliest index while
    // every mismatch is counted.
    for (size_t i = 0; i < got.rgb.size(); ++i)
        if (got.rgb[i] != want.rgb[i] && differing++ == 0)
            first = i;
    if (!differing)
        return "";
    char b[160];
    // The flat index splits into x and y by the width: at width 800, index 1605 is 5,2.
    std::snprintf(b, sizeof b, "%zu pixels differ, the first at %zu,%zu: %06X against %06X", differing,
                  first % static_cast<size_t>(got.width), first / static_cast<size_t>(got.width), got.rgb[first],
                  want.rgb[first]);
    return b;
}

std::string until_screens_agree(fwtest::SimulatorProgram& a, fwtest::SimulatorProgram& b)
{
    // Returned as it stands only if the loop never runs.
    std::string diff = "no picture";
    for (auto end = fwtest::Clock::now() + std::chrono::minutes(2); fwtest::Clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
        diff = first_difference(a.screen(), b.screen());
        if (diff.empty())
            return diff;
    }
    return diff;
}

}  // namespace emutest
