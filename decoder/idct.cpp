// The inverse DCT. The portable kernel runs idct_pass on one line at a time, in unsigned 32-bit
// values that wrap exactly as the decoder's signed 32-bit arithmetic, shifting right through the
// signed view so that every shift is arithmetic. The AVX2 kernel's idct_pass_avx2 does the same
// arithmetic on eight lines at once, its first-stage products folded into multiply-adds of 16-bit
// pairs; it works on the block in registers, so that a kernel may change it there first (the
// weighted and the H.263 inverse quantisation). The SSE2 kernel's idct_pass_sse2 does it on four
// lines at once (the block in two halves), with its one 32-bit product by 181 made of shifts and
// adds. A block in the paired layout (idct.h) is the fast row passes' input as it lies; one in
// raster order is rearranged first. Only flat blocks take a shorter way: shorter ones for blocks
// with empty rows 4 .. 7 (the row pass on four rows) or with terms in column 0 alone (the column
// pass alone) saved nothing measurable or cost more in their shuffles than they saved. The test
// of fast against portable kernels holds all three to the same bits.
#include "decoder/idct.h"
#include "decoder/weighted_lanes_avx2.h"
#include "output/transpose_sse2.h"

#include <algorithm>

#if CORVIMO_X86
#include <immintrin.h>
#endif

