// The post-processing kernels: deblocking across one horizontal block edge, deringing of a row
// of 8 x 8 blocks, and the transpose that lets the edge filter serve vertical edges as well.
// The SSE2 versions work on eight columns (one block row): the edge filter in 16-bit lanes, both
// of its modes worked out and each lane's own kept; the deringing on bytes.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "decoder/kernels.h"

#if CORVIMO_X86
#include <emmintrin.h>

#include "decoder/postprocess_lanes.h"
#endif

namespace corvimo {

namespace {

// One column across the edge: v[0..9] are rows -5..4, the edge lies between v[4] and v[5].
void deblock_column(uint8_t* p, ptrdiff_t stride, int qp) {
    int v[10];
    for (int i = 0; i < 10; ++i) v[i] = p[(i - 5) * stride];
    int flat = 0;
    for (int i = 0; i < 9; ++i) flat += std::abs(v[i] - v[i + 1]) <= DEBLOCK_FLAT_STEP;
    if (flat >= DEBLOCK_FLAT_COUNT) {
        // DC-offset mode: a smooth area whose range the quantiser could have made: low-pass
        // v[1..8] (kernels.h), the ends extended by v[0] and v[9] when they are close.
        const auto [lo, hi] = std::minmax_element(v + 1, v + 9);
        if (*hi - *lo >= 2 * qp) return;
        const int first = std::abs(v[1] - v[0]) < qp ? v[0] : v[1];
        const int last = std::abs(v[8] - v[9]) < qp ? v[9] : v[8];
        auto at = [&](int m) { return m < 1 ? first : m > 8 ? last : v[m]; };
        auto pair = [&](int m) { return (at(m) + at(m + 1)) >> 1; };
        for (int n = 1; n <= 8; ++n) {
            const int outer = (pair(n - 4) + pair(n + 3) + 1) >> 1;
            const int inner = (pair(n - 2) + pair(n + 1) + 1) >> 1;
            p[(n - 5) * stride] = uint8_t((((outer + v[n] + 1) >> 1) + inner) >> 1);
        }
        return;
    }
    // Default mode: the edge's own high-frequency component (eight times the standard's a3,0)
    // is brought down to the smallest of it and its neighbours' on either side.
    const int a0 = 2 * (v[3] - v[6]) + 5 * (v[5] - v[4]);
    if (std::abs(a0) >= 8 * qp) return;
    const int a1 = 2 * (v[1] - v[4]) + 5 * (v[3] - v[2]);
    const int a2 = 2 * (v[5] - v[8]) + 5 * (v[7] - v[6]);
    const int m = std::min({std::abs(a0), std::abs(a1), std::abs(a2)});
    const int target = a0 < 0 ? -m : m;
    const int half = (v[4] - v[5]) >> 1;
    const int d = std::clamp((5 * (target - a0) + 32) >> 6, std::min(0, half), std::max(0, half));
    p[-stride] = uint8_t(v[4] - d);
    p[0] = uint8_t(v[5] + d);
}

void deblock_edge(uint8_t* edge, int stride, int groups, const uint8_t* qp) {
    for (int g = 0; g < groups; ++g) {
        if (qp[g] == 0) continue;
        for (int x = 8 * g; x < 8 * g + 8; ++x) deblock_column(edge + x, stride, qp[g]);
    }
}

void dering_block(const uint8_t* src, ptrdiff_t ss, uint8_t* dst, ptrdiff_t ds, int qp) {
    int lo = 255, hi = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            lo = std::min<int>(lo, src[r * ss + c]);
            hi = std::max<int>(hi, src[r * ss + c]);
        }
    const int limit = qp >> 1;
    if (hi - lo < DERING_MIN_RANGE || limit == 0) {
        for (int r = 0; r < 8; ++r) std::memcpy(dst + r * ds, src + r * ss, 8);
        return;
    }
    // Pixels whose 3 x 3 neighbourhood lies wholly on one side of the block's mid level are
    // smoothed (kernels.h); edges (neighbourhoods that straddle it) are kept.
    const int threshold = (hi + lo + 1) >> 1;
    auto across = [&](int r, int c) {  // the row's taps 1 2 1
        const uint8_t* q = src + r * ss + c;
        return (((q[-1] + q[1] + 1) >> 1) + q[0] + 1) >> 1;
    };
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            int above = 0;
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j) above += src[(r + i) * ss + c + j] >= threshold;
            const int p = src[r * ss + c];
            const int smooth = (((across(r - 1, c) + across(r + 1, c)) >> 1) + across(r, c)) >> 1;
            dst[r * ds + c] =
                uint8_t(above == 0 || above == 9 ? std::clamp(smooth, p - limit, p + limit) : p);
        }
}

