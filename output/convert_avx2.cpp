// The plain and doubled converters with AVX2: 32 pixels of a row at a time, the colour arithmetic
// done on bytes with saturation. clamp(Y + C - 144) is Y raised by C - 144 where C >= 144 and
// lowered by 144 - C where C < 144; one of the two amounts is always 0, so
//   clamp(Y + C - 144) = (Y +sat (C -sat 144)) -sat (144 -sat C)
// with unsigned saturating byte arithmetic, and clamp(Y - 16) = Y -sat 16.
#include "output/convert.h"

#if CORVIMO_X86

#include <immintrin.h>

#include <initializer_list>

#include "output/rgb565.h"

namespace corvimo {

namespace {

using V = __m256i;
#define AVX2 __attribute__((target("avx2")))

[[gnu::always_inline]] AVX2 inline V channel(V y, V c, V offset) {
    return _mm256_subs_epu8(_mm256_adds_epu8(y, _mm256_subs_epu8(c, offset)),
                            _mm256_subs_epu8(offset, c));
}

// The 32 pixels of one row from column x (even), in order: pixels 0-15 in first, 16-31 in
// second. The luma's quarters are taken in the order 0, 2, 1, 3, so that the in-lane unpacks at
// the end give the pixels in order; each chroma sample is doubled into the places of its two
// luma samples in that order by one in-lane byte shuffle of the 16 samples held in both lanes.
[[gnu::always_inline]] AVX2 inline void convert32(const uint8_t* luma, const uint8_t* cb,
                                                  const uint8_t* cr, V& first, V& second) {
    const V y = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const V*>(luma)),
                                         _MM_SHUFFLE(3, 1, 2, 0));
    const V doubling = _mm256_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, 8, 8, 9, 9, 10, 10, 11, 11,  //
                                        4, 4, 5, 5, 6, 6, 7, 7, 12, 12, 13, 13, 14, 14, 15, 15);
    const V u2 = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb))),
        doubling);
    const V v2 = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr))),
        doubling);
    const V offset = _mm256_set1_epi8(char(144));
    const V blue = channel(y, u2, offset), red = channel(y, v2, offset);
    const V green = _mm256_subs_epu8(y, _mm256_set1_epi8(16));
    // The low byte of a pixel: green bits 4..2 over blue bits 7..3; the high byte: red bits
    // 7..3 over green bits 7..5. The 16-bit shifts carry bits across bytes; the masks drop them.
    const V low =
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(green, 3), _mm256_set1_epi8(char(0xE0))),
                        _mm256_and_si256(_mm256_srli_epi16(blue, 3), _mm256_set1_epi8(0x1F)));
    const V high =
        _mm256_or_si256(_mm256_and_si256(red, _mm256_set1_epi8(char(0xF8))),
                        _mm256_and_si256(_mm256_srli_epi16(green, 5), _mm256_set1_epi8(0x07)));
    first = _mm256_unpacklo_epi8(low, high);
    second = _mm256_unpackhi_epi8(low, high);
}

AVX2 inline void store(uint16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }

// Each of 16 pixels twice, in order, from p.
AVX2 inline void store_doubled(uint16_t* p, V pixels) {
    const V a = _mm256_unpacklo_epi16(pixels, pixels), b = _mm256_unpackhi_epi16(pixels, pixels);
    store(p, _mm256_permute2x128_si256(a, b, 0x20));
    store(p + 16, _mm256_permute2x128_si256(a, b, 0x31));
}

// Converts the 32 pixels from column x of one row into `line` (and, doubled, the line below).
template <bool doubled>
[[gnu::always_inline]] AVX2 inline void step(const uint8_t* luma_row, const uint8_t* cb_row,
                                             const uint8_t* cr_row, uint16_t* line, ptrdiff_t pitch,
                                             int x) {
    V first, second;
    convert32(luma_row + x, cb_row + x / 2, cr_row + x / 2, first, second);
    if constexpr (doubled) {
        uint16_t* p = line + 2 * x;
        for (uint16_t* q : {p, p + pitch}) {
            store_doubled(q, first);
            store_doubled(q + 32, second);
        }
    } else {
        store(line + x, first);
        store(line + x + 16, second);
    }
}

template <bool doubled>
AVX2 void convert_rows_avx2(const uint8_t* luma, int luma_stride, const uint8_t* cb,
                            const uint8_t* cr, int chroma_stride, uint16_t* destination, int width,
                            int height, int line_skip) {
    if (width < 32) {
        converters_sse2[doubled ? 2 : 0](luma, luma_stride, cb, cr, chroma_stride, destination,
                                         width, height, line_skip);
        return;
    }
    if (height <= 0) return;
    const ptrdiff_t pitch = ptrdiff_t(width) + line_skip;
    const int bulk = width & ~31;
    // A last step that ends at the row's end (or one short of it, for an odd width) overlaps the
    // bulk and writes the same values again; a last odd column goes through the portable code.
    const int last = (width - 32) & ~1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* luma_row = luma + ptrdiff_t(y) * luma_stride;
        const uint8_t* cb_row = cb + ptrdiff_t(y / 2) * chroma_stride;
        const uint8_t* cr_row = cr + ptrdiff_t(y / 2) * chroma_stride;
        uint16_t* line = destination + (doubled ? 2 : 1) * ptrdiff_t(y) * pitch;
        for (int x = 0; x < bulk; x += 32) step<doubled>(luma_row, cb_row, cr_row, line, pitch, x);
        if (bulk < width) step<doubled>(luma_row, cb_row, cr_row, line, pitch, last);
    }
    if (last + 32 < width)
        convert_region<false, doubled>(luma, luma_stride, cb, cr, chroma_stride, destination, width,
                                       height, line_skip, 0, height, last + 32, width);
}