namespace corvimo {

int16_t idct_clip_table[1024];
int16_t* const idct_clip = idct_clip_table + 512;

void build_idct_clip() {
    for (int k = -512; k < 512; ++k) idct_clip[k] = int16_t(k < -256 ? -256 : k > 255 ? 255 : k);
}

namespace {

enum class Pass { row, column };

// The second half of a pass, the same for one line (U uint32_t) and for vectors of lines (U a
// vector of 32-bit lanes): from in = {x0, x2, x3, x4, x5, x6, x7, x8} (x8 and x0 the biased sum
// and difference of the DC and element 4 terms, x2 .. x7 the first stage's), the butterflies,
// the rounded products by 181 and the outputs, shifted down but not narrowed, into out. U is
// unsigned, so that every sum and product wraps as 32-bit arithmetic does; S is its signed view,
// for the arithmetic shifts.
template <Pass pass, typename U, typename S>
[[gnu::always_inline]] inline void idct_butterflies(const U (&in)[8], U* out) {
    U x0 = in[0], x2 = in[1], x3 = in[2], x4 = in[3], x5 = in[4], x6 = in[5], x7 = in[6];
    U x8 = in[7];
    const U x1 = x4 + x6;
    x4 = x4 - x6;
    x6 = x5 + x7;
    x5 = x5 - x7;
    x7 = x8 + x3;
    x8 = x8 - x3;
    x3 = x0 + x2;
    x0 = x0 - x2;
    x2 = U(S((x4 + x5) * 181u + 128u) >> 8);
    x4 = U(S((x4 - x5) * 181u + 128u) >> 8);
    constexpr int shift = pass == Pass::row ? 8 : 14;
    out[0] = U(S(x7 + x1) >> shift);
    out[1] = U(S(x3 + x2) >> shift);
    out[2] = U(S(x0 + x4) >> shift);
    out[3] = U(S(x8 + x6) >> shift);
    out[4] = U(S(x8 - x6) >> shift);
    out[5] = U(S(x0 - x4) >> shift);
    out[6] = U(S(x3 - x2) >> shift);
    out[7] = U(S(x7 - x1) >> shift);
}

// One pass over b[0..7] in place; the outputs are left shifted down but not yet narrowed.
template <Pass pass>
[[gnu::always_inline]] inline void idct_pass(uint32_t* b) {
    using T = uint32_t;
#define ASR(value, shift) ((T)(int32_t(value) >> (shift)))
    constexpr bool row = pass == Pass::row;
    T x0 = (b[0] << (row ? 11 : 8)) + (row ? 128u : 8192u);
    T x1 = b[4] << (row ? 11 : 8);
    T x2 = b[6], x3 = b[2], x4 = b[1], x5 = b[7], x6 = b[5], x7 = b[3], x8;
    if constexpr (row) {
        x8 = 565u * (x4 + x5);
        x4 = x8 + 2276u * x4;
        x5 = x8 - 3406u * x5;
        x8 = 2408u * (x6 + x7);
        x6 = x8 - 799u * x6;
        x7 = x8 - 4017u * x7;
    } else {
        x8 = 565u * (x4 + x5) + 4u;
        x4 = ASR(x8 + 2276u * x4, 3);
        x5 = ASR(x8 - 3406u * x5, 3);
        x8 = 2408u * (x6 + x7) + 4u;
        x6 = ASR(x8 - 799u * x6, 3);
        x7 = ASR(x8 - 4017u * x7, 3);
    }
    x8 = x0 + x1;
    x0 = x0 - x1;
    if constexpr (row) {
        x1 = 1108u * (x3 + x2);
        x2 = x1 - 3784u * x2;
        x3 = x1 + 1568u * x3;
    } else {
        x1 = 1108u * (x3 + x2) + 4u;
        x2 = ASR(x1 - 3784u * x2, 3);
        x3 = ASR(x1 + 1568u * x3, 3);
    }
    const T stage[8] = {x0, x2, x3, x4, x5, x6, x7, x8};
    idct_butterflies<pass, T, int32_t>(stage, b);
#undef ASR
}

// True when the elements 1 .. 7 (step apart) are all zero: the pass needs only the DC term.
bool dc_only(const int16_t* elements, int step) {
    for (int j = 1; j < 8; ++j)
        if (elements[j * step] != 0) return false;
    return true;
}

}  // namespace

void idct_row(int16_t* row) {
    if (dc_only(row, 1)) {
        const int16_t value = int16_t(row[0] << 3);
        for (int j = 0; j < 8; ++j) row[j] = value;
        return;
    }
    uint32_t b[8];
    for (int j = 0; j < 8; ++j) b[j] = uint32_t(int32_t(row[j]));
    idct_pass<Pass::row>(b);
    for (int j = 0; j < 8; ++j) row[j] = int16_t(b[j]);
}

void idct_column(int16_t* column) {
    if (dc_only(column, 8)) {
        const int16_t value = clip_idct((column[0] + 32) >> 6);
        for (int j = 0; j < 8; ++j) column[8 * j] = value;
        return;
    }
    uint32_t b[8];
    for (int j = 0; j < 8; ++j) b[j] = uint32_t(int32_t(column[8 * j]));
    idct_pass<Pass::column>(b);
    for (int j = 0; j < 8; ++j) column[8 * j] = clip_idct(int32_t(b[j]));
}

void idct_8x8(int16_t* block) {
    for (int r = 0; r < 8; ++r) idct_row(block + 8 * r);
    for (int c = 0; c < 8; ++c) idct_column(block + c);
}

void idct_8x8_paired(int16_t* block) {
    int16_t raster[64];
    for (int i = 0; i < 64; ++i) raster[i] = block[paired_index(i)];
    idct_8x8(raster);
    std::copy(raster, raster + 64, block);
}

#if CORVIMO_X86

namespace {

// Whether the block whose rows r holds has no term but the DC: the transform gives a flat block
// then, at the value the two shortcuts of the portable passes give.
[[gnu::always_inline]] inline bool is_flat(const __m128i* r) {
    const __m128i ac_of_row0 = _mm_and_si128(r[0], _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
    const __m128i any =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(ac_of_row0, r[1]), _mm_or_si128(r[2], r[3])),
                     _mm_or_si128(_mm_or_si128(r[4], r[5]), _mm_or_si128(r[6], r[7])));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) == 0xFFFF;
}

// A flat block's transform stored in place; false (nothing stored) for any other block.
[[gnu::always_inline]] inline bool store_if_flat(const __m128i* r, int16_t* block) {
    if (!is_flat(r)) return false;
    const __m128i flat = _mm_set1_epi16(idct_flat_value(block[0]));
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), flat);
    return true;
}

