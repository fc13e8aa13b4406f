#include "decoder/motion_compensation.h"

#include <algorithm>

#include "decoder/decoder_state.h"
#include "decoder/macroblock.h"

namespace corvimo {

int chroma_vector(int32_t v) { return (v & 3) == 0 ? v >> 1 : (v >> 1) | 1; }

int chroma_vector_sum(int32_t s) {
    if (s == 0) return 0;
    int32_t m = s < 0 ? -s : s;
    int32_t c = 2 * (m / 16) + CHROMA_ROUNDING_TABLE[m % 16];
    return s < 0 ? -c : c;
}

void predict_block(const uint8_t* src_plane, uint8_t* dst_plane, int stride, int size, int x,
                   int y, int mv_x, int mv_y) {
    const DecoderState& s = decoder_state;
    const bool luma = stride == s.luma_stride;
    const int border = luma ? 32 : 16;
    const int width = stride - 2 * border;
    const int height = (luma ? s.luma_rows : s.chroma_rows) - 2 * border;
    const int sx = x + (mv_x >> 1), sy = y + (mv_y >> 1);
    const int k = 8 * (size == 16) + 4 * s.vop_rounding_type + 2 * (mv_y & 1) + (mv_x & 1);
    const uint8_t* src = src_plane + sy * stride + sx;
    // The kernel reads up to size + 1 samples over size + 1 rows. Within the borders the
    // padding already holds the nearest edge sample; further out, gather it by clamping.
    if (sx < -border || sy < -border || sx + size >= width + border ||
        sy + size >= height + border) {
        uint8_t* scratch = s.scratch;
        for (int r = 0; r <= size; ++r) {
            const uint8_t* row = src_plane + std::clamp(sy + r, 0, height - 1) * stride;
            for (int c = 0; c <= size; ++c) scratch[r * stride + c] = row[std::clamp(sx + c, 0, width - 1)];
        }
        src = scratch;
    }
    kernels.predict[k](src, dst_plane + y * stride + x, stride);
}

void motion_compensate(int mb_x, int mb_y, int mb_type) {
    DecoderState& s = decoder_state;
    const int row = mb_y + 1, col = mb_x + 1;
    int cx, cy;
    if (mb_type == MB_TYPE_INTER4V) {
        int32_t sum[2] = {0, 0};
        for (int b = 0; b < 4; ++b) {
            int mx = s.mv(0, b, row, col), my = s.mv(1, b, row, col);
            predict_block(s.reference_frame.y, s.current_frame.y, s.luma_stride, 8,
                          16 * mb_x + 8 * (b & 1), 16 * mb_y + 8 * ((b >> 1) & 1), mx, my);
            sum[0] += mx;
            sum[1] += my;
        }
        cx = chroma_vector_sum(sum[0]);
        cy = chroma_vector_sum(sum[1]);
    } else {
        int mx = s.mv(0, 0, row, col), my = s.mv(1, 0, row, col);
        predict_block(s.reference_frame.y, s.current_frame.y, s.luma_stride, 16, 16 * mb_x,
                      16 * mb_y, mx, my);
        cx = chroma_vector(mx);
        cy = chroma_vector(my);
    }
    const int cs = s.luma_stride >> 1;
    predict_block(s.reference_frame.cb, s.current_frame.cb, cs, 8, 8 * mb_x, 8 * mb_y, cx, cy);
    predict_block(s.reference_frame.cr, s.current_frame.cr, cs, 8, 8 * mb_x, 8 * mb_y, cx, cy);
}

} // namespace corvimo
