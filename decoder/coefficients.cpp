#include "decoder/coefficients.h"

#include "decoder/decoder_state.h"

namespace corvimo {

namespace {

const TcoefEntry* lookup(BitReader& r, uint32_t c, const std::array<TcoefEntry, 4096>& table) {
    const TcoefEntry* e = &table[c & 0xFFF];
    if (e->shift == 0) return nullptr;
    r.skip(e->length());
    return e;
}

using tcoef_detail::Escape;

// The reading of one escape: its fields taken from the held bits, one step at a time.
struct EscapeReader {
    uint64_t v;
    uint32_t steps = 0;
    int bits = 0, count = 0;

    void step(int n) {
        steps |= uint32_t(n) << (4 * count++);
        bits += n;
    }
    // The next n bits, not read.
    uint32_t peek(int n) const { return uint32_t((v << bits) >> (64 - n)); }
    uint32_t take(int n) {
        const uint32_t value = peek(n);
        step(n);
        return value;
    }
    Escape event(int32_t last, int32_t run, int32_t level) const {
        return {uint64_t(steps) | uint64_t(bits) << 32 | uint64_t(last & 1) << 37 |
                uint64_t(uint8_t(run)) << 40 | uint64_t(uint16_t(level)) << 48};
    }
    Escape invalid() const { return event(0, -1, 0); }
};

// The three escape modes: after the escape code, a 0 (level + LMAX), 10 (run + RMAX + 1) or 11
// (last, run and level as fixed-length fields between marker bits). The first two carry an
// ordinary code and its sign bit; the escape itself there, or a value that begins no code
// (nothing read), is invalid.
template <bool Intra>
Escape decode_escape(uint64_t v) {
    EscapeReader r{v};
    r.step(7);
    const uint32_t mode = r.peek(2);
    r.step(mode < 2 ? 1 : 2);
    if (mode == 3) {
        const int32_t last = int32_t(r.take(1));
        const int32_t run = int32_t(r.take(6));
        r.step(1);
        const int32_t level = int32_t(r.take(12));
        r.step(1);
        return r.event(last, run, level & 0x800 ? level - 4096 : level);
    }
    const TcoefEntry e = (Intra ? TCOEF_INTRA_TABLE : TCOEF_INTER_TABLE)[r.peek(12)];
    if (e.shift == 0) return r.invalid();
    r.step(e.length());
    if (e.level == 0) return r.invalid();
    int32_t last = e.last, run = e.run, level = e.level;
    if (mode < 2)
        level += Intra ? intra_lmax(last, run) : inter_lmax(last, run);
    else
        run += (Intra ? intra_rmax(last, level) : inter_rmax(last, level)) + 1;
    return r.event(last, run, r.take(1) ? -level : level);
}

}  // namespace

int intra_lmax(int last, int run) {
    if (!last) {
        static constexpr int by_run[15] = {27, 10, 5, 4, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1};
        return run >= 0 && run < 15 ? by_run[run] : 0;
    }
    static constexpr int by_run[21] = {8, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1,
                                       1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    return run >= 0 && run < 21 ? by_run[run] : 0;
}

int inter_lmax(int last, int run) {
    if (!last) {
        static constexpr int by_run[11] = {12, 6, 4, 3, 3, 3, 3, 2, 2, 2, 2};
        return run < 0 ? 0 : run < 11 ? by_run[run] : run <= 26 ? 1 : 0;
    }
    return run == 0 ? 3 : run == 1 ? 2 : run >= 2 && run <= 40 ? 1 : 0;
}

int intra_rmax(int last, int level) {
    if (!last) {
        static constexpr int by_level[11] = {0, 14, 9, 7, 3, 2, 1, 1, 1, 1, 1};
        return level >= 1 && level < 11 ? by_level[level] : 0;
    }
    return level == 1 ? 20 : level == 2 ? 6 : level == 3 ? 1 : 0;
}

int inter_rmax(int last, int level) {
    if (!last) {
        static constexpr int by_level[7] = {0, 26, 10, 6, 2, 1, 1};
        return level >= 1 && level < 7 ? by_level[level] : 0;
    }
    return level == 1 ? 40 : level == 2 ? 1 : 0;
}

const TcoefEntry* lookup_intra_tcoef(uint32_t c) {
    return lookup(macroblock_state->reader, c, TCOEF_INTRA_TABLE);
}
const TcoefEntry* lookup_inter_tcoef(uint32_t c) {
    return lookup(macroblock_state->reader, c, TCOEF_INTER_TABLE);
}

namespace tcoef_detail {

Escape intra_escape(uint64_t v) { return decode_escape<true>(v); }
Escape inter_escape(uint64_t v) { return decode_escape<false>(v); }

}  // namespace tcoef_detail

}  // namespace corvimo