// BT.601: sixteen pixels of one row from column x (even) in 16-bit lanes, in order. The
// arithmetic is the portable bt601_pixel's, in 32-bit sums of pairs: the in-lane unpacks take
// pixels 0-3 and 8-11 (lo) and 4-7 and 12-15 (hi), and the in-lane pack puts them back in order.
AVX2 inline V bt601_channel(V lo, V hi, V k, V extra_lo, V extra_hi) {
    const V round = _mm256_set1_epi32(BT601_ROUND);
    const V a = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo, k), extra_lo), round), 13);
    const V b = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(hi, k), extra_hi), round), 13);
    return _mm256_packs_epi32(a, b);
}

AVX2 inline V pair_constant(int a, int b) {
    return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(a)) | (uint32_t(uint16_t(b)) << 16)));
}

[[gnu::always_inline]] AVX2 inline V bt601_16(const uint8_t* luma, const uint8_t* cb,
                                              const uint8_t* cr) {
    const V zero = _mm256_setzero_si256();
    const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb));
    const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr));
    const V y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma)));
    const V l = _mm256_sub_epi16(y, _mm256_set1_epi16(16));
    const V u =
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(u8, u8)), _mm256_set1_epi16(128));
    const V v =
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v8, v8)), _mm256_set1_epi16(128));
    const V lu_lo = _mm256_unpacklo_epi16(l, u), lu_hi = _mm256_unpackhi_epi16(l, u);
    const V lv_lo = _mm256_unpacklo_epi16(l, v), lv_hi = _mm256_unpackhi_epi16(l, v);
    const V cr_green = pair_constant(-BT601_CR_GREEN, 0);
    const V v_lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(v, zero), cr_green);
    const V v_hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(v, zero), cr_green);
    const V top = _mm256_set1_epi16(255);
    auto clamp = [&](V c) AVX2 { return _mm256_min_epi16(_mm256_max_epi16(c, zero), top); };
    const V red =
        clamp(bt601_channel(lv_lo, lv_hi, pair_constant(BT601_LUMA, BT601_CR_RED), zero, zero));
    const V green =
        clamp(bt601_channel(lu_lo, lu_hi, pair_constant(BT601_LUMA, -BT601_CB_GREEN), v_lo, v_hi));
    const V blue =
        clamp(bt601_channel(lu_lo, lu_hi, pair_constant(BT601_LUMA, BT601_CB_BLUE), zero, zero));
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(red, _mm256_set1_epi16(0xF8)), 8),
                        _mm256_slli_epi16(_mm256_and_si256(green, _mm256_set1_epi16(0xFC)), 3)),
        _mm256_srli_epi16(blue, 3));
}

template <bool doubled>
AVX2 void convert_bt601_rows_avx2(const uint8_t* luma, int luma_stride, const uint8_t* cb,
                                  const uint8_t* cr, int chroma_stride, uint16_t* destination,
                                  int width, int height, int line_skip) {
    if (width <= 0 || height <= 0) return;
    const ptrdiff_t pitch = ptrdiff_t(width) + line_skip;
    const int bulk = width & ~15;
    for (int y = 0; y < height; ++y) {
        const uint8_t* luma_row = luma + ptrdiff_t(y) * luma_stride;
        const uint8_t* cb_row = cb + ptrdiff_t(y / 2) * chroma_stride;
        const uint8_t* cr_row = cr + ptrdiff_t(y / 2) * chroma_stride;
        uint16_t* line = destination + (doubled ? 2 : 1) * ptrdiff_t(y) * pitch;
        for (int x = 0; x < bulk; x += 16) {
            const V pixels = bt601_16(luma_row + x, cb_row + x / 2, cr_row + x / 2);
            if constexpr (doubled) {
                store_doubled(line + 2 * x, pixels);
                store_doubled(line + pitch + 2 * x, pixels);
            } else {
                store(line + x, pixels);
            }
        }
    }
    convert_region<false, doubled, true>(luma, luma_stride, cb, cr, chroma_stride, destination,
                                         width, height, line_skip, 0, height, bulk, width);
}

}  // namespace

void convert_bt601_avx2(const uint8_t* luma, int luma_stride, const uint8_t* cb, const uint8_t* cr,
                        int chroma_stride, uint16_t* destination, int width, int height,
                        int line_skip) {
    convert_bt601_rows_avx2<false>(luma, luma_stride, cb, cr, chroma_stride, destination, width,
                                   height, line_skip);
}

void convert_bt601_double_avx2(const uint8_t* luma, int luma_stride, const uint8_t* cb,
                               const uint8_t* cr, int chroma_stride, uint16_t* destination,
                               int width, int height, int line_skip) {
    convert_bt601_rows_avx2<true>(luma, luma_stride, cb, cr, chroma_stride, destination, width,
                                  height, line_skip);
}

void convert_rgb565_avx2(const uint8_t* luma, int luma_stride, const uint8_t* cb, const uint8_t* cr,
                         int chroma_stride, uint16_t* destination, int width, int height,
                         int line_skip) {
    convert_rows_avx2<false>(luma, luma_stride, cb, cr, chroma_stride, destination, width, height,
                             line_skip);
}

void convert_rgb565_double_avx2(const uint8_t* luma, int luma_stride, const uint8_t* cb,
                                const uint8_t* cr, int chroma_stride, uint16_t* destination,
                                int width, int height, int line_skip) {
    convert_rows_avx2<true>(luma, luma_stride, cb, cr, chroma_stride, destination, width, height,
                            line_skip);
}

}  // namespace corvimo

#endif
