// Post-processing for display: what the edge filter and the deringing pass do to simple blocks,
// and on low-rate films made by ffmpeg from a known source, that the filtered pictures are
// closer to the source and show less of the block grid, while the pictures the decoder
// predicts from stay exactly as without the filter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "decoder/decoder_state.h"
#include "decoder/kernels.h"
#include "decoder/postprocess.h"
#include "stream_compare.h"

namespace corvimo {
namespace {

// A plane of 16 x 24 samples: rows 0..7 at top, rows 8..23 at bottom (one edge at row 8).
struct EdgePlane {
    static constexpr int stride = 16;
    std::vector<uint8_t> v = std::vector<uint8_t>(stride * 24);
    EdgePlane(int top, int bottom) {
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < stride; ++x) v[y * stride + x] = uint8_t(y < 8 ? top : bottom);
    }
    int at(int y) const { return v[y * stride + 3]; }
    void deblock(int qp) {
        const uint8_t strength[2] = {uint8_t(qp), uint8_t(qp)};
        reference_kernels().postprocess.deblock_edge(v.data() + 8 * stride, stride, 2, strength);
    }
};

TEST(Deblocking, SmoothsASmallStepBetweenFlatBlocksAndKeepsARealEdge) {
    struct Case {
        int top, bottom, qp;
        bool smoothed;
    };
    // A step below twice the quantiser is the quantiser's doing; a larger one is the picture's.
    for (const Case c : {Case{100, 112, 8, true}, Case{100, 140, 8, false},
                         Case{100, 112, 0, false}, Case{60, 50, 31, true}}) {
        EdgePlane p(c.top, c.bottom);
        p.deblock(c.qp);
        SCOPED_TRACE(std::to_string(c.top) + " " + std::to_string(c.bottom) + " qp " +
                     std::to_string(c.qp));
        if (!c.smoothed) {
            EXPECT_EQ(p.v, EdgePlane(c.top, c.bottom).v);
            continue;
        }
        // Rows 4..11 now climb from one level to the other in steps no larger than the step
        // was, and the samples beyond them are untouched.
        for (int y = 4; y < 11; ++y)
            EXPECT_LT(std::abs(p.at(y + 1) - p.at(y)), std::abs(c.bottom - c.top) / 2);
        EXPECT_EQ(p.at(3), c.top);
        EXPECT_EQ(p.at(12), c.bottom);
    }
}

TEST(Deblocking, DefaultModeOnTexturePullsOnlyTheTwoEdgeSamples) {
    EdgePlane p(0, 0);
    // A ramp too steep for the DC-offset mode, with an offset between the blocks.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < EdgePlane::stride; ++x)
            p.v[y * EdgePlane::stride + x] = uint8_t(100 + 3 * y + (y < 8 ? 0 : 12));
    const auto before = p.v;
    p.deblock(10);
    for (int y = 0; y < 24; ++y)
        if (y != 7 && y != 8) {
            EXPECT_EQ(p.at(y), before[y * EdgePlane::stride + 3]) << y;
        }
    EXPECT_LT(std::abs(p.at(8) - p.at(7)), std::abs(before[8 * 16 + 3] - before[7 * 16 + 3]));
}

TEST(Deringing, SmoothsEachSideOfAnEdgeButNeverAcrossIt) {
    // An 8 x 8 block (with its one-sample border) split by a vertical edge at column 4, each
    // side with a ripple.
    constexpr int stride = 10;
    std::vector<uint8_t> src(stride * 10), dst(stride * 10, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            src[y * stride + x] = uint8_t((x < 5 ? 40 : 200) + ((x + y) & 1) * 6);
    const uint8_t qp[1] = {12};
    reference_kernels().postprocess.dering_row(src.data() + stride + 1, stride,
                                               dst.data() + stride + 1, stride, 1, qp);
    for (int y = 1; y < 9; ++y)
        for (int x = 1; x < 9; ++x) {
            const int in = src[y * stride + x], out = dst[y * stride + x];
            EXPECT_LE(std::abs(out - in), 6) << "never more than half the quantiser";
            if (x == 4 || x == 5) {
                EXPECT_EQ(out, in) << "the edge is kept at " << x;
            } else {
                EXPECT_NEAR(out, x < 5 ? 43 : 203, 1) << "the ripple is smoothed at " << x;
            }
        }
}

// The low-rate films: ffmpeg's mpeg4 at a given bit rate from a soft synthetic source.
class LowRateFilms : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/corvimo-clean-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    static void TearDownTestSuite() { std::system(("rm -rf '" + dir + "'").c_str()); }
    static std::string dir;

    static constexpr int width = 640, height = 272, frames = 20;
    static std::string source() { return "mandelbrot=size=640x272:rate=25"; }
    // The source's luma planes.
    static std::vector<std::vector<uint8_t>> source_luma() {
        const std::string command = "ffmpeg -v error -f lavfi -i '" + source() + "' -frames:v " +
                                    std::to_string(frames) + " -f rawvideo -pix_fmt yuv420p -";
        std::vector<std::vector<uint8_t>> planes;
        FILE* p = popen(command.c_str(), "r");
        if (!p) return planes;
        const size_t luma = size_t(width) * height;
        std::vector<uint8_t> picture(luma * 3 / 2);
        while (std::fread(picture.data(), 1, picture.size(), p) == picture.size())
            planes.emplace_back(picture.begin(), picture.begin() + long(luma));
        pclose(p);
        return planes;
    }
    static std::string film(const std::string& rate) {
        const std::string path = dir + "/film_" + rate + ".avi";
        const std::string command = "ffmpeg -v error -y -f lavfi -i '" + source() + "' -frames:v " +
                                    std::to_string(frames) +
                                    " -pix_fmt yuv420p -c:v mpeg4 -bf 0 -g 250 -b:v " + rate +
                                    " '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
};
std::string LowRateFilms::dir;

// The luma of planes, width x height.
std::vector<uint8_t> luma_of(const FramePlanes& planes, int width, int height) {
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = planes.y + y * decoder_state.luma_stride;
        out.insert(out.end(), row, row + width);
    }
    return out;
}

// Every plane of a picture, for comparing the pictures as decoded.
std::vector<uint8_t> all_planes(const FramePlanes& planes, int width, int height) {
    std::vector<uint8_t> out = luma_of(planes, width, height);
    for (const uint8_t* plane : {planes.cb, planes.cr})
        for (int y = 0; y < height / 2; ++y) {
            const uint8_t* row = plane + y * decoder_state.chroma_stride;
            out.insert(out.end(), row, row + width / 2);
        }
    return out;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / std::max(sum, 1e-9));
}

