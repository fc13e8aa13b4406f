// The edge filter with AVX2: sixteen columns (two block rows, each with its own strength) in
// 16-bit lanes, the same arithmetic as the SSE2 version lane for lane; and the deringing of two
// blocks at a time. Everything after the headers is compiled for AVX2 (the pragmas of both
// compilers); it runs only on a processor that has it.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "decoder/kernels.h"

#if CORVIMO_X86

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include "decoder/postprocess_lanes.h"

namespace corvimo {

namespace {

using V = __m256i;

// The edge filter's lanes: sixteen 16-bit lanes.
struct Avx2Lanes : VectorLanes<32> {
    static bool any(V mask) { return _mm256_movemask_epi8(mask) != 0; }
    static bool all(V mask) { return _mm256_movemask_epi8(mask) == -1; }
    static V abs(V a) { return _mm256_abs_epi16(a); }
    static V with_sign_of(V m, V a) { return _mm256_sign_epi16(m, a); }
};

inline void store16(uint8_t* p, V v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// Sixteen columns across the edge at p: columns 0 .. 7 with strength qp_left, 8 .. 15 with
// qp_right.
void deblock_pair(uint8_t* p, ptrdiff_t stride, int qp_left, int qp_right) {
    __m128i rows[10];
    for (int i = 0; i < 10; ++i)
        rows[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + (i - 5) * stride));
    // Ten equal samples in every column come out as they went in, in either mode.
    __m128i differ = _mm_setzero_si128();
    for (int i = 1; i < 10; ++i) differ = _mm_or_si128(differ, _mm_xor_si128(rows[i], rows[0]));
    if (_mm_testz_si128(differ, differ)) return;
    V v[10];
    for (int i = 0; i < 10; ++i) v[i] = _mm256_cvtepu8_epi16(rows[i]);
    const V qp =
        _mm256_set_m128i(_mm_set1_epi16(int16_t(qp_right)), _mm_set1_epi16(int16_t(qp_left)));
    deblock_lanes<Avx2Lanes>(v, qp, [&](int n, V row) { store16(p + (n - 5) * stride, row); });
}

// Columns 0 .. 7 from p of sixteen rows as eight vectors of sixteen bytes, one column in each,
// its rows in order.
void load_columns(const uint8_t* p, ptrdiff_t stride, __m128i* column) {
    __m128i a[8], b[8], c[8];
    for (int k = 0; k < 8; ++k)
        a[k] = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * k * stride)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (2 * k + 1) * stride)));
    // a[k]: rows 2k, 2k + 1 of each column; b: four rows of columns 0-3 (even) or 4-7 (odd).
    for (int m = 0; m < 4; ++m) {
        b[2 * m] = _mm_unpacklo_epi16(a[2 * m], a[2 * m + 1]);
        b[2 * m + 1] = _mm_unpackhi_epi16(a[2 * m], a[2 * m + 1]);
    }
    // c[4n + 2h + s]: rows 8n .. 8n + 7 of columns 4h + 2s and 4h + 2s + 1.
    for (int n = 0; n < 2; ++n)
        for (int h = 0; h < 2; ++h) {
            c[4 * n + 2 * h] = _mm_unpacklo_epi32(b[4 * n + h], b[4 * n + 2 + h]);
            c[4 * n + 2 * h + 1] = _mm_unpackhi_epi32(b[4 * n + h], b[4 * n + 2 + h]);
        }
    for (int q = 0; q < 4; ++q) {
        column[2 * q] = _mm_unpacklo_epi64(c[q], c[4 + q]);
        column[2 * q + 1] = _mm_unpackhi_epi64(c[q], c[4 + q]);
    }
}

// The inverse: eight columns of sixteen rows, one in each vector, to columns 0 .. 7 from p.
void store_columns(const __m128i* column, uint8_t* p, ptrdiff_t stride) {
    __m128i a[8], b[8];
    // a[2j]: rows 0-7 of columns 2j, 2j + 1; a[2j + 1]: rows 8-15.
    for (int j = 0; j < 4; ++j) {
        a[2 * j] = _mm_unpacklo_epi8(column[2 * j], column[2 * j + 1]);
        a[2 * j + 1] = _mm_unpackhi_epi8(column[2 * j], column[2 * j + 1]);
    }
    // b[4h + 2i + s]: rows 8h + 4s .. 8h + 4s + 3 of columns 4i .. 4i + 3.
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 2; ++i) {
            b[4 * h + 2 * i] = _mm_unpacklo_epi16(a[4 * i + h], a[4 * i + 2 + h]);
            b[4 * h + 2 * i + 1] = _mm_unpackhi_epi16(a[4 * i + h], a[4 * i + 2 + h]);
        }
    for (int h = 0; h < 2; ++h)
        for (int s = 0; s < 2; ++s) {
            const __m128i lo = _mm_unpacklo_epi32(b[4 * h + s], b[4 * h + 2 + s]);
            const __m128i hi = _mm_unpackhi_epi32(b[4 * h + s], b[4 * h + 2 + s]);
            const int row = 8 * h + 4 * s;
            uint8_t* at = p + row * stride;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), lo);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at + stride), _mm_srli_si128(lo, 8));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 2 * stride), hi);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 3 * stride), _mm_srli_si128(hi, 8));
        }
}

