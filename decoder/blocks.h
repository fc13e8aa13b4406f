#pragma once
// Block decoding: coefficients to dequantised blocks, and their inverse transform into the
// picture being decoded.
#include <cstdint>

namespace corvimo {

// Decode block block_index (0..5) of the current macroblock into decoder_state.block, its
// coefficients dequantised (in a layer with H.263 quantisation in the paired layout of idct.h),
// except for an inter block of a layer with MPEG quantisation, which holds
// its levels until add_inter_block, and the AC coefficients of an intra block of a layer with
// H.263 quantisation, which put_intra_block dequantises; coded is the block's bit of cbp.
// Always 1.
int decode_intra_block(int block_index, int coded);
// The DC differential of intra block block_index from its size code (use_intra_dc_vlc 1).
int32_t read_intra_dc_differential(int block_index);
// decode_intra_block for a block whose DC differential was read before (data partitioning);
// with use_intra_dc_vlc 0 the differential is the first event and the argument is not used.
int decode_intra_block_after_dc(int block_index, int coded, int32_t differential);
int decode_inter_block(int block_index, int coded);
// The dequantised value of level at quantiser q, truncated to 16 bits.
inline int16_t dequantize(int32_t level, int32_t q) {
    if (level == 0) return 0;
    uint32_t magnitude = uint32_t(level < 0 ? -level : level);
    uint32_t f = 2u * uint32_t(q) * magnitude + uint32_t((q & 1) ? q : q - 1);
    return int16_t(level < 0 ? 0u - f : f);
}

// The inverse transform of decoded block block_index written into current_frame at macroblock
// (mb_x, mb_y) (intra, with the inverse quantisation of its AC coefficients where the layer has
// H.263 quantisation), or added to the prediction there (inter); the coefficients are used up.
void put_intra_block(int block_index, int mb_x, int mb_y);
void add_inter_block(int block_index, int mb_x, int mb_y);

}  // namespace corvimo
