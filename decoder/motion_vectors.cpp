#include <algorithm>

#include "decoder/decoder_state.h"
#include "decoder/macroblock.h"
#include "decoder/video_packet.h"
#include "decoder/vlc_tables.h"

namespace corvimo {

namespace {

int median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// A candidate predictor: block b of the macroblock dx, dy away from the current one.
struct Candidate {
    int dx, dy, b;
};

// Whether a candidate takes part in the prediction. Above the picture and in earlier video
// packets it does not; left or right of the picture it is a border cell holding 0, except once
// the VOP has video packets, where the standard counts it out as well.
[[gnu::always_inline]] inline bool valid(const Candidate& k) {
    const DecoderState& s = *macroblock_state;
    if (k.dx == 0 && k.dy == 0) return true;
    if (s.mb_y + k.dy < 0) return false;
    const int x = s.mb_x + k.dx;
    if (x < 0 || x >= s.mb_width) return s.video_packet_start == 0;
    return !in_earlier_packet(k.dx, k.dy);
}

// The standard's predictor from three candidates, both components (horizontal, vertical) at
// once: the median when all are valid; an invalid one counts 0 when it is alone, two invalid
// ones take the third's value, three give 0. Inline, so that the checks of a constant set of
// candidates fold.
[[gnu::always_inline]] inline void predictor(const Candidate (&k)[3], int32_t out[2]) {
    const DecoderState& s = *macroblock_state;
    // Every candidate lies in the current or the row above, one column either side at most: all
    // are valid where the macroblock has neighbours left and right and the one above it lies in
    // this packet (and so in the picture).
    if (unsigned(s.mb_x - 1) < unsigned(s.mb_width - 2) &&
        (s.mb_y - 1) * s.mb_width + s.mb_x >= s.video_packet_start) [[likely]] {
        const int32_t* cells[3];
        for (int i = 0; i < 3; ++i)
            cells[i] = s.mv_cells(s.mb_y + 1 + k[i].dy, s.mb_x + 1 + k[i].dx) + k[i].b;
        for (int c = 0; c < 2; ++c)
            out[c] = median(cells[0][4 * c], cells[1][4 * c], cells[2][4 * c]);
        return;
    }
    const int32_t* cells[3];
    int invalid = 0, last_valid = 0;
    for (int i = 0; i < 3; ++i) {
        if (valid(k[i])) {
            cells[i] = s.mv_cells(s.mb_y + 1 + k[i].dy, s.mb_x + 1 + k[i].dx) + k[i].b;
            last_valid = i;
        } else {
            cells[i] = nullptr;
            ++invalid;
        }
    }
    for (int c = 0; c < 2; ++c) {
        if (invalid == 0) {
            out[c] = median(cells[0][4 * c], cells[1][4 * c], cells[2][4 * c]);
        } else if (invalid == 3) {
            out[c] = 0;
        } else if (invalid == 2) {
            out[c] = cells[last_valid][4 * c];
        } else {
            int v[3];
            for (int i = 0; i < 3; ++i) v[i] = cells[i] ? cells[i][4 * c] : 0;
            out[c] = median(v[0], v[1], v[2]);
        }
    }
}

constexpr Candidate MACROBLOCK_CANDIDATES[3] = {{-1, 0, 1}, {0, -1, 2}, {1, -1, 2}};
constexpr Candidate BLOCK_CANDIDATES[4][3] = {
    {{-1, 0, 1}, {0, -1, 2}, {1, -1, 2}},
    {{0, 0, 0}, {0, -1, 3}, {1, -1, 2}},
    {{-1, 0, 3}, {0, 0, 0}, {0, 0, 1}},
    {{0, 0, 2}, {0, 0, 0}, {0, 0, 1}},
};

// The motion code at w's position, consumed: the first bit (1: code 0) and the 12 a longer code
// is looked up by, in one look.
[[gnu::always_inline]] inline int take_mvd(BitWindow& w) {
    w.refill();
    const uint32_t bits = uint32_t(w.next() >> 51);
    if (bits & 0x1000) {
        w.skip(1);
        return 0;
    }
    const uint32_t x = bits;
    const VlcEntry* e;
    if (x >= 512)
        e = &MVD_TABLE_A[(x >> 8) - 2];
    else if (x >= 128)
        e = &MVD_TABLE_B[(x >> 2) - 32];
    else if (x >= 4)
        e = &MVD_TABLE_C[x - 4];
    else {
        w.skip(13);  // not a motion code
        return 0;
    }
    w.skip(1 + e->length);
    return e->value;
}

[[gnu::always_inline]] inline int motion_difference(BitWindow& w, int code, int r_size) {
    if (r_size == 0 || code == 0) return code;
    int f = 1 << r_size;
    w.refill(r_size);
    int residual = int(w.next() >> (64 - r_size));
    w.skip(r_size);
    int d = ((code < 0 ? -code : code) - 1) * f + residual + 1;
    return code < 0 ? -d : d;
}

// predict_vector and decode_vector, inline where a P-VOP macroblock's vectors are decoded.
[[gnu::always_inline]] inline void predict(int b, int32_t out[2]) {
    if (b < 0)
        predictor(MACROBLOCK_CANDIDATES, out);
    else
        predictor(BLOCK_CANDIDATES[b & 3], out);
}

[[gnu::always_inline]] inline void decode(int fcode, const int32_t predictor[2], int32_t v[2]) {
    // An f code of 0 lies outside the standard's 1..7 and is taken as 1.
    const int r_size = (fcode > 0 ? fcode : 1) - 1;
    const int f = 1 << r_size;
    const int low = -32 * f, high = 32 * f - 1, range = 64 * f;
    BitWindow w(macroblock_state->reader);
    const int code_x = take_mvd(w);
    const int diff_x = motion_difference(w, code_x, r_size);
    const int code_y = take_mvd(w);
    const int diff_y = motion_difference(w, code_y, r_size);
    macroblock_state->reader = w.reader();
    const int diff[2] = {diff_x, diff_y};
    for (int c = 0; c < 2; ++c) {
        int x = predictor[c] + diff[c];
        if (x < low) x += range;
        if (x > high) x -= range;
        v[c] = x;
    }
}

}  // namespace

void predict_vector(int b, int32_t out[2]) { predict(b, out); }

int decode_mvd() {
    BitWindow w(macroblock_state->reader);
    const int code = take_mvd(w);
    macroblock_state->reader = w.reader();
    return code;
}

void decode_vector(int fcode, const int32_t predictor[2], int32_t v[2]) {
    decode(fcode, predictor, v);
}

void decode_delta_vector(int32_t d[2]) {
    d[0] = decode_mvd();
    d[1] = decode_mvd();
}

namespace {

// decode_motion_vector for a constant b, so that its candidates' checks fold.
template <int b>
void decode_motion_vector_of() {
    DecoderState& s = *macroblock_state;
    int32_t predictor[2];
    predict(b, predictor);
    int32_t v[2];
    decode(s.vop_fcode_forward, predictor, v);
    int32_t* cells = s.mv_cells(s.mb_y + 1, s.mb_x + 1);
    if constexpr (b < 0) {
        for (int k = 0; k < 4; ++k) {
            cells[k] = v[0];
            cells[4 + k] = v[1];
        }
    } else {
        cells[b] = v[0];
        cells[4 + b] = v[1];
    }
}

}  // namespace

void decode_motion_vector(int b) {
    switch (b) {
    case 0: return decode_motion_vector_of<0>();
    case 1: return decode_motion_vector_of<1>();
    case 2: return decode_motion_vector_of<2>();
    case 3: return decode_motion_vector_of<3>();
    default: return decode_motion_vector_of<-1>();
    }
}

}  // namespace corvimo
