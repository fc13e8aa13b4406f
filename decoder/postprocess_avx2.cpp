// The edge filter with AVX2: sixteen columns (two block rows, each with its own strength) in
// 16-bit lanes, the same arithmetic as the SSE2 version lane for lane; and the deringing of four
// blocks at a time where they are only copied. The whole file is compiled
// for AVX2; it runs only on a processor that has it.
#include <cstddef>
#include <cstring>

#include "decoder/kernels.h"

#if CORVIMO_X86

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")
#include "decoder/postprocess_lanes.h"

namespace corvimo {

namespace {

using V = __m256i;

// The operations the edge filter's lanes need, on sixteen 16-bit lanes.
struct Avx2Lanes {
    using V = __m256i;
    static V set1(int v) { return _mm256_set1_epi16(int16_t(v)); }
    static V add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    template <int n>
    static V slli(V a) {
        return _mm256_slli_epi16(a, n);
    }
    template <int n>
    static V srai(V a) {
        return _mm256_srai_epi16(a, n);
    }
    static V abs(V a) { return _mm256_abs_epi16(a); }
    static V gt(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
    static V min(V a, V b) { return _mm256_min_epi16(a, b); }
    static V max(V a, V b) { return _mm256_max_epi16(a, b); }
    static V and_(V a, V b) { return _mm256_and_si256(a, b); }
    static V andnot(V a, V b) { return _mm256_andnot_si256(a, b); }
    static V select(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }
    static bool any(V mask) { return _mm256_movemask_epi8(mask) != 0; }
    static bool all(V mask) { return _mm256_movemask_epi8(mask) == -1; }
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
    V v[10], out[10];
    for (int i = 0; i < 10; ++i) v[i] = _mm256_cvtepu8_epi16(rows[i]);
    const V qp =
        _mm256_set_m128i(_mm_set1_epi16(int16_t(qp_right)), _mm_set1_epi16(int16_t(qp_left)));
    const Changed changed = deblock_lanes<Avx2Lanes>(v, qp, out);
    if (changed == Changed::all) {
        for (int n = 1; n <= 8; ++n) store16(p + (n - 5) * stride, out[n]);
    } else if (changed == Changed::edge_pair) {
        store16(p - stride, out[4]);
        store16(p, out[5]);
    }
}

}  // namespace

void dering_row_avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int blocks,
                     const uint8_t* qp) {
    // Four blocks at a time: their ranges found together, and the blocks that are only copied
    // (no edge to ring, or no strength) copied together.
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
        // Byte 8i holds block i's range.
        const V range = _mm256_subs_epu8(hi, lo);
        const int ranges[4] = {_mm256_extract_epi8(range, 0), _mm256_extract_epi8(range, 8),
                               _mm256_extract_epi8(range, 16), _mm256_extract_epi8(range, 24)};
        int copied = 0;
        for (int i = 0; i < 4; ++i)
            copied |= (ranges[i] < DERING_MIN_RANGE || (qp[b + i] >> 1) == 0) << i;
        if (copied == 15) {
            for (int r = 0; r < 8; ++r)
                _mm256_storeu_si256(reinterpret_cast<V*>(to + ptrdiff_t(r) * dst_stride), rows[r]);
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            if (copied & (1 << i)) {
                for (int r = 0; r < 8; ++r)
                    std::memcpy(to + ptrdiff_t(r) * dst_stride + 8 * i,
                                from + ptrdiff_t(r) * src_stride + 8 * i, 8);
            } else {
                postprocess_kernels_sse2.dering_row(from + 8 * i, src_stride, to + 8 * i,
                                                    dst_stride, 1, qp + b + i);
            }
        }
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

#pragma GCC pop_options

#endif
