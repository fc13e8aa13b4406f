// The edge filter with AVX2: 32 lanes of bytes, the same results as the SSE2 version lane for
// lane (32 columns of four block columns across a horizontal edge; across the vertical edges of
// 32 rows, the same kernel on a turned copy of them, sixteen columns turned at a time); and the
// deringing of four blocks at a time, on bytes as well. Everything after the headers is compiled
// for AVX2 (the pragmas of both compilers); it runs only on a processor that has it.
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

// Whether any or all lanes of a mask are set.
inline bool any_lane(V mask) { return _mm256_movemask_epi8(mask) != 0; }
inline bool all_lanes(V mask) { return _mm256_movemask_epi8(mask) == -1; }

// The strengths of four groups of eight lanes: bytes 8g .. 8g + 7 take qg.
inline V group_strengths(int q0, int q1, int q2, int q3) {
    constexpr long long every_byte = 0x0101010101010101;
    return _mm256_setr_epi64x(q0 * every_byte, q1 * every_byte, q2 * every_byte, q3 * every_byte);
}

// Ten vectors that are all equal come out as they went in, in either mode.
inline bool all_equal(const V* v) {
    V differ = _mm256_setzero_si256();
    for (int i = 1; i < 10; ++i) differ = _mm256_or_si256(differ, _mm256_xor_si256(v[i], v[0]));
    return _mm256_testz_si256(differ, differ);
}

