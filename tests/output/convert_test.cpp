// The converters: the colour of a pixel, and where each layout puts every pixel, for the
// system's own colour arithmetic and for BT.601.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "output/convert.h"

namespace corvimo {
namespace {

const OutputConverter converters[4] = {convert_rgb565, convert_rgb565_rotated,
                                       convert_rgb565_double, convert_rgb565_rotated_double};
constexpr uint16_t untouched = 0xBEEF;

// The pixel one converter of a family (its first by default) makes of one sample.
uint16_t convert_one(uint8_t y, uint8_t cb, uint8_t cr, OutputConverter converter = converters[0]) {
    uint16_t pixel[8] = {untouched, untouched, untouched, untouched};
    converter(&y, 1, &cb, &cr, 1, pixel, 1, 1, 2);
    return pixel[0];
}

TEST(Convert, PixelValues) {
    struct Case {
        uint8_t y, cb, cr;
        uint16_t pixel;
    };
    for (const Case c :
         {Case{16, 128, 128, 0x0000}, Case{235, 128, 128, 0xDEDB}, Case{255, 255, 255, 0xFF7F},
          Case{100, 200, 50, 0x02B3}, Case{0, 144, 144, 0x0000}, Case{0, 0, 0, 0x0000},
          Case{0, 255, 255, 0x680D}, Case{255, 0, 0, 0x6F6D}, Case{17, 151, 135, 0x0803},
          Case{20, 152, 160, 0x2023}}) {
        EXPECT_EQ(convert_one(c.y, c.cb, c.cr), c.pixel)
            << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
    }
}

// A picture whose every pixel converts to a value unique to its position: luma carries the
// column and chroma the row pair, so a misplaced pixel shows.
struct Picture {
    int width, height, luma_stride, chroma_stride;
    std::vector<uint8_t> y, cb, cr;
    Picture(int w, int h)
        : width(w), height(h), luma_stride(w + 5), chroma_stride((w + 1) / 2 + 3) {
        y.assign(size_t(luma_stride) * h, 0);
        cb.assign(size_t(chroma_stride) * ((h + 1) / 2), 0);
        cr.assign(cb.size(), 0);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) y[r * luma_stride + c] = uint8_t(40 + 8 * c + (r & 1) * 4);
        for (int r = 0; r < (h + 1) / 2; ++r)
            for (int c = 0; c < (w + 1) / 2; ++c) {
                cb[r * chroma_stride + c] = uint8_t(100 + 8 * r);
                cr[r * chroma_stride + c] = uint8_t(150 + 8 * c);
            }
    }
    uint16_t pixel(int x, int r, const OutputConverter* family) const {
        const uint8_t yv = y[r * luma_stride + x];
        const uint8_t cbv = cb[(r / 2) * chroma_stride + x / 2],
                      crv = cr[(r / 2) * chroma_stride + x / 2];
        return convert_one(yv, cbv, crv, family[0]);
    }
};

// Converts the picture in mode index `mode` (line_skip leaves room for the doubled lines) and
// checks every destination pixel: where the layout puts a source pixel it holds that pixel,
// everywhere else it is untouched.
void check_layout(const OutputConverter* family, int mode, int width, int height, int line_skip) {
    const Picture p(width, height);
    const bool turned = mode == 1 || mode == 3, doubled = mode >= 2;
    const int factor = doubled ? 2 : 1;
    const int pitch = (turned ? height : width) + line_skip;
    const int lines = factor * (turned ? width : height);
    std::vector<uint16_t> destination(size_t(pitch) * lines + 8, untouched);
    family[mode](p.y.data(), p.luma_stride, p.cb.data(), p.cr.data(), p.chroma_stride,
                 destination.data(), width, height, line_skip);
    for (int line = 0; line < lines; ++line)
        for (int position = 0; position < pitch; ++position) {
            const int along = position / factor, across = line / factor;
            const int x = turned ? width - 1 - across : along, y = turned ? along : across;
            const bool written = position < factor * (turned ? height : width);
            ASSERT_EQ(destination[size_t(line) * pitch + position],
                      written ? p.pixel(x, y, family) : untouched)
                << "mode index " << mode << " " << width << "x" << height << " skip " << line_skip
                << " line " << line << " position " << position;
        }
    for (size_t i = size_t(pitch) * lines; i < destination.size(); ++i)
        ASSERT_EQ(destination[i], untouched);
}

TEST(Convert, LayoutsPlaceEveryPixel) {
    struct Case {
        int mode, width, height, line_skip;
    };
    for (const Case c :
         {Case{0, 5, 3, 0}, Case{0, 5, 3, 4}, Case{1, 4, 2, 0}, Case{1, 5, 3, 3}, Case{2, 2, 1, 3},
          Case{2, 3, 3, 6}, Case{3, 1, 1, 1}, Case{3, 3, 5, 7}, Case{0, 1, 1, 0}, Case{1, 1, 1, 2}})
        for (const OutputConverter* family : {converters, converters_bt601})
            check_layout(family, c.mode, c.width, c.height, c.line_skip);
}

// Mode 7, 4 x 2: source column 3 fills line 0, column 0 line 3.
TEST(Convert, TurnedLayoutPutsTheRightmostColumnFirst) {
    const Picture p(4, 2);
    std::vector<uint16_t> destination(8, untouched);
    convert_rgb565_rotated(p.y.data(), p.luma_stride, p.cb.data(), p.cr.data(), p.chroma_stride,
                           destination.data(), 4, 2, 0);
    EXPECT_EQ(destination[0], p.pixel(3, 0, converters));
    EXPECT_EQ(destination[1], p.pixel(3, 1, converters));
    EXPECT_EQ(destination[6], p.pixel(0, 0, converters));
    EXPECT_EQ(destination[7], p.pixel(0, 1, converters));
}

// Odd sizes share the last chroma sample: the last column uses chroma column (width - 1) / 2.
TEST(Convert, OddSizesUseTheLastChromaSample) {
    const uint8_t y[6] = {100, 100, 100, 100, 100, 100};  // 3 x 2
    const uint8_t cb[2] = {130, 200}, cr[2] = {140, 60};
    std::vector<uint16_t> destination(6, untouched);
    convert_rgb565(y, 3, cb, cr, 2, destination.data(), 3, 2, 0);
    EXPECT_EQ(destination[2], convert_one(100, 200, 60));
    EXPECT_EQ(destination[5], convert_one(100, 200, 60));
    EXPECT_EQ(destination[0], convert_one(100, 130, 140));
}

// Every BT.601 converter over a grid of Y, Cb and Cr (every fifth value, the ends included)
// against the conversion in double precision: each channel within one step of RGB565.
TEST(Convert, Bt601IsWithinOneStepOfTheExactConversion) {
    std::vector<int> grid;
    for (int v = 0; v < 255; v += 5) grid.push_back(v);
    grid.push_back(255);
    auto channel = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
    int exact = 0, checked = 0;
    for (int layout = 0; layout < 4; ++layout)
        for (int y : grid)
            for (int cb : grid)
                for (int cr : grid) {
                    const double l = 255.0 / 219.0 * (y - 16), u = cb - 128.0, v = cr - 128.0;
                    const int red = channel(l + 255.0 / 224.0 * 1.402 * v);
                    const int green =
                        channel(l - 255.0 / 224.0 *
                                        (1.772 * 0.114 / 0.587 * u + 1.402 * 0.299 / 0.587 * v));
                    const int blue = channel(l + 255.0 / 224.0 * 1.772 * u);
                    const uint16_t p =
                        convert_one(uint8_t(y), uint8_t(cb), uint8_t(cr), converters_bt601[layout]);
                    ASSERT_LE(std::abs((p >> 11) - (red >> 3)), 1) << y << "," << cb << "," << cr;
                    ASSERT_LE(std::abs(((p >> 5) & 63) - (green >> 2)), 1)
                        << y << "," << cb << "," << cr;
                    ASSERT_LE(std::abs((p & 31) - (blue >> 3)), 1) << y << "," << cb << "," << cr;
                    exact += p == (((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
                    ++checked;
                }
    EXPECT_GT(exact, checked * 95 / 100) << "rounded, the steps agree almost everywhere";
}

// The colours that the system's own arithmetic dulls: black, white, grey and the colour bars.
TEST(Convert, Bt601ColourBars) {
    struct Case {
        uint8_t y, cb, cr;
        uint16_t pixel;
    };
    for (const Case c : {Case{16, 128, 128, 0x0000}, Case{235, 128, 128, 0xFFFF},
                         Case{180, 128, 128, 0xBDF7},   // grey 191
                         Case{162, 44, 142, 0xC600},    // 75 % yellow: 192, 192, 0
                         Case{112, 72, 58, 0x05E0}}) {  // 75 % green: 0, 191, 0
        EXPECT_EQ(convert_one(c.y, c.cb, c.cr, converters_bt601[0]), c.pixel)
            << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
    }
}

TEST(Convert, EmptyPicturesWriteNothing) {
    const uint8_t sample = 128;
    for (const OutputConverter* family : {converters, converters_bt601})
        for (int mode = 0; mode < 4; ++mode)
            for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 3}}) {
                uint16_t destination[4] = {untouched, untouched, untouched, untouched};
                family[mode](&sample, 1, &sample, &sample, 1, destination, w, h, 0);
                for (uint16_t v : destination) EXPECT_EQ(v, untouched);
            }
}

}  // namespace
}  // namespace corvimo
