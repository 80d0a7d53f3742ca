/*
 * Runs a short ARM loop straight on the host instead of in the engine. decode walks the
 * instructions reachable from a loop head, keeps them as Ops linked by next and target indices,
 * and accepts the loop only if control comes back to the head and some register moves by a
 * constant of one sign. run then executes passes from the head on a copy of the registers and
 * flags, with loads and stores going through PassMemory to LoopRam. A pass is kept only if it
 * returns to the head within its budget, every access fits in one mapped span, and a moving
 * register changed. Otherwise its stores and registers are undone, so the state handed back is
 * always at the start of a pass.
 */
#include "arm/moving_loop.h"

#include <algorithm>
#include <cstring>

namespace sim::arm {

using Op = MovingLoop::Op;

namespace {

constexpr uint8_t kPc = 15;
// The N, Z, C and V bits of the status word; every nzcv value in this file uses these masks.
constexpr uint32_t kN = 1u << 31, kZ = 1u << 30, kC = 1u << 29, kV = 1u << 28;
constexpr uint8_t kAlways = 14;

bool bit(uint32_t w, unsigned n)
{
    return (w >> n) & 1;
}

// ---------------------------------------------------------------- decoding

// One instruction; anything the loop cannot run is Leave (with its
// condition: where that fails, the instruction does nothing).
Op decode_op(uint32_t addr, uint32_t w)
{
    Op o;
    o.addr = addr;
    o.word = w;
    o.cond = static_cast<uint8_t>(w >> 28);
    // Condition 15 is the unconditional instruction space; nothing else is decoded for it, and it
    // runs as unconditional.
    if (o.cond == 15) {
        o.cond = kAlways;
        return o;
    }
    // Bits 27..25 pick the class: 0 is data processing by register (multiplies and extra transfers
    // when bits 7 and 4 are both set), 1 is data processing by immediate, 2 and 3 are word and
    // byte transfers, 4 is block transfers, 5 is branches.
    const uint32_t kind = (w >> 25) & 7;
    o.rn = (w >> 16) & 15;
    o.rd = (w >> 12) & 15;
    o.rm = w & 15;
    o.pre = bit(w, 24);
    o.up = bit(w, 23);
    o.load = bit(w, 20);
    // Leave keeps the condition and any fields decoded so far, so the loop can still skip a Leave
    // whose condition fails.
    const auto leave = [&] {
        o.kind = Op::Leave;
        return o;
    };
    if (kind == 0 && (w & 0x90) == 0x90) {
        const uint32_t sh = (w >> 5) & 3;
        if (sh == 0) {
            o.s = bit(w, 20);
            o.rs = (w >> 8) & 15;
            o.accumulate = bit(w, 21);
            if ((w & 0x0FC000F0) == 0x00000090) {
                // MUL, MLA: rd in bits 19..16, the addend in 15..12.
                o.kind = Op::Mul;
                std::swap(o.rd, o.rn);
                // Any PC operand or result takes the instruction out of the loop.
                if (o.rd == kPc || o.rm == kPc || o.rs == kPc || (o.accumulate && o.rn == kPc))
                    return leave();
                return o;
            }
            if ((w & 0x0F8000F0) == 0x00800090) {
                // The long multiplies: high in bits 19..16, low in 15..12.
                o.kind = Op::MulLong;
                o.sign = bit(w, 22);
                // A long multiply whose high and low halves name the same register is left too.
                if (o.rd == kPc || o.rn == kPc || o.rm == kPc || o.rs == kPc || o.rd == o.rn)
                    return leave();
                return o;
            }
            return leave();  // swaps
        }
        // Halfwords, signed bytes and doublewords.
        o.kind = Op::Transfer;
        // Post-indexed forms always write back; pre-indexed ones only with bit 21.
        o.writeback = !o.pre || bit(w, 21);
        o.imm = bit(w, 22);
        // The immediate offset is split: bits 11..8 give the high nibble and bits 3..0 the low
        // one, so 0x3 and 0x4 there give 0x34.
        o.value = ((w >> 4) & 0xF0) | (w & 0xF);
        if (!o.pre && bit(w, 21))
            return leave();
        if (o.load) {
            // Loads: sh 1 is an unsigned halfword, sh 2 a signed byte, sh 3 a signed halfword.
            o.size = sh == 1 ? 2 : sh == 2 ? 1 : 2;
            o.sign = sh != 1;
        } else if (sh == 1) {
            o.size = 2;
        } else {
            // On the store side, sh 2 is a doubleword load and sh 3 a doubleword store, so load is
            // set from sh.
            o.size = 8;
            o.load = sh == 2;
        }
        if (o.rd == kPc || (!o.imm && o.rm == kPc) || (o.rn == kPc && o.writeback))
            return leave();
        // A pair must start at an even register below 14, since rd + 1 of 14 would be the PC. A
        // doubleword load also may not overwrite a written-back base or the offset register.
        if (o.size == 8 && (o.rd % 2 || o.rd == 14 ||
                            (o.load && ((o.writeback && (o.rn == o.rd || o.rn == o.rd + 1)) ||
                                        (!o.imm && (o.rm == o.rd || o.rm == o.rd + 1))))))
            return leave();
        // Loading into the register that is also written back is left to the engine.
        if (o.load && o.writeback && o.rn == o.rd)
            return leave();
        return o;
    }
    if (kind == 0 || kind == 1) {
        o.opcode = (w >> 21) & 15;
        o.s = bit(w, 20);
        if (o.opcode >= 8 && o.opcode <= 11 && !o.s)
            return leave();  // status register moves, BX, CLZ and the like
        if (o.rd == kPc)
            return leave();  // a jump, a return
        o.kind = Op::Alu;
        if (kind == 1) {
            // The 8-bit immediate is rotated right by twice bits 11..8. For example, 0xFF with
            // field 4 becomes 0xFF000000.
            const unsigned rot = ((w >> 8) & 15) * 2;
            o.value = rotate_right(w & 0xFF, rot);
            // carry -1 means the shifter leaves C as it is; with a rotation, the carry out is bit
            // 31 of the value.
            o.carry = rot ? static_cast<int8_t>(o.value >> 31) : -1;
            return o;
        }
        o.imm = false;
        o.shift = (w >> 5) & 3;
        if (bit(w, 4)) {
            o.by_reg = true;
            o.rs = (w >> 8) & 15;
            // Register-shifted forms that read the PC are left out.
            if (o.rs == kPc || o.rm == kPc || o.rn == kPc)
                return leave();
        } else {
            o.amount = (w >> 7) & 31;
        }
        return o;
    }
    if (kind == 2 || kind == 3) {
        // A register offset with bit 4 set is not a transfer.
        if (kind == 3 && bit(w, 4))
            return leave();
        o.kind = Op::Transfer;
        o.writeback = !o.pre || bit(w, 21);
        o.size = bit(w, 22) ? 1 : 4;
        // For these transfers a clear bit 25 means an immediate offset.
        o.imm = kind == 2;
        o.value = w & 0xFFF;
        o.shift = (w >> 5) & 3;
        o.amount = (w >> 7) & 31;
        if ((!o.pre && bit(w, 21)) || o.rd == kPc || (o.rn == kPc && o.writeback) || (!o.imm && o.rm == kPc) ||
            (o.load && o.writeback && o.rn == o.rd))
            return leave();
        return o;
    }
    if (kind == 4) {
        o.list = w & 0xFFFF;
        o.writeback = bit(w, 21);
        // Left out: the S bit (bit 22), an empty list, the PC as base, and the PC in the list,
        // which would make the load a jump.
        if (bit(w, 22) || o.list == 0 || o.rn == kPc || (o.list & 0x8000))
            return leave();
        // Writeback with the base in the list is run only for a store whose base is the lowest
        // register listed.
        if (o.writeback && (o.list & (1u << o.rn)) && (o.load || (o.list & ((1u << o.rn) - 1))))
            return leave();
        o.kind = Op::Block;
        return o;
    }
    if (kind == 5 && !bit(w, 24)) {
        o.kind = Op::Branch;
        // The 24-bit field is sign-extended and multiplied by 4, then added to addr + 8. For
        // example, 0xFFFFFE gives -8, a branch to itself.
        o.value = addr + 8 + static_cast<uint32_t>(static_cast<int32_t>(w << 8) >> 6);
        return o;
    }
    return leave();  // calls, coprocessors, software interrupts
}

// How an op changes a register: not at all, by a constant (of the sign
// given), or otherwise.
enum class Change { None, Up, Down, Other };

Change by(uint32_t delta, bool up)
{
    if (delta == 0)
        return Change::None;
    // The signed delta decides the direction. For example, SUB r1, r1, #4 gives -4, which is Down.
    const int32_t d = static_cast<int32_t>(up ? delta : 0u - delta);
    return d > 0 ? Change::Up : Change::Down;
}

Change change_of(const Op& o, unsigned r)
{
    switch (o.kind) {
    case Op::Alu:
        // Compares and tests write no register.
        if ((o.opcode >= 8 && o.opcode <= 11) || o.rd != r)
            return Change::None;
        // Only ADD or SUB of a nonzero immediate to the same register counts as a constant step;
        // any other write is Other.
        if (o.imm && o.rn == r && (o.opcode == 2 || o.opcode == 4) && o.value != 0)
            return by(o.value, o.opcode == 4);
        return Change::Other;
    case Op::Mul:
        return o.rd == r ? Change::Other : Change::None;
    case Op::MulLong:
        return o.rd == r || o.rn == r ? Change::Other : Change::None;
    case Op::Transfer:
        // A doubleword load also writes rd + 1.
        if (o.load && (o.rd == r || (o.size == 8 && o.rd + 1u == r)))
            return Change::Other;
        if (o.writeback && o.rn == r)
            return o.imm && o.value ? by(o.value, o.up) : Change::Other;
        return Change::None;
    case Op::Block:
        if (o.load && (o.list & (1u << r)))
            return Change::Other;
        if (o.writeback && o.rn == r)
            return by(4u * static_cast<uint32_t>(__builtin_popcount(o.list)), o.up);
        return Change::None;
    default:
        return Change::None;
    }
}

// ---------------------------------------------------------------- running

uint32_t shifted(uint32_t m, unsigned shift, unsigned amount, bool by_reg, uint32_t nzcv, bool* carry)
{
    // The carry out defaults to C, which cases that do not shift keep.
    const bool c = nzcv & kC;
    *carry = c;
    if (by_reg) {
        // By register, the amount is the bottom byte of rs; 0 leaves both value and carry.
        if (amount == 0)
            return m;
        switch (shift) {
        case 0:
            if (amount < 32) {
                *carry = (m >> (32 - amount)) & 1;
                return m << amount;
            }
            *carry = amount == 32 && (m & 1);
            return 0;
        case 1:
            if (amount < 32) {
                *carry = (m >> (amount - 1)) & 1;
                return m >> amount;
            }
            *carry = amount == 32 && (m >> 31);
            return 0;
        case 2:
            // ASR by 32 or more fills with the sign bit, which is also the carry.
            if (amount >= 32) {
                *carry = m >> 31;
                return static_cast<uint32_t>(static_cast<int32_t>(m) >> 31);
            }
            *carry = (m >> (amount - 1)) & 1;
            return static_cast<uint32_t>(static_cast<int32_t>(m) >> amount);
        default: {
            // ROR by a multiple of 32 leaves the value unchanged and carries out bit 31.
            const uint32_t r = rotate_right(m, amount & 31);
            *carry = r >> 31;
            return r;
        }
        }
    }
    switch (shift) {
    case 0:
        // LSL #0 is no shift, and the carry stays C.
        if (amount == 0)
            return m;
        *carry = (m >> (32 - amount)) & 1;
        return m << amount;
    case 1:
        // An immediate LSR #0 encodes LSR #32.
        if (amount == 0) {
            *carry = m >> 31;
            return 0;
        }
        *carry = (m >> (amount - 1)) & 1;
        return m >> amount;
    case 2:
        // An immediate ASR #0 encodes ASR #32.
        if (amount == 0) {
            *carry = m >> 31;
            return static_cast<uint32_t>(static_cast<int32_t>(m) >> 31);
        }
        *carry = (m >> (amount - 1)) & 1;
        return static_cast<uint32_t>(static_cast<int32_t>(m) >> amount);
    default:
        // ROR #0 encodes RRX: C enters bit 31 (the bit kN masks) and bit 0 becomes the carry.
        if (amount == 0) {
            *carry = m & 1;
            return (c ? kN : 0) | m >> 1;  // RRX
        }
        {
            const uint32_t r = rotate_right(m, amount);
            *carry = r >> 31;
            return r;
        }
    }
}

uint32_t nz(uint32_t r)
{
    return (r & kN) | (r == 0 ? kZ : 0);
}

// a + b + carry with the flags it sets.
uint32_t add_with_carry(uint32_t a, uint32_t b, bool carry, uint32_t* flags)
{
    // The 64-bit sum gives C from bit 32. V is set when a and b share a sign that r does not, as
    // in 0x7FFFFFFF + 1.
    const uint64_t u = static_cast<uint64_t>(a) + b + carry;
    const uint32_t r = static_cast<uint32_t>(u);
    *flags = nz(r) | ((u >> 32) ? kC : 0) | (((~(a ^ b) & (a ^ r)) >> 31) ? kV : 0);
    return r;
}

void alu(const Op& o, uint32_t* r, uint32_t* nzcv)
{
    // The PC reads as the instruction's address plus 8.
    const uint32_t pc = o.addr + 8;
    uint32_t op2;
    bool sc;
    if (o.imm) {
        op2 = o.value;
        // An immediate with carry -1 passes C through as the shifter carry.
        sc = o.carry < 0 ? (*nzcv & kC) != 0 : o.carry != 0;
    } else {
        const uint32_t m = o.rm == kPc ? pc : r[o.rm];
        op2 = shifted(m, o.shift, o.by_reg ? r[o.rs] & 0xFF : o.amount, o.by_reg, *nzcv, &sc);
    }
    const uint32_t n = o.rn == kPc ? pc : r[o.rn];
    const bool c = *nzcv & kC;
    uint32_t res = 0, flags = 0;
    bool logic = false;
    switch (o.opcode) {
    case 0: case 8: res = n & op2; logic = true; break;
    case 1: case 9: res = n ^ op2; logic = true; break;
    // Subtraction is n + ~op2 + 1. CMP of 5 with 5 gives 0 with Z and C set, meaning no borrow.
    case 2: case 10: res = add_with_carry(n, ~op2, true, &flags); break;
    // RSB and RSC swap the operands.
    case 3: res = add_with_carry(op2, ~n, true, &flags); break;
    case 4: case 11: res = add_with_carry(n, op2, false, &flags); break;
    case 5: res = add_with_carry(n, op2, c, &flags); break;
    case 6: res = add_with_carry(n, ~op2, c, &flags); break;
    case 7: res = add_with_carry(op2, ~n, c, &flags); break;
    case 12: res = n | op2; logic = true; break;
    case 13: res = op2; logic = true; break;
    case 14: res = n & ~op2; logic = true; break;
    default: res = ~op2; logic = true; break;
    }
    if (o.s)
        *nzcv = logic ? nz(res) | (sc ? kC : 0) | (*nzcv & kV) : flags;
    // Opcodes 8..11 only set flags.
    if (o.opcode < 8 || o.opcode > 11)
        r[o.rd] = res;
}

void multiply(const Op& o, uint32_t* r, uint32_t* nzcv)
{
    // The flags a multiply sets are N and Z; C and V stay.
    if (o.kind == Op::Mul) {
        // Only the low 32 bits of the product and the addend are kept.
        const uint32_t res = r[o.rm] * r[o.rs] + (o.accumulate ? r[o.rn] : 0);
        r[o.rd] = res;
        if (o.s)
            *nzcv = nz(res) | (*nzcv & (kC | kV));
        return;
    }
    // Signed forms widen both operands as signed before multiplying.
    uint64_t res = o.sign ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(r[o.rm])) *
                                                  static_cast<int32_t>(r[o.rs]))
                          : static_cast<uint64_t>(r[o.rm]) * r[o.rs];
    if (o.accumulate)
        res += static_cast<uint64_t>(r[o.rn]) << 32 | r[o.rd];
    r[o.rd] = static_cast<uint32_t>(res);
    r[o.rn] = static_cast<uint32_t>(res >> 32);
    if (o.s)
        *nzcv = (static_cast<uint32_t>(res >> 32) & kN) | (res == 0 ? kZ : 0) | (*nzcv & (kC | kV));
}