// Derings four blocks side by side, each with its mid level in its eight bytes of threshold and
// its limit (0 keeps it as it is: the smoothed value is clamped to the sample itself). The 16-bit
// sums are taken with in-lane unpacks, the bytes of each half in the order 0-7, 16-23 (lo) and
// 8-15, 24-31 (hi), which the pack at the end puts back.
void dering_quad(const uint8_t* src, ptrdiff_t ss, uint8_t* dst, ptrdiff_t ds, V threshold,
                 const int* limits) {
    auto load = [&](const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); };
    // The mask of bytes at or above the threshold.
    auto above = [&](V v) { return _mm256_cmpeq_epi8(_mm256_max_epu8(v, threshold), v); };
    const V zero = _mm256_setzero_si256();
    V all[10], any[10], centre[10], sums[10][2];
    for (int i = 0; i < 10; ++i) {
        const uint8_t* row = src + (i - 1) * ss;
        const V a = load(row - 1), b = load(row), c = load(row + 1);
        const V ma = above(a), mb = above(b), mc = above(c);
        all[i] = _mm256_and_si256(_mm256_and_si256(ma, mb), mc);
        any[i] = _mm256_or_si256(_mm256_or_si256(ma, mb), mc);
        centre[i] = b;
        const V lo = _mm256_unpacklo_epi8(b, zero), hi = _mm256_unpackhi_epi8(b, zero);
        sums[i][0] = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(c, zero)),
            _mm256_add_epi16(lo, lo));
        sums[i][1] = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(c, zero)),
            _mm256_add_epi16(hi, hi));
    }
    // Blocks 0 and 2 in the lo lanes, 1 and 3 in the hi lanes.
    const V spread[2] = {
        _mm256_set_m128i(_mm_set1_epi16(int16_t(limits[2])), _mm_set1_epi16(int16_t(limits[0]))),
        _mm256_set_m128i(_mm_set1_epi16(int16_t(limits[3])), _mm_set1_epi16(int16_t(limits[1])))};
    for (int r = 0; r < 8; ++r) {
        const int i = r + 1;
        const V every = _mm256_and_si256(_mm256_and_si256(all[i - 1], all[i]), all[i + 1]);
        const V some = _mm256_or_si256(_mm256_or_si256(any[i - 1], any[i]), any[i + 1]);
        const V same = _mm256_or_si256(every, _mm256_xor_si256(some, _mm256_set1_epi8(-1)));
        V f[2];
        for (int h = 0; h < 2; ++h) {
            const V p =
                h ? _mm256_unpackhi_epi8(centre[i], zero) : _mm256_unpacklo_epi8(centre[i], zero);
            V sum = _mm256_add_epi16(_mm256_add_epi16(sums[i - 1][h], sums[i + 1][h]),
                                     _mm256_add_epi16(sums[i][h], sums[i][h]));
            sum = _mm256_srai_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(8)), 4);
            f[h] = _mm256_min_epi16(_mm256_max_epi16(sum, _mm256_sub_epi16(p, spread[h])),
                                    _mm256_add_epi16(p, spread[h]));
        }
        _mm256_storeu_si256(reinterpret_cast<V*>(dst + r * ds),
                            _mm256_blendv_epi8(centre[i], _mm256_packus_epi16(f[0], f[1]), same));
    }
}

}  // namespace

