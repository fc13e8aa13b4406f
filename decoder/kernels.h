#pragma once
// The decoder's hot kernels, called through one table so that faster versions can stand in
// for the portable ones without touching the decoding logic. The portable versions follow the
// decoder's arithmetic to the letter; any other version must give identical bits.
#include <cstdint>

#include "output/convert.h"

namespace corvimo {

// In-place inverse DCT of one 8x8 block of coefficients (raster order).
using IdctFn = void (*)(int16_t* block);
// Writes an 8x8 block clamped to 0..255 (put), or adds it to the pixels there and clamps (add).
using BlockFn = void (*)(const int16_t* block, uint8_t* dst, int stride);
// The inverse DCT of one block of coefficients written into the picture as put or add write it;
// the coefficients are used up (what the block holds afterwards is not defined).
using IdctWriteFn = void (*)(int16_t* block, uint8_t* dst, int stride);
// The H.263 inverse quantisation at quantiser q of an intra block's AC coefficients (in the
// paired layout of idct.h, its DC already reconstructed), then its transform put into the picture as
// idct_put[1] puts it, in one step; the coefficients are used up.
using DequantizeIdctPutFn = void (*)(int16_t* coefficients, uint8_t* dst, int stride, int32_t q);
// Weighted (MPEG) inverse quantisation of a whole block at quantiser q with a matrix in raster
// order, in place: saturation to -2048..2047 and mismatch control. With intra, coefficient 0 is
// the reconstructed DC and is only saturated.
using WeightedDequantizeFn = void (*)(int16_t* coefficients, const uint8_t* matrix, int32_t q,
                                      int intra);
// The weighted inverse quantisation of an inter block's levels (raster order) at quantiser q
// with matrix, then its transform added into the picture as idct_add[0] adds it, in one step;
// the coefficients are used up.
using DequantizeIdctAddFn = void (*)(int16_t* coefficients, uint8_t* dst, int stride,
                                     const uint8_t* matrix, int32_t q);
// One prediction kernel: size, rounding type and half-sample case are fixed by the kernel.
using PredictKernel = void (*)(const uint8_t* src, uint8_t* dst, int stride);
// Quarter-sample luminance prediction of one block (the size is fixed by the kernel) from the
// reference area at src, at fraction fx, fy (quarters, 0 ... 3) past it, with rounding type 0 or 1.
using QuarterPredictKernel = void (*)(const uint8_t* src, uint8_t* dst, int stride, int fx, int fy,
                                      int rounding);
// Fills the border of one plane from its visible edge samples, for picture rows first .. last - 1
// of a plane of `rows` rows (borders included): their side borders, and the border rows above the
// picture when first is 0, below it when last is the picture's height.
using PadPlaneFn = void (*)(uint8_t* origin, int stride, int rows, int border, int first, int last);

// Post-processing of a picture for display.
// Deblocks across one horizontal block edge: edge points at the first row below it; rows -5..4 are
// read and rows -4..3 changed, in columns 0 .. 8 * groups - 1; qp[g] is the strength for columns
// 8g .. 8g + 7 (0 leaves them alone).
using DeblockFn = void (*)(uint8_t* edge, int stride, int groups, const uint8_t* qp);
// Derings `blocks` 8 x 8 blocks side by side from src into dst: rows -1..8 and columns
// -1 .. 8 * blocks of src are read; qp[b] is block b's strength (0 or 1 copies it).
using DeringFn = void (*)(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                          int blocks, const uint8_t* qp);
// Writes source row y, column x to destination row x, column y; width and height are multiples
// of 8.
using TransposeFn = void (*)(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                             int width, int height);

// Deblocks the vertical block edges of a band of `rows` (8, 16, 24 or 32) rows and width columns (a
// multiple of 8) from src into dst, every column written: qp[g * (width / 8) + j] is the strength
// of block j of the band's block row g, which the edge at its left takes. Columns -4 .. width + 3
// of src may be read; scratch holds width * 32 bytes.
using DeblockBandFn = void (*)(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                               int width, int rows, const uint8_t* qp, uint8_t* scratch);

// The edge filter's mode choice: DC-offset mode across an edge where at least
// DEBLOCK_FLAT_COUNT of the nine steps between ten samples are at most DEBLOCK_FLAT_STEP.
constexpr int DEBLOCK_FLAT_STEP = 2;
constexpr int DEBLOCK_FLAT_COUNT = 6;
// The DC-offset mode's low-pass at position n, the taps 1 1 2 2 4 2 2 1 1 over n - 4 .. n + 4 as a
// tree of averages of two, which bytes hold without widening: with pair(m) = (p[m] + p[m + 1]) >> 1
// and avg(a, b) = (a + b + 1) >> 1,
//   outer = avg(pair(n - 4), pair(n + 3)), inner = avg(pair(n - 2), pair(n + 1)),
//   out = (avg(outer, p[n]) + inner) >> 1:
// the first and last levels rounded down, the two between up. On the low-rate test films this
// comes within 0.06 dB of the exactly rounded filter and leaves smaller steps at block edges.
// Blocks whose range is below this are left to the edge filter: they hold no edge to ring.
// The deringing smooths with the taps 1 2 1 across and down as averages of two, which bytes hold:
// across a row, h = avg(avg(p[-1], p[1]), p[0]); down, (((h[-1] + h[1]) >> 1) + h[0]) >> 1.
constexpr int DERING_MIN_RANGE = 16;

struct PostprocessKernels {
    DeblockFn deblock_edge;
    DeringFn dering_row;
    TransposeFn transpose;
    DeblockBandFn deblock_band;
};

struct DecoderKernels {
    IdctFn idct_8x8;
    // The same for a block in the paired layout (idct.h), the result in raster order: the
    // transform's first pass takes the block so, and blocks with H.263 quantisation are decoded
    // straight into that layout.
    IdctFn idct_8x8_paired;
    BlockFn put_block;
    BlockFn add_block;
    // idct_8x8 (index 0) or idct_8x8_paired (1), then put_block or add_block, in one step.
    IdctWriteFn idct_put[2];
    IdctWriteFn idct_add[2];
    DequantizeIdctPutFn dequantize_idct_put;
    WeightedDequantizeFn dequantize_weighted;
    DequantizeIdctAddFn dequantize_idct_add;
    // Index k = 8 * (size == 16) + 4 * rounding_type + 2 * hy + hx.
    PredictKernel predict[16];
    // Averages the block at src into the one at dst, (a + b + 1) >> 1: index 0 for 8 x 8, 1 for
    // 16 x 16 (the two predictions of a bidirectional macroblock).
    PredictKernel average[2];
    // Quarter-sample prediction: index 0 for 8 x 8, 1 for 16 x 16.
    QuarterPredictKernel predict_quarter[2];
    PadPlaneFn pad_plane;
    // Converters for output modes 5, 7, 8 and 9, in that order: the system's own colour
    // arithmetic, and BT.601 for post-processed pictures.
    OutputConverter convert[4];
    OutputConverter convert_bt601[4];
    PostprocessKernels postprocess;
};

// The kernels one by one: the portable versions, and beside them the faster ones (x86-64 only).
void put_block_8x8(const int16_t* block, uint8_t* dst, int stride);
void add_block_8x8(const int16_t* block, uint8_t* dst, int stride);
// H.263 inverse quantisation at quantiser q of coefficients first_index .. 63, in place.
void dequantize_block(int16_t* coefficients, int first_index, int32_t q);
void dequantize_idct_put(int16_t* coefficients, uint8_t* dst, int stride, int32_t q);
void dequantize_weighted_block(int16_t* coefficients, const uint8_t* matrix, int32_t q, int intra);
void dequantize_idct_add(int16_t* coefficients, uint8_t* dst, int stride, const uint8_t* matrix,
                         int32_t q);
void pad_plane(uint8_t* origin, int stride, int rows, int border, int first, int last);
// The sixteen prediction kernels, indexed as DecoderKernels::predict.
extern const PredictKernel predict_kernels[16];
extern const PredictKernel average_kernels[2];
// The transform then put or add, indexed as DecoderKernels::idct_put and idct_add.
extern const IdctWriteFn idct_put_kernels[2];
extern const IdctWriteFn idct_add_kernels[2];
extern const QuarterPredictKernel quarter_predict_kernels[2];
extern const PostprocessKernels postprocess_kernels;
#if CORVIMO_X86
extern const PostprocessKernels postprocess_kernels_sse2;
void pad_plane_sse2(uint8_t* origin, int stride, int rows, int border, int first, int last);
void deblock_edge_avx2(uint8_t* edge, int stride, int groups, const uint8_t* qp);
void dering_row_avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int blocks,
                     const uint8_t* qp);
