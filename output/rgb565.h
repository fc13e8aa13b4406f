#pragma once
// The colour arithmetic and pixel placement that every converter shares.
#include <cstddef>
#include <cstdint>

namespace corvimo {

inline int clamp_channel(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// Green from luma alone, red and blue from luma plus one chroma sample each.
inline uint16_t rgb565_pixel(int y, int cb, int cr) {
    const int blue = clamp_channel(y + cb - 144);
    const int green = clamp_channel(y - 16);
    const int red = clamp_channel(y + cr - 144);
    return uint16_t(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3));
}

// ITU-R BT.601 studio swing (luma 16..235, chroma 16..240) to full-range RGB, in 16-bit fixed
// point with 5 fraction bits: each term is sample * factor >> 8 (floored), the factors 1.164383,
// 1.596027, 0.391762, 0.812968 and 2.017232 times 8192, luma from the sample itself and chroma
// from the sample - 128, as the vector kernels' high-half multiplies of the sample times 256
// give them. BT601_BIAS takes off luma's 16 (16 * 9539 / 256 = 596.2), adds the rounding (16)
// and makes up the floors on average.
constexpr int BT601_LUMA = 9539;
constexpr int BT601_CR_RED = 13075;
constexpr int BT601_CB_GREEN = 3209;
constexpr int BT601_CR_GREEN = 6660;
constexpr int BT601_CB_BLUE = 16525;
constexpr int BT601_BIAS = -579;

inline uint16_t bt601_pixel(int y, int cb, int cr) {
    const int luma = ((y * BT601_LUMA) >> 8) + BT601_BIAS;
    const int u = cb - 128, v = cr - 128;
    const int red = clamp_channel((luma + ((v * BT601_CR_RED) >> 8)) >> 5);
    const int green =
        clamp_channel((luma + ((u * -BT601_CB_GREEN) >> 8) + ((v * -BT601_CR_GREEN) >> 8)) >> 5);
    const int blue = clamp_channel((luma + ((u * BT601_CB_BLUE) >> 8)) >> 5);
    return uint16_t(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3));
}

// The colour arithmetic of one family of converters: the system's own, or BT.601.
template <bool accurate>
inline uint16_t pixel_of(int y, int cb, int cr) {
    return accurate ? bt601_pixel(y, cb, cr) : rgb565_pixel(y, cb, cr);
}

// Stores the pixel of source column x, row y where its layout puts it; `pitch` is P.
template <bool rotated, bool doubled>
inline void store_pixel(uint16_t* destination, ptrdiff_t pitch, int width, int x, int y,
                        uint16_t pixel) {
    const ptrdiff_t line = rotated ? width - 1 - x : y;
    const ptrdiff_t position = rotated ? y : x;
    if constexpr (doubled) {
        uint16_t* p = destination + 2 * line * pitch + 2 * position;
        p[0] = p[1] = p[pitch] = p[pitch + 1] = pixel;
    } else {
        destination[line * pitch + position] = pixel;
    }
}

// Converts source rows first_row .. last_row - 1, columns first_column .. last_column - 1, of a
// picture of width x height pixels.
template <bool rotated, bool doubled, bool accurate = false>
void convert_region(const uint8_t* luma, int luma_stride, const uint8_t* cb, const uint8_t* cr,
                    int chroma_stride, uint16_t* destination, int width, int height, int line_skip,
                    int first_row, int last_row, int first_column, int last_column) {
    const ptrdiff_t pitch = ptrdiff_t(rotated ? height : width) + line_skip;
    for (int y = first_row; y < last_row; ++y) {
        const uint8_t* luma_row = luma + ptrdiff_t(y) * luma_stride;
        const uint8_t* cb_row = cb + ptrdiff_t(y / 2) * chroma_stride;
        const uint8_t* cr_row = cr + ptrdiff_t(y / 2) * chroma_stride;
        for (int x = first_column; x < last_column; ++x)
            store_pixel<rotated, doubled>(
                destination, pitch, width, x, y,
                pixel_of<accurate>(luma_row[x], cb_row[x / 2], cr_row[x / 2]));
    }
}

}  // namespace corvimo
