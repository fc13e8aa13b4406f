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

// The plane a block is predicted in: luminance (Luma true) or one of the chrominance planes.
template <bool Luma>
struct PlaneShape {
    static constexpr int border = Luma ? 32 : 16;
    int stride, rows;
    PlaneShape()
        : stride(Luma ? macroblock_state->luma_stride : macroblock_state->chroma_stride),
          rows(Luma ? macroblock_state->luma_rows : macroblock_state->chroma_rows) {}
    // Whether the size + 1 columns from sx and the rows first .. last lie within the borders.
    bool holds(int size, int sx, int first, int last) const {
        return unsigned(sx + border) < unsigned(stride - size) && first >= -border &&
               last < rows - border;
    }
};

template <bool Luma>
[[gnu::always_inline]] inline const uint8_t* reference_area(const uint8_t* src_plane, int lines,
                                                            int parity, int size, int sx, int sy) {
    const PlaneShape<Luma> plane;
    const int first = lines * sy + parity, last = lines * (sy + size) + parity;
    if (plane.holds(size, sx, first, last)) [[likely]]
        return src_plane + first * plane.stride + sx;
    constexpr int border = PlaneShape<Luma>::border;
    return gather_reference(src_plane, plane.stride, lines, parity, size, sx, sy,
                            plane.stride - 2 * border, plane.rows - 2 * border);
}

// The kernel of a size x size block with the half-sample vector (mv_x, mv_y).
[[gnu::always_inline]] inline PredictKernel half_kernel(int size, int mv_x, int mv_y) {
    return kernels.predict[8 * (size == 16) + 4 * macroblock_state->vop_rounding_type +
                           2 * (mv_y & 1) + (mv_x & 1)];
}

// predict_block and predict_block_quarter, inline where the macroblocks call them.
template <bool Luma>
[[gnu::always_inline]] inline void predict_half(const uint8_t* src_plane, uint8_t* dst, int size,
                                                int x, int y, int mv_x, int mv_y) {
    half_kernel(size, mv_x,
                mv_y)(reference_area<Luma>(src_plane, 1, 0, size, x + (mv_x >> 1), y + (mv_y >> 1)),
                      dst, PlaneShape<Luma>().stride);
}

[[gnu::always_inline]] inline void predict_quarter(const uint8_t* src_plane, uint8_t* dst, int size,
                                                   int x, int y, int mv_x, int mv_y) {
    kernels.predict_quarter[size == 16](
        reference_area<true>(src_plane, 1, 0, size, x + (mv_x >> 2), y + (mv_y >> 2)), dst,
        macroblock_state->luma_stride, mv_x & 3, mv_y & 3, macroblock_state->vop_rounding_type);
}

// Both chrominance blocks of macroblock (mb_x, mb_y) with the half-sample vector (cx, cy): the
// two planes have one shape, so one check serves both.
[[gnu::always_inline]] inline void predict_chroma(const FramePlanes& reference,
                                                  const MacroblockTarget& target, int mb_x,
                                                  int mb_y, int cx, int cy) {
    const PlaneShape<false> plane;
    const int sx = 8 * mb_x + (cx >> 1), sy = 8 * mb_y + (cy >> 1);
    const PredictKernel kernel = half_kernel(8, cx, cy);
    if (plane.holds(8, sx, sy, sy + 8)) [[likely]] {
        const int offset = sy * plane.stride + sx;
        kernel(reference.cb + offset, target.cb, plane.stride);
        kernel(reference.cr + offset, target.cr, plane.stride);
        return;
    }
    predict_half<false>(reference.cb, target.cb, 8, 8 * mb_x, 8 * mb_y, cx, cy);
    predict_half<false>(reference.cr, target.cr, 8, 8 * mb_x, 8 * mb_y, cx, cy);
}

