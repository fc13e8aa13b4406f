#include <algorithm>

#include "decoder/decoder_state.h"
#include "decoder/macroblock.h"
#include "decoder/vlc_tables.h"

namespace corvimo {

namespace {

int median(int a, int b, int c) {
    return a + b + c - std::min({a, b, c}) - std::max({a, b, c});
}

// Vector component c of block b of the macroblock dx, dy away from the current one.
int candidate(int dx, int dy, int b, int c) {
    DecoderState& s = decoder_state;
    return s.mv(c, b, s.mb_y + 1 + dy, s.mb_x + 1 + dx);
}

int motion_difference(int code, int r_size) {
    if (r_size == 0 || code == 0) return code;
    int f = 1 << r_size;
    int residual = int(decoder_state.reader.read(r_size));
    int d = ((code < 0 ? -code : code) - 1) * f + residual + 1;
    return code < 0 ? -d : d;
}

} // namespace

int decode_mvd() {
    BitReader& r = decoder_state.reader;
    if (r.read(1)) return 0;
    uint32_t x = r.peek(12);
    const VlcEntry* e;
    if (x >= 512)
        e = &MVD_TABLE_A[(x >> 8) - 2];
    else if (x >= 128)
        e = &MVD_TABLE_B[(x >> 2) - 32];
    else if (x >= 4)
        e = &MVD_TABLE_C[x - 4];
    else {
        r.skip(12);   // not a motion code
        return 0;
    }
    r.skip(e->length);
    return e->value;
}

int predict_mv(int c) {
    const DecoderState& s = decoder_state;
    if (s.mb_y == 0) return s.mb_x == 0 ? 0 : candidate(-1, 0, 1, c);
    return median(candidate(-1, 0, 1, c), candidate(0, -1, 2, c), candidate(1, -1, 2, c));
}

int predict_block_mv(int b, int c) {
    const DecoderState& s = decoder_state;
    if (s.mb_y == 0 && b == 0) return s.mb_x == 0 ? 0 : candidate(-1, 0, 1, c);
    if (s.mb_y == 0 && b == 1) return candidate(0, 0, 0, c);
    switch (b) {
    case 0:
        return median(candidate(-1, 0, 1, c), candidate(0, -1, 2, c), candidate(1, -1, 2, c));
    case 1:
        return median(candidate(0, 0, 0, c), candidate(0, -1, 3, c), candidate(1, -1, 2, c));
    case 2:
        return median(candidate(-1, 0, 3, c), candidate(0, 0, 0, c), candidate(0, 0, 1, c));
    default:
        return median(candidate(0, 0, 2, c), candidate(0, 0, 0, c), candidate(0, 0, 1, c));
    }
}

void decode_motion_vector(int b) {
    DecoderState& s = decoder_state;
    // vop_fcode_forward 0 lies outside the standard's 1..7 and is taken as 1.
    int r_size = (s.vop_fcode_forward > 0 ? s.vop_fcode_forward : 1) - 1;
    int f = 1 << r_size;
    int low = -32 * f, high = 32 * f - 1, range = 64 * f;
    int code_x = decode_mvd();
    int diff_x = motion_difference(code_x, r_size);
    int code_y = decode_mvd();
    int diff_y = motion_difference(code_y, r_size);
    int diff[2] = {diff_x, diff_y};
    for (int c = 0; c < 2; ++c) {
        int v = (b < 0 ? predict_mv(c) : predict_block_mv(b, c)) + diff[c];
        if (v < low) v += range;
        if (v > high) v -= range;
        if (b < 0) {
            for (int k = 0; k < 4; ++k) s.mv(c, k, s.mb_y + 1, s.mb_x + 1) = v;
        } else {
            s.mv(c, b, s.mb_y + 1, s.mb_x + 1) = v;
        }
    }
}

} // namespace corvimo
