// Quarter-sample luminance prediction of an 8 x 8 or 16 x 16 block. The block's reference area
// is the (size + 1) x (size + 1) samples from the whole-sample position of the vector. The rows
// are interpolated first: half-sample positions by the eight-tap filter
// (-1, 3, -6, 20, 20, -6, 3, -1) / 32, whose taps beyond the reference area take the samples
// mirrored at its edge, and quarter-sample positions as the average of the two nearest whole and
// half samples. The columns of that result are then interpolated the same way. Filter results
// are rounded by (sum + 16 - rounding) >> 5 and held to 0 ... 255, averages by
// (a + b + 1 - rounding) >> 1.
#include <algorithm>
#include <cstring>

#include "decoder/kernels.h"

#if CORVIMO_X86
#include <emmintrin.h>
#endif

namespace corvimo {

namespace {

// The value at half-sample position i + 1/2 of a line of size + 1 samples, with samples
// beyond either end mirrored at that end. `at(k)` reads sample k of the line.
template <int size, typename At> int half_sample(At at, int i, int rounding) {
    auto mirrored = [&](int k) { return at(k < 0 ? -k - 1 : k > size ? 2 * size + 1 - k : k); };
    const int sum = 20 * (mirrored(i) + mirrored(i + 1)) - 6 * (mirrored(i - 1) + mirrored(i + 2)) +
                    3 * (mirrored(i - 2) + mirrored(i + 3)) - (mirrored(i - 3) + mirrored(i + 4));
    return std::clamp((sum + 16 - rounding) >> 5, 0, 255);
}

// The value at fraction (0 ... 3 quarters) past sample i of a line.
template <int size, typename At> int quarter_sample(At at, int i, int fraction, int rounding) {
    if (fraction == 0) return at(i);
    const int half = half_sample<size>(at, i, rounding);
    if (fraction == 2) return half;
    const int whole = at(fraction == 1 ? i : i + 1);
    return (whole + half + 1 - rounding) >> 1;
}

template <int size>
void predict_quarter(const uint8_t* src, uint8_t* dst, int stride, int fx, int fy, int rounding) {
    // The rows interpolated at fraction fx: size + 1 rows of size samples.
    uint8_t rows[(size + 1) * size];
    for (int r = 0; r <= size; ++r) {
        const uint8_t* line = src + r * stride;
        auto at = [line](int k) { return int(line[k]); };
        for (int c = 0; c < size; ++c) rows[r * size + c] = uint8_t(quarter_sample<size>(at, c, fx, rounding));
    }
    for (int c = 0; c < size; ++c) {
        auto at = [&rows, c](int k) { return int(rows[k * size + c]); };
        for (int r = 0; r < size; ++r)
            dst[r * stride + c] = uint8_t(quarter_sample<size>(at, r, fy, rounding));
    }
}

} // namespace

const QuarterPredictKernel quarter_predict_kernels[2] = {predict_quarter<8>, predict_quarter<16>};

#if CORVIMO_X86

namespace {

// Rows of 8 or 16 samples in the low bytes of a register; nothing past them is read or written.
template <int size> [[gnu::always_inline]] inline __m128i load_row(const uint8_t* p) {
    if constexpr (size == 8)
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    else
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

template <int size> [[gnu::always_inline]] inline void store_row(uint8_t* p, __m128i v) {
    if constexpr (size == 8)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// (a + b + 1 - rounding) >> 1 on bytes.
[[gnu::always_inline]] inline __m128i average2(__m128i a, __m128i b, int rounding) {
    const __m128i up = _mm_avg_epu8(a, b);
    return _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(char(rounding))));
}

// The filter on eight 16-bit lanes from the symmetric tap sums: the sample pair around the
// position (s0), the pairs one (s1), two (s2) and three (s3) samples further out. The result is
// rounded and shifted, still 16-bit (narrowed with saturation to 0 ... 255 by the caller).
[[gnu::always_inline]] inline __m128i filter8(__m128i s0, __m128i s1, __m128i s2, __m128i s3,
                                              __m128i bias) {
    const __m128i plus = _mm_add_epi16(_mm_mullo_epi16(s0, _mm_set1_epi16(20)),
                                       _mm_mullo_epi16(s2, _mm_set1_epi16(3)));
    const __m128i minus = _mm_add_epi16(_mm_mullo_epi16(s1, _mm_set1_epi16(6)), s3);
    return _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(plus, minus), bias), 5);
}

[[gnu::always_inline]] inline __m128i widen_low(__m128i v) {
    return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}
