// Quarter-sample luminance prediction of an 8 x 8 or 16 x 16 block. The block's reference area
// is the (size + 1) x (size + 1) samples from the whole-sample position of the vector. The rows
// are interpolated first: half-sample positions by the eight-tap filter
// (-1, 3, -6, 20, 20, -6, 3, -1) / 32, whose taps beyond the reference area take the samples
// mirrored at its edge, and quarter-sample positions as the average of the two nearest whole and
// half samples. The columns of that result are then interpolated the same way. Filter results
// are rounded by (sum + 16 - rounding) >> 5 and held to 0 ... 255, averages by
// (a + b + 1 - rounding) >> 1.
#include <algorithm>

#include "decoder/block_rows_sse2.h"
#include "decoder/kernels.h"

#if CORVIMO_X86
#include <immintrin.h>
#endif

namespace corvimo {

namespace {

// The value at half-sample position i + 1/2 of a line of size + 1 samples, with samples
// beyond either end mirrored at that end. `at(k)` reads sample k of the line.
template <int size, typename At>
int half_sample(At at, int i, int rounding) {
    auto mirrored = [&](int k) { return at(k < 0 ? -k - 1 : k > size ? 2 * size + 1 - k : k); };
    const int sum = 20 * (mirrored(i) + mirrored(i + 1)) - 6 * (mirrored(i - 1) + mirrored(i + 2)) +
                    3 * (mirrored(i - 2) + mirrored(i + 3)) - (mirrored(i - 3) + mirrored(i + 4));
    return std::clamp((sum + 16 - rounding) >> 5, 0, 255);
}

// The value at fraction (0 ... 3 quarters) past sample i of a line.
template <int size, typename At>
int quarter_sample(At at, int i, int fraction, int rounding) {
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
        for (int c = 0; c < size; ++c)
            rows[r * size + c] = uint8_t(quarter_sample<size>(at, c, fx, rounding));
    }
    for (int c = 0; c < size; ++c) {
        auto at = [&rows, c](int k) { return int(rows[k * size + c]); };
        for (int r = 0; r < size; ++r)
            dst[r * stride + c] = uint8_t(quarter_sample<size>(at, r, fy, rounding));
    }
}

}  // namespace

const QuarterPredictKernel quarter_predict_kernels[2] = {predict_quarter<8>, predict_quarter<16>};

#if CORVIMO_X86

namespace {

#define AVX2 __attribute__((target("avx2")))

// (a + b + 1 - rounding) >> 1 on bytes: the byte average rounds up; rounding type 1 takes off
// the half where a + b is odd.
[[gnu::always_inline]] inline __m128i average2(__m128i a, __m128i b, int rounding) {
    const __m128i up = _mm_avg_epu8(a, b);
    return _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(char(rounding))));
}

// The filter on 16-bit lanes from the symmetric tap sums: the sample pair around the position
// (s0), the pairs one (s1), two (s2) and three (s3) samples further out; rounded and shifted,
// still 16-bit (narrowed with saturation to 0 ... 255 by the caller).
[[gnu::always_inline]] inline __m128i filter8(__m128i s0, __m128i s1, __m128i s2, __m128i s3,
                                              __m128i bias) {
    const __m128i plus = _mm_add_epi16(_mm_mullo_epi16(s0, _mm_set1_epi16(20)),
                                       _mm_mullo_epi16(s2, _mm_set1_epi16(3)));
    const __m128i minus = _mm_add_epi16(_mm_mullo_epi16(s1, _mm_set1_epi16(6)), s3);
    return _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(plus, minus), bias), 5);
}

[[gnu::always_inline]] AVX2 inline __m256i filter16(__m256i s0, __m256i s1, __m256i s2, __m256i s3,
                                                    __m256i bias) {
    const __m256i plus = _mm256_add_epi16(_mm256_mullo_epi16(s0, _mm256_set1_epi16(20)),
                                          _mm256_mullo_epi16(s2, _mm256_set1_epi16(3)));
    const __m256i minus = _mm256_add_epi16(_mm256_mullo_epi16(s1, _mm256_set1_epi16(6)), s3);
    return _mm256_srai_epi16(_mm256_add_epi16(_mm256_sub_epi16(plus, minus), bias), 5);
}

