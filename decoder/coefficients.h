#pragma once
// Transform coefficient events: the intra and inter code tables with their three escapes.
#include <cstdint>

#include "decoder/decoder_state.h"
#include "decoder/vlc_tables.h"

namespace corvimo {

struct TcoefEvent {
    int32_t last;
    int32_t run;
    int32_t level;
};

constexpr TcoefEvent INVALID_TCOEF = {-1, -1, -1};

int intra_lmax(int last, int run);
int inter_lmax(int last, int run);
int intra_rmax(int last, int level);
int inter_rmax(int last, int level);

// The entry for the peeked 12-bit value c, its length consumed; nullptr for c < 8.
const TcoefEntry* lookup_intra_tcoef(uint32_t c);
const TcoefEntry* lookup_inter_tcoef(uint32_t c);

namespace tcoef_detail {

// The event an escape code stands for, read from w at the escape code (7 bits).
[[gnu::noinline]] TcoefEvent decode_intra_escape(BitWindow& w);
[[gnu::noinline]] TcoefEvent decode_inter_escape(BitWindow& w);

// The escape at w's position, decoded out of line through a copy, so that the block loop's
// window can stay in registers.
template <bool Intra>
[[gnu::always_inline]] inline TcoefEvent take_escape(BitWindow& w) {
    BitWindow escape = w;
    const TcoefEvent event = Intra ? decode_intra_escape(escape) : decode_inter_escape(escape);
    w = escape;
    return event;
}

// One event: the code and its sign bit come from one look at the held bits. Ordinary codes are
// decoded here, inline in every block's loop; the escapes, which are rare, out of line.
template <bool Intra>
[[gnu::always_inline]] inline TcoefEvent decode_tcoef(BitWindow& w) {
    w.refill();
    const uint64_t bits = w.next();
    const TcoefEntry e = (Intra ? TCOEF_INTRA_TABLE : TCOEF_INTER_TABLE)[bits >> 52];
    if (e.level == 0) return e.length == 0 ? INVALID_TCOEF : take_escape<Intra>(w);
    w.skip(e.length, 1);  // the code, then its sign bit
    const int32_t level = e.level;
    return {e.last, e.run, (bits >> (63 - e.length)) & 1 ? -level : level};
}

}  // namespace tcoef_detail

// One event, escapes included, consumed from w (a block's window on the decoder's reader) or
// from the decoder's reader; INVALID_TCOEF for an invalid code.
inline TcoefEvent decode_intra_tcoef(BitWindow& w) { return tcoef_detail::decode_tcoef<true>(w); }
inline TcoefEvent decode_inter_tcoef(BitWindow& w) { return tcoef_detail::decode_tcoef<false>(w); }
inline TcoefEvent decode_intra_tcoef() {
    BitWindow w(macroblock_state->reader);
    const TcoefEvent e = decode_intra_tcoef(w);
    macroblock_state->reader = w.reader();
    return e;
}
inline TcoefEvent decode_inter_tcoef() {
    BitWindow w(macroblock_state->reader);
    const TcoefEvent e = decode_inter_tcoef(w);
    macroblock_state->reader = w.reader();
    return e;
}

}  // namespace corvimo
