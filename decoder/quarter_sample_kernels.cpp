// Quarter-sample luminance prediction of an 8 x 8 or 16 x 16 block. The block's reference area
// is the (size + 1) x (size + 1) samples from the whole-sample position of the vector. The rows
// are interpolated first: half-sample positions by the eight-tap filter
// (-1, 3, -6, 20, 20, -6, 3, -1) / 32, whose taps beyond the reference area take the samples
// mirrored at its edge, and quarter-sample positions as the average of the two nearest whole and
// half samples. The columns of that result are then interpolated the same way. Filter results
// are rounded by (sum + 16 - rounding) >> 5 and held to 0 ... 255, averages by
// (a + b + 1 - rounding) >> 1.
#include <algorithm>
#include <cstring>

#include "decoder/kernels.h"

#if CORVIMO_X86
#include <emmintrin.h>
#endif

namespace corvimo {

namespace {

// The value at half-sample position i + 1/2 of a line of size + 1 samples, with samples
// beyond either end mirrored at that end. `at(k)` reads sample k of the line.
template <int size, typename At> int half_sample(At at, int i, int rounding) {
    auto mirrored = [&](int k) { return at(k < 0 ? -k - 1 : k > size ? 2 * size + 1 - k : k); };
    const int sum = 20 * (mirrored(i) + mirrored(i + 1)) - 6 * (mirrored(i - 1) + mirrored(i + 2)) +
                    3 * (mirrored(i - 2) + mirrored(i + 3)) - (mirrored(i - 3) + mirrored(i + 4));
    return std::clamp((sum + 16 - rounding) >> 5, 0, 255);
}

// The value at fraction (0 ... 3 quarters) past sample i of a line.
template <int size, typename At> int quarter_sample(At at, int i, int fraction, int rounding) {
    if (fraction == 0) return at(i);
    const int half = half_sample<size>(at, i, rounding);
    if (fraction == 2) return half;
    const int whole = at(fraction == 1 ? i : i + 1);
    return (whole + half + 1 - rounding) >> 1;
}

template <int size>
void predict_quarter(const uint8_t* src, uint8_t* dst, int stride, int fx, int fy, int rounding) {
    // The rows interpolated at fraction fx: size + 1 rows of size samples.
    uint8_t rows[(size + 1) * size];
    for (int r = 0; r <= size; ++r) {
        const uint8_t* line = src + r * stride;
        auto at = [line](int k) { return int(line[k]); };
        for (int c = 0; c < size; ++c) rows[r * size + c] = uint8_t(quarter_sample<size>(at, c, fx, rounding));
    }
    for (int c = 0; c < size; ++c) {
        auto at = [&rows, c](int k) { return int(rows[k * size + c]); };
        for (int r = 0; r < size; ++r)
            dst[r * stride + c] = uint8_t(quarter_sample<size>(at, r, fy, rounding));
    }
}

} // namespace

const QuarterPredictKernel quarter_predict_kernels[2] = {predict_quarter<8>, predict_quarter<16>};

} // namespace corvimo