// Memory as the passes of one run reach it, with what each pass stored
// over, so that a pass that cannot be done whole is undone.
class PassMemory {
public:
    // Written pages are appended to pages, which is the caller's list; spans are found through
    // ram.
    explicit PassMemory(LoopRam& ram, std::vector<uint32_t>& pages) : ram_(ram), pages_(pages) {}

    // Reads go through a cached span of their own, separate from writes.
    const uint8_t* read(uint32_t va, unsigned len) { return at(read_, va, len, false); }

    uint8_t* write(uint32_t va, unsigned len)
    {
        uint8_t* p = at(write_, va, len, true);
        if (!p)
            return nullptr;
        // The old bytes are saved before the caller stores. 64 bytes covers a 15-register block
        // store (60 bytes) and a doubleword (8).
        Undo u{p, {}, static_cast<uint8_t>(len)};
        std::memcpy(u.old, p, len);
        undo_.push_back(u);
        // Every page from the first to the last byte is noted. For example, 8 bytes at kPage - 4
        // touch two pages.
        const uint32_t last = (va + len - 1) & ~(MovingLoop::kPage - 1);
        for (uint32_t page = va & ~(MovingLoop::kPage - 1);; page += MovingLoop::kPage) {
            note(page);
            if (page == last)
                break;
        }
        return p;
    }

