#pragma once
// The decoder's hot kernels, called through one table so that faster versions can stand in
// for the portable ones without touching the decoding logic. The portable versions follow the
// decoder's arithmetic to the letter; any other version must give identical bits.
#include <cstdint>

namespace corvimo {

// In-place inverse DCT of one 8x8 block of coefficients (raster order).
using IdctFn = void (*)(int16_t* block);
// Writes an 8x8 block clamped to 0..255 (put), or adds it to the pixels there and clamps (add).
using BlockFn = void (*)(const int16_t* block, uint8_t* dst, int stride);
// One prediction kernel: size, rounding type and half-sample case are fixed by the kernel.
using PredictKernel = void (*)(const uint8_t* src, uint8_t* dst, int stride);
// Fills the border of one plane from its visible edge samples.
using PadPlaneFn = void (*)(uint8_t* origin, int stride, int rows, int border);
// YUV 4:2:0 to RGB565 in one output layout.
using OutputConverter = void (*)(const uint8_t* luma, int luma_stride, const uint8_t* cb,
                                 const uint8_t* cr, int chroma_stride, uint16_t* destination,
                                 int width, int height, int line_skip);

struct DecoderKernels {
    IdctFn idct_8x8;
    BlockFn put_block;
    BlockFn add_block;
    // Index k = 8 * (size == 16) + 4 * rounding_type + 2 * hy + hx.
    PredictKernel predict[16];
    PadPlaneFn pad_plane;
    // Converters for output modes 5, 7, 8 and 9, in that order.
    OutputConverter convert[4];
};

// The portable kernels.
const DecoderKernels& reference_kernels();
// The kernels in use: filled by select_kernels(), which OP_INIT calls.
extern DecoderKernels kernels;
void select_kernels();

} // namespace corvimo