void dering_row(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int blocks,
                const uint8_t* qp) {
    for (int b = 0; b < blocks; ++b)
        dering_block(src + 8 * b, src_stride, dst + 8 * b, dst_stride, qp[b]);
}

void transpose_plane(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                     int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dst[ptrdiff_t(x) * dst_stride + y] = src[ptrdiff_t(y) * src_stride + x];
}

#if CORVIMO_X86

inline void store8(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
}
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The edge filter's lanes: eight 16-bit lanes.
struct Sse2Lanes : VectorLanes<16> {
    static bool any(V mask) { return _mm_movemask_epi8(mask) != 0; }
    static bool all(V mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }
};

void deblock_group_sse2(uint8_t* p, ptrdiff_t stride, int qp_value) {
    __m128i rows[10];
    for (int i = 0; i < 10; ++i)
        rows[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (i - 5) * stride));
    // Ten equal samples in every column come out as they went in, in either mode.
    __m128i differ = _mm_setzero_si128();
    for (int i = 1; i < 10; ++i) differ = _mm_or_si128(differ, _mm_xor_si128(rows[i], rows[0]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF) return;
    __m128i v[10];
    for (int i = 0; i < 10; ++i) v[i] = _mm_unpacklo_epi8(rows[i], _mm_setzero_si128());
    deblock_lanes<Sse2Lanes>(v, _mm_set1_epi16(int16_t(qp_value)),
                             [&](int n, __m128i row) { store8(p + (n - 5) * stride, row); });
}

void deblock_edge_sse2(uint8_t* edge, int stride, int groups, const uint8_t* qp) {
    for (int g = 0; g < groups; ++g)
        if (qp[g] != 0) deblock_group_sse2(edge + 8 * g, stride, qp[g]);
}

// The mask of bytes at or above threshold.
inline __m128i at_or_above(__m128i v, __m128i threshold) {
    return _mm_cmpeq_epi8(_mm_max_epu8(v, threshold), v);
}

