// How stores into RAM get through the engine (engine_store_path.cpp).
//
// Unicorn 2.0.1 sends every store into RAM down QEMU's slow path, the one
// meant for pages that hold translated code, and there allocates and frees
// a tree on every store: the stores the firmware makes cost a hundred times
// what its other instructions cost.  With that release this program takes
// the path over: a page of board RAM that holds no translated code takes
// stores at full speed, as in QEMU itself and in Unicorn's later releases,
// and a page that does hold some keeps the slow path, which throws away the
// translations a store changes.  Another release is left as it is.
#pragma once

#include <cstdint>

namespace sim::arm::store_path {

// Once, before the first engine is opened; true with the release whose
// store path this program takes over.
bool take_over();
bool taken_over();

// Whether translated code of the engine has come from the page of host
// memory at host since the engine was opened.
bool holds_code(const uint8_t* host);

// A new engine (the old one closed): nothing translated, no processor yet.
void engine_opened();
// Board RAM as the engine maps it: board addresses [base, base + size) at
// host memory; an alias of the same host memory may be mapped too.
void map_ram(uint32_t base, uint32_t size, uint8_t* host);
void unmap(uint32_t base, uint32_t size);
// While on, every store into RAM goes through the engine's store helper,
// the only place that calls store hooks: translated code writes memory
// itself wherever the engine's TLB lets it, a store hook or not (code
// translated before the hook was added does).
void set_all_stores_hooked(bool on);

}  // namespace sim::arm::store_path
