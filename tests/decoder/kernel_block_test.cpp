// Put and add of a transformed block: clamping to 0 .. 255 and only the 8 x 8 block touched.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "decoder/kernels.h"

namespace corvimo {
namespace {

// Three blocks wide, so that 16 columns beside the block reveal stray writes.
constexpr int stride = 24;

// put is the residual alone held to 0 .. 255; add is the prediction plus the residual, held
// likewise.
struct ClampCase {
    uint8_t prediction;
    int16_t residual;
    uint8_t put, add;
};
// 128 + 256 = 384 is held at 255. 100 + 32767 = 32867 does not fit 16 signed bits, so a sum that
// wrapped would turn negative and give 0.
const ClampCase clamp_cases[] = {
    {250, 10, 10, 255}, {3, -10, 0, 0},         {0, 255, 255, 255},
    {255, 0, 0, 255},   {128, 256, 255, 255},   {128, -1, 0, 127},
    {1, -1, 0, 0},      {100, 32767, 255, 255}, {200, -32768, 0, 0},
};

TEST(BlockKernels, PutAndAddClamp) {
    for (const ClampCase& c : clamp_cases) {
        std::array<int16_t, 64> block;
        block.fill(c.residual);
        // The 7 and the prediction also serve as the values expected to remain right of the block.
        std::vector<uint8_t> put(stride * 8, 7), add(stride * 8, c.prediction);
        put_block_8x8(block.data(), put.data(), stride);
        add_block_8x8(block.data(), add.data(), stride);
        for (int r = 0; r < 8; ++r)
            for (int x = 0; x < stride; ++x) {
                SCOPED_TRACE(::testing::Message() << int(c.prediction) << " + " << c.residual);
                EXPECT_EQ(put[r * stride + x], x < 8 ? c.put : 7);
                EXPECT_EQ(add[r * stride + x], x < 8 ? c.add : c.prediction);
            }
    }
}

TEST(BlockKernels, AddOfZeroLeavesThePrediction) {
    std::array<int16_t, 64> block{};
    std::vector<uint8_t> pixels(stride * 8);
    // 37 is odd and there are 192 pixels, so all values modulo 256 differ and a moved pixel shows.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37);
    const auto before = pixels;
    add_block_8x8(block.data(), pixels.data(), stride);
    EXPECT_EQ(pixels, before);
}

TEST(BlockKernels, PositionsFollowRasterOrder) {
    std::array<int16_t, 64> block;
    // The largest value is 63 * 4 = 252, so nothing is clamped and each position keeps a value of
    // its own.
    for (int i = 0; i < 64; ++i) block[i] = int16_t(i * 4);
    std::vector<uint8_t> pixels(stride * 8, 0);
    put_block_8x8(block.data(), pixels.data(), stride);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) EXPECT_EQ(pixels[r * stride + c], (8 * r + c) * 4);
}

}  // namespace
}  // namespace corvimo
