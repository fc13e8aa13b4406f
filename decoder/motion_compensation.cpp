#include "decoder/motion_compensation.h"

#include <algorithm>

#include "decoder/macroblock.h"

namespace corvimo {

int chroma_vector(int32_t v) { return (v & 3) == 0 ? v >> 1 : (v >> 1) | 1; }

int chroma_vector_sum(int32_t s) {
    if (s == 0) return 0;
    int32_t m = s < 0 ? -s : s;
    int32_t c = 2 * (m / 16) + CHROMA_ROUNDING_TABLE[m % 16];
    return s < 0 ? -c : c;
}

namespace {

// The reference area of a size x size block whose first sample is at column sx, row sy of a
// plane, or of one field of it: the area's row k is the plane's row lines * (sy + k) + parity
// (lines 1 for the plane, 2 for a field), and its rows lie lines * stride apart. That is the
// plane itself where the size + 1 columns and rows the kernels read lie within its borders,
// which hold the nearest edge sample; further out, that sample gathered into the scratch rows
// (gather_reference, rare and kept out of the kernels' way).
[[gnu::noinline]] const uint8_t* gather_reference(const uint8_t* src_plane, int stride, int lines,
                                                  int parity, int size, int sx, int sy, int width,
                                                  int height) {
    const int pitch = lines * stride;
    uint8_t* scratch = macroblock_state->scratch;
    for (int r = 0; r <= size; ++r) {
        const uint8_t* row =
            src_plane + std::clamp(lines * (sy + r) + parity, 0, height - 1) * stride;
        for (int c = 0; c <= size; ++c)
            scratch[r * pitch + c] = row[std::clamp(sx + c, 0, width - 1)];
    }
    return scratch;
}

[[gnu::always_inline]] inline const uint8_t* reference_area(const uint8_t* src_plane, int stride,
                                                            int lines, int parity, int size, int sx,
                                                            int sy) {
    const DecoderState& s = *macroblock_state;
    const bool luma = stride == s.luma_stride;
    const int border = luma ? 32 : 16;
    const int width = stride - 2 * border;
    const int height = (luma ? s.luma_rows : s.chroma_rows) - 2 * border;
    const int first = lines * sy + parity, last = lines * (sy + size) + parity;
    if (sx >= -border && first >= -border && sx + size < width + border && last < height + border)
        return src_plane + first * stride + sx;
    return gather_reference(src_plane, stride, lines, parity, size, sx, sy, width, height);
}

// predict_block and predict_block_quarter, inline where the macroblocks call them.
[[gnu::always_inline]] inline void predict_half(const uint8_t* src_plane, uint8_t* dst, int stride,
                                                int size, int x, int y, int mv_x, int mv_y) {
    const int k =
        8 * (size == 16) + 4 * macroblock_state->vop_rounding_type + 2 * (mv_y & 1) + (mv_x & 1);
    kernels.predict[k](
        reference_area(src_plane, stride, 1, 0, size, x + (mv_x >> 1), y + (mv_y >> 1)), dst,
        stride);
}

[[gnu::always_inline]] inline void predict_quarter(const uint8_t* src_plane, uint8_t* dst,
                                                   int stride, int size, int x, int y, int mv_x,
                                                   int mv_y) {
    kernels.predict_quarter[size == 16](
        reference_area(src_plane, stride, 1, 0, size, x + (mv_x >> 2), y + (mv_y >> 2)), dst,
        stride, mv_x & 3, mv_y & 3, macroblock_state->vop_rounding_type);
}

// predict_macroblock for vectors in half (Quarter false) or quarter samples.
template <bool Quarter>
void predict_macroblock_in(const FramePlanes& reference, const MacroblockTarget& target, int mb_x,
                           int mb_y, const MacroblockVectors& v) {
    const DecoderState& s = *macroblock_state;
    const int ls = s.luma_stride, cs = s.chroma_stride;
    const auto luma = Quarter ? predict_quarter : predict_half;
    // The chrominance vector comes from half-sample luminance vectors: a quarter-sample component
    // is halved first, truncated toward zero.
    auto half = [](int32_t c) { return Quarter ? c / 2 : c; };
    int cx, cy;
    if (v.four) {
        int32_t sum[2] = {0, 0};
        for (int b = 0; b < 4; ++b) {
            const int bx = 8 * (b & 1), by = 8 * ((b >> 1) & 1);
            luma(reference.y, target.y + by * ls + bx, ls, 8, 16 * mb_x + bx, 16 * mb_y + by,
                 v.x[b], v.y[b]);
            sum[0] += half(v.x[b]);
            sum[1] += half(v.y[b]);
        }
        cx = chroma_vector_sum(sum[0]);
        cy = chroma_vector_sum(sum[1]);
    } else {
        luma(reference.y, target.y, ls, 16, 16 * mb_x, 16 * mb_y, v.x[0], v.y[0]);
        cx = chroma_vector(half(v.x[0]));
        cy = chroma_vector(half(v.y[0]));
    }
    predict_half(reference.cb, target.cb, cs, 8, 8 * mb_x, 8 * mb_y, cx, cy);
    predict_half(reference.cr, target.cr, cs, 8, 8 * mb_x, 8 * mb_y, cx, cy);
}

}  // namespace

void predict_block(const uint8_t* src_plane, uint8_t* dst, int stride, int size, int x, int y,
                   int mv_x, int mv_y) {
    predict_half(src_plane, dst, stride, size, x, y, mv_x, mv_y);
}

void predict_block_quarter(const uint8_t* src_plane, uint8_t* dst, int stride, int size, int x,
                           int y, int mv_x, int mv_y) {
    predict_quarter(src_plane, dst, stride, size, x, y, mv_x, mv_y);
}

void predict_field_block_quarter(const uint8_t* src_plane, int parity, uint8_t* dst, int x, int y,
                                 int mv_x, int mv_y) {
    const int stride = macroblock_state->luma_stride;
    kernels.predict_quarter[0](
        reference_area(src_plane, stride, 2, parity, 8, x + (mv_x >> 2), y + (mv_y >> 2)), dst,
        2 * stride, mv_x & 3, mv_y & 3, macroblock_state->vop_rounding_type);
}

MacroblockVectors layer_vectors() {
    MacroblockVectors v;
    v.unit = macroblock_state->quarter_sample ? VectorUnit::quarter : VectorUnit::half;
    return v;
}

MacroblockTarget macroblock_in(const FramePlanes& picture, int mb_x, int mb_y) {
    const DecoderState& s = *macroblock_state;
    const int luma = 16 * mb_y * s.luma_stride + 16 * mb_x;
    const int chroma = 8 * mb_y * s.chroma_stride + 8 * mb_x;
    return {picture.y + luma, picture.cb + chroma, picture.cr + chroma};
}

MacroblockTarget blend_target() {
    const DecoderState& s = *macroblock_state;
    return {s.blend, s.blend + 16 * s.luma_stride, s.blend + 24 * s.luma_stride};
}

void predict_macroblock(const FramePlanes& reference, const MacroblockTarget& target, int mb_x,
                        int mb_y, const MacroblockVectors& v) {
    if (v.unit == VectorUnit::quarter)
        predict_macroblock_in<true>(reference, target, mb_x, mb_y, v);
    else
        predict_macroblock_in<false>(reference, target, mb_x, mb_y, v);
}

void average_macroblock(const MacroblockTarget& target) {
    const DecoderState& s = *macroblock_state;
    const MacroblockTarget second = blend_target();
    kernels.average[1](second.y, target.y, s.luma_stride);
    kernels.average[0](second.cb, target.cb, s.chroma_stride);
    kernels.average[0](second.cr, target.cr, s.chroma_stride);
}

void motion_compensate(int mb_x, int mb_y, int mb_type) {
    const DecoderState& s = *macroblock_state;
    const int32_t* cells = s.mv_cells(mb_y + 1, mb_x + 1);
    MacroblockVectors v = layer_vectors();
    v.four = mb_type == MB_TYPE_INTER4V;
    for (int b = 0; b < 4; ++b) {
        v.x[b] = cells[b];
        v.y[b] = cells[4 + b];
    }
    predict_macroblock(s.reference_frame, macroblock_in(s.current_frame, mb_x, mb_y), mb_x, mb_y,
                       v);
}

}  // namespace corvimo