    // Only the current pass can be undone; earlier passes stay committed.
    void begin_pass() { undo_.clear(); }

    void undo_pass()
    {
        // Undoing newest first means an address stored twice in a pass ends with its value from
        // before the first store.
        for (auto u = undo_.rbegin(); u != undo_.rend(); ++u)
            std::memcpy(u->p, u->old, u->size);
        undo_.clear();
    }

private:
    struct Undo {
        uint8_t* p;
        uint8_t old[64];
        uint8_t size;
    };

    // A page stored into: the pages of the last few stores are at hand (a
    // copy stores into one or two at a time).
    void note(uint32_t page)
    {
        // Duplicates are skipped only against the last kRecent pages, so an older page can be
        // appended again.
        for (uint32_t p : recent_)
            if (p == page)
                return;
        recent_[next_recent_++ % kRecent] = page;
        pages_.push_back(page);
    }

    uint8_t* at(LoopRam::Span& s, uint32_t va, unsigned len, bool write)
    {
        const auto inside = [&] {
            // Unsigned arithmetic makes a va below begin wrap and fail. The second test needs the
            // whole access in the span, so an access across two spans fails.
            return va - s.begin < s.size && s.size - (va - s.begin) >= len && (s.writable || !write);
        };
        if (!inside()) {
            // On a miss the span is looked up again; with no span, the cache is emptied so the
            // next access looks up again too.
            if (!ram_.span(va, &s)) {
                s = {};
                return nullptr;
            }
            // The span was found, but the access overruns it or stores into read-only memory.
            if (!inside())
                return nullptr;
        }
        return s.host + (va - s.begin);
    }

