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

// An escape's event, and how it reads its bits: bits() in all, in the steps whose lengths the
// nibbles of steps() give, the first in the lowest. An invalid escape has run -1 and the steps
// read before it was found so. Packed into one 64-bit value, which comes back in a register:
// steps in bits 0 .. 27, the bit count in 32 .. 36, last in 37, the run in 40 .. 47 and the
// level in 48 .. 63.
struct Escape {
    uint64_t packed;
    uint32_t steps() const { return uint32_t(packed) & 0x0FFFFFFF; }
    int32_t bits() const { return int32_t(packed >> 32) & 31; }
    int32_t last() const { return int32_t(packed >> 37) & 1; }
    int32_t run() const { return int8_t(packed >> 40); }
    int32_t level() const { return int16_t(packed >> 48); }
};

// The escape whose code begins at the most significant bit of v, which holds at least 30 bits
// of the stream (zeros past the frame's end). Pure and out of line, so that the block loop's
// window stays in registers.
[[gnu::noinline]] Escape intra_escape(uint64_t v);
[[gnu::noinline]] Escape inter_escape(uint64_t v);

// The escape at w's position (a BitWindow or an InnerWindow), consumed.
template <bool Intra, typename Window>
[[gnu::always_inline]] inline TcoefEvent take_escape(Window& w) {
    w.refill(32);
    const Escape x = Intra ? intra_escape(w.next()) : inter_escape(w.next());
    w.skip_steps(x.steps(), x.bits());
    if (x.run() < 0) return INVALID_TCOEF;
    return {x.last(), x.run(), x.level()};
}

// One event: the code and its sign bit come from one look at the held bits. Ordinary codes are
// decoded here, inline in every block's loop; the escapes, which are rare, out of line.
template <bool Intra>
[[gnu::always_inline]] inline TcoefEvent decode_tcoef(BitWindow& w) {
    w.refill();
    const uint64_t bits = w.next();
    const TcoefEntry e = (Intra ? TCOEF_INTRA_TABLE : TCOEF_INTER_TABLE)[bits >> 52];
    if (e.level == 0) return e.shift == 0 ? INVALID_TCOEF : take_escape<Intra>(w);
    w.skip(e.length(), 1);  // the code, then its sign bit
    const int32_t level = e.level;
    return {e.last, e.run, int64_t(bits << e.length()) < 0 ? -level : level};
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