// Sixteen 16-bit lanes narrowed to bytes 0 ... 255, in order.
[[gnu::always_inline]] AVX2 inline __m128i narrow16(__m256i v) {
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

[[gnu::always_inline]] AVX2 inline __m256i wide16(__m128i v) { return _mm256_cvtepu8_epi16(v); }
[[gnu::always_inline]] AVX2 inline __m128i wide8(__m128i v) { return _mm_cvtepu8_epi16(v); }

// The row filter as four multiply-adds of byte pairs: pair t of output i holds the samples
// i - t and i + 1 + t, weighted 20, -6, 3 and -1 for t = 0 ... 3, each sum within 16 bits.
// The pairs are byte shuffles of the line's first samples, with the taps beyond either end
// mirrored. A block of 16 shuffles outputs 0 ... 7 from samples 0 ... 15 (the low lane) and
// outputs 8 ... 15 from samples 1 ... 16 (the high lane); a block of 8 shuffles every output
// from samples 0 ... 7 and 1 ... 8 side by side, sample 8 in byte 15.
constexpr int8_t PAIR_WEIGHTS[4] = {20, -6, 3, -1};

struct PairMasks {
    alignas(32) int8_t mask[4][32];
};

constexpr int mirrored(int k, int size) { return k < 0 ? -k - 1 : k > size ? 2 * size + 1 - k : k; }

constexpr PairMasks pair_masks_16() {
    PairMasks m{};
    for (int t = 0; t < 4; ++t)
        for (int lane = 0; lane < 2; ++lane)
            for (int k = 0; k < 8; ++k) {
                const int i = 8 * lane + k;
                m.mask[t][16 * lane + 2 * k] = int8_t(mirrored(i - t, 16) - lane);
                m.mask[t][16 * lane + 2 * k + 1] = int8_t(mirrored(i + 1 + t, 16) - lane);
            }
    return m;
}

constexpr PairMasks pair_masks_8() {
    PairMasks m{};
    auto byte = [](int k) { return int8_t(mirrored(k, 8) == 8 ? 15 : mirrored(k, 8)); };
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 8; ++k) {
            m.mask[t][2 * k] = byte(k - t);
            m.mask[t][2 * k + 1] = byte(k + 1 + t);
        }
    return m;
}

constexpr PairMasks PAIRS_16 = pair_masks_16();
constexpr PairMasks PAIRS_8 = pair_masks_8();

// The filter from the pairs of `samples` (shuffled by masks), rounded and shifted, on 16-bit
// lanes.
[[gnu::always_inline]] AVX2 inline __m256i pair_filter(__m256i samples, const PairMasks& masks,
                                                       __m256i bias) {
    __m256i sum = bias;
    for (int t = 0; t < 4; ++t) {
        const __m256i pairs = _mm256_shuffle_epi8(
            samples, _mm256_load_si256(reinterpret_cast<const __m256i*>(masks.mask[t])));
        sum = _mm256_add_epi16(sum, _mm256_maddubs_epi16(pairs, _mm256_set1_epi8(PAIR_WEIGHTS[t])));
    }
    return _mm256_srai_epi16(sum, 5);
}
[[gnu::always_inline]] AVX2 inline __m128i pair_filter(__m128i samples, const PairMasks& masks,
                                                       __m128i bias) {
    __m128i sum = bias;
    for (int t = 0; t < 4; ++t) {
        const __m128i pairs = _mm_shuffle_epi8(
            samples, _mm_load_si128(reinterpret_cast<const __m128i*>(masks.mask[t])));
        sum = _mm_add_epi16(sum, _mm_maddubs_epi16(pairs, _mm_set1_epi8(PAIR_WEIGHTS[t])));
    }
    return _mm_srai_epi16(sum, 5);
}

// The filter at every position of eight (block of 8) or sixteen lanes of widened samples, where
// w[0 ... 7] are the eight taps: narrowed to bytes.
[[gnu::always_inline]] AVX2 inline __m128i filter_taps(const __m256i* w, __m256i bias) {
    return narrow16(filter16(_mm256_add_epi16(w[3], w[4]), _mm256_add_epi16(w[2], w[5]),
                             _mm256_add_epi16(w[1], w[6]), _mm256_add_epi16(w[0], w[7]), bias));
}
[[gnu::always_inline]] AVX2 inline __m128i filter_taps(const __m128i* w, __m128i bias) {
    const __m128i v = filter8(_mm_add_epi16(w[3], w[4]), _mm_add_epi16(w[2], w[5]),
                              _mm_add_epi16(w[1], w[6]), _mm_add_epi16(w[0], w[7]), bias);
    return _mm_packus_epi16(v, v);
}