// Mean absolute step across the 8-sample block boundaries minus the mean step inside blocks.
double block_edge_measure(const std::vector<uint8_t>& p, int width, int height) {
    double edge = 0, inside = 0;
    long edges = 0, insides = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int v = p[size_t(y) * width + x];
            if (x + 1 < width) {
                const double d = std::abs(p[size_t(y) * width + x + 1] - v);
                (x % 8 == 7 ? edge : inside) += d;
                ++(x % 8 == 7 ? edges : insides);
            }
            if (y + 1 < height) {
                const double d = std::abs(p[size_t(y + 1) * width + x] - v);
                (y % 8 == 7 ? edge : inside) += d;
                ++(y % 8 == 7 ? edges : insides);
            }
        }
    return edge / double(edges) - inside / double(insides);
}

TEST_F(LowRateFilms, FilteredPicturesAreCloserToTheSourceAndTheDecodeIsUnchanged) {
    const auto source = source_luma();
    ASSERT_EQ(int(source.size()), frames);
    for (const std::string rate : {"300k", "700k"}) {
        SCOPED_TRACE(rate);
        int w = 0, h = 0;
        const auto stream = test::read_frames(film(rate), w, h);
        ASSERT_EQ(int(stream.size()), frames);
        // Decoded twice: at level 0, and with the filter, whose pictures are taken as well as
        // the decoder's own.
        std::vector<std::vector<uint8_t>> decoded[2];
        double plain_psnr = 0, clean_psnr = 0, plain_edges = 0, clean_edges = 0;
        for (int32_t level : {0, POSTPROC_CLEAN_VIDEO}) {
            decoder_init(width, height, OUTPUT_RGB565);
            ASSERT_EQ(decoder_call(nullptr, OP_SET_POSTPROC, &level), 0);
            for (int i = 0; i < frames; ++i) {
                decode_frame_vops(stream[i].data(), int32_t(stream[i].size()));
                Picture p;
                while (next_picture(p)) {
                    decoded[level != 0].push_back(all_planes(p.planes, width, height));
                    const FramePlanes shown = shown_planes(p.planes);
                    const auto luma = luma_of(shown, width, height);
                    const auto& original = source[decoded[level != 0].size() - 1];
                    if (level == 0) {
                        EXPECT_EQ(shown.y, p.planes.y) << "level 0 shows the picture itself";
                        plain_psnr += psnr(original, luma) / frames;
                        plain_edges += block_edge_measure(luma, width, height) / frames;
                    } else {
                        EXPECT_NE(shown.y, p.planes.y);
                        clean_psnr += psnr(original, luma) / frames;
                        clean_edges += block_edge_measure(luma, width, height) / frames;
                    }
                }
            }
            decoder_release();
        }
        ASSERT_EQ(decoded[0].size(), decoded[1].size());
        EXPECT_TRUE(decoded[0] == decoded[1]) << "the filter changed a decoded picture";
        std::printf("%s: Y-PSNR %.2f -> %.2f dB, block edges %.3f -> %.3f\n", rate.c_str(),
                    plain_psnr, clean_psnr, plain_edges, clean_edges);
        EXPECT_GE(clean_psnr, plain_psnr + 0.1);
        EXPECT_LE(clean_edges, plain_edges / 2);
    }
}

