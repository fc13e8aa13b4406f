#pragma once
// The cursor over one compressed frame. Bits are consumed most significant bit first. The reader
// is bounded by the frame's length: past the last byte it delivers zero bits and never reads
// memory beyond the frame.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvimo {

struct BitReader {
    const uint8_t* byte_pointer = nullptr;  // byte that holds the next unread bit
    int32_t bit_offset = 0;                 // bits of that byte already consumed, 0..7
    const uint8_t* end = nullptr;           // one past the frame's last byte

    void start(const uint8_t* bitstream, int32_t length) {
        byte_pointer = bitstream;
        bit_offset = 0;
        end = bitstream + (length > 0 ? length : 0);
    }

    // The eight bytes at byte_pointer, the first most significant; bytes past the end are 0.
    // Eight whole bytes are one load; only the frame's last seven take the byte loop.
    uint64_t window() const {
        const std::ptrdiff_t left = end - byte_pointer;
        if (left >= 8) {
            uint64_t w;
            std::memcpy(&w, byte_pointer, sizeof w);
            return std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
        }
        uint64_t w = 0;
        for (int i = 0; i < 8; ++i) w = w << 8 | (i < left ? byte_pointer[i] : 0u);
        return w;
    }

    // The next n bits (1 <= n <= 32), without consuming them; 0 when n exceeds the
    // 32 - bit_offset bits that follow in the four bytes at byte_pointer.
    uint32_t peek(int n) const {
        if (n <= 0 || n > 32 - bit_offset) return 0;
        return uint32_t((window() << bit_offset) >> (64 - n));
    }

    void skip(int n) {
        int32_t total = bit_offset + n;
        int32_t advance = total >> 3;
        if (advance > end - byte_pointer) {
            byte_pointer = end;
            bit_offset = 0;
            return;
        }
        byte_pointer += advance;
        bit_offset = total & 7;
    }

    // Skips to the next byte boundary (nothing when on one).
    void align() {
        if (bit_offset != 0) skip(8 - bit_offset);
    }

    uint32_t read(int n) {
        uint32_t v = peek(n);
        skip(n);
        return v;
    }
};

// A reader's next bits held in a register, for tight runs of short codes (the coefficient
// events of a block). It starts at a reader's position and gives it back through reader().
// While the eight bytes at `base` lie inside the frame, reads take their bits from `bits` and
// only count them; within the frame's last eight bytes every skip goes through the reader's own
// bounded skip, so that positions and bits are exactly the reader's.
struct BitWindow {
    const uint8_t* base = nullptr;  // byte that bit 0 of `bits` comes from
    const uint8_t* end = nullptr;
    uint64_t bits = 0;    // the eight bytes at base (0 past the end), first most significant
    int32_t used = 0;     // bits of them consumed
    bool inside = false;  // whether the eight bytes lie inside the frame

    explicit BitWindow(const BitReader& r) : end(r.end) { load(r.byte_pointer, r.bit_offset); }

    void load(const uint8_t* at, int32_t offset) {
        BitReader r;
        r.byte_pointer = at;
        r.bit_offset = offset;
        r.end = end;
        base = at;
        used = offset;
        inside = end - at >= 8;
        bits = r.window();
    }

    BitReader reader() const {
        BitReader r;
        r.byte_pointer = base + (used >> 3);
        r.bit_offset = used & 7;
        r.end = end;
        return r;
    }

    // Makes sure at least n (at most 57) unread bits are held.
    void refill(int n = 13) {
        if (used > 64 - n) load(base + (used >> 3), used & 7);
    }

    // The held bits from the position on, the next one most significant (at least n of them
    // after refill(n)).
    uint64_t next() const { return bits << used; }

    // Consumes n bits (no more than refill() guaranteed).
    void skip(int n) {
        if (inside) {
            used += n;
            return;
        }
        BitReader r = reader();
        r.skip(n);
        load(r.byte_pointer, r.bit_offset);
    }

    // skip(n) then skip(m), in one step while the bits lie inside the frame.
    void skip(int n, int m) {
        if (inside) {
            used += n + m;
            return;
        }
        skip(n);
        skip(m);
    }

    // Consumes a read of total bits made of steps whose lengths the nibbles of steps give, the
    // first in the lowest: at once inside the frame, step by step through the reader's bounded
    // skips in its last bytes, so that the position ends where the reader's own reads leave it.
    void skip_steps(uint32_t steps, int total) {
        if (inside) [[likely]] {
            used += total;
            return;
        }
        for (; steps != 0; steps >>= 4) skip(int(steps & 15));
    }

    // The next n bits (1 to 32, no more than refill() guaranteed), consumed.
    uint32_t take(int n) {
        const uint32_t v = uint32_t(next() >> (64 - n));
        skip(n);
        return v;
    }
};

// A BitWindow for runs of reads that the caller has proved stay far inside the frame (eight
// bytes or more before its end at every read): no bounds are checked, and no branch decides
// when to load. Each read takes its bits from the eight bytes loaded at the byte of the read
// before it, which still hold the next 13 bits after any read of up to 30, while the bytes at its
// own position are loaded for the read after it.
struct InnerWindow {
    const uint8_t* at;    // byte that word was loaded from
    uint64_t word;        // the eight bytes at `at`, the first most significant
    std::ptrdiff_t used;  // bits of word before the position (pointer-wide: no widening)

    explicit InnerWindow(const BitReader& r) : at(r.byte_pointer), used(r.bit_offset) {
        word = load(at);
    }

    static uint64_t load(const uint8_t* from) {
        uint64_t w;
        std::memcpy(&w, from, sizeof w);
        if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
        return w;
    }

    BitReader reader(const uint8_t* end) const {
        BitReader r;
        r.byte_pointer = at + (used >> 3);
        r.bit_offset = int32_t(used & 7);
        r.end = end;
        return r;
    }

    // Makes sure at least n unread bits are held: 13 always are; more (up to 57) load again.
    void refill(int n = 13) {
        if (n > 13) reload();
    }
    void reload() {
        at += used >> 3;
        used &= 7;
        word = load(at);
    }
    // The bits from the position on, the next one most significant; the bytes at the position
    // are loaded for the read after this one.
    uint64_t next() {
        const uint64_t bits = word << used;
        reload();
        return bits;
    }
    void skip(int n) { used += n; }
    void skip(int n, int m) { skip(n + m); }
    void skip_steps(uint32_t, int total) { skip(total); }
};

// Moves the decoder's reader to the next byte boundary (nothing when it is on one).
void byte_align();
// The n bits that follow the alignment stuffing, consuming nothing.
uint32_t nextbits_bytealigned(int n);
// Whether the bits up to the next byte boundary are the standard's stuffing (a 0, then ones);
// true on a byte boundary.
bool stuffing_follows();
// Consumes the stuffing that nextbits_bytealigned passes over.
void skip_stuffing();

}  // namespace corvimo