    LoopRam& ram_;
    std::vector<uint32_t>& pages_;
    LoopRam::Span read_, write_;
    std::vector<Undo> undo_;
    static constexpr unsigned kRecent = 4;
    uint32_t recent_[kRecent] = {1, 1, 1, 1};  // no page starts at 1
    unsigned next_recent_ = 0;
};

uint32_t load(const uint8_t* p, unsigned size)
{
    uint32_t v = 0;
    // size is 1, 2 or 4; the bytes of v that are not copied stay zero.
    std::memcpy(&v, p, size);
    return v;
}

bool transfer(const Op& o, uint32_t* r, uint32_t nzcv, PassMemory& memory)
{
    const uint32_t base = o.rn == kPc ? o.addr + 8 : r[o.rn];
    bool unused;
    // A register offset is shifted by an immediate amount; its carry is not needed.
    const uint32_t offset = o.imm ? o.value : shifted(r[o.rm], o.shift, o.amount, false, nzcv, &unused);
    const uint32_t moved = o.up ? base + offset : base - offset;
    // Pre-indexed forms use the moved address; post-indexed ones use the base and write back
    // moved.
    const uint32_t a = o.pre ? moved : base;
    const unsigned align = o.size == 8 ? 4 : o.size;
    // A misaligned access ends the pass as not whole, for example a word at 0x1002; doublewords
    // need only 4-byte alignment.
    if (a % align)
        return false;
    if (o.load) {
        const uint8_t* p = memory.read(a, o.size);
        if (!p)
            return false;
        // Writeback comes before rd is set, which is harmless because decode left out loads that
        // write back into rd.
        if (o.writeback)
            r[o.rn] = moved;
        if (o.size == 8) {
            r[o.rd] = load(p, 4);
            r[o.rd + 1] = load(p + 4, 4);
            return true;
        }
        uint32_t v = load(p, o.size);
        if (o.sign)
            v = o.size == 1 ? static_cast<uint32_t>(static_cast<int8_t>(v))
                            : static_cast<uint32_t>(static_cast<int16_t>(v));
        r[o.rd] = v;
        return true;
    }
    // Values are taken before the store and before writeback, so a written-back base stores its
    // old value.
    const uint32_t v[2] = {r[o.rd], o.size == 8 ? r[o.rd + 1] : 0};
    uint8_t* p = memory.write(a, o.size);
    if (!p)
        return false;
    std::memcpy(p, v, o.size);
    if (o.writeback)
        r[o.rn] = moved;
    return true;
}

