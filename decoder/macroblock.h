#pragma once
// The macroblock layer of I- and P-VOPs, the motion vectors with their median prediction, and
// the macroblock layer of B-VOPs.

#include <cstdint>

namespace corvimo {

constexpr int MB_TYPE_INTER = 0;
constexpr int MB_TYPE_INTER_Q = 1;
constexpr int MB_TYPE_INTER4V = 2;
constexpr int MB_TYPE_INTRA = 3;
constexpr int MB_TYPE_INTRA_Q = 4;
inline bool is_intra(int32_t mb_type) {
    return mb_type == MB_TYPE_INTRA || mb_type == MB_TYPE_INTRA_Q;
}
constexpr int MB_TYPE_STUFFING = 7;  // stuffing or an invalid MCBPC code
constexpr int MCBPC_STUFFING = 255;

// Decodes the macroblock at (mb_x, mb_y), or consumes one stuffing code.
void decode_macroblock();
// The n P-VOP macroblocks from (mb_x, mb_y) on in raster order, their not_coded bits read as 1:
// predicted from the reference with zero vectors, their quantiser recorded; then the position
// moves past them.
void skip_macroblocks(int n);
// Records the quantiser for the macroblock at (mb_x, mb_y) with the picture decoded into.
void note_quantizer();
// Marks the current macroblock of current_frame as written anew in this VOP (its contents
// number the VOP's), before anything but a plain copy writes it.
void note_new_contents();
// Records the quantiser, then moves (mb_x, mb_y) to the next macroblock in raster order.
void advance_macroblock();
// Zeroes the eight vector cells of the current macroblock (intra and not coded macroblocks).
void clear_vectors();
// Decodes the B-VOP macroblock at (mb_x, mb_y) into current_frame.
void decode_b_macroblock();
// B-VOP macroblocks that take no bits (their co-located macroblock was skipped) where the data
// passes over them: those numbered first .. end - 1 are predicted as skipped.
void skip_b_macroblocks(int first, int end);
// Sets the B-VOP vector predictors to zero (at the start of a row and of a video packet).
void reset_b_predictors();
// mb_type | cbpc << 4; 255 for stuffing; -1 for an invalid code (nothing consumed).
int decode_mcbpc();
// cbpy for the current mb_type, -1 for an invalid code (nothing consumed).
int decode_cbpy();
// dquant, applied to the quantiser (kept within 1..31).
void read_dquant();

// Decodes one vector's two motion codes at f code fcode, adds them to predictor and wraps each
// component into the f code's range.
void decode_vector(int fcode, const int32_t predictor[2], int32_t v[2]);
// The delta vector of a direct-mode macroblock: two motion codes, neither scaled nor wrapped.
void decode_delta_vector(int32_t d[2]);
// Decodes, predicts, wraps and stores one vector: b = -1 for the macroblock's one vector,
// 0..3 for a block of a four-vector macroblock.
void decode_motion_vector(int b);
// The predictor of the macroblock's vector (b = -1) or of block b's (0..3), from its neighbours.
void predict_vector(int b, int32_t out[2]);
// One motion code, -32..32; an invalid code gives 0 and consumes its 12 bits.
int decode_mvd();

}  // namespace corvimo