// Converting band by band as the filter finishes the rows writes, in every layout, what
// converting the filtered planes whole writes, and nothing else: on a film whose size is no
// multiple of 16, and on one taller than the windows the rows go through.
TEST(Postprocessing, BandByBandConversionWritesTheWholePicturesPixels) {
    for (const char* name : {"bf2_edge_161x97", "bf2_mv4_aic_352x288"}) {
        SCOPED_TRACE(name);
        int width = 0, height = 0;
        const auto stream = test::read_frames(
            std::string(CORVIMO_TEST_DATA) + "/bframes/" + name + ".avi", width, height);
        ASSERT_FALSE(stream.empty());
        for (int32_t mode : {OUTPUT_RGB565, OUTPUT_RGB565_ROTATED, OUTPUT_RGB565_DOUBLE,
                             OUTPUT_RGB565_ROTATED_DOUBLE}) {
            SCOPED_TRACE(mode);
            const bool rotated = output_rotated(mode), doubled = output_doubled(mode);
            const int along = rotated ? height : width;
            const int lines = (rotated ? width : height) * (doubled ? 2 : 1);
            const int line_skip = (doubled ? along : 0) + 3;
            const size_t size = size_t(lines) * size_t(along + line_skip) + 64;
            decoder_init(width, height, mode);
            int32_t level = POSTPROC_CLEAN_VIDEO;
            ASSERT_EQ(decoder_call(nullptr, OP_SET_POSTPROC, &level), 0);
            int pictures = 0;
            for (size_t i = 0; i < stream.size() && pictures < 6; ++i) {
                decode_frame_vops(stream[i].data(), int32_t(stream[i].size()));
                Picture p;
                while (next_picture(p)) {
                    std::vector<uint16_t> whole(size, 0x1234), bands(size, 0x1234);
                    convert_picture(shown_planes(p.planes), whole.data(), line_skip);
                    show_picture(p.planes, bands.data(), line_skip);
                    ASSERT_TRUE(whole == bands) << "picture " << pictures;
                    ++pictures;
                }
            }
            decoder_release();
            EXPECT_GT(pictures, 2);
        }
    }
}

TEST(Postprocessing, LevelOutsideTheRangeIsRefusedAndChangesNothing) {
    decoder_init(32, 32, OUTPUT_RGB565);
    const OutputConverter own = decoder_state.converter;
    for (int32_t level : {-1, 101}) {
        EXPECT_EQ(decoder_call(nullptr, OP_SET_POSTPROC, &level), 2);
        EXPECT_EQ(decoder_state.postproc_level, 0);
        EXPECT_EQ(decoder_state.converter, own);
    }
    int32_t level = 100;
    EXPECT_EQ(decoder_call(nullptr, OP_SET_POSTPROC, &level), 0);
    EXPECT_EQ(decoder_state.converter, kernels.convert_bt601[0]);
    DecoderParams rotated{32, 32, 0, OUTPUT_RGB565_ROTATED};
    decoder_call(nullptr, OP_SET_OUTPUT, &rotated);
    EXPECT_EQ(decoder_state.converter, kernels.convert_bt601[1])
        << "the level stays with the output";
    level = 0;
    EXPECT_EQ(decoder_call(nullptr, OP_SET_POSTPROC, &level), 0);
    EXPECT_EQ(decoder_state.converter, kernels.convert[1]);
    decoder_release();
    EXPECT_EQ(postproc_strength(31, 50), 31);
    EXPECT_EQ(postproc_strength(31, 100), 62);
    EXPECT_EQ(postproc_strength(5, 1), 0);
    EXPECT_EQ(postproc_strength(31, 0), 0);
}

}  // namespace
}  // namespace corvimo
