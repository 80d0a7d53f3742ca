// Command-port text with its control bytes made readable, for failure
// messages and for comparisons that print both sides.
#pragma once

#include <cstdio>
#include <string>

namespace fwtest {

inline std::string visible(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

}  // namespace fwtest
