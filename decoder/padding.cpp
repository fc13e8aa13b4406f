// Border padding: every border sample of a plane takes the value of the nearest visible sample,
// so that motion vectors may point up to `border` samples outside the picture.
#include <cstring>

#include "decoder/kernels.h"

namespace corvimo {

void pad_plane(uint8_t* origin, int stride, int rows, int border) {
    const int width = stride - 2 * border;
    const int height = rows - 2 * border;
    if (width <= 0 || height <= 0 || border < 0) return;
    for (int r = 0; r < height; ++r) {
        uint8_t* row = origin + r * stride;
        std::memset(row - border, row[0], size_t(border));
        std::memset(row + width, row[width - 1], size_t(border));
    }
    // The padded first and last rows, corners included, repeat upwards and downwards.
    const uint8_t* top = origin - border;
    const uint8_t* bottom = origin + (height - 1) * stride - border;
    for (int r = 1; r <= border; ++r) {
        std::memcpy(origin - r * stride - border, top, size_t(stride));
        std::memcpy(origin + (height - 1 + r) * stride - border, bottom, size_t(stride));
    }
}

}  // namespace corvimo
