// Every faster kernel against its portable reference, bit for bit, at every level the processor
// runs; and the choice of kernels by select_kernels().
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <tuple>
#include <vector>

#include "decoder/idct.h"
#include "decoder/kernels.h"
#include "test_seed.h"

namespace corvimo {
namespace {

std::vector<KernelLevel> faster_levels() {
    std::vector<KernelLevel> levels;
    for (KernelLevel level : {KernelLevel::sse2, KernelLevel::avx2})
        if (level <= processor_kernel_level()) levels.push_back(level);
    return levels;
}

class FastKernels : public ::testing::TestWithParam<KernelLevel> {
protected:
    void SetUp() override { build_idct_clip(); }
    const DecoderKernels& reference = reference_kernels();
    const DecoderKernels fast = kernels_for_level(GetParam());
    std::mt19937 rng{test::test_seed(12345)};
};

using Block = std::array<int16_t, 64>;

// Random blocks of several kinds, in raster order: small and full-range values, sparse blocks,
// DC-only rows and columns (the shortcuts), the extreme values, and blocks whose rows or columns
// 4 .. 7 are empty.
Block random_block(std::mt19937& rng, int kind) {
    Block b{};
    std::uniform_int_distribution<int> small(-300, 300), any(-32768, 32767), position(0, 63);
    const bool full_range = kind / 8 % 2;
    switch (kind % 8) {
    case 0:
        for (auto& v : b) v = int16_t(small(rng));
        break;
    case 1:
        for (auto& v : b) v = int16_t(any(rng));
        break;
    case 2:
        for (int n = 0; n < 3; ++n) b[position(rng)] = int16_t(small(rng) * 7);
        break;
    case 3: b[0] = int16_t(any(rng)); break;
    case 4:  // row 0 only, or column 0 only (over the whole range)
        for (int k = 0; k < 8; ++k)
            b[size_t(full_range ? 8 * k : k)] = int16_t(full_range ? any(rng) : small(rng) * 8);
        break;
    case 5:
        for (auto& v : b) v = any(rng) & 1 ? 32767 : -32768;
        break;
    case 6:
    case 7:
        for (int i = 0; i < 64; ++i)
            if ((kind % 8 == 6 ? i >> 3 : i & 7) < 4)
                b[size_t(i)] = int16_t(full_range ? any(rng) : small(rng));
        break;
    }
    return b;
}

// A block in raster order put in the paired layout.
Block paired(const Block& raster) {
    Block b;
    for (int i = 0; i < 64; ++i) b[size_t(paired_index(i))] = raster[size_t(i)];
    return b;
}

TEST(PairedLayout, EveryCoefficientHasAPlaceOfItsOwn) {
    std::array<bool, 64> taken{};
    for (int i = 0; i < 64; ++i) {
        const int at = paired_index(i);
        ASSERT_TRUE(at >= 0 && at < 64 && !taken[size_t(at)]) << i;
        taken[size_t(at)] = true;
    }
    EXPECT_EQ(paired_index(0), 0);  // the DC stays first
}

TEST_P(FastKernels, InverseDctIsBitExact) {
    for (int n = 0; n < 20000; ++n) {
        const Block b = random_block(rng, n);
        for (const auto& [reference_fn, fast_fn, input] :
             {std::tuple{reference.idct_8x8, fast.idct_8x8, b},
              std::tuple{reference.idct_8x8_paired, fast.idct_8x8_paired, paired(b)}}) {
            Block expected = input, actual = input;
            reference_fn(expected.data());
            fast_fn(actual.data());
            ASSERT_EQ(actual, expected) << "block " << n;
        }
    }
}

// The paired kernel on a block in the paired layout gives the plain kernel's result on the block
// in raster order.
TEST_P(FastKernels, PairedInverseDctTakesThePairedBlock) {
    for (int n = 0; n < 2000; ++n) {
        Block expected = random_block(rng, n), actual = paired(expected);
        fast.idct_8x8(expected.data());
        fast.idct_8x8_paired(actual.data());
        ASSERT_EQ(actual, expected) << "block " << n;
    }
}

TEST_P(FastKernels, PutAndAddAreBitExact) {
    constexpr int stride = 21;  // odd, so that rows start at every alignment
    for (int n = 0; n < 4000; ++n) {
        const Block b = random_block(rng, n);
        std::vector<uint8_t> pixels(stride * 9);
        for (auto& v : pixels) v = uint8_t(rng());
        for (const auto& [reference_fn, fast_fn] :
             {std::pair{reference.put_block, fast.put_block},
              std::pair{reference.add_block, fast.add_block}}) {
            auto expected = pixels, actual = pixels;
            const int offset = n % 5;
            reference_fn(b.data(), expected.data() + offset, stride);
            fast_fn(b.data(), actual.data() + offset, stride);
            ASSERT_EQ(actual, expected) << "block " << n;
        }
    }
}

// The transform of raster block b written into the pixels from offset on (put and add, from
// either layout) at an odd stride, against the portable transform then put or add.
void expect_writes_match(const DecoderKernels& reference, const DecoderKernels& fast,
                         const Block& b, const std::vector<uint8_t>& pixels, int offset) {
    constexpr int stride = 21;
    const Block in_pairs = paired(b);
    for (const auto& [reference_fn, fast_fn, input] :
         {std::tuple{reference.idct_put[0], fast.idct_put[0], b},
          std::tuple{reference.idct_put[1], fast.idct_put[1], in_pairs},
          std::tuple{reference.idct_add[0], fast.idct_add[0], b},
          std::tuple{reference.idct_add[1], fast.idct_add[1], in_pairs}}) {
        auto expected = pixels, actual = pixels;
        Block expected_block = input, actual_block = input;
        reference_fn(expected_block.data(), expected.data() + offset, stride);
        fast_fn(actual_block.data(), actual.data() + offset, stride);
        ASSERT_EQ(actual, expected);
    }
}

// The transform written into the picture in one step, on pixels at every alignment: random
// blocks, whose residuals pass both ends of the pixel range, and flat ones.
TEST_P(FastKernels, TransformWrittenIntoThePictureIsBitExact) {
    for (int n = 0; n < 6000; ++n) {
        const Block b = random_block(rng, n);
        std::vector<uint8_t> pixels(21 * 9);
        for (auto& v : pixels) v = uint8_t(rng());
        expect_writes_match(reference, fast, b, pixels, n % 5);
        ASSERT_FALSE(HasFatalFailure()) << "block " << n;
    }
}

// The transform kernels of one level, each compared as the decoder calls it: in place, or
// written into pixels.
void expect_transforms_match(const DecoderKernels& reference, const DecoderKernels& fast,
                             const Block& b, const std::vector<uint8_t>& pixels) {
    for (const auto& [reference_fn, fast_fn, input] :
         {std::tuple{reference.idct_8x8, fast.idct_8x8, b},
          std::tuple{reference.idct_8x8_paired, fast.idct_8x8_paired, paired(b)}}) {
        Block expected = input, actual = input;
        reference_fn(expected.data());
        fast_fn(actual.data());
        ASSERT_EQ(actual, expected);
    }
    expect_writes_match(reference, fast, b, pixels, 1);
}

// Every DC value alone (the flat blocks' shortcut), over the whole 16-bit range.
TEST_P(FastKernels, EveryDcOnlyBlockIsBitExact) {
    std::vector<uint8_t> pixels(21 * 9);
    for (auto& v : pixels) v = uint8_t(rng());
    for (int dc = -32768; dc < 32768; ++dc) {
        Block b{};
        b[0] = int16_t(dc);
        expect_transforms_match(reference, fast, b, pixels);
        ASSERT_FALSE(HasFatalFailure()) << "dc " << dc;
    }
}

// The DC with one other term at each position: every block that is almost flat, whatever
// register or lane of the kernels the term falls into.
TEST_P(FastKernels, DcWithOneTermAtEveryPositionIsBitExact) {
    std::vector<uint8_t> pixels(21 * 9);
    for (auto& v : pixels) v = uint8_t(rng());
    for (int position = 1; position < 64; ++position)
        for (const int16_t dc : {0, 5, -600})
            for (const int16_t term : {1, -5, 300, -2047, 32767}) {
                Block b{};
                b[0] = dc;
                b[size_t(position)] = term;
                expect_transforms_match(reference, fast, b, pixels);
                ASSERT_FALSE(HasFatalFailure()) << "term " << term << " at " << position;
            }
}

// An intra block's H.263 inverse quantisation and transform into the picture, at every
// quantiser, on blocks that reach the 16-bit extremes (where the products wrap) and on blocks of
// small levels, which give flat blocks and ones with empty lower rows.
TEST_P(FastKernels, DequantisationWithTheIntraTransformIsBitExact) {
    constexpr int stride = 21;
    for (int n = 0; n < 3000; ++n) {
        Block b = random_block(rng, n);
        if (n % 3 == 2)
            for (auto& v : b) v = int16_t(v % 4);
        b = paired(b);
        std::vector<uint8_t> pixels(stride * 9);
        for (auto& v : pixels) v = uint8_t(rng());
        for (int32_t q = 1; q <= 31; ++q) {
            auto expected = pixels, actual = pixels;
            Block expected_block = b, actual_block = b;
            reference.dequantize_idct_put(expected_block.data(), expected.data() + n % 5, stride,
                                          q);
            fast.dequantize_idct_put(actual_block.data(), actual.data() + n % 5, stride, q);
            ASSERT_EQ(actual, expected) << "block " << n << " q " << q;
        }
    }
}

// The weighted method at every quantiser of 5 bits and a few larger ones (past the fast
// kernels' range), intra and inter, with random and extreme matrices and levels, so that the
// products, the saturation and both parities of the sum all occur.
TEST_P(FastKernels, WeightedDequantisationIsBitExact) {
    std::array<uint8_t, 64> matrix;
    for (int n = 0; n < 3000; ++n) {
        for (auto& w : matrix) w = n % 5 == 4 ? 255 : uint8_t(rng() % 256);
        Block b = random_block(rng, n);
        if (n % 7 == 6)
            for (auto& v : b) v = int16_t(int(rng() % 5) - 2);  // small levels: the sum's parity
        for (int32_t q : {1, 2, 3, 7, 8, 15, 16, 30, 31, 127, 128, 129, 511, 32767})
            for (int intra : {0, 1}) {
                Block expected = b, actual = b;
                reference.dequantize_weighted(expected.data(), matrix.data(), q, intra);
                fast.dequantize_weighted(actual.data(), matrix.data(), q, intra);
                ASSERT_EQ(actual, expected) << "block " << n << " q " << q << " intra " << intra;
            }
    }
}

// Every 16-bit level, 64 to a block, at the weights 1, 16, 255 and 0 and the quantisers
// around the sums' and products' limits.
TEST_P(FastKernels, WeightedDequantisationOfEveryLevelIsBitExact) {
    for (const uint8_t weight : {1, 16, 255, 0})
        for (int32_t q : {1, 2, 31, 128}) {
            const std::array<uint8_t, 64> matrix = [&] {
                std::array<uint8_t, 64> m;
                m.fill(weight);
                return m;
            }();
            for (int first = -32768; first < 32768; first += 64)
                for (int intra : {0, 1}) {
                    Block expected;
                    for (int i = 0; i < 64; ++i) expected[size_t(i)] = int16_t(first + i);
                    Block actual = expected;
                    reference.dequantize_weighted(expected.data(), matrix.data(), q, intra);
                    fast.dequantize_weighted(actual.data(), matrix.data(), q, intra);
                    ASSERT_EQ(actual, expected) << "levels from " << first << " weight "
                                                << int(weight) << " q " << q << " intra " << intra;
                }
        }
}

// An inter block's levels dequantised and transformed into the picture in one step: blocks of
// every kind (those whose dequantised values are flat, have empty lower rows or are dense) at
// the quantisers of 5 bits and past the fast lanes' range.
TEST_P(FastKernels, DequantisationWithTheTransformIsBitExact) {
    constexpr int stride = 21;
    std::array<uint8_t, 64> matrix;
    for (int n = 0; n < 3000; ++n) {
        for (auto& w : matrix) w = n % 5 == 4 ? 16 : uint8_t(rng() % 256);
        Block b = random_block(rng, n);
        if (n % 3 == 2)
            for (auto& v : b) v = int16_t(v % 4);  // small levels, as most blocks hold
        std::vector<uint8_t> pixels(stride * 9);
        for (auto& v : pixels) v = uint8_t(rng());
        for (int32_t q : {1, 2, 7, 31, 128, 129}) {
            auto expected = pixels, actual = pixels;
            Block expected_block = b, actual_block = b;
            reference.dequantize_idct_add(expected_block.data(), expected.data() + n % 5, stride,
                                          matrix.data(), q);
            fast.dequantize_idct_add(actual_block.data(), actual.data() + n % 5, stride,
                                     matrix.data(), q);
            ASSERT_EQ(actual, expected) << "block " << n << " q " << q;
        }
    }
}

// The sixteen prediction kernels, then the two averaging ones.
TEST_P(FastKernels, PredictionKernelsAreBitExact) {
    constexpr int stride = 56;
    auto pick = [](const DecoderKernels& t, int k) {
        return k < 16 ? t.predict[k] : t.average[k - 16];
    };
    for (int k = 0; k < 18; ++k)
        for (int n = 0; n < 200; ++n) {
            std::vector<uint8_t> src(stride * 20), dst(stride * 20);
            // Mostly random samples; every fourth run only the extremes, where rounding shows.
            for (auto& v : src) v = n % 4 == 3 ? (rng() & 1 ? 255 : 0) : uint8_t(rng());
            for (auto& v : dst) v = uint8_t(rng());
            auto expected = dst;
            const uint8_t* s = src.data() + stride + n % 8;
            pick(reference, k)(s, expected.data() + stride + (n / 8) % 8, stride);
            pick(fast, k)(s, dst.data() + stride + (n / 8) % 8, stride);
            ASSERT_EQ(dst, expected) << "kernel " << k << " run " << n;
        }
}

// Quarter-sample prediction at both sizes, every fraction and both rounding types, on random
// samples, on the extremes (where the filter leaves 0 ... 255 and is held there) and on steps at
// the area's edges (where the mirrored taps count); the destination rows are random around it.
TEST_P(FastKernels, QuarterSamplePredictionIsBitExact) {
    constexpr int stride = 56;
    for (int size : {0, 1})
        for (int fraction = 0; fraction < 16; ++fraction)
            for (int rounding : {0, 1})
                for (int n = 0; n < 40; ++n) {
                    std::vector<uint8_t> src(stride * 20), dst(stride * 20);
                    for (int i = 0; i < int(src.size()); ++i) {
                        const int c = i % stride;
                        src[i] = n % 4 == 3   ? (rng() & 1 ? 255 : 0)
                                 : n % 4 == 2 ? uint8_t(c < 3 || c > 14 ? 255 : rng() & 7)
                                              : uint8_t(rng());
                    }
                    for (auto& v : dst) v = uint8_t(rng());
                    auto expected = dst;
                    const uint8_t* s = src.data() + stride + n % 8;
                    const int at = stride + (n / 8) % 5;
                    reference.predict_quarter[size](s, expected.data() + at, stride, fraction & 3,
                                                    fraction >> 2, rounding);
                    fast.predict_quarter[size](s, dst.data() + at, stride, fraction & 3,
                                               fraction >> 2, rounding);
                    ASSERT_EQ(dst, expected)
                        << "size " << (size ? 16 : 8) << " fraction " << (fraction & 3) << ","
                        << (fraction >> 2) << " rounding " << rounding << " run " << n;
                }
}

struct Picture {
    int width, height;
    std::vector<uint8_t> y, cb, cr;
    int luma_stride, chroma_stride;
};

Picture random_picture(std::mt19937& rng, int width, int height) {
    Picture p{width, height, {}, {}, {}, width + 3, (width + 1) / 2 + 5};
    p.y.resize(size_t(p.luma_stride) * height);
    p.cb.resize(size_t(p.chroma_stride) * ((height + 1) / 2));
    p.cr.resize(p.cb.size());
    // The extremes of each plane as often as the values between, so that every clamp is met.
    auto sample = [&] {
        const unsigned v = rng();
        return uint8_t(v % 3 == 0 ? (v & 8 ? 255 : 0) : v >> 8);
    };
    for (auto* plane : {&p.y, &p.cb, &p.cr})
        for (auto& v : *plane) v = sample();
    return p;
}

TEST_P(FastKernels, ConvertersAreBitExact) {
    struct Size {
        int width, height;
    };
    // Widths around the steps of 8, 16 and 32 pixels, odd and even, and with a tail that the
    // last step overlaps.
    for (const Size size : {Size{1, 1}, Size{7, 3}, Size{8, 8}, Size{16, 2}, Size{17, 9},
                            Size{31, 2}, Size{32, 3}, Size{33, 15}, Size{63, 5}, Size{64, 48},
                            Size{96, 3}, Size{176, 144}, Size{23, 40}, Size{722, 4}}) {
        const Picture p = random_picture(rng, size.width, size.height);
        for (int mode = 0; mode < 8; ++mode)
            for (int line_skip : {0, 5}) {
                // Modes 0..3: the system's own colour; 4..7: BT.601.
                const OutputConverter expected_fn =
                    mode < 4 ? reference.convert[mode] : reference.convert_bt601[mode - 4];
                const OutputConverter actual_fn =
                    mode < 4 ? fast.convert[mode] : fast.convert_bt601[mode - 4];
                const bool turned = (mode & 3) == 1 || (mode & 3) == 3, doubled = (mode & 3) >= 2;
                const int along = turned ? size.height : size.width;
                const int across = turned ? size.width : size.height;
                const int skip = line_skip + (doubled ? along : 0);
                const int pitch = along + skip, lines = doubled ? 2 * across : across;
                std::vector<uint16_t> expected(size_t(pitch) * lines, 0xABCD);
                auto actual = expected;
                expected_fn(p.y.data(), p.luma_stride, p.cb.data(), p.cr.data(), p.chroma_stride,
                            expected.data(), size.width, size.height, skip);
                actual_fn(p.y.data(), p.luma_stride, p.cb.data(), p.cr.data(), p.chroma_stride,
                          actual.data(), size.width, size.height, skip);
                ASSERT_EQ(actual, expected) << "mode index " << mode << " size " << size.width
                                            << "x" << size.height << " line_skip " << skip;
            }
    }
}

TEST_P(FastKernels, Bt601ConvertersAreBitExactForEveryLumaOnAChromaGrid) {
    // Each row pair holds every luma value under one chroma pair of a grid from 0 to 255.
    constexpr int width = 256, step = 5, levels = 255 / step + 1;
    Picture p{width, 2 * levels * levels, {}, {}, {}, width, width / 2};
    p.y.resize(size_t(width) * p.height);
    p.cb.resize(size_t(p.chroma_stride) * levels * levels);
    p.cr.resize(p.cb.size());
    for (int row = 0; row < p.height; ++row)
        for (int x = 0; x < width; ++x) p.y[size_t(row) * width + x] = uint8_t(x * 7 + row);
    for (int c = 0; c < levels * levels; ++c)
        for (int x = 0; x < width / 2; ++x) {
            p.cb[size_t(c) * p.chroma_stride + x] = uint8_t(step * (c / levels));
            p.cr[size_t(c) * p.chroma_stride + x] = uint8_t(step * (c % levels));
        }
    for (int layout = 0; layout < 4; ++layout) {
        const bool turned = layout & 1, doubled = layout >= 2;
        const size_t pixels = size_t(width) * p.height * (doubled ? 4 : 1);
        const int skip = doubled ? (turned ? p.height : width) : 0;
        std::vector<uint16_t> expected(pixels), actual(pixels);
        reference.convert_bt601[layout](p.y.data(), width, p.cb.data(), p.cr.data(),
                                        p.chroma_stride, expected.data(), width, p.height, skip);
        fast.convert_bt601[layout](p.y.data(), width, p.cb.data(), p.cr.data(), p.chroma_stride,
                                   actual.data(), width, p.height, skip);
        ASSERT_TRUE(actual == expected) << "layout " << layout;
    }
}

// Pictures of blocks for the post-processing kernels: flat blocks a few steps apart (the edge
// filter's DC-offset mode), textured and noisy ones (its default mode), sharp edges (ringing),
// the extremes, and blocks that carry on the last row of the one above (flat areas across edges,
// where there is nothing to filter).
std::vector<uint8_t> blocky_plane(std::mt19937& rng, int stride, int rows) {
    std::vector<uint8_t> plane(size_t(stride) * rows);
    std::uniform_int_distribution<int> level(0, 255), small(-3, 3), kind(0, 5);
    for (int by = 0; by < rows; by += 8)
        for (int bx = 0; bx < stride; bx += 8) {
            const int k = kind(rng), base = level(rng), slope = small(rng);
            for (int y = by; y < std::min(by + 8, rows); ++y)
                for (int x = bx; x < std::min(bx + 8, stride); ++x) {
                    int v = base;
                    if (k == 1) v += slope * (x - bx) + small(rng);
                    if (k == 2) v = int(rng() & 255);
                    if (k == 3) v = (x - bx) + (y - by) > 7 ? base : 255 - base;
                    if (k == 4) v = rng() & 1 ? 255 : 0;
                    if (k == 5 && by > 0) v = plane[size_t(by - 1) * stride + x];
                    plane[size_t(y) * stride + x] = uint8_t(std::clamp(v, 0, 255));
                }
        }
    return plane;
}

TEST_P(FastKernels, PostprocessingIsBitExact) {
    constexpr int stride = 136, rows = 40;  // 16 blocks and a column of 8 beyond
    for (int n = 0; n < 300; ++n) {
        const auto plane = blocky_plane(rng, stride, rows);
        std::vector<uint8_t> qp(16);
        for (auto& q : qp) q = uint8_t(rng() % 4 == 0 ? 0 : 1 + rng() % 63);
        // Rows of 13 to 16 groups: the fast kernels' groups of four and the ones left over.
        const int groups = 13 + n % 4;
        auto expected = plane, actual = plane;
        for (int edge = 8; edge + 8 <= rows; edge += 8) {
            reference.postprocess.deblock_edge(expected.data() + edge * stride, stride, groups,
                                               qp.data());
            fast.postprocess.deblock_edge(actual.data() + edge * stride, stride, groups, qp.data());
        }
        ASSERT_EQ(actual, expected) << "deblocking, picture " << n;
        std::vector<uint8_t> dering_expected(plane.size(), 7), dering_actual = dering_expected;
        reference.postprocess.dering_row(plane.data() + 9 * stride + 1, stride,
                                         dering_expected.data() + 9 * stride + 1, stride, 16,
                                         qp.data());
        fast.postprocess.dering_row(plane.data() + 9 * stride + 1, stride,
                                    dering_actual.data() + 9 * stride + 1, stride, 16, qp.data());
        ASSERT_EQ(dering_actual, dering_expected) << "deringing, picture " << n;
        // A band's vertical edges, every height a band has, with room for the columns read
        // beside it.
        std::vector<uint8_t> band_qp(60);
        for (auto& q : band_qp) q = qp[rng() % qp.size()];
        // Widths of an odd and an even number of edges, and of one.
        const int width = std::array{120, 112, 16}[n % 3];
        for (int band_rows : {32, 24, 16, 8}) {
            std::vector<uint8_t> band_expected(plane.size(), 9), band_actual = band_expected,
                                                                 scratch(120 * 32);
            const uint8_t* from = plane.data() + 8 * stride + 8;
            reference.postprocess.deblock_band(from, stride, band_expected.data() + 8, stride,
                                               width, band_rows, band_qp.data(), scratch.data());
            fast.postprocess.deblock_band(from, stride, band_actual.data() + 8, stride, width,
                                          band_rows, band_qp.data(), scratch.data());
            ASSERT_EQ(band_actual, band_expected)
                << band_rows << "-row band " << width << " wide, picture " << n;
        }
        std::vector<uint8_t> turned_expected(size_t(136) * 40),
            turned_actual(turned_expected.size());
        reference.postprocess.transpose(plane.data(), stride, turned_expected.data(), 40, 136, 40);
        fast.postprocess.transpose(plane.data(), stride, turned_actual.data(), 40, 136, 40);
        ASSERT_EQ(turned_actual, turned_expected) << "transpose, picture " << n;
    }
}

// The whole plane, borders and guard bytes included, for the decoder's borders (32 luma, 16
// chroma), one the fast kernel hands to the portable one (8), and tiny pictures.
TEST_P(FastKernels, PaddingIsBitExact) {
    struct Geometry {
        int width, height, border;
    };
    for (const Geometry g : {Geometry{720, 576, 32}, Geometry{360, 288, 16}, Geometry{1, 1, 32},
                             Geometry{17, 3, 16}, Geometry{40, 24, 8}, Geometry{5, 0, 16}}) {
        const int stride = g.width + 2 * g.border, rows = g.height + 2 * g.border;
        std::vector<uint8_t> plane(size_t(stride) * rows + 2);
        for (auto& v : plane) v = uint8_t(rng());
        auto expected = plane, actual = plane;
        const size_t origin = 1 + size_t(g.border) * stride + g.border;
        reference.pad_plane(expected.data() + origin, stride, rows, g.border, 0, g.height);
        fast.pad_plane(actual.data() + origin, stride, rows, g.border, 0, g.height);
        ASSERT_EQ(actual, expected) << g.width << "x" << g.height << " border " << g.border;
        // In pieces of rows, as packet threads pad a picture, the last piece first.
        actual = plane;
        const int cut = g.height / 3;
        fast.pad_plane(actual.data() + origin, stride, rows, g.border, cut, g.height);
        fast.pad_plane(actual.data() + origin, stride, rows, g.border, 0, cut);
        ASSERT_EQ(actual, expected) << g.width << "x" << g.height << " in pieces at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, FastKernels, ::testing::ValuesIn(faster_levels()),
                         [](const auto& info) {
                             return std::string(info.param == KernelLevel::avx2 ? "avx2" : "sse2");
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FastKernels);

bool same_table(const DecoderKernels& a, const DecoderKernels& b) {
    if (a.idct_8x8 != b.idct_8x8 || a.idct_8x8_paired != b.idct_8x8_paired ||
        a.put_block != b.put_block || a.add_block != b.add_block ||
        a.idct_put[0] != b.idct_put[0] || a.idct_put[1] != b.idct_put[1] ||
        a.idct_add[0] != b.idct_add[0] || a.idct_add[1] != b.idct_add[1] ||
        a.dequantize_idct_put != b.dequantize_idct_put ||
        a.dequantize_weighted != b.dequantize_weighted ||
        a.dequantize_idct_add != b.dequantize_idct_add || a.pad_plane != b.pad_plane)
        return false;
    for (int i = 0; i < 16; ++i)
        if (a.predict[i] != b.predict[i]) return false;
    for (int i = 0; i < 2; ++i)
        if (a.average[i] != b.average[i]) return false;
    for (int i = 0; i < 4; ++i)
        if (a.convert[i] != b.convert[i] || a.convert_bt601[i] != b.convert_bt601[i]) return false;
    return a.postprocess.deblock_edge == b.postprocess.deblock_edge &&
           a.postprocess.dering_row == b.postprocess.dering_row &&
           a.postprocess.deblock_band == b.postprocess.deblock_band &&
           a.postprocess.transpose == b.postprocess.transpose;
}

TEST(SelectKernels, EnvironmentForcesThePortableKernels) {
    setenv("CORVIMO_PORTABLE_KERNELS", "1", 1);
    select_kernels();
    EXPECT_TRUE(same_table(kernels, reference_kernels()));
    setenv("CORVIMO_PORTABLE_KERNELS", "0", 1);
    select_kernels();
    EXPECT_TRUE(same_table(kernels, kernels_for_level(processor_kernel_level())));
    unsetenv("CORVIMO_PORTABLE_KERNELS");
    select_kernels();
    EXPECT_TRUE(same_table(kernels, kernels_for_level(processor_kernel_level())));
}

}  // namespace
}  // namespace corvimo
