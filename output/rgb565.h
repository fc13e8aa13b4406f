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
template <bool rotated, bool doubled>
void convert_region(const uint8_t* luma, int luma_stride, const uint8_t* cb, const uint8_t* cr,
                    int chroma_stride, uint16_t* destination, int width, int height,
                    int line_skip, int first_row, int last_row, int first_column, int last_column) {
    const ptrdiff_t pitch = ptrdiff_t(rotated ? height : width) + line_skip;
    for (int y = first_row; y < last_row; ++y) {
        const uint8_t* luma_row = luma + ptrdiff_t(y) * luma_stride;
        const uint8_t* cb_row = cb + ptrdiff_t(y / 2) * chroma_stride;
        const uint8_t* cr_row = cr + ptrdiff_t(y / 2) * chroma_stride;
        for (int x = first_column; x < last_column; ++x)
            store_pixel<rotated, doubled>(destination, pitch, width, x, y,
                                          rgb565_pixel(luma_row[x], cb_row[x / 2], cr_row[x / 2]));
    }
}

} // namespace corvimo