// Narrows 32-bit lanes to 16 bits by truncation: sign-extend the low half, then pack without
// saturating.
[[gnu::always_inline]] inline __m128i truncate_pack(__m128i low, __m128i high) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16),
                           _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
}

// c0 * j + c1 * k in each 32-bit lane of pairs (j, k) of 16-bit values. With 16-bit inputs and
// these constants the sum never leaves 32 bits, so it equals the wrapping 32-bit arithmetic of
// the portable pass.
[[gnu::always_inline]] inline __m128i dot_sse2(__m128i jk, int c0, int c1) {
    return _mm_madd_epi16(jk, _mm_set1_epi32(int32_t(uint32_t(c1) << 16 | uint16_t(c0))));
}

// 32-bit lanes, four (an SSE2 register) or eight (an AVX2 register), unsigned so that sums and
// products wrap as the portable pass's, with the signed view for arithmetic shifts. The vector
// arithmetic is GCC's, compiled with the instruction set of the kernel it is inlined into.
using U4 = uint32_t __attribute__((vector_size(16)));
using S4 = int32_t __attribute__((vector_size(16)));
using U8 = uint32_t __attribute__((vector_size(32)));
using S8 = int32_t __attribute__((vector_size(32)));

// The pass on vectors of lines, from its first products: d04 = scale * (b0 + b4), d40 = scale *
// (b0 - b4), and in d[0 .. 5] 2841 * b1 + 565 * b7, 565 * b1 - 2841 * b7, 1609 * b5 + 2408 * b3,
// 2408 * b5 - 1609 * b3, 1108 * b2 - 2676 * b6 and 2676 * b2 + 1108 * b6 (the first stage's
// products folded: 565 * (b1 + b7) + 2276 * b1 = 2841 * b1 + 565 * b7, and so on). The column
// pass rounds each of those and drops its 3 low bits; the row pass keeps them. From there on the
// arithmetic is the portable pass's, lane by lane. The outputs are shifted down, not narrowed.
template <Pass pass, typename U, typename S>
[[gnu::always_inline]] inline void idct_lanes(const U& d04, const U& d40, const U (&d)[6],
                                              U (&out)[8]) {
    constexpr bool row = pass == Pass::row;
    U f[6];
    for (int i = 0; i < 6; ++i) f[i] = row ? d[i] : U(S(d[i] + 4u) >> 3);
    const uint32_t bias = row ? 128u : 8192u;
    const U stage[8] = {d40 + bias, f[4], f[5], f[0], f[1], f[2], f[3], d04 + bias};
    idct_butterflies<pass, U, S>(stage, out);
}

// One pass over four lines at once, from the pairs of elements (0, 4), (1, 7), (5, 3) and (2, 6)
// of the four lines (the first element of a pair in the low 16 bits of a 32-bit lane).
template <Pass pass>
[[gnu::always_inline]] inline void idct_pairs_sse2(__m128i p04, __m128i p17, __m128i p53,
                                                   __m128i p26, __m128i* out) {
    constexpr int scale = pass == Pass::row ? 2048 : 256;
    auto dot = [](__m128i jk, int c0, int c1) { return U4(dot_sse2(jk, c0, c1)); };
    const U4 d[6] = {dot(p17, 2841, 565),   dot(p17, 565, -2841),  dot(p53, 1609, 2408),
                     dot(p53, 2408, -1609), dot(p26, 1108, -2676), dot(p26, 2676, 1108)};
    U4 lanes[8];
    idct_lanes<pass, U4, S4>(dot(p04, scale, scale), dot(p04, scale, -scale), d, lanes);
    for (int j = 0; j < 8; ++j) out[j] = __m128i(lanes[j]);
}

// The same from e[j], element j of lines 0 .. 7, for lines 0 .. 3 (High false) or 4 .. 7.
template <Pass pass, bool High>
[[gnu::always_inline]] inline void idct_pass_sse2(const __m128i* e, __m128i* out) {
    auto pairs = [](__m128i j, __m128i k) {
        return High ? _mm_unpackhi_epi16(j, k) : _mm_unpacklo_epi16(j, k);
    };
    idct_pairs_sse2<pass>(pairs(e[0], e[4]), pairs(e[1], e[7]), pairs(e[5], e[3]),
                          pairs(e[2], e[6]), out);
}