void deblock_band_avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                       int rows, const uint8_t* qp, uint8_t* scratch);
void put_block_8x8_sse2(const int16_t* block, uint8_t* dst, int stride);
void add_block_8x8_sse2(const int16_t* block, uint8_t* dst, int stride);
void dequantize_block_sse2(int16_t* coefficients, int first_index, int32_t q);
void dequantize_idct_put_sse2(int16_t* coefficients, uint8_t* dst, int stride, int32_t q);
void dequantize_idct_put_avx2(int16_t* coefficients, uint8_t* dst, int stride, int32_t q);
void dequantize_weighted_block_sse2(int16_t* coefficients, const uint8_t* matrix, int32_t q,
                                    int intra);
void dequantize_weighted_block_avx2(int16_t* coefficients, const uint8_t* matrix, int32_t q,
                                    int intra);
void dequantize_idct_add_sse2(int16_t* coefficients, uint8_t* dst, int stride,
                              const uint8_t* matrix, int32_t q);
void dequantize_idct_add_avx2(int16_t* coefficients, uint8_t* dst, int stride,
                              const uint8_t* matrix, int32_t q);
extern const PredictKernel predict_kernels_sse2[16];
extern const PredictKernel average_kernels_sse2[2];
extern const IdctWriteFn idct_put_kernels_sse2[2];
extern const IdctWriteFn idct_add_kernels_sse2[2];
extern const IdctWriteFn idct_put_kernels_avx2[2];
extern const IdctWriteFn idct_add_kernels_avx2[2];
extern const QuarterPredictKernel quarter_predict_kernels_avx2[2];
#endif

// Instruction sets a faster kernel may use, in rising order.
enum class KernelLevel { portable, sse2, avx2 };
// The highest level this processor offers.
KernelLevel processor_kernel_level();

// The portable kernels.
const DecoderKernels& reference_kernels();
// The fastest kernels that use no instruction set above `level`; the portable kernel stands in
// wherever no faster one exists.
DecoderKernels kernels_for_level(KernelLevel level);
// The kernels in use: filled by select_kernels(), which OP_INIT calls. They are the fastest the
// processor runs, or the portable ones when CORVIMO_PORTABLE_KERNELS is set to 1.
extern DecoderKernels kernels;
void select_kernels();

}  // namespace corvimo
