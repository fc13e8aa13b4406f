// The converters with SSE2: sixteen pixels of a row at a time for the plain and doubled layouts,
// tiles of 8 x 8 pixels turned by a transpose for the turned layouts. The edges that do not fill
// a whole step go through the portable code.
#include "output/convert.h"
#include "output/transpose_sse2.h"

#if CORVIMO_X86

#include <emmintrin.h>

#include <cstring>

#include "output/rgb565.h"

namespace corvimo {

namespace {

// Eight RGB565 pixels from 16-bit lanes of luma and chroma (each chroma sample already doubled).
template <bool accurate>
[[gnu::always_inline]] inline __m128i pixels_from_lanes(__m128i y, __m128i cb, __m128i cr) {
    // Both variants work in signed 16-bit lanes and must give the same results as bt601_pixel and
    // rgb565_pixel, because convert_region fills the edges of the same picture with those.
    const __m128i zero = _mm_setzero_si128(), offset = _mm_set1_epi16(144);
    const __m128i clamp_max = _mm_set1_epi16(255);
    // The comparisons are signed, so a sum that fell below zero becomes 0 rather than a large
    // value.
    auto clamp = [&](__m128i v) { return _mm_min_epi16(_mm_max_epi16(v, zero), clamp_max); };
    __m128i blue, green, red;
    if constexpr (accurate) {
        // The terms of bt601_pixel: the high halves of the samples times 256 times the factors.
        const __m128i l =
            _mm_add_epi16(_mm_mulhi_epu16(_mm_slli_epi16(y, 8), _mm_set1_epi16(BT601_LUMA)),
                          _mm_set1_epi16(BT601_BIAS));
        // The sample minus 128, times 256, runs from -32768 to 32512 and just fits a signed lane.
        // Luma times 256 reaches 65280, which is why its multiply above is the unsigned one.
        const __m128i u = _mm_slli_epi16(_mm_sub_epi16(cb, _mm_set1_epi16(128)), 8);
        const __m128i v = _mm_slli_epi16(_mm_sub_epi16(cr, _mm_set1_epi16(128)), 8);
        // The high half of a signed product rounds down, as the scalar >> 8 does. Green therefore
        // adds terms with negated factors instead of subtracting positive ones: for u = 1, -3209
        // >> 8 is -13, while -(3209 >> 8) would be -12.
        auto term = [](__m128i c, int factor) {
            return _mm_mulhi_epi16(c, _mm_set1_epi16(int16_t(factor)));
        };
        // The arithmetic shift drops the 5 fraction bits and keeps the sign for the clamp. With y
        // = 235 and cr = 128, luma is 8756 - 579 = 8177, and 8177 >> 5 gives 255.
        red = clamp(_mm_srai_epi16(_mm_add_epi16(l, term(v, BT601_CR_RED)), 5));
        green = clamp(_mm_srai_epi16(
            _mm_add_epi16(_mm_add_epi16(l, term(u, -BT601_CB_GREEN)), term(v, -BT601_CR_GREEN)),
            5));
        blue = clamp(_mm_srai_epi16(_mm_add_epi16(l, term(u, BT601_CB_BLUE)), 5));
    } else {
        // 144 is the chroma centre 128 plus the luma offset 16, so neutral chroma leaves y - 16 in
        // all three channels. The sums stay within -144..366, far from overflowing a lane.
        blue = clamp(_mm_sub_epi16(_mm_add_epi16(y, cb), offset));
        red = clamp(_mm_sub_epi16(_mm_add_epi16(y, cr), offset));
        green = clamp(_mm_sub_epi16(y, _mm_set1_epi16(16)));
    }
    // Red keeps its top 5 bits at 11..15, green its top 6 at 5..10 and blue its top 5 at 0..4. The
    // clamp to 0..255 has to come first, or stray high bits would spill into a neighbouring
    // channel.
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(red, _mm_set1_epi16(0xF8)), 8),
                                     _mm_slli_epi16(_mm_and_si128(green, _mm_set1_epi16(0xFC)), 3)),
                        _mm_srli_epi16(blue, 3));
}