// The edge filter of deblock_lanes on 32 lanes of bytes, v[0] .. v[9] the samples -5 .. 4 of each
// lane and qp its strength: the same results lane for lane. The decisions and the DC-offset mode
// are taken on bytes (the low-pass's averages are byte averages); only the default mode's edge
// component, which needs more than eight bits, is worked out in two halves of 16-bit lanes.
template <class Put>
[[gnu::always_inline]] inline Changed deblock_bytes(const V* v, V qp, Put&& put) {
    const V zero = _mm256_setzero_si256(), ones = _mm256_set1_epi8(-1);
    auto distance = [&](V a, V b) {
        return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
    };
    // The lanes where b -sat a is 0, that is a >= b.
    auto at_least = [&](V a, V b) { return _mm256_cmpeq_epi8(_mm256_subs_epu8(b, a), zero); };
    const V step = _mm256_set1_epi8(DEBLOCK_FLAT_STEP);
    V flat = zero, step_0 = zero, step_8 = zero;
    for (int i = 0; i < 9; ++i) {
        const V d = distance(v[i], v[i + 1]);
        if (i == 0) step_0 = d;
        if (i == 8) step_8 = d;
        flat = _mm256_sub_epi8(flat, at_least(step, d));
    }
    const V dc_mode = _mm256_cmpgt_epi8(flat, _mm256_set1_epi8(DEBLOCK_FLAT_COUNT - 1));
    V lo = v[1], hi = v[1];
    for (int i = 2; i <= 8; ++i) lo = _mm256_min_epu8(lo, v[i]), hi = _mm256_max_epu8(hi, v[i]);
    const V dc =
        _mm256_andnot_si256(at_least(_mm256_sub_epi8(hi, lo), _mm256_add_epi8(qp, qp)), dc_mode);
    // The default mode: rows -1 and 0. Its edge components need 16 bits: each is 2a + 5b - 2c - 5d
    // of four samples, two multiply-adds of interleaved bytes (in-lane unpacks, which the pack
    // puts back in order); the correction, at most half the step across the edge, fits a signed
    // byte again and is applied on bytes.
    V edge[2] = {v[4], v[5]};
    bool any_plain = false;
    // A lane whose row -1 is row 0 or one above it cannot change: half its step is 0.
    const V step_45 = _mm256_sub_epi8(v[4], v[5]);
    const V still = _mm256_cmpeq_epi8(_mm256_andnot_si256(_mm256_set1_epi8(1), step_45), zero);
    if (!all_lanes(_mm256_or_si256(dc_mode, still))) {
        const V two_five = _mm256_set1_epi16(0x0502);  // bytes 2, 5: 2 * even + 5 * odd
        auto component = [&](int h, int a, int b, int c, int d) {
            auto terms = [&](V x, V y) {
                return _mm256_maddubs_epi16(
                    h ? _mm256_unpackhi_epi8(x, y) : _mm256_unpacklo_epi8(x, y), two_five);
            };
            return _mm256_sub_epi16(terms(v[a], v[b]), terms(v[c], v[d]));
        };
        V a0[2], abs0[2], plain[2];
        for (int h = 0; h < 2; ++h) {
            const V wide_qp = h ? _mm256_unpackhi_epi8(qp, zero) : _mm256_unpacklo_epi8(qp, zero);
            const V wide_dc =
                h ? _mm256_unpackhi_epi8(dc_mode, dc_mode) : _mm256_unpacklo_epi8(dc_mode, dc_mode);
            a0[h] = component(h, 3, 5, 6, 4);
            abs0[h] = _mm256_abs_epi16(a0[h]);
            plain[h] = _mm256_andnot_si256(
                wide_dc, _mm256_cmpgt_epi16(_mm256_slli_epi16(wide_qp, 3), abs0[h]));
        }
        any_plain = any_lane(_mm256_or_si256(plain[0], plain[1]));
        if (any_plain) {
            V d[2];
            for (int h = 0; h < 2; ++h) {
                const V m = _mm256_min_epi16(
                    abs0[h], _mm256_min_epi16(_mm256_abs_epi16(component(h, 1, 3, 4, 2)),
                                              _mm256_abs_epi16(component(h, 5, 7, 8, 6))));
                const V change = _mm256_sub_epi16(_mm256_sign_epi16(m, a0[h]), a0[h]);
                const V five = _mm256_add_epi16(_mm256_slli_epi16(change, 2), change);
                d[h] = _mm256_and_si256(
                    plain[h], _mm256_srai_epi16(_mm256_add_epi16(five, _mm256_set1_epi16(32)), 6));
            }
            // Half the step, (v[4] - v[5]) >> 1, as a signed byte: the average of v[4] and the
            // complement of v[5] is it plus 128.
            const V half = _mm256_xor_si256(_mm256_avg_epu8(v[4], _mm256_xor_si256(v[5], ones)),
                                            _mm256_set1_epi8(char(0x80)));
            const V change = _mm256_min_epi8(
                _mm256_max_epi8(_mm256_packs_epi16(d[0], d[1]), _mm256_min_epi8(zero, half)),
                _mm256_max_epi8(zero, half));
            edge[0] = _mm256_sub_epi8(v[4], change);
            edge[1] = _mm256_add_epi8(v[5], change);
        }
    }
    if (!any_lane(dc)) {
        if (!any_plain) return Changed::none;
        put(4, edge[0]);
        put(5, edge[1]);
        return Changed::edge_pair;
    }
    // DC-offset mode. A byte average rounds up; one that rounds down is the complement of the
    // average of the complements.
    const V first = _mm256_blendv_epi8(v[0], v[1], at_least(step_0, qp));
    const V last = _mm256_blendv_epi8(v[9], v[8], at_least(step_8, qp));
    auto complement = [&](V a) { return _mm256_xor_si256(a, ones); };
    V c[10];  // the complements of positions 0 .. 9
    c[0] = complement(first);
    for (int m = 1; m <= 8; ++m) c[m] = complement(v[m]);
    c[9] = complement(last);
    V pairs[9];
    for (int m = 0; m <= 8; ++m) pairs[m] = complement(_mm256_avg_epu8(c[m], c[m + 1]));
    auto pair = [&](int m) { return m < 0 ? first : m > 8 ? last : pairs[m]; };
    const bool every = all_lanes(dc);
    for (int n = 1; n <= 8; ++n) {
        const V outer = _mm256_avg_epu8(pair(n - 4), pair(n + 3));
        const V inner = _mm256_avg_epu8(pair(n - 2), pair(n + 1));
        const V centre = _mm256_avg_epu8(outer, v[n]);
        V row = complement(_mm256_avg_epu8(complement(centre), complement(inner)));
        if (!every) row = _mm256_blendv_epi8(n == 4 ? edge[0] : n == 5 ? edge[1] : v[n], row, dc);
        put(n, row);
    }
    return Changed::all;
}

