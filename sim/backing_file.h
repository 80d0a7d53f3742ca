// The files that keep a memory's contents from one run to the next (the
// NOR flash behind the board's flash window, the EEPROM behind its model).
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// path opened for reading and writing, created when missing and grown to
// size bytes when shorter: what it did not hold yet reads as fill, as the
// chip's unwritten cells do.  The caller closes the descriptor.  Failures
// throw std::runtime_error naming the file as name ("cannot open NAME: ...",
// "cannot write NAME: ...", with the size it must have).
int open_backing_file(const std::string& path, uint64_t size, uint8_t fill, const std::string& name);

}  // namespace sim