void dering_block_sse2(const uint8_t* src, ptrdiff_t ss, uint8_t* dst, ptrdiff_t ds, int qp) {
    auto load = [](const uint8_t* p) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    };
    __m128i lo = load(src), hi = lo;
    for (int r = 1; r < 8; ++r)
        lo = _mm_min_epu8(lo, load(src + r * ss)), hi = _mm_max_epu8(hi, load(src + r * ss));
    for (int shift : {4, 2, 1}) {
        lo = _mm_min_epu8(lo, _mm_srli_epi64(lo, 8 * shift));
        hi = _mm_max_epu8(hi, _mm_srli_epi64(hi, 8 * shift));
    }
    const int low = _mm_cvtsi128_si32(lo) & 0xFF, high = _mm_cvtsi128_si32(hi) & 0xFF;
    const int limit = qp >> 1;
    if (high - low < DERING_MIN_RANGE || limit == 0) {
        for (int r = 0; r < 8; ++r) std::memcpy(dst + r * ds, src + r * ss, 8);
        return;
    }
    const __m128i threshold = _mm_set1_epi8(char((high + low + 1) >> 1)), ones = _mm_set1_epi8(-1);
    // The smoothing of kernels.h on bytes: a byte average rounds up, the complement of the
    // average of the complements down.
    __m128i all[10], any[10], across[10];  // across: the complement of the row's taps 1 2 1
    for (int i = 0; i < 10; ++i) {
        const uint8_t* row = src + (i - 1) * ss;
        const __m128i a = load(row - 1), b = load(row), c = load(row + 1);
        const __m128i ma = at_or_above(a, threshold), mb = at_or_above(b, threshold),
                      mc = at_or_above(c, threshold);
        all[i] = _mm_and_si128(_mm_and_si128(ma, mb), mc);
        any[i] = _mm_or_si128(_mm_or_si128(ma, mb), mc);
        across[i] = _mm_xor_si128(_mm_avg_epu8(_mm_avg_epu8(a, c), b), ones);
    }
    const __m128i spread = _mm_set1_epi8(char(limit));
    for (int r = 0; r < 8; ++r) {
        const int i = r + 1;
        const __m128i every = _mm_and_si128(_mm_and_si128(all[i - 1], all[i]), all[i + 1]);
        const __m128i some = _mm_or_si128(_mm_or_si128(any[i - 1], any[i]), any[i + 1]);
        const __m128i same = _mm_or_si128(every, _mm_xor_si128(some, ones));
        const __m128i p = load(src + r * ss);
        __m128i f = _mm_xor_si128(
            _mm_avg_epu8(_mm_avg_epu8(across[i - 1], across[i + 1]), across[i]), ones);
        f = _mm_min_epu8(_mm_max_epu8(f, _mm_subs_epu8(p, spread)), _mm_adds_epu8(p, spread));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + r * ds), select(same, f, p));
    }
}

void dering_row_sse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int blocks,
                     const uint8_t* qp) {
    for (int b = 0; b < blocks; ++b)
        dering_block_sse2(src + 8 * b, src_stride, dst + 8 * b, dst_stride, qp[b]);
}

void transpose_plane_sse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                          int width, int height) {
    for (int y = 0; y + 8 <= height; y += 8)
        for (int x = 0; x + 8 <= width; x += 8) {
            __m128i r[8];
            for (int i = 0; i < 8; ++i)
                r[i] = _mm_loadl_epi64(
                    reinterpret_cast<const __m128i*>(src + ptrdiff_t(y + i) * src_stride + x));
            const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
            const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
            const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
            const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
            const __m128i c[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2),
                                  _mm_unpacklo_epi32(b1, b3), _mm_unpackhi_epi32(b1, b3)};
            // c[k] holds source columns 2k and 2k + 1, rows y .. y + 7.
            for (int k = 0; k < 4; ++k) {
                uint8_t* out = dst + ptrdiff_t(x + 2 * k) * dst_stride + y;
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), c[k]);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + dst_stride),
                                 _mm_srli_si128(c[k], 8));
            }
        }
}

#endif

// The vertical edges of a band in a transposed copy of it, so that one edge kernel serves both
// directions: row e of the copy is column e of the band.
template <DeblockFn deblock, TransposeFn transpose>
void deblock_band_transposed(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                             int width, int rows, const uint8_t* qp, uint8_t* scratch) {
    transpose(src, src_stride, scratch, rows, width, rows);
    uint8_t strengths[4];
    for (int e = 8; e < width; e += 8) {
        for (int g = 0; g < rows / 8; ++g) strengths[g] = qp[g * (width / 8) + e / 8];
        deblock(scratch + ptrdiff_t(e) * rows, rows, rows / 8, strengths);
    }
    transpose(scratch, rows, dst, dst_stride, rows, width);
}

}  // namespace

const PostprocessKernels postprocess_kernels = {
    deblock_edge, dering_row, transpose_plane,
    deblock_band_transposed<deblock_edge, transpose_plane>};
#if CORVIMO_X86
const PostprocessKernels postprocess_kernels_sse2 = {
    deblock_edge_sse2, dering_row_sse2, transpose_plane_sse2,
    deblock_band_transposed<deblock_edge_sse2, transpose_plane_sse2>};
#endif

}  // namespace corvimo
