#pragma once
// Half-sample motion compensation from reference_frame into current_frame.
#include <cstdint>

namespace corvimo {

// Rounded chrominance position (in half samples) by the sum of four luminance vector
// components modulo 16.
inline constexpr int32_t CHROMA_ROUNDING_TABLE[16] = {0, 0, 0, 1, 1, 1, 1, 1,
                                                      1, 1, 1, 1, 1, 1, 2, 2};

// The chrominance vector component of a one-vector macroblock, from its luminance component.
int chroma_vector(int32_t v);
// The chrominance vector component of a four-vector macroblock, from the sum of the four.
int chroma_vector_sum(int32_t s);

// Writes the prediction of macroblock (mb_x, mb_y) into current_frame.
void motion_compensate(int mb_x, int mb_y, int mb_type);
// Predicts one size x size block at column x, row y of a plane from src_plane into dst_plane
// (both with row pitch stride) with the vector (mv_x, mv_y) in half samples of that plane.
// Reads that would leave the plane take the nearest edge sample.
void predict_block(const uint8_t* src_plane, uint8_t* dst_plane, int stride, int size, int x,
                   int y, int mv_x, int mv_y);

} // namespace corvimo
