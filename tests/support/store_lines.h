// The lines a host sends to put a memory image into the controller's store
// as Dravik sends them, for tests that change the image under a running
// board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fwtest {

// A programming line carrying bytes, escaped as Dravik escapes them.
std::string programming_line(const std::vector<uint8_t>& bytes);

// Dravik's Store of image: each erase block it covers ("xmc"), the image
// from offset 2 in lines of 128 bytes ("xmp 0x0 0x2 0" ... " Q", " Q"),
// the validity word alone ("xmp 0x0 0x0 0" ... " Q") and "*LOAD".  Every
// line is answered by a prompt or by "p>".
std::vector<std::string> dravik_store(const std::vector<uint8_t>& image);

}  // namespace fwtest