// Derings four blocks side by side, each with its mid level in its eight bytes of threshold and
// its limit in those of spread (0 keeps it as it is: the smoothed value is clamped to the sample itself), on bytes:
// a byte average rounds up, the complement of the average of the complements down.
void dering_quad(const uint8_t* src, ptrdiff_t ss, uint8_t* dst, ptrdiff_t ds, V threshold,
                 V spread) {
    auto load = [&](const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); };
    // The mask of bytes at or above the threshold.
    auto above = [&](V v) { return _mm256_cmpeq_epi8(_mm256_max_epu8(v, threshold), v); };
    const V ones = _mm256_set1_epi8(-1);
    V all[10], any[10], across[10];  // across: the complement of the row's taps 1 2 1
    for (int i = 0; i < 10; ++i) {
        const uint8_t* row = src + (i - 1) * ss;
        const V a = load(row - 1), b = load(row), c = load(row + 1);
        const V ma = above(a), mb = above(b), mc = above(c);
        all[i] = _mm256_and_si256(_mm256_and_si256(ma, mb), mc);
        any[i] = _mm256_or_si256(_mm256_or_si256(ma, mb), mc);
        across[i] = _mm256_xor_si256(_mm256_avg_epu8(_mm256_avg_epu8(a, c), b), ones);
    }
    for (int r = 0; r < 8; ++r) {
        const int i = r + 1;
        const V every = _mm256_and_si256(_mm256_and_si256(all[i - 1], all[i]), all[i + 1]);
        const V some = _mm256_or_si256(_mm256_or_si256(any[i - 1], any[i]), any[i + 1]);
        const V same = _mm256_or_si256(every, _mm256_xor_si256(some, ones));
        const V p = load(src + r * ss);
        V f = _mm256_xor_si256(
            _mm256_avg_epu8(_mm256_avg_epu8(across[i - 1], across[i + 1]), across[i]), ones);
        f = _mm256_min_epu8(_mm256_max_epu8(f, _mm256_subs_epu8(p, spread)),
                            _mm256_adds_epu8(p, spread));
        _mm256_storeu_si256(reinterpret_cast<V*>(dst + r * ds), _mm256_blendv_epi8(p, f, same));
    }
}

// Transposes sixteen rows of sixteen bytes in each half of the vectors: four rounds of byte
// unpacks of vectors i and i + 8 (each round rotates the bits of row and column index by one, so
// four swap them). Applied to columns it gives the rows back.
void transpose_halves(V* v) {
    for (int round = 0; round < 4; ++round) {
        V out[16];
        for (int i = 0; i < 8; ++i) {
            out[2 * i] = _mm256_unpacklo_epi8(v[i], v[i + 8]);
            out[2 * i + 1] = _mm256_unpackhi_epi8(v[i], v[i + 8]);
        }
        for (int i = 0; i < 16; ++i) v[i] = out[i];
    }
}

// Columns 0 .. 15 from p of 32 rows (of 16 when !both; rows 16 .. 31 then read as 0), one in
// each vector: rows 0 .. 15 in its low half, 16 .. 31 in its high half.
template <bool both>
void load_columns(const uint8_t* p, ptrdiff_t stride, V* column) {
    for (int i = 0; i < 16; ++i) {
        const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * stride));
        const __m128i bottom =
            both ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + (i + 16) * stride))
                 : _mm_setzero_si128();
        column[i] = _mm256_set_m128i(bottom, top);
    }
    transpose_halves(column);
}

