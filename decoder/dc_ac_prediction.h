#pragma once
// Intra DC decoding and the DC/AC prediction of intra blocks from their stored neighbours.
#include <cstdint>

#include "decoder/decoder_state.h"

namespace corvimo {

// The prediction cells of one block of the current macroblock: found once, and used for its DC
// prediction, its reconstruction and its AC prediction.
struct IntraCells {
    int32_t* dc;      // the block's DC cell in its grid
    int32_t pitch;    // cells per grid row
    AcEntry* ac_col;  // the block's first-column entry
    AcEntry* ac_row;  // the block's first-row entry
};
// The cells of block block_index (0..5) of the current macroblock.
IntraCells intra_cells(int block_index);

// Stores the DC scaler of block block_index (0..3 luminance, 4, 5 chrominance) for the current
// quantizer into dc_scaler and returns it.
int set_dc_scaler(int block_index);
// One dct_dc_size code, consumed: 0..12.
int decode_dc_size_luma();
int decode_dc_size_chroma();
// The signed differential of size bits (size >= 1).
int decode_dc_differential(int size);
// The same from bits already peeked: the dct_dc_size code at the top of the next 11 (luminance)
// or 12 (chrominance) bits, and its length (0 for the luminance value 0, which begins no code);
// the differential whose size bits are v.
struct DcSize {
    int size;
    int length;
};
DcSize dc_size_luma(uint32_t v);
DcSize dc_size_chroma(uint32_t v);
// The bits that the DC's size code, differential and marker bit take together, by the same bits:
// one lookup, so that the reader's position does not wait for the size.
int dc_read_length_luma(uint32_t v);
int dc_read_length_chroma(uint32_t v);
int dc_differential(int v, int size);
// Sets use_intra_dc_vlc for an intra macroblock from intra_dc_vlc_thr and the quantiser that
// stands before the macroblock's own dquant (the previous macroblock's, or the VOP's or video
// packet's at their first macroblock).
void set_intra_dc_vlc();
// The DC prediction of block block_index from its neighbours, in quantised units: chooses the
// direction (pred_from_above) and returns the predictor divided by dc_scaler, rounded. A
// neighbour that is not intra or lies in an earlier video packet counts as neutral (DC 1024, AC
// zero); block 0 finds out which neighbours serve, for all six blocks of its macroblock.
int32_t choose_dc_prediction(int block_index, const IntraCells& cells);
// Adds prediction to the quantised DC differential in coefficients[0] and replaces it with the
// reconstructed DC, which the block's cell records.
void reconstruct_dc(const IntraCells& cells, int16_t* coefficients, int32_t prediction);
// Adds the predicted first row or column (when ac_pred_flag is set), rescaled to the current
// quantiser where the neighbour's macroblock had another, and records the block's own; with
// paired, the block is in the paired layout of idct.h, otherwise in raster order.
void predict_ac(int block_index, const IntraCells& cells, int16_t* coefficients, bool paired);
// Records empty first lines for a block without AC coefficients or AC prediction.
void record_empty_lines(const IntraCells& cells);

}  // namespace corvimo
