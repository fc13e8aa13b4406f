#pragma once
// The parts of the VOL header that this decoder reads only to stay in step with the stream:
// the control parameters, the sprite fields, the quantisation matrices and the complexity
// estimation header, each read as ISO/IEC 14496-2 lays it out.
#include <cstdint>

namespace corvimo {

// chroma_format, low_delay and vbv_parameters with the VBV fields behind it.
void read_vol_control_parameters();
// The fields behind sprite_enable 1 (static) or 2 (GMC).
void read_sprite_fields();
// One quantisation matrix: up to 64 eight-bit values in zigzag order, ended early by a 0 (the
// last value then fills the rest). matrix is in raster order.
void read_quant_matrix(uint8_t* matrix);
// define_vop_complexity_estimation_header().
void read_complexity_estimation_header();

} // namespace corvimo