// The inverse for the first `count` (8 or 16) columns, to columns 0 .. count - 1 from p.
template <bool both>
void store_columns(const V* column, uint8_t* p, ptrdiff_t stride, int count) {
    V row[16];
    for (int i = 0; i < 16; ++i) row[i] = column[i];
    transpose_halves(row);
    for (int i = 0; i < 16; ++i) {
        const __m128i halves[2] = {_mm256_castsi256_si128(row[i]),
                                   _mm256_extracti128_si256(row[i], 1)};
        for (int h = 0; h < (both ? 2 : 1); ++h) {
            auto* at = reinterpret_cast<__m128i*>(p + (i + 16 * h) * stride);
            if (count == 16)
                _mm_storeu_si128(at, halves[h]);
            else
                _mm_storel_epi64(at, halves[h]);
        }
    }
}

// The last one to three groups of a row: the first lanes of vectors whose other lanes are 0 and
// have no strength.
void deblock_groups_left(uint8_t* p, int stride, int count, const uint8_t* qp) {
    const int q[3] = {qp[0], count > 1 ? qp[1] : 0, count > 2 ? qp[2] : 0};
    if ((q[0] | q[1] | q[2]) == 0) return;
    auto load = [&](const uint8_t* at) {
        const __m128i first = count == 1 ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))
                                         : _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i second = count == 3
                                   ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 16))
                                   : _mm_setzero_si128();
        return _mm256_set_m128i(second, first);
    };
    V v[10];
    for (int i = 0; i < 10; ++i) v[i] = load(p + (i - 5) * stride);
    if (all_equal(v)) return;
    deblock_bytes(v, group_strengths(q[0], q[1], q[2], 0), [&](int n, V row) {
        auto* at = reinterpret_cast<__m128i*>(p + (n - 5) * stride);
        const __m128i first = _mm256_castsi256_si128(row);
        if (count == 1) {
            _mm_storel_epi64(at, first);
            return;
        }
        _mm_storeu_si128(at, first);
        if (count == 3) _mm_storel_epi64(at + 1, _mm256_extracti128_si256(row, 1));
    });
}

// The vertical edges of 32 rows (both) or 16 through a turned copy in scratch, row x of it column
// x of the rows (of 32 bytes: rows 16 .. 31 of 16 rows are 0 and have no strength); all of its
// columns go back, so the rows need no copy besides. Sixteen columns are turned at a time, the
// last sixteen overlapping the ones before when the width is an odd number of eights.
template <bool both>
void deblock_turned(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                    const uint8_t* qp, uint8_t* scratch) {
    if (width < 16) {  // one block: no edge
        for (int r = 0; r < (both ? 32 : 16); ++r)
            std::memcpy(dst + ptrdiff_t(r) * dst_stride, src + ptrdiff_t(r) * src_stride, 8);
        return;
    }
    const int blocks = width / 8;
    V columns[16];
    for (int x = 0; x < width; x += 16) {
        const int at = std::min(x, width - 16);
        load_columns<both>(src + at, src_stride, columns);
        for (int i = 0; i < 16; ++i)
            _mm256_storeu_si256(reinterpret_cast<V*>(scratch + 32 * (at + i)), columns[i]);
    }
    for (int e = 8; e < width; e += 8) {
        const int j = e / 8;
        const uint8_t strengths[4] = {qp[j], qp[blocks + j], both ? qp[2 * blocks + j] : uint8_t(0),
                                      both ? qp[3 * blocks + j] : uint8_t(0)};
        deblock_edge_avx2(scratch + 32 * e, 32, 4, strengths);
    }
    for (int x = 0; x < width; x += 16) {
        const int at = std::min(x, width - 16);
        for (int i = 0; i < 16; ++i)
            columns[i] = _mm256_loadu_si256(reinterpret_cast<const V*>(scratch + 32 * (at + i)));
        store_columns<both>(columns, dst + at, dst_stride, 16);
    }
}

}  // namespace

