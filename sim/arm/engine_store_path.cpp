// How stores into RAM get through the engine (see engine_store_path.h).
//
// What Unicorn 2.0.1 does with a store: the engine's TLB entry of every
// writable RAM page carries TLB_NOTDIRTY, since the release keeps no record
// of clean memory, so translated code calls the store helper for every
// store instead of writing the host memory itself.  The helper looks for
// translated code in the page to throw away, and first builds a "page
// collection", a tree of the pages concerned that it allocates and frees on
// every store.  The engine is single-threaded and takes no page locks, so
// the collection serves nothing: the store helper, tb_invalidate_phys_range
// and tb_invalidate_phys_page_range of 2.0.1 only hand it back to
// page_collection_unlock.
//
// What this program does with 2.0.1: the engine's calls of a few of its own
// functions go through the dynamic linker, so the definitions below take
// their place (the engine's own are reached through dlsym):
// - page_collection_lock/unlock do nothing, as in Unicorn's later releases;
// - tlb_set_page_with_attrs, which fills a TLB entry, then takes TLB_NOTDIRTY
//   off the entry of a page of board RAM that holds no translated code
//   (with the engine's tlb_set_dirty), as QEMU itself does for clean pages:
//   stores there go straight to memory;
// - tlb_protect_code, called as a page gets its first translated code, then
//   puts TLB_NOTDIRTY back on the entries that reach the page (the engine's
//   tlb_reset_dirty), so stores into code keep throwing away what they
//   change, and the page keeps the slow path from then on.
// A store hook is called from the store helper alone; while one watches,
// every entry keeps the slow path (set_all_stores_hooked).
//
// The signatures are those of 2.0.1 (QEMU 5.0 with Unicorn's changes), for
// the ARM target: target_ulong is 32 bits.
#include "arm/engine_store_path.h"

#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <unordered_set>
#include <vector>

