// Inverse quantisation kernels: the H.263 method for an intra block's coefficients after AC
// prediction, and the weighted (MPEG) method for whole blocks.
#include <algorithm>
#include <bit>

#include "decoder/blocks.h"
#include "decoder/kernels.h"
#include "decoder/weighted_lanes_avx2.h"

#if CORVIMO_X86
#include <immintrin.h>
#endif

namespace corvimo {

void dequantize_block(int16_t* coefficients, int first_index, int32_t q) {
    for (int i = first_index; i < 64; ++i) coefficients[i] = dequantize(coefficients[i], q);
}

// F = ((2 * level + k) * weight * q) / 16, truncated toward zero, with k = 0 in intra blocks and
// the level's sign in inter blocks; then every coefficient is saturated to -2048..2047, and when
// their sum is even the last coefficient's lowest bit is flipped (odd values step down by one,
// even ones up).
void dequantize_weighted_block(int16_t* coefficients, const uint8_t* matrix, int32_t q, int intra) {
    int64_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        int64_t v = coefficients[i];
        if (i > 0 || !intra) {
            const int64_t k = intra ? 0 : (v > 0) - (v < 0);
            v = (2 * v + k) * matrix[i] * q / 16;
        }
        v = std::clamp<int64_t>(v, -2048, 2047);
        sum += v;
        coefficients[i] = int16_t(v);
    }
    if ((sum & 1) == 0) coefficients[63] ^= 1;
}

#if CORVIMO_X86

// Eight coefficients per step in 16-bit lanes (the AVX2 transform does the same in its registers,
// dequantize_h263_lanes). The result is truncated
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
        _mm_storeu_si128(at,
                         _mm_or_si128(_mm_and_si128(keep, level), _mm_andnot_si128(keep, value)));
    }
}

// The weighted method eight coefficients per step (SSE2): 2 * level * weight * q + k * weight *
// q fits in 32 bits for every 16-bit level up to WEIGHTED_FAST_MAX_Q. The sum's parity is the
// parity of the saturated values' lowest bits. (AVX2: dequantize_weighted_lanes.)
//
// (2 * level + k) * wq / 16 for eight levels, saturated; kwq is k * wq.
inline __m128i weighted8(__m128i level, __m128i wq, __m128i kwq) {
    const __m128i lo = _mm_mullo_epi16(level, wq), hi = _mm_mulhi_epi16(level, wq);
    const __m128i k_lo = _mm_unpacklo_epi16(kwq, _mm_srai_epi16(kwq, 15));
    const __m128i k_hi = _mm_unpackhi_epi16(kwq, _mm_srai_epi16(kwq, 15));
    __m128i a = _mm_add_epi32(_mm_slli_epi32(_mm_unpacklo_epi16(lo, hi), 1), k_lo);
    __m128i b = _mm_add_epi32(_mm_slli_epi32(_mm_unpackhi_epi16(lo, hi), 1), k_hi);
    // Division by 16 toward zero: negative values are biased by 15 first.
    a = _mm_srai_epi32(_mm_add_epi32(a, _mm_and_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(15))),
                       4);
    b = _mm_srai_epi32(_mm_add_epi32(b, _mm_and_si128(_mm_srai_epi32(b, 31), _mm_set1_epi32(15))),
                       4);
    return _mm_packs_epi32(a, b);
}

inline __m128i saturate8(__m128i v) {
    return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(2047)), _mm_set1_epi16(-2048));
}

void dequantize_weighted_block_sse2(int16_t* coefficients, const uint8_t* matrix, int32_t q,
                                    int intra) {
    if (q < 0 || q > WEIGHTED_FAST_MAX_Q)
        return dequantize_weighted_block(coefficients, matrix, q, intra);
    const __m128i scale = _mm_set1_epi16(int16_t(q)), zero = _mm_setzero_si128();
    __m128i parity = zero;
    for (int i = 0; i < 64; i += 8) {
        __m128i* at = reinterpret_cast<__m128i*>(coefficients + i);
        const __m128i level = _mm_loadu_si128(at);
        const __m128i weight =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(matrix + i)), zero);
        const __m128i wq = _mm_mullo_epi16(weight, scale);
        // k * wq: the level's sign applied to wq in inter blocks, 0 in intra ones
        const __m128i kwq = intra ? zero
                                  : _mm_sub_epi16(_mm_and_si128(wq, _mm_cmpgt_epi16(level, zero)),
                                                  _mm_and_si128(wq, _mm_cmplt_epi16(level, zero)));
        __m128i value = saturate8(weighted8(level, wq, kwq));
        if (intra && i == 0) {  // the reconstructed DC is only saturated
            const __m128i dc = _mm_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0);
            value = _mm_or_si128(_mm_andnot_si128(dc, value), _mm_and_si128(dc, saturate8(level)));
        }
        parity = _mm_xor_si128(parity, value);
        _mm_storeu_si128(at, value);
    }
    // The lowest bit of each lane moved to the top of its low byte.
    const int bits = _mm_movemask_epi8(_mm_slli_epi16(parity, 7)) & 0x5555;
    if ((std::popcount(unsigned(bits)) & 1) == 0) coefficients[63] ^= 1;
}

// The AVX2 kernel works on magnitudes: |F| = ((2 * |level| + k) * weight * q) >> 4, k 1 for a
// nonzero inter level and 0 otherwise, and then the level's sign (which gives 0 for a zero
// level). 2 * |level| + k is made with a saturating 16-bit sum: exact up to |level| 32767, and
// for -32768 it gives 65535, whose product, like the exact one, saturates unless weight * q is
// 0. The unsigned product of that and weight * q stays below 2^31.
__attribute__((target("avx2"))) void dequantize_weighted_block_avx2(int16_t* coefficients,
                                                                    const uint8_t* matrix,
                                                                    int32_t q, int intra) {
    if (q < 0 || q > WEIGHTED_FAST_MAX_Q)
        return dequantize_weighted_block(coefficients, matrix, q, intra);
    __m256i y[4];
    for (int k = 0; k < 4; ++k)
        y[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coefficients + 16 * k));
    dequantize_weighted_lanes(y, matrix, q, intra);
    for (int k = 0; k < 4; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(coefficients + 16 * k), y[k]);
}

#endif

}  // namespace corvimo
