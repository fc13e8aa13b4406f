// The edge filter with AVX2: sixteen columns (two block rows, each with its own strength) in
// 16-bit lanes, the same arithmetic as the SSE2 version lane for lane.
#include <cstddef>

#include "decoder/kernels.h"

#if CORVIMO_X86

#include <immintrin.h>

namespace corvimo {

namespace {

using V = __m256i;
#define AVX2 __attribute__((target("avx2")))

AVX2 inline void store16(uint8_t* p, V v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}
AVX2 inline V abs16(V v) { return _mm256_abs_epi16(v); }
AVX2 inline V select(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }
AVX2 inline V times5(V v) { return _mm256_add_epi16(_mm256_slli_epi16(v, 2), v); }
AVX2 inline V times2(V v) { return _mm256_add_epi16(v, v); }

AVX2 void dc_offset(const V* v, V qp, V dc, V* out) {
    V ext[17];  // positions -4 .. 12
    const V first = select(_mm256_cmpgt_epi16(qp, abs16(_mm256_sub_epi16(v[1], v[0]))), v[0], v[1]);
    const V last = select(_mm256_cmpgt_epi16(qp, abs16(_mm256_sub_epi16(v[8], v[9]))), v[9], v[8]);
    for (int m = -4; m <= 12; ++m) ext[m + 4] = m < 1 ? first : m > 8 ? last : v[m];
    // The taps 1 1 2 2 4 2 2 1 1 are a sum over nine positions, one over five and twice the
    // centre; both sums slide along.
    V nine = ext[1], five = ext[3];  // positions -3 .. 4 and -1 .. 2 to begin with
    for (int k = 2; k <= 8; ++k) nine = _mm256_add_epi16(nine, ext[k]);
    for (int k = 4; k <= 6; ++k) five = _mm256_add_epi16(five, ext[k]);
    for (int n = 1; n <= 8; ++n) {
        // ext[n + 4] is position n.
        nine = _mm256_add_epi16(nine, ext[n + 8]);
        five = _mm256_add_epi16(five, ext[n + 6]);
        V sum = _mm256_add_epi16(_mm256_add_epi16(nine, five), times2(ext[n + 4]));
        sum = _mm256_srai_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(8)), 4);
        out[n] = select(dc, sum, v[n]);
        nine = _mm256_sub_epi16(nine, ext[n]);
        five = _mm256_sub_epi16(five, ext[n + 2]);
    }
}

AVX2 void deblock_pair(uint8_t* p, ptrdiff_t stride, int qp_left, int qp_right) {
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
    const V zero = _mm256_setzero_si256();
    V flat = zero;
    const V step = _mm256_set1_epi16(DEBLOCK_FLAT_STEP + 1);
    for (int i = 0; i < 9; ++i)
        flat = _mm256_sub_epi16(flat,
                                _mm256_cmpgt_epi16(step, abs16(_mm256_sub_epi16(v[i], v[i + 1]))));
    const V dc_mode = _mm256_cmpgt_epi16(flat, _mm256_set1_epi16(DEBLOCK_FLAT_COUNT - 1));
    V lo = v[1], hi = v[1];
    for (int i = 2; i <= 8; ++i) lo = _mm256_min_epi16(lo, v[i]), hi = _mm256_max_epi16(hi, v[i]);
    const V dc =
        _mm256_and_si256(dc_mode, _mm256_cmpgt_epi16(times2(qp), _mm256_sub_epi16(hi, lo)));
    V out[10];
    for (int n = 1; n <= 8; ++n) out[n] = v[n];
    const bool any_dc = _mm256_movemask_epi8(dc) != 0;
    if (any_dc) dc_offset(v, qp, dc, out);
    bool any_plain = false;
    if (_mm256_movemask_epi8(dc_mode) != -1) {
        const V a0 = _mm256_add_epi16(times2(_mm256_sub_epi16(v[3], v[6])),
                                      times5(_mm256_sub_epi16(v[5], v[4])));
        const V abs0 = abs16(a0);
        const V plain =
            _mm256_andnot_si256(dc_mode, _mm256_cmpgt_epi16(_mm256_slli_epi16(qp, 3), abs0));
        any_plain = _mm256_movemask_epi8(plain) != 0;
        if (any_plain) {
            const V a1 = _mm256_add_epi16(times2(_mm256_sub_epi16(v[1], v[4])),
                                          times5(_mm256_sub_epi16(v[3], v[2])));
            const V a2 = _mm256_add_epi16(times2(_mm256_sub_epi16(v[5], v[8])),
                                          times5(_mm256_sub_epi16(v[7], v[6])));
            const V m = _mm256_min_epi16(abs0, _mm256_min_epi16(abs16(a1), abs16(a2)));
            const V target = select(_mm256_cmpgt_epi16(zero, a0), _mm256_sub_epi16(zero, m), m);
            const V half = _mm256_srai_epi16(_mm256_sub_epi16(v[4], v[5]), 1);
            V d = _mm256_srai_epi16(
                _mm256_add_epi16(times5(_mm256_sub_epi16(target, a0)), _mm256_set1_epi16(32)), 6);
            d = _mm256_min_epi16(_mm256_max_epi16(d, _mm256_min_epi16(zero, half)),
                                 _mm256_max_epi16(zero, half));
            out[4] = select(plain, _mm256_sub_epi16(v[4], d), out[4]);
            out[5] = select(plain, _mm256_add_epi16(v[5], d), out[5]);
        }
    }
    if (any_dc) {
        for (int n = 1; n <= 8; ++n) store16(p + (n - 5) * stride, out[n]);
    } else if (any_plain) {
        store16(p - stride, out[4]);
        store16(p, out[5]);
    }
}

}  // namespace

AVX2 void deblock_edge_avx2(uint8_t* edge, int stride, int groups, const uint8_t* qp) {
    int g = 0;
    for (; g + 2 <= groups; g += 2)
        if (qp[g] != 0 || qp[g + 1] != 0) deblock_pair(edge + 8 * g, stride, qp[g], qp[g + 1]);
    if (g < groups) postprocess_kernels_sse2.deblock_edge(edge + 8 * g, stride, groups - g, qp + g);
}

}  // namespace corvimo

#endif
