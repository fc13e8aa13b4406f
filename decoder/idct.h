#pragma once
// The inverse DCT: a separable fixed-point Chen-Wang transform with an 11-bit row pass, an 8-bit
// column pass and an output clip through a table.
#include <cstdint>

#include "decoder/kernels.h"

namespace corvimo {

// 1024 entries for the indexes -512 .. 511, each index clamped to -256 .. 255. Address it through
// idct_clip (the middle entry) so that negative indexes work.
extern int16_t idct_clip_table[1024];
extern int16_t* const idct_clip;

void build_idct_clip();

// The column pass's output clip: a value outside the table's range clamps like its end entries.
inline int16_t clip_idct(int32_t value) {
    if (value < -512) value = -512;
    if (value > 511) value = 511;
    return idct_clip[value];
}

// Every sample of the transform of a block whose only term is its DC: what the two shortcuts of
// the passes give, the column pass's clip written as the clamp to -256 .. 255 it is.
inline int16_t idct_flat_value(int16_t dc) {
    const int value = (int16_t(dc << 3) + 32) >> 6;
    return int16_t(value < -256 ? -256 : value > 255 ? 255 : value);
}

// One pass over the eight elements at row[0], row[1], ... (a row of the block).
void idct_row(int16_t* row);
// One pass over the eight elements at column[0], column[8], ... (a column of the block).
void idct_column(int16_t* column);

// The paired layout, in which the decoder stores a block of H.263-quantised coefficients: the
// order in which the transform's first pass takes them, so that the fast kernels load them as
// they lie. Four runs of 16 values, one for each pair of elements (0, 4), (1, 7), (5, 3) and
// (2, 6) of a row; in each run the rows in the order 0, 4, 1, 7, 5, 3, 2, 6, a row's two elements
// side by side. paired_index gives the place of raster index 8 * row + column.
constexpr int PAIRED_LANE_OF_ROW[8] = {0, 2, 6, 5, 1, 4, 7, 3};
constexpr int PAIRED_PLACE_OF_COLUMN[8] = {0, 16, 48, 33, 1, 32, 49, 17};
constexpr int paired_index(int raster) {
    return PAIRED_PLACE_OF_COLUMN[raster & 7] + 2 * PAIRED_LANE_OF_ROW[raster >> 3];
}

// The portable transform of one block in place: every row, then every column.
void idct_8x8(int16_t* block);
// The same for a block in the paired layout; the result is in raster order.
void idct_8x8_paired(int16_t* block);
#if CORVIMO_X86
// The two with SSE2 and with AVX2, bit for bit.
void idct_8x8_sse2(int16_t* block);
void idct_8x8_avx2(int16_t* block);
void idct_8x8_paired_sse2(int16_t* block);
void idct_8x8_paired_avx2(int16_t* block);
#endif

}  // namespace corvimo