void deblock_band_avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                       int rows, const uint8_t* qp, uint8_t* scratch) {
    // 32 rows at a time, then 16, then 8 with SSE2.
    const int blocks = width / 8;
    int r = 0;
    for (; r + 32 <= rows; r += 32)
        deblock_turned<true>(src + ptrdiff_t(r) * src_stride, src_stride,
                             dst + ptrdiff_t(r) * dst_stride, dst_stride, width,
                             qp + (r / 8) * blocks, scratch);
    if (r + 16 <= rows) {
        deblock_turned<false>(src + ptrdiff_t(r) * src_stride, src_stride,
                              dst + ptrdiff_t(r) * dst_stride, dst_stride, width,
                              qp + (r / 8) * blocks, scratch);
        r += 16;
    }
    if (r < rows)
        postprocess_kernels_sse2.deblock_band(src + ptrdiff_t(r) * src_stride, src_stride,
                                              dst + ptrdiff_t(r) * dst_stride, dst_stride, width,
                                              rows - r, qp + (r / 8) * blocks, scratch);
}

void dering_row_avx2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int blocks,
                     const uint8_t* qp) {
    // Four blocks at a time: their ranges, limits and mid levels found together; four blocks
    // that are only copied (no edge to ring, or no strength) copied together, and otherwise
    // those among them deringed with a limit of 0.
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
        // Byte 8i holds block i's lowest and highest sample; they go to all eight bytes of the
        // block, and so do its limit (half its strength, 0 where its range is below
        // DERING_MIN_RANGE) and its mid level (hi + lo + 1) >> 1.
        const V zero = _mm256_setzero_si256();
        const V from_byte_8i = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8,  //
                                                0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8);
        const V from_byte_i = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                               2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
        lo = _mm256_shuffle_epi8(lo, from_byte_8i), hi = _mm256_shuffle_epi8(hi, from_byte_8i);
        uint32_t four;
        std::memcpy(&four, qp + b, 4);
        const V strengths = _mm256_shuffle_epi8(_mm256_set1_epi32(int(four)), from_byte_i);
        const V halves = _mm256_and_si256(_mm256_srli_epi16(strengths, 1), _mm256_set1_epi8(0x7F));
        const V narrow = _mm256_cmpeq_epi8(
            _mm256_subs_epu8(_mm256_subs_epu8(hi, lo), _mm256_set1_epi8(DERING_MIN_RANGE - 1)),
            zero);
        const V limits = _mm256_andnot_si256(narrow, halves);
        if (_mm256_testz_si256(limits, limits)) {
            for (int r = 0; r < 8; ++r)
                _mm256_storeu_si256(reinterpret_cast<V*>(to + ptrdiff_t(r) * dst_stride), rows[r]);
            continue;
        }
        dering_quad(from, src_stride, to, dst_stride, _mm256_avg_epu8(hi, lo), limits);
    }
    if (b < blocks)
        postprocess_kernels_sse2.dering_row(src + 8 * b, src_stride, dst + 8 * b, dst_stride,
                                            blocks - b, qp + b);
}

void deblock_edge_avx2(uint8_t* edge, int stride, int groups, const uint8_t* qp) {
    int g = 0;
    for (; g + 4 <= groups; g += 4) {
        if ((qp[g] | qp[g + 1] | qp[g + 2] | qp[g + 3]) == 0) continue;
        uint8_t* p = edge + 8 * g;
        V v[10];
        for (int i = 0; i < 10; ++i)
            v[i] = _mm256_loadu_si256(reinterpret_cast<const V*>(p + (i - 5) * stride));
        if (all_equal(v)) continue;
        deblock_bytes(v, group_strengths(qp[g], qp[g + 1], qp[g + 2], qp[g + 3]),
                      [&](int n, V row) {
                          _mm256_storeu_si256(reinterpret_cast<V*>(p + (n - 5) * stride), row);
                      });
    }
    if (g < groups) deblock_groups_left(edge + 8 * g, stride, groups - g, qp + g);
}

}  // namespace corvimo

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
