// Writing a transformed block into the picture (intra) or adding it to the prediction there
// (inter), each result clamped to 0 .. 255; and the inverse DCT followed by either.
#include "decoder/idct.h"
#include "decoder/kernels.h"

#if CORVIMO_X86
#include <emmintrin.h>
#endif

namespace corvimo {

namespace {

// Each kernel chains its stages over one 64-coefficient buffer: the transform, in some kernels
// after inverse quantisation, overwrites the coefficients, and a row writer turns the result into
// pixels at dst. The stages are template arguments, so a whole chain is one plain function that
// fits a kernel table. Tables hold the raster-order transform at 0 and the paired-layout one at 1,
// and a block must come in the layout its entry takes. The SSE2 kernels repeat the same chains.
uint8_t clamp_pixel(int value) { return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value); }

template <IdctFn idct, BlockFn write>
void idct_then(int16_t* block, uint8_t* dst, int stride) {
    idct(block);
    write(block, dst, stride);
}

template <WeightedDequantizeFn dequantize, IdctWriteFn add>
void dequantize_then(int16_t* block, uint8_t* dst, int stride, const uint8_t* matrix, int32_t q) {
    // The final 0 is for inter levels; decode_intra_block passes 1 for its intra blocks.
    dequantize(block, matrix, q, 0);
    add(block, dst, stride);
}

}  // namespace

void put_block_8x8(const int16_t* block, uint8_t* dst, int stride) {
    // For luma with a field DCT the stride is twice the picture's, so the rows land on alternate
    // lines.
    for (int r = 0; r < 8; ++r, dst += stride)
        for (int c = 0; c < 8; ++c) dst[c] = clamp_pixel(block[8 * r + c]);
}

// Reads dst as well as writing it, so motion compensation must have put the prediction there
// first.
void add_block_8x8(const int16_t* block, uint8_t* dst, int stride) {
    for (int r = 0; r < 8; ++r, dst += stride)
        for (int c = 0; c < 8; ++c) dst[c] = clamp_pixel(dst[c] + block[8 * r + c]);
}

const IdctWriteFn idct_put_kernels[2] = {idct_then<idct_8x8, put_block_8x8>,
                                         idct_then<idct_8x8_paired, put_block_8x8>};
const IdctWriteFn idct_add_kernels[2] = {idct_then<idct_8x8, add_block_8x8>,
                                         idct_then<idct_8x8_paired, add_block_8x8>};

void dequantize_idct_put(int16_t* coefficients, uint8_t* dst, int stride, int32_t q) {
    // Starts at 1 because coefficient 0 already holds the reconstructed DC.
    dequantize_block(coefficients, 1, q);
    idct_put_kernels[1](coefficients, dst, stride);
}

void dequantize_idct_add(int16_t* coefficients, uint8_t* dst, int stride, const uint8_t* matrix,
                         int32_t q) {
    // These levels were decoded with a raster scan, hence the plain transform.
    dequantize_then<dequantize_weighted_block, idct_then<idct_8x8, add_block_8x8>>(
        coefficients, dst, stride, matrix, q);
}

#if CORVIMO_X86

void put_block_8x8_sse2(const int16_t* block, uint8_t* dst, int stride) {
    for (int r = 0; r < 8; ++r, dst += stride) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
        // Packing saturates, so -5 gives 0 and 300 gives 255; the duplicate upper half is not
        // stored.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(row, row));
    }
}

// The saturating 16-bit sum of a pixel and a residual lies on the same side of 0 .. 255 as the
// exact sum, so packing it with unsigned saturation clamps exactly.
void add_block_8x8_sse2(const int16_t* block, uint8_t* dst, int stride) {
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r, dst += stride) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
        const __m128i pixels =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)), zero);
        // 255 + 32700 stops at 32767 and packs to 255; a wrapping add would give -32581 and pack
        // to 0.
        const __m128i sum = _mm_adds_epi16(pixels, row);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(sum, sum));
    }
}

const IdctWriteFn idct_put_kernels_sse2[2] = {idct_then<idct_8x8_sse2, put_block_8x8_sse2>,
                                              idct_then<idct_8x8_paired_sse2, put_block_8x8_sse2>};
const IdctWriteFn idct_add_kernels_sse2[2] = {idct_then<idct_8x8_sse2, add_block_8x8_sse2>,
                                              idct_then<idct_8x8_paired_sse2, add_block_8x8_sse2>};

void dequantize_idct_put_sse2(int16_t* coefficients, uint8_t* dst, int stride, int32_t q) {
    dequantize_block_sse2(coefficients, 1, q);
    idct_put_kernels_sse2[1](coefficients, dst, stride);
}

void dequantize_idct_add_sse2(int16_t* coefficients, uint8_t* dst, int stride,
                              const uint8_t* matrix, int32_t q) {
    // The paired transform would take these raster-order coefficients from the wrong places.
    dequantize_then<dequantize_weighted_block_sse2, idct_then<idct_8x8_sse2, add_block_8x8_sse2>>(
        coefficients, dst, stride, matrix, q);
}

#endif

}  // namespace corvimo
