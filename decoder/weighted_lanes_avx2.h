#pragma once
// The weighted (MPEG) inverse quantisation of a whole block held in four AVX2 registers, for the
// kernel that dequantises a block in place and for the one that dequantises and transforms it.
#include <bit>
#include <cstdint>

#if CORVIMO_X86
#include <immintrin.h>

namespace corvimo {

// The largest quantiser the lanes take: weight * q fits in 16 bits for q up to 128, and then the
// product below in 31; larger quantisers (only with more than 5 quantiser bits) go to the
// portable kernel.
constexpr int32_t WEIGHTED_FAST_MAX_Q = 128;

// Coefficients 16k .. 16k + 15 (raster order) in y[k], dequantised in place at quantiser q
// (0 .. WEIGHTED_FAST_MAX_Q), saturated, with the mismatch control on coefficient 63. The lanes
// work on magnitudes: |F| = ((2 * |level| + k) * weight * q) >> 4, k 1 for a nonzero inter level
// and 0 otherwise, and then the level's sign (which gives 0 for a zero level). 2 * |level| + k
// is made with a saturating 16-bit sum: exact up to |level| 32767, and for -32768 it gives 65535,
// whose product, like the exact one, saturates unless weight * q is 0. The unsigned product of
// that and weight * q stays below 2^31. The sum's parity is the parity of the saturated values'
// lowest bits.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void dequantize_weighted_lanes(
    __m256i (&y)[4], const uint8_t* matrix, int32_t q, int intra) {
    const __m256i scale = _mm256_set1_epi16(int16_t(q)), zero = _mm256_setzero_si256();
    const __m256i high = _mm256_set1_epi16(2047), low = _mm256_set1_epi16(-2048);
    const __m256i k = intra ? zero : _mm256_set1_epi16(1);
    __m256i parity = zero;
    for (int i = 0; i < 4; ++i) {
        const __m256i level = y[i];
        const __m256i weight = _mm256_cvtepu8_epi16(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(matrix + 16 * i)));
        const __m256i wq = _mm256_mullo_epi16(weight, scale);
        const __m256i magnitude = _mm256_abs_epi16(level);
        const __m256i t = _mm256_or_si256(_mm256_adds_epu16(magnitude, magnitude), k);
        const __m256i lo = _mm256_mullo_epi16(t, wq), hi = _mm256_mulhi_epu16(t, wq);
        // The unpacks and the pack work within each 128-bit half, so the order returns; the
        // pack's saturation keeps every value past 2048 past it.
        const __m256i a = _mm256_srli_epi32(_mm256_unpacklo_epi16(lo, hi), 4);
        const __m256i b = _mm256_srli_epi32(_mm256_unpackhi_epi16(lo, hi), 4);
        const __m256i f = _mm256_sign_epi16(_mm256_packs_epi32(a, b), level);
        __m256i value = _mm256_max_epi16(_mm256_min_epi16(f, high), low);
        if (intra && i == 0) {  // the reconstructed DC is only saturated
            const __m256i dc = _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
            value =
                _mm256_blendv_epi8(value, _mm256_max_epi16(_mm256_min_epi16(level, high), low), dc);
        }
        parity = _mm256_xor_si256(parity, value);
        y[i] = value;
    }
    const unsigned bits =
        unsigned(_mm256_movemask_epi8(_mm256_slli_epi16(parity, 7))) & 0x55555555u;
    const int16_t flip = int16_t((std::popcount(bits) & 1) ^ 1);
    y[3] = _mm256_xor_si256(y[3],
                            _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, flip));
}

}  // namespace corvimo

#endif
