// SIF font files written by fontgen from the faces of the compiled-in
// fonts, and the memory-image entries that carry them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/image_builder.h"

namespace fwtest {

// The .sif file of one font of the compiled-in table (aa2: as a 2-bpp
// anti-aliased font).
std::vector<uint8_t> sif_of(const std::string& font, bool aa2 = false);

// A font entry of a memory image: the SIF bytes under an alias, of a kind
// (ExtFontKind).
TestBitmap font_entry(const std::string& alias, uint8_t kind, std::vector<uint8_t> bytes);

}  // namespace fwtest
