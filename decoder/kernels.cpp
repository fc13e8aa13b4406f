// The kernel table: the portable kernels, and the fastest ones the processor runs.
#include "decoder/kernels.h"

#include <cstdlib>
#include <cstring>

#include "decoder/idct.h"

namespace corvimo {

// The table is built once, on the first call, by the lambda that initialises the function's
// static, so the initialiser of `kernels` further down can already call this. Every member must be
// set here: `k{}` leaves a forgotten one null, and kernels_for_level starts from this table and
// replaces only some entries.
const DecoderKernels& reference_kernels() {
    static const DecoderKernels table = [] {
        DecoderKernels k{};
        k.idct_8x8 = idct_8x8;
        k.idct_8x8_paired = idct_8x8_paired;
        k.put_block = put_block_8x8;
        k.add_block = add_block_8x8;
        for (int i = 0; i < 2; ++i) k.idct_put[i] = idct_put_kernels[i];
        for (int i = 0; i < 2; ++i) k.idct_add[i] = idct_add_kernels[i];
        k.dequantize_idct_put = dequantize_idct_put;
        k.dequantize_weighted = dequantize_weighted_block;
        k.dequantize_idct_add = dequantize_idct_add;
        for (int i = 0; i < 16; ++i) k.predict[i] = predict_kernels[i];
        for (int i = 0; i < 2; ++i) k.average[i] = average_kernels[i];
        for (int i = 0; i < 2; ++i) k.predict_quarter[i] = quarter_predict_kernels[i];
        k.pad_plane = pad_plane;
        k.convert[0] = convert_rgb565;
        k.convert[1] = convert_rgb565_rotated;
        k.convert[2] = convert_rgb565_double;
        k.convert[3] = convert_rgb565_rotated_double;
        for (int i = 0; i < 4; ++i) k.convert_bt601[i] = converters_bt601[i];
        k.postprocess = postprocess_kernels;
        return k;
    }();
    return table;
}

KernelLevel processor_kernel_level() {
#if CORVIMO_X86
    // Fills the processor data that __builtin_cpu_supports reads; needed in case this runs before
    // the program's constructors have.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return KernelLevel::avx2;
    // No test is needed: SSE2 belongs to the x86-64 baseline.
    return KernelLevel::sse2;
#else
    return KernelLevel::portable;
#endif
}

DecoderKernels kernels_for_level(KernelLevel level) {
    // A copy, so the replacements below leave the shared portable table as it is.
    DecoderKernels k = reference_kernels();
#if CORVIMO_X86
    // The levels add up, which relies on the rising order of KernelLevel: avx2 passes this test
    // and the next. predict_quarter is not replaced here, so at sse2 it stays portable.
    if (level >= KernelLevel::sse2) {
        k.idct_8x8 = idct_8x8_sse2;
        k.idct_8x8_paired = idct_8x8_paired_sse2;
        k.pad_plane = pad_plane_sse2;
        k.put_block = put_block_8x8_sse2;
        k.add_block = add_block_8x8_sse2;
        for (int i = 0; i < 2; ++i) k.idct_put[i] = idct_put_kernels_sse2[i];
        for (int i = 0; i < 2; ++i) k.idct_add[i] = idct_add_kernels_sse2[i];
        k.dequantize_idct_put = dequantize_idct_put_sse2;
        k.dequantize_weighted = dequantize_weighted_block_sse2;
        k.dequantize_idct_add = dequantize_idct_add_sse2;
        for (int i = 0; i < 16; ++i) k.predict[i] = predict_kernels_sse2[i];
        for (int i = 0; i < 2; ++i) k.average[i] = average_kernels_sse2[i];
        for (int i = 0; i < 4; ++i) k.convert[i] = converters_sse2[i];
        for (int i = 0; i < 4; ++i) k.convert_bt601[i] = converters_bt601_sse2[i];
        k.postprocess = postprocess_kernels_sse2;
    }
    // Must follow the SSE2 step, whose entries it overwrites. What it doesn't name keeps its SSE2
    // version, such as predict, pad_plane and the rotated converters at indexes 1 and 3.
    if (level >= KernelLevel::avx2) {
        k.idct_8x8 = idct_8x8_avx2;
        k.idct_8x8_paired = idct_8x8_paired_avx2;
        for (int i = 0; i < 2; ++i) k.idct_put[i] = idct_put_kernels_avx2[i];
        for (int i = 0; i < 2; ++i) k.idct_add[i] = idct_add_kernels_avx2[i];
        k.dequantize_idct_put = dequantize_idct_put_avx2;
        k.dequantize_weighted = dequantize_weighted_block_avx2;
        k.dequantize_idct_add = dequantize_idct_add_avx2;
        for (int i = 0; i < 2; ++i) k.predict_quarter[i] = quarter_predict_kernels_avx2[i];
        k.convert[0] = convert_rgb565_avx2;
        k.convert[2] = convert_rgb565_double_avx2;
        k.convert_bt601[0] = convert_bt601_avx2;
        k.convert_bt601[2] = convert_bt601_double_avx2;
        // Set one by one, so that transpose stays as the SSE2 set gave it.
        k.postprocess.deblock_edge = deblock_edge_avx2;
        k.postprocess.dering_row = dering_row_avx2;
        k.postprocess.deblock_band = deblock_band_avx2;
    }
#else
    (void)level;
#endif
    return k;
}

// Starts out portable, so calls through the table work before select_kernels has run.
DecoderKernels kernels = reference_kernels();

void select_kernels() {
    const char* forced = std::getenv("CORVIMO_PORTABLE_KERNELS");
    // Only the exact text "1" forces the portable kernels; unset, empty or "0" gives the fastest.
    // The null test must come first, as strcmp needs a string.
    const bool portable = forced != nullptr && std::strcmp(forced, "1") == 0;
    // Replaces the whole table without a lock, so no other thread may be calling through it
    // meanwhile.
    kernels = portable ? reference_kernels() : kernels_for_level(processor_kernel_level());
}

}  // namespace corvimo