#define AVX2 __attribute__((target("avx2")))

// c0 * j + c1 * k in each 32-bit lane. With 16-bit inputs and these constants the sum never
// leaves 32 bits, so it equals the wrapping 32-bit arithmetic of the portable pass.
[[gnu::always_inline]] AVX2 inline __m256i dot(__m256i jk, int c0, int c1) {
    return _mm256_madd_epi16(jk, _mm256_set1_epi32(int32_t(uint32_t(c1) << 16 | uint16_t(c0))));
}

// One pass over eight lines at once, from the pairs of elements (0, 4), (1, 7), (5, 3) and (2, 6)
// of the eight lines (the first element of a pair in the low 16 bits of a 32-bit lane; each lane
// one line, in any order, the outputs in the same lanes).
template <Pass pass>
[[gnu::always_inline]] AVX2 inline void idct_pass_avx2(__m256i p04, __m256i p17, __m256i p53,
                                                       __m256i p26, __m256i* out) {
    constexpr int scale = pass == Pass::row ? 2048 : 256;
    const U8 d[6] = {U8(dot(p17, 2841, 565)),   U8(dot(p17, 565, -2841)),
                     U8(dot(p53, 1609, 2408)),  U8(dot(p53, 2408, -1609)),
                     U8(dot(p26, 1108, -2676)), U8(dot(p26, 2676, 1108))};
    U8 lanes[8];
    idct_lanes<pass, U8, S8>(U8(dot(p04, scale, scale)), U8(dot(p04, scale, -scale)), d, lanes);
    for (int j = 0; j < 8; ++j) out[j] = __m256i(lanes[j]);
}

// Lanes 0 and 2 of each half of a, then those of b; and lanes 1 and 3.
[[gnu::always_inline]] AVX2 inline __m256i even_lanes(__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88));
}
[[gnu::always_inline]] AVX2 inline __m256i odd_lanes(__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0xDD));
}

// The block's 64 coefficients, two rows (of the stored layout) to a register.
struct BlockRows {
    __m256i y[4];
};

[[gnu::always_inline]] AVX2 inline BlockRows load_block(const int16_t* block) {
    BlockRows b;
    for (int k = 0; k < 4; ++k)
        b.y[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 16 * k));
    return b;
}

// Whether the block has no term but the DC: the transform gives a flat block then, at the value
// the two shortcuts of the portable passes give.
[[gnu::always_inline]] AVX2 inline bool is_flat(const BlockRows& b) {
    const __m256i ac =
        _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i rest = _mm256_or_si256(b.y[1], _mm256_or_si256(b.y[2], b.y[3]));
    const __m256i any = _mm256_or_si256(_mm256_and_si256(b.y[0], ac), rest);
    return _mm256_testz_si256(any, any);
}

// The row pass's input, the pairs (0, 4), (1, 7), (5, 3) and (2, 6) of every row, the rows in
// the order 0, 4, 1, 7 in the low 128 bits and 5, 3, 2, 6 in the high ones: after the row pass
// the two rows of each of the column pass's pairs sit side by side.
struct RowPassInput {
    __m256i p04, p17, p53, p26;
};

// A block in the paired layout is the row pass's input as it lies.
[[gnu::always_inline]] AVX2 inline RowPassInput row_pass_input_paired(const BlockRows& b) {
    return {b.y[0], b.y[1], b.y[2], b.y[3]};
}