// predict_macroblock for vectors in half (Quarter false) or quarter samples: x[b] and y[b] the
// vector of block b, or x[0] and y[0] the macroblock's.
template <bool Quarter>
void predict_macroblock_in(const FramePlanes& reference, const MacroblockTarget& target, int mb_x,
                           int mb_y, const int32_t* x, const int32_t* y, bool four) {
    const int ls = macroblock_state->luma_stride;
    const auto luma = Quarter ? predict_quarter : predict_half<true>;
    // The chrominance vector comes from half-sample luminance vectors: a quarter-sample component
    // is halved first, truncated toward zero.
    auto half = [](int32_t c) { return Quarter ? c / 2 : c; };
    int cx, cy;
    if (four) {
        int32_t sum[2] = {0, 0};
        for (int b = 0; b < 4; ++b) {
            const int bx = 8 * (b & 1), by = 8 * ((b >> 1) & 1);
            luma(reference.y, target.y + by * ls + bx, 8, 16 * mb_x + bx, 16 * mb_y + by, x[b],
                 y[b]);
            sum[0] += half(x[b]);
            sum[1] += half(y[b]);
        }
        cx = chroma_vector_sum(sum[0]);
        cy = chroma_vector_sum(sum[1]);
    } else {
        luma(reference.y, target.y, 16, 16 * mb_x, 16 * mb_y, x[0], y[0]);
        cx = chroma_vector(half(x[0]));
        cy = chroma_vector(half(y[0]));
    }
    predict_chroma(reference, target, mb_x, mb_y, cx, cy);
}

// predict_macroblock in quarter samples (quarter) or half samples.
void predict_in_unit(bool quarter, const FramePlanes& reference, const MacroblockTarget& target,
                     int mb_x, int mb_y, const int32_t* x, const int32_t* y, bool four) {
    if (quarter)
        predict_macroblock_in<true>(reference, target, mb_x, mb_y, x, y, four);
    else
        predict_macroblock_in<false>(reference, target, mb_x, mb_y, x, y, four);
}

}  // namespace

void predict_block(const uint8_t* src_plane, uint8_t* dst, int stride, int size, int x, int y,
                   int mv_x, int mv_y) {
    if (stride == macroblock_state->luma_stride)
        predict_half<true>(src_plane, dst, size, x, y, mv_x, mv_y);
    else
        predict_half<false>(src_plane, dst, size, x, y, mv_x, mv_y);
}

void predict_block_quarter(const uint8_t* src_plane, uint8_t* dst, int, int size, int x, int y,
                           int mv_x, int mv_y) {
    predict_quarter(src_plane, dst, size, x, y, mv_x, mv_y);
}

void predict_field_block_quarter(const uint8_t* src_plane, int parity, uint8_t* dst, int x, int y,
                                 int mv_x, int mv_y) {
    const int stride = macroblock_state->luma_stride;
    kernels.predict_quarter[0](
        reference_area<true>(src_plane, 2, parity, 8, x + (mv_x >> 2), y + (mv_y >> 2)), dst,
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
    const bool quarter = v.unit == VectorUnit::quarter;
    // Four equal half-sample vectors predict as the macroblock's one vector: the same samples
    // and the same chrominance vector. (Quarter-sample blocks mirror their filter taps at their
    // own edges, so there the four blocks differ from one.)
    const bool four =
        v.four && (quarter || v.x[1] != v.x[0] || v.x[2] != v.x[0] || v.x[3] != v.x[0] ||
                   v.y[1] != v.y[0] || v.y[2] != v.y[0] || v.y[3] != v.y[0]);
    predict_in_unit(quarter, reference, target, mb_x, mb_y, v.x, v.y, four);
}

void average_macroblock(const MacroblockTarget& target) {
    const DecoderState& s = *macroblock_state;
    const MacroblockTarget second = blend_target();
    kernels.average[1](second.y, target.y, s.luma_stride);
    kernels.average[0](second.cb, target.cb, s.chroma_stride);
    kernels.average[0](second.cr, target.cr, s.chroma_stride);
}

void copy_macroblock_samples(const FramePlanes& reference, int mb_x, int mb_y) {
    const DecoderState& s = *macroblock_state;
    const int at = mb_y * s.mb_width + mb_x;
    s.current_frame.contents[at] = reference.contents[at];
    const MacroblockTarget from = macroblock_in(reference, mb_x, mb_y),
                           to = macroblock_in(s.current_frame, mb_x, mb_y);
    // Entries 8 and 0: the plain copies of a 16 x 16 and an 8 x 8 block.
    kernels.predict[8](from.y, to.y, s.luma_stride);
    kernels.predict[0](from.cb, to.cb, s.chroma_stride);
    kernels.predict[0](from.cr, to.cr, s.chroma_stride);
}

void motion_compensate(int mb_x, int mb_y, int mb_type) {
    const DecoderState& s = *macroblock_state;
    const int32_t* cells = s.mv_cells(mb_y + 1, mb_x + 1);
    // The vectors as the vector store's cells hold them: horizontal components, then vertical.
    predict_in_unit(s.quarter_sample, s.reference_frame, macroblock_in(s.current_frame, mb_x, mb_y),
                    mb_x, mb_y, cells, cells + 4, mb_type == MB_TYPE_INTER4V);
}

}  // namespace corvimo