// Sixteen pixels of one row from column x (even): low and high halves.
template <bool accurate>
[[gnu::always_inline]] inline void convert16(const uint8_t* luma, const uint8_t* cb,
                                             const uint8_t* cr, __m128i& low, __m128i& high) {
    // Reads exactly 16 luma bytes and 8 bytes of each chroma plane, so the caller must have 16
    // whole columns left.
    const __m128i zero = _mm_setzero_si128();
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma));
    const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb));
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr));
    // Pairing each chroma byte with itself gives c0 c0 c1 c1 and so on, one sample for two
    // columns. This holds only when the first column is even.
    const __m128i u2 = _mm_unpacklo_epi8(u, u), v2 = _mm_unpacklo_epi8(v, v);
    low = pixels_from_lanes<accurate>(_mm_unpacklo_epi8(y, zero), _mm_unpacklo_epi8(u2, zero),
                                      _mm_unpacklo_epi8(v2, zero));
    high = pixels_from_lanes<accurate>(_mm_unpackhi_epi8(y, zero), _mm_unpackhi_epi8(u2, zero),
                                       _mm_unpackhi_epi8(v2, zero));
}

// Eight pixels of one row from column x (even).
template <bool accurate>
[[gnu::always_inline]] inline __m128i convert8(const uint8_t* luma, const uint8_t* cb,
                                               const uint8_t* cr) {
    const __m128i zero = _mm_setzero_si128();
    // Eight pixels need just four chroma bytes. Copying them through an integer reads no further
    // than that and needs no alignment.
    int32_t u32, v32;
    std::memcpy(&u32, cb, 4);
    std::memcpy(&v32, cr, 4);
    const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma));
    const __m128i u = _mm_cvtsi32_si128(u32), v = _mm_cvtsi32_si128(v32);
    return pixels_from_lanes<accurate>(_mm_unpacklo_epi8(y, zero),
                                       _mm_unpacklo_epi8(_mm_unpacklo_epi8(u, u), zero),
                                       _mm_unpacklo_epi8(_mm_unpacklo_epi8(v, v), zero));
}