// A block in raster order: rows 0 | 5, 4 | 3, 1 | 2 and 7 | 6 two to a register, one byte
// shuffle puts each row's elements in the order of the pairs, then a transpose of 32-bit lanes
// gathers each pair of every row into one register.
[[gnu::always_inline]] AVX2 inline RowPassInput row_pass_input_raster(const BlockRows& b) {
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 14, 15, 10, 11, 6, 7, 4, 5, 12, 13, 0,
                                           1, 8, 9, 2, 3, 14, 15, 10, 11, 6, 7, 4, 5, 12, 13);
    auto rows = [&](__m256i two) AVX2 { return _mm256_shuffle_epi8(two, order); };
    const __m256i y0 = rows(_mm256_blend_epi32(b.y[0], b.y[2], 0xF0));
    const __m256i y1 = rows(_mm256_blend_epi32(b.y[2], b.y[1], 0xF0));
    const __m256i y2 = rows(_mm256_permute2x128_si256(b.y[0], b.y[1], 0x21));
    const __m256i y3 = rows(_mm256_permute2x128_si256(b.y[3], b.y[3], 0x01));
    const __m256i a = _mm256_unpacklo_epi32(y0, y1), c = _mm256_unpackhi_epi32(y0, y1);
    const __m256i e = _mm256_unpacklo_epi32(y2, y3), g = _mm256_unpackhi_epi32(y2, y3);
    return {_mm256_unpacklo_epi64(a, e), _mm256_unpackhi_epi64(a, e), _mm256_unpacklo_epi64(c, g),
            _mm256_unpackhi_epi64(c, g)};
}

// The column pass on the row pass's outputs, each truncated to 16 bits, paired as the
// multiply-adds take them: q04 holds rows 0 and 4 of every column, and so on, columns 0 .. 7 in
// order. Rows k and k + 1 of the result, each saturated to 16 bits, come out in rows[k / 2].
[[gnu::always_inline]] AVX2 inline void column_pass_avx2(__m256i q04, __m256i q17, __m256i q53,
                                                         __m256i q26, __m256i* rows) {
    __m256i b[8];
    idct_pass_avx2<Pass::column>(q04, q17, q53, q26, b);
    for (int k = 0; k < 4; ++k)
        rows[k] = _mm256_permute4x64_epi64(_mm256_packs_epi32(b[2 * k], b[2 * k + 1]), 0xD8);
}

// Both passes of a block that is not flat, from the row pass's input.
[[gnu::always_inline]] AVX2 inline void idct_passes_avx2(const RowPassInput& in, __m256i* rows) {
    __m256i o[8];
    idct_pass_avx2<Pass::row>(in.p04, in.p17, in.p53, in.p26, o);
    // Output j of every row truncated to 16 bits, the two rows of each pair side by side: pairs
    // (0, 4) and (1, 7) in the low 64 bits of the low half, (5, 3) and (2, 6) in those of the
    // high half; then outputs j and j + 1 together.
    const __m256i low16 =
        _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8, 9,
                         12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    __m256i z[4];
    for (int k = 0; k < 4; ++k)
        z[k] = _mm256_unpacklo_epi64(_mm256_shuffle_epi8(o[2 * k], low16),
                                     _mm256_shuffle_epi8(o[2 * k + 1], low16));
    // Outputs 0, 1 | 4, 5 and 2, 3 | 6, 7 of the first two pairs, then of the last two.
    const __m256i w0 = _mm256_permute2x128_si256(z[0], z[2], 0x20);
    const __m256i w1 = _mm256_permute2x128_si256(z[1], z[3], 0x20);
    const __m256i w2 = _mm256_permute2x128_si256(z[0], z[2], 0x31);
    const __m256i w3 = _mm256_permute2x128_si256(z[1], z[3], 0x31);
    column_pass_avx2(even_lanes(w0, w1), odd_lanes(w0, w1), even_lanes(w2, w3), odd_lanes(w2, w3),
                     rows);
}

// The transform of the block b holds (which may differ from the memory it came from): a flat
// block's value goes to sink.flat(value); otherwise rows k and k + 1 of the result, each
// saturated to 16 bits, go in one register to sink(rows), the results kept in registers.
template <bool paired, typename Sink>
[[gnu::always_inline]] AVX2 inline void transform_avx2(const BlockRows& b, const Sink& sink) {
    if (is_flat(b)) return sink.flat(idct_flat_value(int16_t(_mm256_extract_epi16(b.y[0], 0))));
    __m256i rows[4];
    if constexpr (paired)
        idct_passes_avx2(row_pass_input_paired(b), rows);
    else
        idct_passes_avx2(row_pass_input_raster(b), rows);
    sink(rows);
}