[[gnu::always_inline]] inline __m128i widen_high(__m128i v) {
    return _mm_unpackhi_epi8(v, _mm_setzero_si128());
}

// One row interpolated horizontally at fraction fx (1 ... 3) into out: the line's size + 1
// samples laid out with three mirrored samples on either side, then the filter on every
// position and the average with the whole sample beside it for a quarter position.
template <int size>
[[gnu::always_inline]] inline void horizontal_row(const uint8_t* line, uint8_t* out, int fx,
                                                  int rounding, __m128i bias) {
    alignas(16) uint8_t e[32];
    std::memcpy(e + 3, line, size + 1);
    e[0] = line[2];
    e[1] = line[1];
    e[2] = line[0];
    e[size + 4] = line[size];
    e[size + 5] = line[size - 1];
    e[size + 6] = line[size - 2];
    // Tap j of output c is e[c + j].
    __m128i tap[8];
    for (int j = 0; j < 8; ++j) tap[j] = load_row<size>(e + j);
    auto half = [&](auto widen) {
        return filter8(_mm_add_epi16(widen(tap[3]), widen(tap[4])),
                       _mm_add_epi16(widen(tap[2]), widen(tap[5])),
                       _mm_add_epi16(widen(tap[1]), widen(tap[6])),
                       _mm_add_epi16(widen(tap[0]), widen(tap[7])), bias);
    };
    const __m128i low = half(widen_low);
    const __m128i h = _mm_packus_epi16(low, size == 16 ? half(widen_high) : low);
    __m128i v = h;
    if (fx == 1) v = average2(h, tap[3], rounding);
    if (fx == 3) v = average2(h, tap[4], rounding);
    store_row<size>(out, v);
}

// The columns of size + 1 rows (row k at rows + k * pitch) interpolated vertically at fraction
// fy (1 ... 3) into dst, with the rows beyond either end mirrored.
template <int size>
void vertical_pass(const uint8_t* rows, int pitch, uint8_t* dst, int stride, int fy, int rounding,
                   __m128i bias) {
    // Widened rows, three mirrored ones on either side: row k of the area at index k + 3.
    __m128i low[size + 7], high[size + 7];
    for (int k = -3; k <= size + 3; ++k) {
        const int m = k < 0 ? -k - 1 : k > size ? 2 * size + 1 - k : k;
        const __m128i v = load_row<size>(rows + m * pitch);
        low[k + 3] = widen_low(v);
        if constexpr (size == 16) high[k + 3] = widen_high(v);
    }
    auto half = [&](const __m128i* w, int r) {
        return filter8(_mm_add_epi16(w[r + 3], w[r + 4]), _mm_add_epi16(w[r + 2], w[r + 5]),
                       _mm_add_epi16(w[r + 1], w[r + 6]), _mm_add_epi16(w[r], w[r + 7]), bias);
    };
    for (int r = 0; r < size; ++r, dst += stride) {
        const __m128i l = half(low, r);
        const __m128i h = _mm_packus_epi16(l, size == 16 ? half(high, r) : l);
        __m128i v = h;
        if (fy == 1) v = average2(h, load_row<size>(rows + r * pitch), rounding);
        if (fy == 3) v = average2(h, load_row<size>(rows + (r + 1) * pitch), rounding);
        store_row<size>(dst, v);
    }
}

template <int size>
void predict_quarter_sse2(const uint8_t* src, uint8_t* dst, int stride, int fx, int fy,
                          int rounding) {
    const __m128i bias = _mm_set1_epi16(short(16 - rounding));
    if (fx == 0 && fy == 0) {
        for (int r = 0; r < size; ++r) store_row<size>(dst + r * stride, load_row<size>(src + r * stride));
        return;
    }
    if (fx == 0) {
        vertical_pass<size>(src, stride, dst, stride, fy, rounding, bias);
        return;
    }
    if (fy == 0) {
        for (int r = 0; r < size; ++r)
            horizontal_row<size>(src + r * stride, dst + r * stride, fx, rounding, bias);
        return;
    }
    alignas(16) uint8_t rows[(size + 1) * 16];
    for (int r = 0; r <= size; ++r) horizontal_row<size>(src + r * stride, rows + r * 16, fx, rounding, bias);
    vertical_pass<size>(rows, 16, dst, stride, fy, rounding, bias);
}

} // namespace

const QuarterPredictKernel quarter_predict_kernels_sse2[2] = {predict_quarter_sse2<8>,
                                                              predict_quarter_sse2<16>};

#endif

} // namespace corvimo
