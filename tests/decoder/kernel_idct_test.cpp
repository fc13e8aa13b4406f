// The inverse DCT: the worked cases, the clip of out-of-range values, and accuracy against a
// double-precision transform by the IEEE 1180 procedure.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "decoder/idct.h"
#include "test_seed.h"

namespace corvimo {
namespace {

using Block = std::array<int16_t, 64>;

// The fixture fills the shared clip table before each test body, since the first test reads
// idct_clip directly and the others run kernels whose results must come out clipped.
class IdctTest : public ::testing::Test {
protected:
    void SetUp() override { build_idct_clip(); }
};

TEST_F(IdctTest, ClipTableClampsEveryIndex) {
    // The index runs from -512 to 511, so the table must accept negative indices. Entries from
    // -256 to 255 map to themselves, and the 256 on either side hold the nearer end value.
    for (int k = -512; k < 512; ++k) EXPECT_EQ(idct_clip[k], std::clamp(k, -256, 255)) << k;
}

// The row pass keeps 16 bits of eight times the DC: 4096 wraps to -32768, 32767 to -8.
TEST_F(IdctTest, DcOnlyBlocksAreFlat) {
    struct Case {
        int16_t dc;
        int16_t expected;
    };
    // The row pass gives 8 * dc held in 16 bits, and the column pass then gives (that + 32) >> 6,
    // clipped. So 1024 becomes 8192 and then 128, -8 becomes -64 and then -1, 4095 becomes 32760
    // and then 512, clipped to 255, and 4096 wraps to -32768 and ends at -256.
    for (const Case c : {Case{1024, 128}, Case{2040, 255}, Case{-8, -1}, Case{0, 0},
                         Case{4095, 255}, Case{4096, -256}, Case{32767, 0}}) {
        Block b{};
        b[0] = c.dc;
        idct_8x8(b.data());
        for (int i = 0; i < 64; ++i) ASSERT_EQ(b[i], c.expected) << "dc " << c.dc << " at " << i;
    }
}

TEST_F(IdctTest, RowShortcutScalesTheDcByEightAndTruncates) {
    struct Case {
        int16_t dc;
        int16_t expected;
    };
    // 5000 * 8 = 40000 does not fit in int16_t, so the stored value is 40000 - 65536 = -25536.
    for (const Case c : {Case{1024, 8192}, Case{-3, -24}, Case{5000, int16_t(40000 - 65536)}}) {
        std::array<int16_t, 8> row{c.dc};
        idct_row(row.data());
        for (int16_t v : row) EXPECT_EQ(v, c.expected) << c.dc;
    }
}

// A column whose shifted result falls outside the clip table clamps to its end values.
TEST_F(IdctTest, ColumnResultsOutsideTheTableClamp) {
    for (const auto& column : {std::array<int16_t, 8>{32767}, std::array<int16_t, 8>{-32768},
                               std::array<int16_t, 8>{32767, 32767, 32767, 32767},
                               std::array<int16_t, 8>{-32768, 0, 0, 0, 0, 0, 0, -32768}}) {
        Block b{};
        // idct_column takes its eight inputs from column 0 of the block, eight elements apart, and
        // writes its results to the same places.
        for (int r = 0; r < 8; ++r) b[8 * r] = column[r];
        idct_column(b.data());
        for (int r = 0; r < 8; ++r) {
            EXPECT_GE(b[8 * r], -256);
            EXPECT_LE(b[8 * r], 255);
        }
    }
    // 32767 alone gives (32767 * 256 + 8192) >> 14 = 512, one past the last table index 511, so
    // the clamp must be applied before the lookup.
    Block b{};
    b[0] = 32767;
    idct_column(b.data());
    EXPECT_EQ(b[0], 255);
}

// Any coefficients at all, even those whose sums wrap, give values in -256 .. 255.
TEST_F(IdctTest, ExtremeCoefficientsStayInRange) {
    std::mt19937 rng(test::test_seed(7));
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (int n = 0; n < 2000; ++n) {
        Block b;
        // Odd blocks take values from the whole 16-bit range. Even blocks hold only the two
        // extremes, which drives the sums furthest towards overflow.
        for (auto& v : b) v = int16_t(n % 2 ? any(rng) : (any(rng) < 0 ? -32768 : 32767));
        idct_8x8(b.data());
        for (int16_t v : b) ASSERT_TRUE(v >= -256 && v <= 255) << v;
    }
}

TEST_F(IdctTest, AllZeroBlockStaysZero) {
    Block b{};
    idct_8x8(b.data());
    EXPECT_EQ(b, Block{});
}

// The two passes written out step by step in 64-bit arithmetic. Where the decoder's 32-bit sums
// cannot wrap, the kernel must match them bit for bit: 181 * (x4 + x5) stays below 2^31 while the
// inputs of a row pass are within +-1130 and those of a column pass within +-9000.
void plain_pass(int64_t* b, bool row) {
    // A row pass scales its input by 2^11 and shifts out 8 bits, leaving eight times the DC. A
    // column pass scales by 2^8 and shifts out 14, dividing by 64. The 128 or 8192 added to x0 is
    // half of the final divisor and reaches each output through x0 + x1 or x0 - x1, so it rounds
    // all eight.
    const int64_t scale = row ? 11 : 8;
    int64_t x0 = b[0] * (1 << scale) + (row ? 128 : 8192), x1 = b[4] * (1 << scale);
    int64_t x2 = b[6], x3 = b[2], x4 = b[1], x5 = b[7], x6 = b[5], x7 = b[3], x8;
    // The column pass drops three bits from each product, rounding with 4, which brings the
    // products down to the 2^8 scale of x0 and x1. The row pass keeps them in full.
    const int64_t bias = row ? 0 : 4, down = row ? 0 : 3;
    // Three multiplications do the work of four: x4 becomes 2841 * b[1] + 565 * b[7] and x5
    // becomes 565 * b[1] - 2841 * b[7]. The two groups of this shape below work the same way.
    x8 = 565 * (x4 + x5) + bias;
    x4 = (x8 + 2276 * x4) >> down;
    x5 = (x8 - 3406 * x5) >> down;
    x8 = 2408 * (x6 + x7) + bias;
    x6 = (x8 - 799 * x6) >> down;
    x7 = (x8 - 4017 * x7) >> down;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = 1108 * (x3 + x2) + bias;
    x2 = (x1 - 3784 * x2) >> down;
    x3 = (x1 + 1568 * x3) >> down;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    // 181 / 256 approximates 1 / sqrt(2). x2 must be computed first, because the next line
    // overwrites the x4 that both need.
    x2 = (181 * (x4 + x5) + 128) >> 8;
    x4 = (181 * (x4 - x5) + 128) >> 8;
    // Outputs j and 7 - j are the sum and difference of the same two terms.
    const int64_t out[8] = {x7 + x1, x3 + x2, x0 + x4, x8 + x6, x8 - x6, x0 - x4, x3 - x2, x7 - x1};
    for (int j = 0; j < 8; ++j) b[j] = out[j] >> (row ? 8 : 14);
}

bool within(const std::array<int64_t, 64>& values, int64_t bound) {
    return std::all_of(values.begin(), values.end(),
                       [&](int64_t v) { return std::abs(v) <= bound; });
}

TEST_F(IdctTest, MatchesTheFixedPointStepsExactly) {
    std::mt19937 rng(test::test_seed(5));
    std::uniform_int_distribution<int> coefficient(-1130, 1130), position(0, 63);
    int checked = 0;
    constexpr int blocks = 20000;
    for (int n = 0; n < blocks; ++n) {
        Block b{};
        // Odd blocks are dense, with a divisor from 2 to 16 that keeps their row sums small. Even
        // blocks are sparse, with one to five writes that may land on the same position.
        if (n % 2)
            for (auto& v : b) v = int16_t(coefficient(rng) / (1 + n % 16));
        else
            for (int k = 0; k < 1 + n % 5; ++k) b[position(rng)] = int16_t(coefficient(rng));
        std::array<int64_t, 64> expected;
        for (int i = 0; i < 64; ++i) expected[i] = b[i];
        for (int r = 0; r < 8; ++r) plain_pass(&expected[8 * r], true);
        // Beyond 9000 the kernel's 32-bit column sums could wrap where the 64-bit ones do not, so
        // such blocks are not compared.
        if (!within(expected, 9000)) continue;
        for (int c = 0; c < 8; ++c) {
            int64_t column[8];
            for (int r = 0; r < 8; ++r) column[r] = expected[8 * r + c];
            plain_pass(column, false);
            for (int r = 0; r < 8; ++r)
                expected[8 * r + c] = std::clamp<int64_t>(column[r], -256, 255);
        }
        idct_8x8(b.data());
        ++checked;
        for (int i = 0; i < 64; ++i) ASSERT_EQ(b[i], expected[i]) << "block " << n << " at " << i;
    }
    // Guards against the skip above emptying the test: more than 10000 of the 20000 blocks must
    // have been compared.
    EXPECT_GT(checked, blocks / 2);
}

// The scale factors make the basis orthonormal, so the same function serves the forward and the
// inverse sums.
double basis(int u, int x) {
    const double scale = u == 0 ? std::sqrt(0.125) : 0.5;
    return scale * std::cos((2 * x + 1) * u * M_PI / 16.0);
}

// IEEE 1180: random pixel blocks in [low, high], a double forward DCT rounded and clamped to
// -2048 .. 2047, then the transform under test against the double inverse, rounded and clamped.
TEST_F(IdctTest, MeetsTheIeee1180AccuracyBounds) {
    struct Range {
        int low, high;
    };
    std::mt19937 rng(test::test_seed(1180));
    for (const Range range : {Range{-256, 255}, Range{-5, 5}, Range{-300, 300}}) {
        for (int sign : {1, -1}) {
            constexpr int blocks = 10000;
            std::array<double, 64> sum_error{}, sum_square{};
            int peak = 0;
            std::uniform_int_distribution<int> pixel(range.low, range.high);
            for (int n = 0; n < blocks; ++n) {
                std::array<double, 64> spatial;
                for (auto& v : spatial) v = sign * pixel(rng);
                Block coefficients;
                for (int u = 0; u < 8; ++u)
                    for (int v = 0; v < 8; ++v) {
                        double s = 0;
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x)
                                s += basis(v, y) * basis(u, x) * spatial[8 * y + x];
                        coefficients[8 * v + u] =
                            int16_t(std::clamp(std::lround(s), -2048L, 2047L));
                    }
                // idct_8x8 works in place, and the double-precision inverse below still needs the
                // coefficients.
                Block tested = coefficients;
                idct_8x8(tested.data());
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        double s = 0;
                        for (int v = 0; v < 8; ++v)
                            for (int u = 0; u < 8; ++u)
                                s += basis(v, y) * basis(u, x) * coefficients[8 * v + u];
                        const long expected = std::clamp(std::lround(s), -256L, 255L);
                        const int error = tested[8 * y + x] - int(expected);
                        peak = std::max(peak, std::abs(error));
                        sum_error[8 * y + x] += error;
                        sum_square[8 * y + x] += error * error;
                    }
            }
            SCOPED_TRACE(::testing::Message()
                         << "range " << range.low << ".." << range.high << " sign " << sign);
            EXPECT_LE(peak, 1);
            double total_error = 0, total_square = 0;
            for (int i = 0; i < 64; ++i) {
                // Once no error exceeds 1, the mean square is the share of wrong samples: 0.06
                // allows 600 of the 10000 blocks to be off at one position.
                EXPECT_LE(sum_square[i] / blocks, 0.06) << "position " << i;
                EXPECT_LE(std::abs(sum_error[i]) / blocks, 0.015) << "position " << i;
                total_error += sum_error[i];
                total_square += sum_square[i];
            }
            EXPECT_LE(total_square / (64.0 * blocks), 0.02);
            EXPECT_LE(std::abs(total_error) / (64.0 * blocks), 0.0015);
        }
    }
}

}  // namespace
}  // namespace corvimo