// The shortcuts of the portable passes give exactly what the full pass gives for a DC-only row or
// column, so these kernels run the full passes, except on a block whose only term is the DC.
// The SSE2 kernel's row pass takes the pairs of four rows in one register: each half of a run of
// a block in the paired layout holds them so; a block in raster order is transposed first, which
// gives element j of every row in r[j], and paired in the pass. After the row pass and a
// transpose, r[l] holds the outputs of the row in lane l: row l, or the row the paired layout
// puts there.
template <bool paired>
void idct_sse2(int16_t* block) {
    __m128i r[8], low[8], high[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    if (store_if_flat(r, block)) return;
    if constexpr (paired) {
        idct_pairs_sse2<Pass::row>(r[0], r[2], r[4], r[6], low);
        idct_pairs_sse2<Pass::row>(r[1], r[3], r[5], r[7], high);
    } else {
        transpose_8x8_epi16(r);
        idct_pass_sse2<Pass::row, false>(r, low);
        idct_pass_sse2<Pass::row, true>(r, high);
    }
    for (int j = 0; j < 8; ++j) r[j] = truncate_pack(low[j], high[j]);
    transpose_8x8_epi16(r);
    __m128i e[8];  // row j's outputs, element j of every column
    for (int j = 0; j < 8; ++j) e[j] = r[paired ? PAIRED_LANE_OF_ROW[j] : j];
    idct_pass_sse2<Pass::column, false>(e, low);
    idct_pass_sse2<Pass::column, true>(e, high);
    const __m128i lowest = _mm_set1_epi16(-256), highest = _mm_set1_epi16(255);
    for (int j = 0; j < 8; ++j)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(block + 8 * j),
            _mm_max_epi16(_mm_min_epi16(_mm_packs_epi32(low[j], high[j]), highest), lowest));
}

// The result stored over the coefficients, clamped to -256 .. 255 (saturating to 16 bits before
// that changes nothing).
struct StoreRows {
    int16_t* block;
    [[gnu::always_inline]] AVX2 void operator()(const __m256i* rows) const {
        const __m256i low = _mm256_set1_epi16(-256), high = _mm256_set1_epi16(255);
        for (int k = 0; k < 4; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 16 * k),
                                _mm256_max_epi16(_mm256_min_epi16(rows[k], high), low));
    }
    [[gnu::always_inline]] AVX2 void flat(int16_t value) const {
        const __m128i all = _mm_set1_epi16(value);
        for (int i = 0; i < 8; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), all);
    }
};

template <bool paired>
AVX2 void idct_avx2(int16_t* block) {
    transform_avx2<paired>(load_block(block), StoreRows{block});
}

// The eight pixels at p and the eight a row below, widened to 16 bits, in the low and high half.
[[gnu::always_inline]] AVX2 inline __m256i two_rows(const uint8_t* p, ptrdiff_t pitch) {
    return _mm256_cvtepu8_epi16(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + pitch))));
}

