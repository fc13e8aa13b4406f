// Border padding: every border sample equals the nearest visible sample.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decoder/kernels.h"
#include "test_seed.h"

namespace corvimo {
namespace {

// Runs pad_plane on planes of random samples and on one with four marked corners, then compares
// the border with the visible samples. Both tests address a plane through a pointer to its first
// visible sample, so the top and left borders have negative rows and columns.
struct Geometry {
    int width, height, border;
};

TEST(PadPlane, EveryBorderSampleIsTheNearestVisibleOne) {
    std::mt19937 rng(test::test_seed(3));
    for (const Geometry g : {Geometry{176, 144, 32}, Geometry{88, 72, 16}, Geometry{1, 1, 16},
                             Geometry{16, 1, 32}, Geometry{3, 5, 2}}) {
        const int stride = g.width + 2 * g.border, rows = g.height + 2 * g.border;
        std::vector<uint8_t> plane(size_t(stride) * rows + 2, 0xEE);  // one guard byte each side
        // For the 3 x 5 plane with border 2, the stride is 7 and the origin lies at 1 + 2 * 7 + 2
        // = 17, the leading 1 being the guard byte.
        uint8_t* origin = plane.data() + 1 + g.border * stride + g.border;
        for (int r = 0; r < g.height; ++r)
            for (int c = 0; c < g.width; ++c) origin[r * stride + c] = uint8_t(rng());
        pad_plane(origin, stride, rows, g.border, 0, g.height);
        SCOPED_TRACE(::testing::Message() << g.width << "x" << g.height << " border " << g.border);
        for (int r = -g.border; r < g.height + g.border; ++r)
            for (int c = -g.border; c < g.width + g.border; ++c) {
                // Clamping both coordinates finds the nearest visible sample: in the 3 x 5 plane,
                // row -2, column 4 maps to row 0, column 2.
                const int nr = std::clamp(r, 0, g.height - 1), nc = std::clamp(c, 0, g.width - 1);
                ASSERT_EQ(origin[r * stride + c], origin[nr * stride + nc]) << r << "," << c;
            }
        EXPECT_EQ(plane.front(), 0xEE);
        EXPECT_EQ(plane.back(), 0xEE);
    }
}

TEST(PadPlane, CornersTakeTheCornerSamples) {
    const int width = 64, height = 48, border = 32, stride = width + 2 * border;
    std::vector<uint8_t> plane(size_t(stride) * (height + 2 * border), 50);
    uint8_t* origin = plane.data() + border * stride + border;
    // Four different corner values, none equal to the fill of 50, show which corner each border
    // block was copied from.
    origin[0] = 10;
    origin[width - 1] = 200;
    origin[(height - 1) * stride] = 30;
    origin[(height - 1) * stride + width - 1] = 40;
    pad_plane(origin, stride, height + 2 * border, border, 0, height);
    for (int r = 1; r <= border; ++r)
        for (int c = 1; c <= border; ++c) {
            ASSERT_EQ(origin[-r * stride - c], 10);
            ASSERT_EQ(origin[-r * stride + width - 1 + c], 200);
            ASSERT_EQ(origin[(height - 1 + r) * stride - c], 30);
            ASSERT_EQ(origin[(height - 1 + r) * stride + width - 1 + c], 40);
        }
    for (int c = 0; c < width; ++c) EXPECT_EQ(origin[-5 * stride + c], origin[c]);
}

}  // namespace
}  // namespace corvimo
