#pragma once
// Motion compensation: the prediction of a macroblock from a reference picture, with half- or
// quarter-sample vectors.
#include <cstdint>

#include "decoder/decoder_state.h"

namespace corvimo {

// Rounded chrominance position (in half samples) by the sum of four luminance vector
// components modulo 16.
inline constexpr int32_t CHROMA_ROUNDING_TABLE[16] = {0, 0, 0, 1, 1, 1, 1, 1,
                                                      1, 1, 1, 1, 1, 1, 2, 2};

// The chrominance vector component of a one-vector macroblock, from its luminance component.
int chroma_vector(int32_t v);
// The chrominance vector component of a four-vector macroblock, from the sum of the four.
int chroma_vector_sum(int32_t s);

// The unit of luminance vectors: half samples, or quarter samples in a layer with quarter_sample.
enum class VectorUnit { half, quarter };

// A macroblock's luminance vectors: one for the whole macroblock, or one for each of its four
// blocks.
struct MacroblockVectors {
    int32_t x[4] = {};
    int32_t y[4] = {};
    bool four = false;
    VectorUnit unit = VectorUnit::half;
};

// Zero vectors in the unit of the current layer's vectors.
MacroblockVectors layer_vectors();

// Where a macroblock's prediction goes: the first sample of its luminance block and of its two
// chrominance blocks, and the planes' row pitches.
struct MacroblockTarget {
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
};

// The macroblock (mb_x, mb_y) of a picture.
MacroblockTarget macroblock_in(const FramePlanes& picture, int mb_x, int mb_y);
// The scratch planes a macroblock's second prediction is made in.
MacroblockTarget blend_target();

// Writes the prediction of macroblock (mb_x, mb_y) from reference with vectors v into target.
void predict_macroblock(const FramePlanes& reference, const MacroblockTarget& target, int mb_x,
                        int mb_y, const MacroblockVectors& v);
// Averages the second prediction (blend_target) into target, rounding halves up.
void average_macroblock(const MacroblockTarget& target);

// Writes the prediction of P-VOP macroblock (mb_x, mb_y) into current_frame from its vectors in
// the vector store.
void motion_compensate(int mb_x, int mb_y, int mb_type);
// Copies the co-located samples of macroblock (mb_x, mb_y) from reference into current_frame,
// and its contents number with them.
void copy_macroblock_samples(const FramePlanes& reference, int mb_x, int mb_y);
// The prediction of macroblock (mb_x, mb_y) of current_frame from reference with zero vectors:
// its co-located samples copied, as in every layer (half or quarter samples). A macroblock that
// holds the reference's samples already (both copied, in the VOPs between, from one macroblock)
// is left as it is: no sample moves through the caches. Inline: most skipped macroblocks end at
// that check.
inline void copy_macroblock(const FramePlanes& reference, int mb_x, int mb_y) {
    const DecoderState& s = *macroblock_state;
    const int at = mb_y * s.mb_width + mb_x;
    if (s.current_frame.contents[at] != reference.contents[at])
        copy_macroblock_samples(reference, mb_x, mb_y);
}
// Predicts one size x size block at column x, row y of a plane from src_plane into dst (the
// block's first sample; both planes with row pitch stride) with the vector (mv_x, mv_y) in half
// samples of that plane. Reads that would leave the plane take the nearest edge sample.
void predict_block(const uint8_t* src_plane, uint8_t* dst, int stride, int size, int x, int y,
                   int mv_x, int mv_y);
// The same for a luminance block with the vector (mv_x, mv_y) in quarter samples.
void predict_block_quarter(const uint8_t* src_plane, uint8_t* dst, int stride, int size, int x,
                           int y, int mv_x, int mv_y);
// The same for an 8 x 8 luminance block of one field (parity 0 top, 1 bottom) of a plane of
// luma_stride: (x, y) and the quarter-sample vector (mv_x, mv_y) count samples of that field,
// and the rows of dst lie two luma rows apart. Reads off the picture take the nearest sample of
// the picture as a frame, which above and below it may lie in the other field.
void predict_field_block_quarter(const uint8_t* src_plane, int parity, uint8_t* dst, int x, int y,
                                 int mv_x, int mv_y);

}  // namespace corvimo