void deblock_band_avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                       int rows, const uint8_t* qp, uint8_t* scratch) {
    if (rows != 16) {
        postprocess_kernels_sse2.deblock_band(src, src_stride, dst, dst_stride, width, rows, qp,
                                              scratch);
        return;
    }
    // The columns no edge changes come from the copy; the edge at e turns columns e - 4 .. e + 3
    // into lanes and back. Its left neighbour e - 5 is the one the edge before left.
    for (int r = 0; r < 16; ++r) {
        const uint8_t* from = src + ptrdiff_t(r) * src_stride;
        uint8_t* to = dst + ptrdiff_t(r) * dst_stride;
        // 32 bytes at a time, the last step overlapping the one before it; 8 at a time below 32.
        if (width < 32) {
            for (int x = 0; x < width; x += 8) std::memcpy(to + x, from + x, 8);
            continue;
        }
        for (int x = 0; x < width; x += 32) {
            const int at = std::min(x, width - 32);
            _mm256_storeu_si256(reinterpret_cast<V*>(to + at),
                                _mm256_loadu_si256(reinterpret_cast<const V*>(from + at)));
        }
    }
    __m128i group[8], next[8];  // columns e - 4 .. e + 3, and the eight after them
    load_columns(src - 4, src_stride, group);
    __m128i left = group[7];
    load_columns(src + 4, src_stride, group);
    const int blocks = width / 8;
    for (int e = 8; e < width; e += 8) {
        load_columns(src + e + 4, src_stride, next);
        const int j = e / 8;
        const __m128i right = next[0];
        __m128i rows_in[10] = {left};
        for (int i = 0; i < 8; ++i) rows_in[i + 1] = group[i];
        rows_in[9] = right;
        left = group[7];
        for (int i = 0; i < 8; ++i) group[i] = next[i];
        // Ten equal samples in every row come out as they went in, in either mode.
        __m128i differ = _mm_setzero_si128();
        for (int i = 1; i < 10; ++i)
            differ = _mm_or_si128(differ, _mm_xor_si128(rows_in[i], rows_in[0]));
        if (_mm_testz_si128(differ, differ) || (qp[j] == 0 && qp[blocks + j] == 0)) continue;
        V v[10];
        for (int i = 0; i < 10; ++i) v[i] = _mm256_cvtepu8_epi16(rows_in[i]);
        const V strength = _mm256_set_m128i(_mm_set1_epi16(int16_t(qp[blocks + j])),
                                            _mm_set1_epi16(int16_t(qp[j])));
        __m128i columns[8];
        for (int i = 0; i < 8; ++i) columns[i] = rows_in[i + 1];
        const Changed changed = deblock_lanes<Avx2Lanes>(v, strength, [&](int n, V row) {
            columns[n - 1] =
                _mm_packus_epi16(_mm256_castsi256_si128(row), _mm256_extracti128_si256(row, 1));
        });
        if (changed == Changed::none) continue;
        left = columns[7];
        store_columns(columns, dst + e - 4, dst_stride);
    }
    (void)scratch;
}

void dering_row_avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int blocks,
                     const uint8_t* qp) {
    // Four blocks at a time: their ranges and mid levels found together; four blocks that are
    // only copied (no edge to ring, or no strength) copied together, and otherwise those among
    // them deringed with a limit of 0.
    int b = 0;
    for (; b + 4 <= blocks; b += 4) {
        const uint8_t* from = src + 8 * b;
        uint8_t* to = dst + 8 * b;
        V rows[8];
        for (int r = 0; r < 8; ++r)
            rows[r] =
                _mm256_loadu_si256(reinterpret_cast<const V*>(from + ptrdiff_t(r) * src_stride));
        V lo = rows[0], hi = rows[0];
        for (int r = 1; r < 8; ++r)
            lo = _mm256_min_epu8(lo, rows[r]), hi = _mm256_max_epu8(hi, rows[r]);
        const auto fold = [&](int shift) {
            lo = _mm256_min_epu8(lo, _mm256_srli_epi64(lo, shift));
            hi = _mm256_max_epu8(hi, _mm256_srli_epi64(hi, shift));
        };
        fold(32), fold(16), fold(8);
        // Byte 8i holds block i's range; its mid level, (hi + lo + 1) >> 1, goes to all eight.
        const V range = _mm256_subs_epu8(hi, lo);
        const int ranges[4] = {_mm256_extract_epi8(range, 0), _mm256_extract_epi8(range, 8),
                               _mm256_extract_epi8(range, 16), _mm256_extract_epi8(range, 24)};
        int limits[4], copied = 0;
        for (int i = 0; i < 4; ++i) {
            limits[i] = ranges[i] < DERING_MIN_RANGE ? 0 : qp[b + i] >> 1;
            copied |= (limits[i] == 0) << i;
        }
        if (copied == 15) {
            for (int r = 0; r < 8; ++r)
                _mm256_storeu_si256(reinterpret_cast<V*>(to + ptrdiff_t(r) * dst_stride), rows[r]);
            continue;
        }
        const V mid =
            _mm256_shuffle_epi8(_mm256_avg_epu8(hi, lo),
                                _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8, 0,
                                                 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8));
        dering_quad(from, src_stride, to, dst_stride, mid, limits);
    }
    if (b < blocks)
        postprocess_kernels_sse2.dering_row(src + 8 * b, src_stride, dst + 8 * b, dst_stride,
                                            blocks - b, qp + b);
}

void deblock_edge_avx2(uint8_t* edge, int stride, int groups, const uint8_t* qp) {
    int g = 0;
    for (; g + 2 <= groups; g += 2)
        if (qp[g] != 0 || qp[g + 1] != 0) deblock_pair(edge + 8 * g, stride, qp[g], qp[g + 1]);
    if (g < groups) postprocess_kernels_sse2.deblock_edge(edge + 8 * g, stride, groups - g, qp + g);
}

}  // namespace corvimo

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