// One row interpolated horizontally at fraction fx (1 ... 3) into out.
template <int size>
[[gnu::always_inline]] AVX2 inline void row_pass(const uint8_t* line, uint8_t* out, int fx,
                                                 int rounding) {
    __m128i h, whole;
    if constexpr (size == 16) {
        const __m128i a = load_row<16>(line), b = load_row<16>(line + 1);
        h = narrow16(pair_filter(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1), PAIRS_16,
                                 _mm256_set1_epi16(short(16 - rounding))));
        whole = fx == 1 ? a : b;
    } else {
        const __m128i a = _mm_unpacklo_epi64(load_row<8>(line), load_row<8>(line + 1));
        const __m128i v = pair_filter(a, PAIRS_8, _mm_set1_epi16(short(16 - rounding)));
        h = _mm_packus_epi16(v, v);
        whole = fx == 1 ? a : _mm_unpackhi_epi64(a, a);
    }
    if (fx != 2) h = average2(h, whole, rounding);
    store_row<size>(out, h);
}

// The columns of size + 1 rows (row k at rows + k * pitch) interpolated vertically at fraction
// fy (1 ... 3) into dst, with the rows beyond either end mirrored. Lanes holds one widened row.
template <int size, typename Lanes>
AVX2 void column_pass(const uint8_t* rows, int pitch, uint8_t* dst, int stride, int fy,
                      int rounding, Lanes bias) {
    // The widened rows, three mirrored ones on either side: row k of the area at index k + 3.
    Lanes w[size + 7];
    for (int k = 0; k <= size; ++k) {
        if constexpr (size == 16)
            w[k + 3] = wide16(load_row<16>(rows + k * pitch));
        else
            w[k + 3] = wide8(load_row<8>(rows + k * pitch));
    }
    for (int k = 1; k <= 3; ++k) {
        w[3 - k] = w[2 + k];                // row -k is row k - 1
        w[size + 3 + k] = w[size + 4 - k];  // row size + k is row size + 1 - k
    }
    for (int r = 0; r < size; ++r, dst += stride) {
        __m128i h = filter_taps(w + r, bias);
        if (fy == 1) h = average2(h, load_row<size>(rows + r * pitch), rounding);
        if (fy == 3) h = average2(h, load_row<size>(rows + (r + 1) * pitch), rounding);
        store_row<size>(dst, h);
    }
}

template <int size>
AVX2 void column_pass(const uint8_t* rows, int pitch, uint8_t* dst, int stride, int fy,
                      int rounding) {
    if constexpr (size == 16)
        column_pass<16>(rows, pitch, dst, stride, fy, rounding,
                        _mm256_set1_epi16(short(16 - rounding)));
    else
        column_pass<8>(rows, pitch, dst, stride, fy, rounding,
                       _mm_set1_epi16(short(16 - rounding)));
}

template <int size>
AVX2 void predict_quarter_avx2(const uint8_t* src, uint8_t* dst, int stride, int fx, int fy,
                               int rounding) {
    if (fx == 0 && fy == 0) {
        for (int r = 0; r < size; ++r)
            store_row<size>(dst + r * stride, load_row<size>(src + r * stride));
    } else if (fx == 0) {
        column_pass<size>(src, stride, dst, stride, fy, rounding);
    } else if (fy == 0) {
        for (int r = 0; r < size; ++r)
            row_pass<size>(src + r * stride, dst + r * stride, fx, rounding);
    } else {
        alignas(16) uint8_t rows[(size + 1) * 16];
        for (int r = 0; r <= size; ++r)
            row_pass<size>(src + r * stride, rows + r * 16, fx, rounding);
        column_pass<size>(rows, 16, dst, stride, fy, rounding);
    }
}

#undef AVX2

}  // namespace

const QuarterPredictKernel quarter_predict_kernels_avx2[2] = {predict_quarter_avx2<8>,
                                                              predict_quarter_avx2<16>};

#endif

}  // namespace corvimo
