// The plain and doubled converters with AVX2: 32 pixels of a row at a time, the colour arithmetic
// done on bytes with saturation. clamp(Y + C - 144) is Y raised by C - 144 where C >= 144 and
// lowered by 144 - C where C < 144; one of the two amounts is always 0, so
//   clamp(Y + C - 144) = (Y +sat (C -sat 144)) -sat (144 -sat C)
// with unsigned saturating byte arithmetic, and clamp(Y - 16) = Y -sat 16.
#include "output/convert.h"

#if CORVIMO_X86

#include <immintrin.h>

#include <algorithm>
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

// RGB565 pixels from bytes of red, green and blue: the pixels of bytes 0-7 of each half in lo,
// of bytes 8-15 in hi. The low byte of a pixel: green bits 4..2 over blue bits 7..3; the high
// byte: red bits 7..3 over green bits 7..5. The 16-bit shifts carry bits across bytes; the masks
// drop them.
[[gnu::always_inline]] AVX2 inline void pack_rgb565(V red, V green, V blue, V& lo, V& hi) {
    const V low =
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(green, 3), _mm256_set1_epi8(char(0xE0))),
                        _mm256_and_si256(_mm256_srli_epi16(blue, 3), _mm256_set1_epi8(0x1F)));
    const V high =
        _mm256_or_si256(_mm256_and_si256(red, _mm256_set1_epi8(char(0xF8))),
                        _mm256_and_si256(_mm256_srli_epi16(green, 5), _mm256_set1_epi8(0x07)));
    lo = _mm256_unpacklo_epi8(low, high);
    hi = _mm256_unpackhi_epi8(low, high);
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
    pack_rgb565(red, green, blue, first, second);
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

// BT.601, 32 pixels of a row at a time in 16-bit lanes, bt601_pixel's terms from the high halves
// of the samples times 256 times the factors. The even and the odd pixels go in lanes of their
// own, so that lane k of both takes chroma sample k as it is; the chroma terms (with the bias) of
// a row of chroma samples serve both rows they cover.
struct ChromaTerms {
    V red, green, blue;  // of chroma samples 0-15
};

[[gnu::always_inline]] AVX2 inline ChromaTerms chroma_terms(const uint8_t* cb, const uint8_t* cr) {
    // (C - 128) * 256 of the 16 samples.
    auto shifted = [&](const uint8_t* c) AVX2 {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
        return _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_xor_si128(b, _mm_set1_epi8(char(0x80)))),
                                 8);
    };
    const V u = shifted(cb), v = shifted(cr), bias = _mm256_set1_epi16(BT601_BIAS);
    auto term = [&](V c, int factor)
                    AVX2 { return _mm256_mulhi_epi16(c, _mm256_set1_epi16(int16_t(factor))); };
    return {_mm256_add_epi16(term(v, BT601_CR_RED), bias),
            _mm256_add_epi16(_mm256_add_epi16(term(u, -BT601_CB_GREEN), term(v, -BT601_CR_GREEN)),
                             bias),
            _mm256_add_epi16(term(u, BT601_CB_BLUE), bias)};
}

// The 32 pixels of one row from luma, in order: pixels 0-15 in first, 16-31 in second.
[[gnu::always_inline]] AVX2 inline void bt601_32(const uint8_t* luma, const ChromaTerms& t,
                                                 V& first, V& second) {
    // Lane k of each half: pixel 2k (even) and 2k + 1 (odd) of the 32, times 256.
    const V y = _mm256_loadu_si256(reinterpret_cast<const V*>(luma));
    const V factor = _mm256_set1_epi16(BT601_LUMA);
    const V even = _mm256_mulhi_epu16(_mm256_slli_epi16(y, 8), factor);
    const V odd =
        _mm256_mulhi_epu16(_mm256_and_si256(y, _mm256_set1_epi16(int16_t(0xFF00))), factor);
    auto channel = [&](V c) AVX2 {
        // Clamped to bytes: in each half the even pixels' then the odd pixels'.
        return _mm256_packus_epi16(_mm256_srai_epi16(_mm256_add_epi16(even, c), 5),
                                   _mm256_srai_epi16(_mm256_add_epi16(odd, c), 5));
    };
    V evens, odds;
    pack_rgb565(channel(t.red), channel(t.green), channel(t.blue), evens, odds);
    // Interleaved: pixels 0-7 | 16-23 and 8-15 | 24-31, then put in order.
    const V a = _mm256_unpacklo_epi16(evens, odds), b = _mm256_unpackhi_epi16(evens, odds);
    first = _mm256_permute2x128_si256(a, b, 0x20);
    second = _mm256_permute2x128_si256(a, b, 0x31);
}

template <bool doubled>
AVX2 void convert_bt601_rows_avx2(const uint8_t* luma, int luma_stride, const uint8_t* cb,
                                  const uint8_t* cr, int chroma_stride, uint16_t* destination,
                                  int width, int height, int line_skip) {
    if (width < 32) {
        converters_bt601_sse2[doubled ? 2 : 0](luma, luma_stride, cb, cr, chroma_stride,
                                               destination, width, height, line_skip);
        return;
    }
    if (height <= 0) return;
    const ptrdiff_t pitch = ptrdiff_t(width) + line_skip;
    const int bulk = width & ~31;
    // As in the converters above, a last step overlaps the bulk to end at the row's end (or one
    // short of it); a last odd column goes through the portable code.
    const int last = (width - 32) & ~1;
    auto put = [&](uint16_t* line, int x, V first, V second) AVX2 {
        if constexpr (doubled) {
            const V runs[2] = {first, second};
            for (int i = 0; i < 2; ++i) {
                const V a = _mm256_unpacklo_epi16(runs[i], runs[i]);
                const V b = _mm256_unpackhi_epi16(runs[i], runs[i]);
                const V lo = _mm256_permute2x128_si256(a, b, 0x20);
                const V hi = _mm256_permute2x128_si256(a, b, 0x31);
                uint16_t* p = line + 2 * x + 32 * i;
                store(p, lo), store(p + 16, hi), store(p + pitch, lo), store(p + pitch + 16, hi);
            }
        } else {
            store(line + x, first), store(line + x + 16, second);
        }
    };
    // Two rows at a time: the rows of one chroma row.
    for (int y = 0; y < height; y += 2) {
        const int rows = std::min(2, height - y);
        const uint8_t* cb_row = cb + ptrdiff_t(y / 2) * chroma_stride;
        const uint8_t* cr_row = cr + ptrdiff_t(y / 2) * chroma_stride;
        auto step = [&](int x) AVX2 {
            const ChromaTerms t = chroma_terms(cb_row + x / 2, cr_row + x / 2);
            for (int r = 0; r < rows; ++r) {
                V first, second;
                bt601_32(luma + ptrdiff_t(y + r) * luma_stride + x, t, first, second);
                put(destination + (doubled ? 2 : 1) * ptrdiff_t(y + r) * pitch, x, first, second);
            }
        };
        for (int x = 0; x < bulk; x += 32) step(x);
        if (bulk < width) step(last);
    }
    if (last + 32 < width)
        convert_region<false, doubled, true>(luma, luma_stride, cb, cr, chroma_stride, destination,
                                             width, height, line_skip, 0, height, last + 32, width);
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
