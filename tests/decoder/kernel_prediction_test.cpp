// The sixteen prediction kernels against the interpolation formula, on random samples at every
// alignment of source and destination, and the worked rounding cases.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decoder/kernels.h"

namespace corvimo {
namespace {

constexpr int stride = 40;

struct KernelShape { int size, rounding, hy, hx; };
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
    std::mt19937 rng(seed);
    for (int src_offset = 0; src_offset < 4; ++src_offset)
        for (int dst_offset = 0; dst_offset < 4; ++dst_offset) {
            std::vector<uint8_t> src(stride * 20), dst(stride * 20);
            for (auto& v : src) v = uint8_t(rng());
            for (auto& v : dst) v = uint8_t(rng());
            const auto before = dst;
            const uint8_t* s = src.data() + stride + src_offset;
            uint8_t* d = dst.data() + stride + dst_offset;
            table[k](s, d, stride);
            SCOPED_TRACE(::testing::Message() << "kernel " << k << " offsets " << src_offset << ","
                                              << dst_offset);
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
    struct Case { int k; int expected; };
    for (const Case c : {Case{1, 11}, Case{5, 10}, Case{3, 12}, Case{7, 11}, Case{2, 11},
                         Case{6, 11}, Case{0, 10}, Case{4, 10}, Case{9, 11}, Case{13, 10},
                         Case{11, 12}, Case{15, 11}}) {
        std::vector<uint8_t> src(stride * 20), dst(stride * 20);
        for (int r = 0; r < 20; ++r)
            for (int x = 0; x < stride; ++x)
                src[r * stride + x] = uint8_t(10 + (x & 1) + 2 * (r & 1));
        predict_kernels[c.k](src.data(), dst.data(), stride);
        EXPECT_EQ(dst[0], c.expected) << "kernel " << c.k;
    }
}

} // namespace
} // namespace corvimo