bool block(const Op& o, uint32_t* r, PassMemory& memory)
{
    const uint32_t n = static_cast<uint32_t>(__builtin_popcount(o.list));
    const uint32_t base = r[o.rn];
    uint32_t start = base;
    // Start addresses: IA is base, IB base + 4, DA base - 4n + 4, DB base - 4n. With n = 3 and
    // base 0x100, DB starts at 0xF4.
    if (o.up)
        start += o.pre ? 4 : 0;
    else
        start -= 4 * n - (o.pre ? 0 : 4);
    if (start % 4)
        return false;
    if (o.load) {
        // The whole block is one access, so it must lie in a single span.
        const uint8_t* p = memory.read(start, 4 * n);
        if (!p)
            return false;
        // Registers go in ascending order to ascending addresses; 15 stops short of the PC, which
        // decode left out.
        for (unsigned i = 0; i < 15; ++i)
            if (o.list & (1u << i)) {
                r[i] = load(p, 4);
                p += 4;
            }
    } else {
        uint8_t* p = memory.write(start, 4 * n);
        if (!p)
            return false;
        for (unsigned i = 0; i < 15; ++i)
            if (o.list & (1u << i)) {
                std::memcpy(p, &r[i], 4);
                p += 4;
            }
    }
    if (o.writeback)
        r[o.rn] = o.up ? base + 4 * n : base - 4 * n;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- the loop

bool MovingLoop::decode(uint32_t head, const Fetch& fetch, MovingLoop* loop)
{
    // Ops are indexed in the order first reached; the head is index 0.
    std::vector<Op> ops;
    // The op at addr, decoded when first reached; -1 outside the loop.
    const auto index_of = [&](uint32_t addr) -> int {
        for (size_t i = 0; i < ops.size(); ++i)
            if (ops[i].addr == addr)
                return static_cast<int>(i);
        uint32_t w;
        // The unsigned test keeps addr within kReach of head on both sides. A misaligned address,
        // a full list or a failed fetch gives -1.
        if (addr % 4 || addr - (head - kReach) > 2 * kReach || ops.size() == kMaxInstructions || !fetch(addr, &w))
            return -1;
        ops.push_back(decode_op(addr, w));
        return static_cast<int>(ops.size() - 1);
    };
    // Decoding the head first puts it at index 0.
    index_of(head);
    bool back = false;
    // ops grows while this loop runs, so every op reached from the head gets its links filled in.
    for (size_t i = 0; i < ops.size(); ++i) {
        // A copy, since index_of may grow ops and move its elements.
        const Op o = ops[i];
        int next = -1, target = -1;
        if (o.kind == Op::Branch)
            target = index_of(o.value);
        // Every op falls through except an unconditional branch or Leave. Conditional exits are
        // followed too, within reach.
        if ((o.kind != Op::Branch && o.kind != Op::Leave) || o.cond != kAlways)
            next = index_of(o.addr + 4);
        ops[i].next = static_cast<int16_t>(next);
        ops[i].target = static_cast<int16_t>(target);
        // A link to index 0 is a way back to the head.
        back = back || next == 0 || target == 0;
    }
    if (ops.empty() || !back || ops[0].kind == Op::Leave)
        return false;
    // The registers that only ever move by a constant of one sign.
    uint16_t movers = 0;
    // The PC is never a mover.
    for (unsigned r = 0; r < 15; ++r) {
        Change seen = Change::None;
        for (const Op& o : ops) {
            const Change c = change_of(o, r);
            if (c == Change::None)
                continue;
            // Any other write, or steps of both signs, disqualifies the register.
            if (c == Change::Other || (seen != Change::None && seen != c)) {
                seen = Change::Other;
                break;
            }
            seen = c;
        }
        // In the loop LDR r2,[r0],#4; STR r2,[r1],#4; SUBS r3,r3,#1; BNE head, the movers are r0
        // and r1 (Up) and r3 (Down); r2 is loaded, so it is Other.
        if (seen == Change::Up || seen == Change::Down)
            movers |= static_cast<uint16_t>(1u << r);
    }
    if (!movers)
        return false;
    loop->head_ = head;
    // low_ and high_ bound the addresses of all decoded ops, with high_ exclusive.
    loop->low_ = loop->high_ = head;
    for (const Op& o : ops) {
        loop->low_ = std::min(loop->low_, o.addr);
        loop->high_ = std::max(loop->high_, o.addr + 4);
    }
    loop->ops_ = std::move(ops);
    loop->movers_ = movers;
    return true;
}

bool MovingLoop::contains(uint32_t addr) const
{
    // The unsigned range test rejects addresses outside [low_, high_) before code_contains looks
    // at the ops.
    return addr - low_ < high_ - low_ && code_contains(ops_, addr);
}

bool MovingLoop::unchanged(const Fetch& fetch) const
{
    return code_unchanged(ops_, fetch);
}

MovingLoop::Run MovingLoop::run(LoopState* state, uint64_t max_instructions, LoopRam& ram) const
{
    Run out;
    PassMemory memory(ram, out.pages);
    // Work is done on copies; state is written only at the end, after any rollback.
    uint32_t r[15], nzcv = state->nzcv;
    std::memcpy(r, state->r, sizeof r);
    while (out.instructions < max_instructions) {
        // Each pass is capped by kMaxPass and by what is left of max_instructions.
        const uint64_t budget = std::min<uint64_t>(kMaxPass, max_instructions - out.instructions);
        uint32_t before[15];
        std::memcpy(before, r, sizeof r);
        const uint32_t nzcv_before = nzcv;
        memory.begin_pass();
        uint64_t n = 0;
        int i = 0;
        bool whole = true;
        do {
            // Running out of budget inside a pass makes it partial.
            if (n == budget) {
                whole = false;
                break;
            }
            const Op& o = ops_[static_cast<size_t>(i)];
            ++n;
            // A failed condition keeps the fall-through.
            int next = o.next;
            if (o.cond == kAlways || condition_holds(o.cond, nzcv)) {
                switch (o.kind) {
                case Op::Alu: alu(o, r, &nzcv); break;
                case Op::Mul:
                case Op::MulLong: multiply(o, r, &nzcv); break;
                // A failed access ends the pass as not whole; the store it attempted was not made.
                case Op::Transfer: whole = transfer(o, r, nzcv, memory); break;
                case Op::Block: whole = block(o, r, memory); break;
                case Op::Branch: next = o.target; break;
                case Op::Leave: whole = false; break;
                }
            }
            // Reaching code outside the decoded ops cannot be run here.
            if (next < 0)
                whole = false;
            i = next;
        } while (whole && i != 0);
        // A pass that moves none of the pointers and counters might wait.
        bool moved = false;
        for (unsigned k = 0; k < 15; ++k)
            moved = moved || ((movers_ >> k & 1) && r[k] != before[k]);
        // Memory, registers and flags go back to the start of this pass, and the run stops.
        if (!whole || !moved) {
            memory.undo_pass();
            std::memcpy(r, before, sizeof r);
            nzcv = nzcv_before;
            break;
        }
        // Only whole passes count toward passes and instructions.
        ++out.passes;
        out.instructions += n;
    }
    // On return, state holds the registers and flags after the last whole pass.
    std::memcpy(state->r, r, sizeof r);
    state->nzcv = nzcv;
    return out;
}

}  // namespace sim::arm
