#include "decoder/coefficients.h"

#include "decoder/decoder_state.h"

namespace corvimo {

namespace {

const TcoefEntry* lookup(BitReader& r, uint32_t c, const std::array<TcoefEntry, 4096>& table) {
    const TcoefEntry* e = &table[c & 0xFFF];
    if (e->length == 0) return nullptr;
    r.skip(e->length);
    return e;
}

// The next n bits of w (n no more than it holds), consumed.
uint32_t take(BitWindow& w, int n) {
    const uint32_t v = uint32_t(w.next() >> (64 - n));
    w.skip(n);
    return v;
}

// An ordinary code after the escape's mode bits, its length consumed, and then its sign bit; the
// escape itself (length consumed) and a value that begins no code (nothing consumed) are invalid
// there.
template <bool Intra>
bool escaped_event(BitWindow& w, TcoefEvent& event) {
    const TcoefEntry e = (Intra ? TCOEF_INTRA_TABLE : TCOEF_INTER_TABLE)[w.next() >> 52];
    if (e.length == 0) return false;
    w.skip(e.length);
    if (e.level == 0) return false;
    event = {e.last, e.run, e.level};
    return true;
}

// The three escape modes. Every step consumes its bits as the reader's own skips would, so
// that at the frame's end (where skips stop at the last byte) the position is the reader's.
template <bool Intra>
TcoefEvent decode_escape(BitWindow& w) {
    w.skip(7);
    w.refill(32);  // the longest escape, mode 3, takes 23 more bits
    TcoefEvent event;
    const uint32_t mode = uint32_t(w.next() >> 62);
    if (mode < 2) {
        w.skip(1);
        if (!escaped_event<Intra>(w, event)) return INVALID_TCOEF;
        event.level +=
            Intra ? intra_lmax(event.last, event.run) : inter_lmax(event.last, event.run);
        if (take(w, 1)) event.level = -event.level;
        return event;
    }
    w.skip(2);
    if (mode == 2) {
        if (!escaped_event<Intra>(w, event)) return INVALID_TCOEF;
        event.run +=
            (Intra ? intra_rmax(event.last, event.level) : inter_rmax(event.last, event.level)) + 1;
        if (take(w, 1)) event.level = -event.level;
        return event;
    }
    event.last = int32_t(take(w, 1));
    event.run = int32_t(take(w, 6));
    w.skip(1);
    const int32_t level = int32_t(take(w, 12));
    event.level = level & 0x800 ? level - 4096 : level;
    w.skip(1);
    return event;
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

TcoefEvent decode_intra_escape(BitWindow& w) { return decode_escape<true>(w); }
TcoefEvent decode_inter_escape(BitWindow& w) { return decode_escape<false>(w); }

}  // namespace tcoef_detail

}  // namespace corvimo
