// Border padding: every border sample of a plane takes the value of the nearest visible sample,
// so that motion vectors may point up to `border` samples outside the picture.
#include <cstring>

#include "decoder/kernels.h"

#if CORVIMO_X86
#include <emmintrin.h>
#endif

namespace corvimo {

namespace {

// The padded first and last rows, corners included, repeat upwards and downwards.
void pad_top_and_bottom(uint8_t* origin, int stride, int height, int border) {
    const uint8_t* top = origin - border;
    const uint8_t* bottom = origin + (height - 1) * stride - border;
    for (int r = 1; r <= border; ++r) {
        std::memcpy(origin - r * stride - border, top, size_t(stride));
        std::memcpy(origin + (height - 1 + r) * stride - border, bottom, size_t(stride));
    }
}

}  // namespace

void pad_plane(uint8_t* origin, int stride, int rows, int border) {
    const int width = stride - 2 * border;
    const int height = rows - 2 * border;
    if (width <= 0 || height <= 0 || border < 0) return;
    for (int r = 0; r < height; ++r) {
        uint8_t* row = origin + r * stride;
        std::memset(row - border, row[0], size_t(border));
        std::memset(row + width, row[width - 1], size_t(border));
    }
    pad_top_and_bottom(origin, stride, height, border);
}

#if CORVIMO_X86

// The side borders of every row in 16-byte stores (a memset call per side costs more than the
// filling); borders that are not a multiple of 16 take the portable kernel.
void pad_plane_sse2(uint8_t* origin, int stride, int rows, int border) {
    if (border % 16 != 0) {
        pad_plane(origin, stride, rows, border);
        return;
    }
    const int width = stride - 2 * border;
    const int height = rows - 2 * border;
    if (width <= 0 || height <= 0 || border < 0) return;
    for (int r = 0; r < height; ++r) {
        uint8_t* row = origin + r * stride;
        const __m128i left = _mm_set1_epi8(char(row[0]));
        const __m128i right = _mm_set1_epi8(char(row[width - 1]));
        for (int b = 0; b < border; b += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row - border + b), left);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + width + b), right);
        }
    }
    pad_top_and_bottom(origin, stride, height, border);
}

#endif

}  // namespace corvimo
