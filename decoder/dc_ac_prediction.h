#pragma once
// Intra DC decoding and the DC/AC prediction of intra blocks from their stored neighbours.
#include <cstdint>

namespace corvimo {

// Stores the DC scaler of block block_index (0..3 luminance, 4, 5 chrominance) for the current
// quantizer into dc_scaler and returns it.
int set_dc_scaler(int block_index);
// One dct_dc_size code, consumed: 0..12.
int decode_dc_size_luma();
int decode_dc_size_chroma();
// The signed differential of size bits (size >= 1).
int decode_dc_differential(int size);
// coefficients[0] holds the DC differential on entry and the reconstructed DC on return.
void predict_dc(int block_index, int16_t* coefficients);
// Adds the predicted first row or column (when ac_pred_flag is set) and records the block's own.
void predict_ac(int block_index, int16_t* coefficients);
// Puts neutral values into the cells of the current macroblock's neighbours that are not intra
// or lie in an earlier video packet (in P-VOPs, and in I-VOPs after a packet header).
void reset_unavailable_neighbours();

} // namespace corvimo
