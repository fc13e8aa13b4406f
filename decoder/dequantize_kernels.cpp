// H.263 inverse quantisation of an intra block's coefficients after AC prediction.
#include "decoder/blocks.h"
#include "decoder/kernels.h"

#if CORVIMO_X86
#include <immintrin.h>
#endif

namespace corvimo {

void dequantize_block(int16_t* coefficients, int first_index, int32_t q) {
    for (int i = first_index; i < 64; ++i) coefficients[i] = dequantize(coefficients[i], q);
}

#if CORVIMO_X86

// Eight (SSE2) or sixteen (AVX2) coefficients per step in 16-bit lanes. The result is truncated
// to 16 bits, and magnitude, product, sum and negation are all exact modulo 2^16, so the lanes
// give the bits of the 32-bit arithmetic (the magnitude of -32768 included: 0x8000 times 2q is
// 0 either way). Zero levels stay 0, and the coefficients before first_index keep their values.
void dequantize_block_sse2(int16_t* coefficients, int first_index, int32_t q) {
    const __m128i twice_q = _mm_set1_epi16(int16_t(2 * q));
    const __m128i offset = _mm_set1_epi16(int16_t((q & 1) ? q : q - 1));
    const __m128i first = _mm_set1_epi16(int16_t(first_index));
    const __m128i step = _mm_set1_epi16(8);
    __m128i index = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    for (int i = 0; i < 64; i += 8, index = _mm_add_epi16(index, step)) {
        __m128i* at = reinterpret_cast<__m128i*>(coefficients + i);
        const __m128i level = _mm_loadu_si128(at);
        const __m128i sign = _mm_srai_epi16(level, 15);
        const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(level, sign), sign);
        const __m128i f = _mm_add_epi16(_mm_mullo_epi16(magnitude, twice_q), offset);
        const __m128i value = _mm_sub_epi16(_mm_xor_si128(f, sign), sign);
        const __m128i keep = _mm_or_si128(_mm_cmpeq_epi16(level, _mm_setzero_si128()),
                                          _mm_cmplt_epi16(index, first));
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(keep, level), _mm_andnot_si128(keep, value)));
    }
}

__attribute__((target("avx2"))) void dequantize_block_avx2(int16_t* coefficients,
                                                          int first_index, int32_t q) {
    const __m256i twice_q = _mm256_set1_epi16(int16_t(2 * q));
    const __m256i offset = _mm256_set1_epi16(int16_t((q & 1) ? q : q - 1));
    const __m256i first = _mm256_set1_epi16(int16_t(first_index));
    const __m256i step = _mm256_set1_epi16(16);
    __m256i index = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int i = 0; i < 64; i += 16, index = _mm256_add_epi16(index, step)) {
        __m256i* at = reinterpret_cast<__m256i*>(coefficients + i);
        const __m256i level = _mm256_loadu_si256(at);
        const __m256i f = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_abs_epi16(level), twice_q), offset);
        // sign_epi16 negates where the level is negative and gives 0 where it is 0.
        const __m256i value = _mm256_sign_epi16(f, level);
        const __m256i keep = _mm256_cmpgt_epi16(first, index);
        _mm256_storeu_si256(at, _mm256_blendv_epi8(value, level, keep));
    }
}

#endif

} // namespace corvimo
