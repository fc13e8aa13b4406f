// Border padding: every border sample of a plane takes the value of the nearest visible sample,
// so that motion vectors may point up to `border` samples outside the picture. A plane may be
// padded in pieces of rows, each once its rows are final: the same samples as padding it whole.
#include <algorithm>
#include <cstring>

#include "decoder/kernels.h"

#if CORVIMO_X86
#include <emmintrin.h>
#endif

namespace corvimo {

namespace {

struct Span {
    int width, height, first, last;
};

// The picture's size within the padded plane and rows first .. last - 1 clamped to it; false
// when there is nothing to pad (an empty picture or no rows).
bool span_of(int stride, int rows, int border, int first, int last, Span& span) {
    span.width = stride - 2 * border;
    span.height = rows - 2 * border;
    if (span.width <= 0 || span.height <= 0 || border < 0) return false;
    span.first = std::clamp(first, 0, span.height);
    span.last = std::clamp(last, span.first, span.height);
    return span.first < span.last;
}

// The padded first and last rows, corners included, repeat upwards (when the span starts at the
// top) and downwards (when it ends at the bottom).
void pad_top_and_bottom(uint8_t* origin, int stride, const Span& span, int border) {
    const uint8_t* top = origin - border;
    const uint8_t* bottom = origin + (span.height - 1) * stride - border;
    for (int r = 1; r <= border; ++r) {
        if (span.first == 0) std::memcpy(origin - r * stride - border, top, size_t(stride));
        if (span.last == span.height)
            std::memcpy(origin + (span.height - 1 + r) * stride - border, bottom, size_t(stride));
    }
}

}  // namespace

void pad_plane(uint8_t* origin, int stride, int rows, int border, int first, int last) {
    Span span;
    if (!span_of(stride, rows, border, first, last, span)) return;
    for (int r = span.first; r < span.last; ++r) {
        uint8_t* row = origin + r * stride;
        std::memset(row - border, row[0], size_t(border));
        std::memset(row + span.width, row[span.width - 1], size_t(border));
    }
    pad_top_and_bottom(origin, stride, span, border);
}

#if CORVIMO_X86

// The side borders of every row in 16-byte stores (a memset call per side costs more than the
// filling); borders that are not a multiple of 16 take the portable kernel.
void pad_plane_sse2(uint8_t* origin, int stride, int rows, int border, int first, int last) {
    if (border % 16 != 0) {
        pad_plane(origin, stride, rows, border, first, last);
        return;
    }
    Span span;
    if (!span_of(stride, rows, border, first, last, span)) return;
    for (int r = span.first; r < span.last; ++r) {
        uint8_t* row = origin + r * stride;
        const __m128i left = _mm_set1_epi8(char(row[0]));
        const __m128i right = _mm_set1_epi8(char(row[span.width - 1]));
        for (int b = 0; b < border; b += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row - border + b), left);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + span.width + b), right);
        }
    }
    pad_top_and_bottom(origin, stride, span, border);
}

#endif

}  // namespace corvimo
