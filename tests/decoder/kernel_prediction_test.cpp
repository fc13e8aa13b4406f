// The sixteen prediction kernels against the interpolation formula, on random samples at every
// alignment of source and destination, and the worked rounding cases.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decoder/kernels.h"
#include "test_seed.h"

namespace corvimo {
namespace {

constexpr int stride = 40;

struct KernelShape {
    int size, rounding, hy, hx;
};
KernelShape shape_of(int k) { return {k & 8 ? 16 : 8, (k >> 2) & 1, (k >> 1) & 1, k & 1}; }

int expected_sample(const uint8_t* s, KernelShape shape) {
    const int r = shape.rounding;
    if (shape.hx && shape.hy) return (s[0] + s[1] + s[stride] + s[stride + 1] + 2 - r) >> 2;
    if (shape.hx) return (s[0] + s[1] + 1 - r) >> 1;
    if (shape.hy) return (s[0] + s[stride] + 1 - r) >> 1;
    return s[0];
}

// Runs `kernel` for each source and destination offset 0 .. 3 and checks the block against the
// formula and everything around it against its old value.
void check_against_formula(const PredictKernel* table, int k, int seed) {
    const KernelShape shape = shape_of(k);
    std::mt19937 rng(test::test_seed(uint32_t(seed)));
    for (int src_offset = 0; src_offset < 4; ++src_offset)
        for (int dst_offset = 0; dst_offset < 4; ++dst_offset) {
            std::vector<uint8_t> src(stride * 20), dst(stride * 20);
            for (auto& v : src) v = uint8_t(rng());
            for (auto& v : dst) v = uint8_t(rng());
            const auto before = dst;
            const uint8_t* s = src.data() + stride + src_offset;
            uint8_t* d = dst.data() + stride + dst_offset;
            table[k](s, d, stride);
            SCOPED_TRACE(::testing::Message()
                         << "kernel " << k << " offsets " << src_offset << "," << dst_offset);
            for (int i = 0; i < int(dst.size()); ++i) {
                const int r = i / stride - 1, c = i % stride - dst_offset;
                const bool inside = r >= 0 && r < shape.size && c >= 0 && c < shape.size;
                const int expected =
                    inside ? expected_sample(s + r * stride + c, shape) : before[i];
                ASSERT_EQ(dst[i], expected) << "row " << r << " column " << c;
            }
        }
}

TEST(PredictionKernels, EveryKernelFollowsItsFormula) {
    for (int k = 0; k < 16; ++k) check_against_formula(predict_kernels, k, k);
}

TEST(PredictionKernels, CopiesIgnoreTheRoundingType) {
    EXPECT_EQ(predict_kernels[0], predict_kernels[4]);
    EXPECT_EQ(predict_kernels[8], predict_kernels[12]);
}

// Reference samples 10, 11 (row 0) and 12, 13 (row 1) under each vector and rounding type.
TEST(PredictionKernels, RoundingTypesOfTheWorkedCases) {
    struct Case {
        int k;
        int expected;
    };
    for (const Case c :
         {Case{1, 11}, Case{5, 10}, Case{3, 12}, Case{7, 11}, Case{2, 11}, Case{6, 11}, Case{0, 10},
          Case{4, 10}, Case{9, 11}, Case{13, 10}, Case{11, 12}, Case{15, 11}}) {
        std::vector<uint8_t> src(stride * 20), dst(stride * 20);
        for (int r = 0; r < 20; ++r)
            for (int x = 0; x < stride; ++x)
                src[r * stride + x] = uint8_t(10 + (x & 1) + 2 * (r & 1));
        predict_kernels[c.k](src.data(), dst.data(), stride);
        EXPECT_EQ(dst[0], c.expected) << "kernel " << c.k;
    }
}

// Quarter-sample prediction of an 8 x 8 block from one spike of 100 in a zero reference area:
// the filter's taps (-1, 3, -6, 20, 20, -6, 3, -1) / 32 with both rounding types, the mirrored
// taps at either edge of the 9 x 9 area, the quarter positions as averages, and the columns
// filtered after the rows.
TEST(QuarterSampleKernel, WorkedCases) {
    struct Case {
        int spike_row, spike_column, fx, fy, rounding;
        int expected_row[8];  // row `row` of the prediction
        int row;
    };
    const Case cases[] = {
        // the spike mid-row: each tap once, (sum + 16 - rounding) >> 5 held to 0 ... 255
        {0, 4, 2, 0, 0, {0, 9, 0, 63, 63, 0, 9, 0}, 0},
        {0, 4, 2, 0, 1, {0, 9, 0, 62, 62, 0, 9, 0}, 0},
        // a quarter: the average with the whole sample left (1) or right (3) of the position
        {0, 4, 1, 0, 0, {0, 5, 0, 32, 82, 0, 5, 0}, 0},
        {0, 4, 1, 0, 1, {0, 4, 0, 31, 81, 0, 4, 0}, 0},
        {0, 4, 3, 0, 0, {0, 5, 0, 82, 32, 0, 5, 0}, 0},
        // at the left and right ends of the area the taps beyond it take the mirrored samples
        {0, 0, 2, 0, 0, {44, 0, 6, 0, 0, 0, 0, 0}, 0},
        {0, 8, 2, 0, 0, {0, 0, 0, 0, 0, 6, 0, 44}, 0},
        // the columns the same way, and both: the columns of the filtered rows
        {4, 0, 0, 2, 0, {63, 0, 0, 0, 0, 0, 0, 0}, 3},
        {4, 4, 2, 2, 0, {0, 6, 0, 39, 39, 0, 6, 0}, 4},
        {4, 4, 2, 2, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> src(stride * 20, 0), dst(stride * 20, 0);
        src[c.spike_row * stride + c.spike_column] = 100;
        quarter_predict_kernels[0](src.data(), dst.data(), stride, c.fx, c.fy, c.rounding);
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(dst[c.row * stride + x], c.expected_row[x])
                << "spike " << c.spike_row << "," << c.spike_column << " fraction " << c.fx << ","
                << c.fy << " rounding " << c.rounding << " column " << x;
    }
}

}  // namespace
}  // namespace corvimo
