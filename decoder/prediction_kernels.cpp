// The sixteen prediction kernels of motion compensation: for block sizes 8 and 16 and rounding
// types 0 and 1, a plain copy and the horizontal, vertical and two-way half-sample interpolations;
// and the averaging of two predictions of a bidirectionally predicted block.
#include <cstring>

#include "decoder/block_rows_sse2.h"
#include "decoder/kernels.h"

#if CORVIMO_X86
#include <emmintrin.h>
#endif

namespace corvimo {

namespace {

template <int size, int unit>
void copy_rows(const uint8_t* src, uint8_t* dst, int stride) {
    for (int r = 0; r < size; ++r, src += stride, dst += stride)
        for (int c = 0; c < size; c += unit) std::memcpy(dst + c, src + c, unit);
}

// Moves `size` bytes per row in the widest units both addresses allow (and keep from row to row):
// 32-bit words, 16-bit halves or single bytes.
template <int size>
void copy_block(const uint8_t* src, uint8_t* dst, int stride) {
    const auto alignment = reinterpret_cast<uintptr_t>(src) | reinterpret_cast<uintptr_t>(dst) |
                           uintptr_t(unsigned(stride));
    if ((alignment & 3) == 0)
        copy_rows<size, 4>(src, dst, stride);
    else if ((alignment & 1) == 0)
        copy_rows<size, 2>(src, dst, stride);
    else
        copy_rows<size, 1>(src, dst, stride);
}

template <int size, int rounding, bool hx, bool hy>
void interpolate_block(const uint8_t* src, uint8_t* dst, int stride) {
    for (int r = 0; r < size; ++r, src += stride, dst += stride)
        for (int c = 0; c < size; ++c) {
            const int s = src[c];
            if constexpr (hx && hy)
                dst[c] = uint8_t(
                    (s + src[c + 1] + src[c + stride] + src[c + stride + 1] + 2 - rounding) >> 2);
            else if constexpr (hx)
                dst[c] = uint8_t((s + src[c + 1] + 1 - rounding) >> 1);
            else
                dst[c] = uint8_t((s + src[c + stride] + 1 - rounding) >> 1);
        }
}

template <int size>
void average_block(const uint8_t* src, uint8_t* dst, int stride) {
    for (int r = 0; r < size; ++r, src += stride, dst += stride)
        for (int c = 0; c < size; ++c) dst[c] = uint8_t((dst[c] + src[c] + 1) >> 1);
}

}  // namespace

const PredictKernel average_kernels[2] = {average_block<8>, average_block<16>};

// Index k = 8 * (size == 16) + 4 * rounding_type + 2 * hy + hx.
const PredictKernel predict_kernels[16] = {
    copy_block<8>,
    interpolate_block<8, 0, true, false>,
    interpolate_block<8, 0, false, true>,
    interpolate_block<8, 0, true, true>,
    copy_block<8>,
    interpolate_block<8, 1, true, false>,
    interpolate_block<8, 1, false, true>,
    interpolate_block<8, 1, true, true>,
    copy_block<16>,
    interpolate_block<16, 0, true, false>,
    interpolate_block<16, 0, false, true>,
    interpolate_block<16, 0, true, true>,
    copy_block<16>,
    interpolate_block<16, 1, true, false>,
    interpolate_block<16, 1, false, true>,
    interpolate_block<16, 1, true, true>,
};

#if CORVIMO_X86

namespace {

// (a + b + 1 - rounding) >> 1: the byte average rounds up; rounding type 1 takes off the half
// where a + b is odd.
template <int rounding>
[[gnu::always_inline]] inline __m128i average2(__m128i a, __m128i b) {
    const __m128i up = _mm_avg_epu8(a, b);
    if constexpr (rounding == 0) return up;
    return _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// The sums a + b of horizontally neighbouring samples of one row, as 16-bit lanes: samples 0 .. 7
// in low and, for a block of 16, 8 .. 15 in high.
template <int size>
[[gnu::always_inline]] inline void pair_sums(const uint8_t* p, __m128i& low, __m128i& high) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = load_row<size>(p), b = load_row<size>(p + 1);
    low = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    if constexpr (size == 16)
        high = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
}

// (a + b + c + d + 2 - rounding) >> 2: each row's pair sums serve as the lower pair of the row
// above and the upper pair of the row below, so every row is summed once.
template <int size, int rounding>
void interpolate_both_sse2(const uint8_t* src, uint8_t* dst, int stride) {
    const __m128i bias = _mm_set1_epi16(2 - rounding);
    __m128i upper_low, upper_high = _mm_setzero_si128();
    pair_sums<size>(src, upper_low, upper_high);
    for (int r = 0; r < size; ++r, dst += stride) {
        src += stride;
        __m128i lower_low, lower_high = _mm_setzero_si128();
        pair_sums<size>(src, lower_low, lower_high);
        const __m128i low =
            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(upper_low, lower_low), bias), 2);
        const __m128i high =
            size == 16
                ? _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(upper_high, lower_high), bias), 2)
                : low;
        store_row<size>(dst, _mm_packus_epi16(low, high));
        upper_low = lower_low;
        upper_high = lower_high;
    }
}

template <int size, int rounding, bool hx, bool hy>
void predict_block_sse2(const uint8_t* src, uint8_t* dst, int stride) {
    if constexpr (hx && hy) {
        interpolate_both_sse2<size, rounding>(src, dst, stride);
    } else {
        for (int r = 0; r < size; ++r, src += stride, dst += stride) {
            const __m128i s = load_row<size>(src);
            __m128i v;
            if constexpr (hx)
                v = average2<rounding>(s, load_row<size>(src + 1));
            else if constexpr (hy)
                v = average2<rounding>(s, load_row<size>(src + stride));
            else
                v = s;
            store_row<size>(dst, v);
        }
    }
}

template <int size>
void average_block_sse2(const uint8_t* src, uint8_t* dst, int stride) {
    for (int r = 0; r < size; ++r, src += stride, dst += stride)
        store_row<size>(dst, _mm_avg_epu8(load_row<size>(dst), load_row<size>(src)));
}

}  // namespace

const PredictKernel average_kernels_sse2[2] = {average_block_sse2<8>, average_block_sse2<16>};

const PredictKernel predict_kernels_sse2[16] = {
    predict_block_sse2<8, 0, false, false>,  predict_block_sse2<8, 0, true, false>,
    predict_block_sse2<8, 0, false, true>,   predict_block_sse2<8, 0, true, true>,
    predict_block_sse2<8, 0, false, false>,  predict_block_sse2<8, 1, true, false>,
    predict_block_sse2<8, 1, false, true>,   predict_block_sse2<8, 1, true, true>,
    predict_block_sse2<16, 0, false, false>, predict_block_sse2<16, 0, true, false>,
    predict_block_sse2<16, 0, false, true>,  predict_block_sse2<16, 0, true, true>,
    predict_block_sse2<16, 0, false, false>, predict_block_sse2<16, 1, true, false>,
    predict_block_sse2<16, 1, false, true>,  predict_block_sse2<16, 1, true, true>,
};

#endif

}  // namespace corvimo