// Unaligned store: lines start wherever the pitch and the destination put them.
inline void store8(uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Upright layouts. The vector loop covers the columns up to the last multiple of 16, and
// convert_region finishes the right edge of every row.
template <bool doubled, bool accurate>
void convert_rows_sse2(const uint8_t* luma, int luma_stride, const uint8_t* cb, const uint8_t* cr,
                       int chroma_stride, uint16_t* destination, int width, int height,
                       int line_skip) {
    if (width <= 0 || height <= 0) return;
    // Counted in pixels, not bytes; line_skip is what lies between the end of one line and the
    // start of the next.
    const ptrdiff_t pitch = ptrdiff_t(width) + line_skip;
    // A width of 330 gives 320 columns in vector steps and leaves 10 for convert_region.
    const int bulk = width & ~15;
    for (int y = 0; y < height; ++y) {
        const uint8_t* luma_row = luma + ptrdiff_t(y) * luma_stride;
        // Two luma rows share one chroma row, so rows 6 and 7 both read chroma row 3.
        const uint8_t* cb_row = cb + ptrdiff_t(y / 2) * chroma_stride;
        const uint8_t* cr_row = cr + ptrdiff_t(y / 2) * chroma_stride;
        uint16_t* line = destination + (doubled ? 2 : 1) * ptrdiff_t(y) * pitch;
        for (int x = 0; x < bulk; x += 16) {
            __m128i low, high;
            convert16<accurate>(luma_row + x, cb_row + x / 2, cr_row + x / 2, low, high);
            if constexpr (doubled) {
                // Interleaving a register with itself repeats each pixel side by side, turning 16
                // pixels into 32 in four registers, ordered left to right.
                const __m128i parts[4] = {
                    _mm_unpacklo_epi16(low, low), _mm_unpackhi_epi16(low, low),
                    _mm_unpacklo_epi16(high, high), _mm_unpackhi_epi16(high, high)};
                for (int i = 0; i < 4; ++i) {
                    store8(line + 2 * x + 8 * i, parts[i]);
                    // The same 32 pixels go to the line below, which completes the 2 x 2 blocks
                    // that store_pixel writes.
                    store8(line + pitch + 2 * x + 8 * i, parts[i]);
                }
            } else {
                store8(line + x, low);
                store8(line + x + 8, high);
            }
        }
    }
    // The column range is empty when the width is a multiple of 16, and the whole picture when it
    // is below 16.
    convert_region<false, doubled, accurate>(luma, luma_stride, cb, cr, chroma_stride, destination,
                                             width, height, line_skip, 0, height, bulk, width);
}

// Turned layouts, a quarter turn counterclockwise: source column x becomes destination line width
// - 1 - x, and source row y the position within it. The top right source pixel thus lands first in
// the destination.
template <bool doubled, bool accurate>
void convert_turned_sse2(const uint8_t* luma, int luma_stride, const uint8_t* cb, const uint8_t* cr,
                         int chroma_stride, uint16_t* destination, int width, int height,
                         int line_skip) {
    if (width <= 0 || height <= 0) return;
    // A turned line holds one source column, so its length comes from the height.
    const ptrdiff_t pitch = ptrdiff_t(height) + line_skip;
    const int bulk_columns = width & ~7, bulk_rows = height & ~7;
    for (int y = 0; y < bulk_rows; y += 8) {
        for (int x = 0; x < bulk_columns; x += 8) {
            __m128i tile[8];
            for (int i = 0; i < 8; ++i) {
                // y is a multiple of 8 and x too, so each tile starts on a whole chroma sample in
                // both directions.
                const ptrdiff_t chroma_row = ptrdiff_t((y + i) / 2) * chroma_stride + x / 2;
                tile[i] = convert8<accurate>(luma + ptrdiff_t(y + i) * luma_stride + x,
                                             cb + chroma_row, cr + chroma_row);
            }
            // Without the transpose, the eight pixels of a register would belong to eight
            // different lines and could not go out in one store.
            transpose_8x8_epi16(tile);
            // tile[j] now holds source column x + j, rows y .. y + 7: one run of a line.
            for (int j = 0; j < 8; ++j) {
                const ptrdiff_t line = width - 1 - (x + j);
                if constexpr (doubled) {
                    // Both the line and the position double, so a tile covers 16 x 16 destination
                    // pixels.
                    uint16_t* p = destination + 2 * line * pitch + 2 * y;
                    const __m128i low = _mm_unpacklo_epi16(tile[j], tile[j]);
                    const __m128i high = _mm_unpackhi_epi16(tile[j], tile[j]);
                    store8(p, low);
                    store8(p + 8, high);
                    store8(p + pitch, low);
                    store8(p + pitch + 8, high);
                } else {
                    store8(destination + line * pitch + y, tile[j]);
                }
            }
        }
    }
    // The columns right of the tiles in the tiled rows, then every column of the rows below.
    convert_region<true, doubled, accurate>(luma, luma_stride, cb, cr, chroma_stride, destination,
                                            width, height, line_skip, 0, bulk_rows, bulk_columns,
                                            width);
    // The two calls meet without overlap. For 20 x 12 pixels the tiles cover 16 x 8, the first
    // call takes columns 16..19 of rows 0..7, and this one takes rows 8..11 in full.
    convert_region<true, doubled, accurate>(luma, luma_stride, cb, cr, chroma_stride, destination,
                                            width, height, line_skip, bulk_rows, height, 0, width);
}

}  // namespace

// The order is plain, turned, doubled, doubled and turned: adding 1 to an index selects turned,
// adding 2 selects doubled.
const OutputConverter converters_sse2[4] = {
    convert_rows_sse2<false, false>, convert_turned_sse2<false, false>,
    convert_rows_sse2<true, false>, convert_turned_sse2<true, false>};
// Same order as the table above, so one index picks the same layout in either.
const OutputConverter converters_bt601_sse2[4] = {
    convert_rows_sse2<false, true>, convert_turned_sse2<false, true>, convert_rows_sse2<true, true>,
    convert_turned_sse2<true, true>};

}  // namespace corvimo

#endif