// The result written into the picture at dst: put (each sample clamped to 0 .. 255) or add (each
// added to the pixel there, the sum clamped). Clamping the residual to -256 .. 255 first, as the
// plain kernels do, changes neither: a residual beyond that range takes every pixel past the
// same end.
template <bool add>
struct WriteRows {
    uint8_t* dst;
    ptrdiff_t pitch;
    [[gnu::always_inline]] AVX2 void operator()(const __m256i* rows) const {
        for (int k = 0; k < 4; k += 2) {
            uint8_t* at = dst + 2 * k * pitch;  // rows 2k .. 2k + 3
            __m256i a = rows[k], b = rows[k + 1];
            if constexpr (add) {
                a = _mm256_adds_epi16(a, two_rows(at, pitch));
                b = _mm256_adds_epi16(b, two_rows(at + 2 * pitch, pitch));
            }
            // Rows 2k and 2k + 2 in the low half, 2k + 1 and 2k + 3 in the high half.
            const __m256i bytes = _mm256_packus_epi16(a, b);
            const __m128i even = _mm256_castsi256_si128(bytes);
            const __m128i odd = _mm256_extracti128_si256(bytes, 1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), even);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at + pitch), odd);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 2 * pitch),
                             _mm_unpackhi_epi64(even, even));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 3 * pitch),
                             _mm_unpackhi_epi64(odd, odd));
        }
    }
    // A flat block: every pixel the value clamped (put), or the value added to every pixel.
    [[gnu::always_inline]] AVX2 void flat(int16_t value) const {
        uint8_t* at = dst;
        if constexpr (add) {
            const __m256i all = _mm256_set1_epi16(value);
            for (int k = 0; k < 8; k += 2, at += 2 * pitch) {
                const __m256i sum = _mm256_adds_epi16(all, two_rows(at, pitch));
                const __m128i bytes =
                    _mm_packus_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(at), bytes);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(at + pitch),
                                 _mm_unpackhi_epi64(bytes, bytes));
            }
        } else {
            const __m128i bytes = _mm_set1_epi8(char(value < 0 ? 0 : value > 255 ? 255 : value));
            for (int k = 0; k < 8; ++k, at += pitch)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(at), bytes);
        }
    }
};

template <bool paired, bool add>
AVX2 void idct_write_avx2(int16_t* block, uint8_t* dst, int stride) {
    transform_avx2<paired>(load_block(block), WriteRows<add>{dst, stride});
}

}  // namespace

// The levels dequantised in registers, then transformed from there.
AVX2 void dequantize_idct_add_avx2(int16_t* block, uint8_t* dst, int stride, const uint8_t* matrix,
                                   int32_t q) {
    if (q < 0 || q > WEIGHTED_FAST_MAX_Q) {
        dequantize_weighted_block(block, matrix, q, 0);
        return idct_write_avx2<false, true>(block, dst, stride);
    }
    BlockRows b = load_block(block);
    dequantize_weighted_lanes(b.y, matrix, q, 0);
    transform_avx2<false>(b, WriteRows<true>{dst, stride});
}

// The H.263 method in registers, as dequantize_block_sse2 does it: |level| * 2q + offset with the
// level's sign, exact modulo 2^16 (sign_epi16 gives 0 for a zero level); the DC as it is.
AVX2 void dequantize_idct_put_avx2(int16_t* block, uint8_t* dst, int stride, int32_t q) {
    BlockRows b = load_block(block);
    // A block with no level but the DC is flat whatever the quantiser (a zero level stays zero);
    // many intra blocks are, and skip the inverse quantisation.
    const WriteRows<false> sink{dst, stride};
    if (is_flat(b)) return sink.flat(idct_flat_value(block[0]));
    const __m256i twice_q = _mm256_set1_epi16(int16_t(2 * q));
    const __m256i offset = _mm256_set1_epi16(int16_t((q & 1) ? q : q - 1));
    const __m256i dc = b.y[0];
    for (__m256i& y : b.y)
        y = _mm256_sign_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_abs_epi16(y), twice_q), offset), y);
    const __m256i first = _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    b.y[0] = _mm256_blendv_epi8(b.y[0], dc, first);
    transform_avx2<true>(b, sink);
}

void idct_8x8_sse2(int16_t* block) { idct_sse2<false>(block); }
void idct_8x8_paired_sse2(int16_t* block) { idct_sse2<true>(block); }
AVX2 void idct_8x8_avx2(int16_t* block) { idct_avx2<false>(block); }
AVX2 void idct_8x8_paired_avx2(int16_t* block) { idct_avx2<true>(block); }
const IdctWriteFn idct_put_kernels_avx2[2] = {idct_write_avx2<false, false>,
                                              idct_write_avx2<true, false>};
const IdctWriteFn idct_add_kernels_avx2[2] = {idct_write_avx2<false, true>,
                                              idct_write_avx2<true, true>};

#endif

}  // namespace corvimo
