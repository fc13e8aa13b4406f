#pragma once
// The parts of the VOL header read apart from its main fields: the control parameters, the
// sprite fields and the complexity estimation header (read to stay in step with the stream),
// and the quantisation matrices, each read as ISO/IEC 14496-2 lays it out, from r into vol.
#include <cstdint>

#include "decoder/vol_header.h"

namespace corvimo {

// chroma_format, low_delay and vbv_parameters with the VBV fields behind it.
void read_vol_control_parameters(BitReader& r, VolHeader& vol);
// The fields behind sprite_enable 1 (static) or 2 (GMC).
void read_sprite_fields(BitReader& r, VolHeader& vol);
// The default intra and non-intra quantisation matrices, raster order.
extern const uint8_t DEFAULT_INTRA_QUANT_MAT[64];
extern const uint8_t DEFAULT_NONINTRA_QUANT_MAT[64];
// One quantisation matrix: up to 64 eight-bit values in zigzag order, ended early by a 0 (the
// last value then fills the rest; a list that ends at once leaves fallback). matrix is in
// raster order.
void read_quant_matrix(BitReader& r, uint8_t* matrix, const uint8_t* fallback);
// load_intra_quant_mat and load_nonintra_quant_mat with their matrices: the matrices in use
// become the loaded ones or the defaults.
void read_quant_matrices(BitReader& r, VolHeader& vol);
// define_vop_complexity_estimation_header().
void read_complexity_estimation_header(BitReader& r, VolHeader& vol);

}  // namespace corvimo