namespace sim::arm::store_path {

namespace {

// 2.0.1, the release (uc_version: major, minor, patch, extra a byte each).
constexpr unsigned kTakenOverRelease = 0x020001FF;
// The engine's page for this core, and QEMU's PAGE_WRITE.
constexpr uint32_t kPage = 1024;
constexpr int kPageWrite = 2;

struct MemTxAttrs {
    uint32_t bits;
};

using SetPage = void (*)(void* cpu, uint32_t vaddr, uint64_t paddr, MemTxAttrs attrs, int prot, int mmu_idx,
                         uint32_t size);
using ProtectCode = void (*)(void* uc, uint64_t ram_addr);
using LockPages = void* (*)(void* uc, uint64_t start, uint64_t end);
using UnlockPages = void (*)(void* pages);
using SetDirty = void (*)(void* cpu, uint32_t vaddr);
using ResetDirty = void (*)(void* cpu, uint64_t host_start, uint64_t length);
using FlushTlb = void (*)(void* cpu);
using MapRamPtr = void* (*)(void* uc, void* block, uint64_t ram_addr);

struct Engine {
    bool taken_over = false;
    SetPage set_page = nullptr;
    ProtectCode protect_code = nullptr;
    LockPages lock_pages = nullptr;
    UnlockPages unlock_pages = nullptr;
    SetDirty set_dirty = nullptr;
    ResetDirty reset_dirty = nullptr;
    FlushTlb flush_tlb = nullptr;
    MapRamPtr map_ram_ptr = nullptr;
};
Engine engine;

struct Span {
    uint32_t base, size;
    uint8_t* host;
};
std::vector<Span> ram;
void* cpu = nullptr;  // the engine's processor, as its TLB fills name it
std::unordered_set<uintptr_t> code_pages;  // host page numbers
bool all_hooked = false;


template <typename F>
F lookup(void* handle, const char* name)
{
    return reinterpret_cast<F>(dlsym(handle, name));
}

// The engine's own definitions, for a library where this program does not
// take the path over.
const Engine& own()
{
    static const Engine e = [] {
        Engine o;
        o.set_page = lookup<SetPage>(RTLD_NEXT, "tlb_set_page_with_attrs_arm");
        o.protect_code = lookup<ProtectCode>(RTLD_NEXT, "tlb_protect_code_arm");
        o.lock_pages = lookup<LockPages>(RTLD_NEXT, "page_collection_lock_arm");
        o.unlock_pages = lookup<UnlockPages>(RTLD_NEXT, "page_collection_unlock_arm");
        return o;
    }();
    return e;
}

uint8_t* host_of(uint64_t paddr)
{
    for (const Span& s : ram)
        if (paddr - s.base < s.size)
            return s.host + (paddr - s.base);
    return nullptr;
}

}  // namespace

bool take_over()
{
    if (uc_version(nullptr, nullptr) != kTakenOverRelease)
        return false;
    Engine e = own();
    e.set_dirty = lookup<SetDirty>(RTLD_DEFAULT, "tlb_set_dirty_arm");
    e.reset_dirty = lookup<ResetDirty>(RTLD_DEFAULT, "tlb_reset_dirty_arm");
    e.flush_tlb = lookup<FlushTlb>(RTLD_DEFAULT, "tlb_flush_arm");
    e.map_ram_ptr = lookup<MapRamPtr>(RTLD_DEFAULT, "qemu_map_ram_ptr_arm");
    e.taken_over = e.set_page && e.protect_code && e.lock_pages && e.unlock_pages && e.set_dirty &&
                   e.reset_dirty && e.flush_tlb && e.map_ram_ptr;
    if (e.taken_over)
        engine = e;
    return e.taken_over;
}

bool taken_over()
{
    return engine.taken_over;
}

bool holds_code(const uint8_t* host)
{
    return code_pages.count(reinterpret_cast<uintptr_t>(host) / kPage) != 0;
}

void engine_opened()
{
    cpu = nullptr;
    ram.clear();
    code_pages.clear();
    all_hooked = false;
}

void map_ram(uint32_t base, uint32_t size, uint8_t* host)
{
    unmap(base, size);
    ram.push_back({base, size, host});
}

void unmap(uint32_t base, uint32_t size)
{
    for (auto it = ram.begin(); it != ram.end();)
        it = it->base == base && it->size == size ? ram.erase(it) : it + 1;
}

void set_all_stores_hooked(bool on)
{
    if (!engine.taken_over || on == all_hooked)
        return;
    all_hooked = on;
    if (!cpu)
        return;
    if (on)
        engine.reset_dirty(cpu, 0, UINT64_MAX);  // every RAM entry
    else
        engine.flush_tlb(cpu);  // filled again as they are used, the fast ones fast
}

}  // namespace sim::arm::store_path

using namespace sim::arm::store_path;

extern "C" __attribute__((visibility("default"))) void* page_collection_lock_arm(void* uc, uint64_t start,
                                                                                 uint64_t end)
{
    if (engine.taken_over)
        return nullptr;
    return own().lock_pages ? own().lock_pages(uc, start, end) : nullptr;
}

extern "C" __attribute__((visibility("default"))) void page_collection_unlock_arm(void* pages)
{
    if (!engine.taken_over && own().unlock_pages)
        own().unlock_pages(pages);
}

extern "C" __attribute__((visibility("default"))) void tlb_set_page_with_attrs_arm(void* c, uint32_t vaddr,
                                                                                   uint64_t paddr, MemTxAttrs attrs,
                                                                                   int prot, int mmu_idx, uint32_t size)
{
    if (!engine.taken_over) {
        own().set_page(c, vaddr, paddr, attrs, prot, mmu_idx, size);
        return;
    }
    engine.set_page(c, vaddr, paddr, attrs, prot, mmu_idx, size);
    cpu = c;
    if (all_hooked || !(prot & kPageWrite))
        return;
    const uint8_t* host = host_of(paddr);
    if (host && !code_pages.count(reinterpret_cast<uintptr_t>(host) / kPage))
        engine.set_dirty(c, vaddr);
}

extern "C" __attribute__((visibility("default"))) void tlb_protect_code_arm(void* uc, uint64_t ram_addr)
{
    if (!engine.taken_over) {
        own().protect_code(uc, ram_addr);
        return;
    }
    engine.protect_code(uc, ram_addr);
    const uintptr_t page = reinterpret_cast<uintptr_t>(engine.map_ram_ptr(uc, nullptr, ram_addr)) / kPage;
    if (code_pages.insert(page).second && cpu)
        engine.reset_dirty(cpu, page * kPage, kPage);
}
