// Real-world streams: ffmpeg's mpeg4 files with their own headers and video packets, and the
// same streams with the habits of other encoders, decoded against ffmpeg's decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "decoder/decoder_state.h"
#include "decoder/interlaced.h"
#include "decoder/macroblock.h"
#include "stream_compare.h"

namespace corvimo {
namespace {

using test::chroma_psnr;
using test::ffmpeg_luma;
using test::ffmpeg_pictures;
using test::luma_psnr;
using test::read_frames;

const std::string DATA = std::string(CORVIMO_TEST_DATA) + "/realworld/";

struct Decoded {
    std::vector<double> psnr;    // per frame, against ffmpeg's picture of the same index
    std::vector<double> chroma;  // the same for both chroma planes together
    std::vector<int> type;       // vop_coding_type, or -1 for a frame that decoded no VOP
    std::vector<bool> same;      // whether the picture equals the one before it
};

// Decodes every frame of the file and compares each picture with ffmpeg's of the same index.
Decoded decode_against_ffmpeg(const std::string& path) {
    Decoded d;
    int width = 0, height = 0;
    auto frames = read_frames(path, width, height);
    EXPECT_FALSE(frames.empty()) << path;
    auto reference = ffmpeg_pictures(path, width, height);
    EXPECT_EQ(reference.size(), frames.size()) << path;
    decoder_init(width, height, OUTPUT_RGB565);
    std::vector<uint8_t> previous;
    for (size_t i = 0; i < frames.size() && i < reference.size(); ++i) {
        decoder_state.vop_coding_type = -1;
        decode_frame(frames[i].data(), int32_t(frames[i].size()), nullptr, 0, 0);
        d.type.push_back(decoder_state.vop_coding_type);
        d.psnr.push_back(luma_psnr(reference[i], width, height));
        d.chroma.push_back(chroma_psnr(reference[i], width, height));
        std::vector<uint8_t> picture;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = decoder_state.reference_frame.y + y * decoder_state.luma_stride;
            picture.insert(picture.end(), row, row + width);
        }
        d.same.push_back(picture == previous);
        previous = std::move(picture);
    }
    decoder_release();
    return d;
}

std::string figures(const char* name, const Decoded& d) {
    std::string text = std::string(name) + " Y-PSNR:";
    static const char TYPES[] = "IPBS";
    for (size_t i = 0; i < d.psnr.size(); ++i) {
        char f[32];
        std::snprintf(f, sizeof f, " %c%.2f", d.type[i] >= 0 ? TYPES[d.type[i] & 3] : '-',
                      d.psnr[i]);
        text += f;
    }
    return text;
}

class Matrix : public testing::TestWithParam<const char*> {};

TEST_P(Matrix, MeetsThePsnrBarsAgainstFfmpeg) {
    const std::string name = GetParam();
    const std::string path = name == "sample" ? std::string(CORVIMO_SAMPLES) + "/corvimo-demo.avi"
                                              : DATA + name + ".avi";
    Decoded d = decode_against_ffmpeg(path);
    std::printf("%s\n", figures(GetParam(), d).c_str());
    for (size_t i = 0; i < d.psnr.size(); ++i) {
        if (d.type[i] < 0) {
            // An empty chunk (a frame the encoder dropped) shows the last picture again, where
            // ffmpeg's constant-rate output fills the gap with the next one.
            EXPECT_TRUE(d.same[i]) << "frame " << i;
            continue;
        }
        ASSERT_TRUE(d.type[i] == 0 || d.type[i] == 1) << "frame " << i;
        const double bar = d.type[i] == 0 ? 50.0 : 40.0;
        EXPECT_GE(d.psnr[i], bar) << "frame " << i;
        EXPECT_GE(d.chroma[i], bar) << "frame " << i << " (chroma)";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Realworld, Matrix,
    testing::Values(
        // sizes and quantisers, ffmpeg's threads (video packets)
        "q5_176x144", "q2_176x144", "q31_352x288", "rate_640x480", "q10_720x576", "q6_200x120",
        // slices, and one thread without video packets
        "slices3_176x144", "slices5_320x240", "single_176x144",
        // four vectors, AC prediction, fast motion, GOPs, pixel aspect ratio
        "mv4_352x288", "acpred_320x240", "fcode_320x240", "gop1_176x144", "gop250_176x144",
        "par_176x144",
        // sizes that are not multiples of 16 (motion across the right and bottom edges), and
        // the same content at a multiple of 16
        "edge_640x360", "edge_640x352", "edge_854x480", "edge_1920x1080", "edge_161x97",
        "edge_160x96", "edge_8x8", "edge_1x1",
        // quantisers that change within pictures, with AC prediction
        "qprd_320x240", "masks_320x240",
        // MPEG quantisation: default matrices, the film's own, changing quantisers
        "mpegq_352x288", "mpegqmat_352x288", "mpegqrd_320x240",
        // data partitioning: an intra picture; packets; one packet per picture
        "partitioned_176x144", "dp_176x144", "dp1_176x144",
        // interlaced: field DCT with the alternate vertical scan, and with AC prediction
        "il_intra_176x144", "il_intra_aic_176x144",
        // interlaced P-VOPs with field motion: top and bottom field first, motion across the
        // edges, a partial macroblock size, four vectors with AC prediction and the alternate scan
        "il_p_top_176x144", "il_p_bottom_161x97", "il_p_mv4_176x144",
        // interlaced with quarter-sample motion: top field first; bottom field first with four
        // vectors at a partial macroblock size
        "il_qpel_top_176x144", "il_qpel_mv4_161x97",
        // interlaced with quarter-sample motion: top field first; bottom field first with four
        // vectors at a partial macroblock size
        "il_qpel_top_176x144", "il_qpel_mv4_161x97",
        // quarter-sample motion: one vector, four, fast motion, across the edges of a picture
        // whose size is not a multiple of 16
        "qpel_176x144", "qpelmv4_352x288", "qpelfast_320x240", "qpeledge_161x97",
        // other encoders' header habits
        "olid_176x144", "vbv_176x144", "userdata_176x144", "nogov_200x120", "noresync_176x144",
        "allhabits_176x144",
        // the bundled film
        "sample"));

double lowest(const Decoded& d) {
    double low = 99.0;
    for (double p : d.psnr) low = std::min(low, p);
    return low;
}

// A picture whose size is not a multiple of 16 keeps the decoded samples of its partial
// macroblocks for prediction: over a long GOP its pictures stay as close to ffmpeg's as those of
// the same content cut to a multiple of 16.
TEST(Realworld, EdgeFilmsMatchTheSameContentAtAMultipleOf16) {
    const char* pairs[][2] = {{"edge_640x360", "edge_640x352"}, {"edge_161x97", "edge_160x96"}};
    for (const auto& pair : pairs) {
        Decoded edge = decode_against_ffmpeg(DATA + pair[0] + ".avi");
        Decoded whole = decode_against_ffmpeg(DATA + pair[1] + ".avi");
        ASSERT_EQ(edge.psnr.size(), whole.psnr.size()) << pair[0];
        EXPECT_GE(lowest(edge), lowest(whole) - 3.0) << figures(pair[0], edge) << "\n"
                                                     << figures(pair[1], whole);
    }
}

// The samples of the partial macroblocks beyond the picture stay as decoded (in this film's
// third picture they are not all copies of the last visible column and row); the border
// padding begins after the last whole macroblock column and row.
TEST(Realworld, PaddingBeginsBeyondTheMacroblockGrid) {
    int width = 0, height = 0;
    auto frames = read_frames(DATA + "edge_161x97.avi", width, height);
    ASSERT_GE(frames.size(), 3u);
    decoder_init(width, height, OUTPUT_RGB565);
    for (int i = 0; i < 3; ++i)
        decode_frame(frames[i].data(), int32_t(frames[i].size()), nullptr, 0, 0);
    const DecoderState& s = decoder_state;
    ASSERT_EQ(s.luma_stride, 176 + 64);
    ASSERT_EQ(s.luma_rows, 112 + 64);
    auto at = [&](int row, int x) { return s.reference_frame.y[row * s.luma_stride + x]; };
    int columns = 0, rows = 0;  // samples beyond the picture unlike its last column or row
    for (int r = 0; r < 112; ++r) {
        for (int x = 161; x < 176; ++x) columns += at(r, x) != at(r, 160);
        for (int x = 176; x < 176 + 32; ++x) ASSERT_EQ(at(r, x), at(r, 175)) << r << ", " << x;
    }
    for (int r = 97; r < 112; ++r)
        for (int x = 0; x < 176; ++x) rows += at(r, x) != at(96, x);
    EXPECT_GT(columns, 0);
    EXPECT_GT(rows, 0);
    for (int x = -32; x < 176 + 32; ++x) ASSERT_EQ(at(112 + 31, x), at(111, std::clamp(x, 0, 175)));
    decoder_release();
}

// The films with quantiser changes do change the quantiser within their intra pictures: the AC
// prediction store records the quantiser of every block's macroblock.
TEST(Realworld, QuantiserChangesWithinIntraPictures) {
    for (const char* name : {"qprd_320x240", "masks_320x240", "mpegqrd_320x240", "dp1_176x144"}) {
        int width = 0, height = 0;
        auto frames = read_frames(DATA + name + ".avi", width, height);
        ASSERT_FALSE(frames.empty()) << name;
        decoder_init(width, height, OUTPUT_RGB565);
        decode_frame(frames[0].data(), int32_t(frames[0].size()), nullptr, 0, 0);
        ASSERT_EQ(decoder_state.vop_coding_type, 0) << name;
        const PredictionStore& p = prediction_store;
        std::vector<int> quantizers;
        for (int r = 1; r < p.luma_rows; ++r)
            for (int c = 1; c < p.luma_pitch; ++c) {
                // 0: a cell made neutral for a later video packet
                const int q = p.ac_row_luma[r * p.luma_pitch + c].quantizer;
                if (q) quantizers.push_back(q);
            }
        std::sort(quantizers.begin(), quantizers.end());
        quantizers.erase(std::unique(quantizers.begin(), quantizers.end()), quantizers.end());
        EXPECT_GE(quantizers.size(), 3u) << name;
        decoder_release();
    }
}

// The film with matrices of its own loads them (the encoder was given them in raster order).
TEST(Realworld, MpegQuantisationLoadsTheFilmsMatrices) {
    int width = 0, height = 0;
    auto frames = read_frames(DATA + "mpegqmat_352x288.avi", width, height);
    ASSERT_FALSE(frames.empty());
    decoder_init(width, height, OUTPUT_RGB565);
    decode_frame(frames[0].data(), int32_t(frames[0].size()), nullptr, 0, 0);
    const DecoderState& s = decoder_state;
    EXPECT_EQ(s.quant_type, 1);
    EXPECT_EQ(s.load_intra_quant_mat, 1);
    EXPECT_EQ(s.load_nonintra_quant_mat, 1);
    for (int r = 1; r < 64; ++r) {
        EXPECT_EQ(s.intra_quant_mat[r], 8 + r % 8 * 3 + r / 8 * 5) << r;
        EXPECT_EQ(s.nonintra_quant_mat[r], 12 + r % 8 * 2 + r / 8 * 4) << r;
    }
    decoder_release();
}

// The interlaced films are what their names say: an interlaced layer, the field order they
// were made with, the alternate vertical scan where it was asked for, and in the films with
// P-VOPs macroblocks predicted field by field. The quarter-sample ones give their field
// vectors every quarter fraction, and negative odd components (where halving by truncation and
// by rounding down part), across both.
TEST(Realworld, InterlacedFilmsCarryTheirFieldOrderScanAndFieldMotion) {
    struct Film {
        const char* name;
        int top_field_first, alternate_scan;
        bool field_motion;
        int quarter_sample = 0;
    };
    const Film films[] = {
        {"il_intra_176x144", 1, 1, false},     {"il_intra_aic_176x144", 0, 0, false},
        {"il_p_top_176x144", 1, 0, true},      {"il_p_bottom_161x97", 0, 0, true},
        {"il_p_mv4_176x144", 0, 1, true},      {"il_qpel_top_176x144", 1, 0, true, 1},
        {"il_qpel_mv4_161x97", 0, 0, true, 1},
    };
    int fractions = 0;  // bit 4 * (y & 3) + (x & 3) for every quarter-sample field vector
    bool odd_negative_x = false, odd_negative_y = false;
    for (const Film& f : films) {
        int width = 0, height = 0;
        auto frames = read_frames(DATA + f.name + ".avi", width, height);
        ASSERT_FALSE(frames.empty()) << f.name;
        decoder_init(width, height, OUTPUT_RGB565);
        const DecoderState& s = decoder_state;
        int field_macroblocks = 0;
        for (const auto& frame : frames) {
            decode_frame(frame.data(), int32_t(frame.size()), nullptr, 0, 0);
            EXPECT_EQ(s.interlaced, 1) << f.name;
            EXPECT_EQ(s.top_field_first, f.top_field_first) << f.name;
            EXPECT_EQ(s.alternate_vertical_scan_flag, f.alternate_scan) << f.name;
            EXPECT_EQ(s.quarter_sample, f.quarter_sample) << f.name;
            if (s.vop_coding_type != 1) continue;
            for (int i = 0; i < s.mb_count; ++i) {
                const FieldMotion& m = s.field_store[i];
                field_macroblocks += m.field;
                if (!m.field || !s.quarter_sample) continue;
                for (int k = 0; k < 2; ++k) {
                    fractions |= 1 << (4 * (m.vectors.y[k] & 3) + (m.vectors.x[k] & 3));
                    odd_negative_x |= m.vectors.x[k] < 0 && (m.vectors.x[k] & 1);
                    odd_negative_y |= m.vectors.y[k] < 0 && (m.vectors.y[k] & 1);
                }
            }
        }
        EXPECT_EQ(field_macroblocks > 0, f.field_motion) << f.name;
        decoder_release();
    }
    EXPECT_EQ(fractions, 0xFFFF);
    EXPECT_TRUE(odd_negative_x);
    EXPECT_TRUE(odd_negative_y);
}

// S-VOPs are not decoded: the reference picture repeats, and everything decoded around them
// still matches ffmpeg's. Each stream plays to its end.
TEST(Realworld, GmcSVopsRepeatThePictureBeforeThem) {
    Decoded d = decode_against_ffmpeg(DATA + "gmc_176x144.avi");
    std::printf("%s\n", figures("gmc_176x144", d).c_str());
    ASSERT_GE(d.type.size(), 2u);
    EXPECT_EQ(d.type[0], 0);
    EXPECT_GE(d.psnr[0], 50.0);
    for (size_t i = 1; i < d.type.size(); ++i) {
        EXPECT_EQ(d.type[i], 3) << "frame " << i;
        EXPECT_TRUE(d.same[i]) << "frame " << i;
    }
}

// The quarter-sample films meet the cases they are in the matrix for: vectors at every quarter
// fraction, four-vector macroblocks, f codes above 3, and vectors whose reference area lies
// beyond the picture.
TEST(Realworld, QuarterSampleFilmsReachTheirCases) {
    struct Reach {
        int fractions = 0;  // bit 4 * (y & 3) + (x & 3) for every vector's fraction
        bool four = false, outside = false;
        int fcode = 0;
    };
    auto reach = [](const char* name) {
        Reach k;
        int width = 0, height = 0;
        const auto frames = read_frames(DATA + name + ".avi", width, height);
        decoder_init(width, height, OUTPUT_RGB565);
        const DecoderState& s = decoder_state;
        for (const auto& f : frames) {
            decode_frame(f.data(), int32_t(f.size()), nullptr, 0, 0);
            if (s.vop_coding_type != 1) continue;
            EXPECT_EQ(s.quarter_sample, 1) << name;
            k.fcode = std::max(k.fcode, int(s.vop_fcode_forward));
            for (int my = 0; my < s.mb_height; ++my)
                for (int mx = 0; mx < s.mb_width; ++mx) {
                    const int mode = s.mode(my + 1, mx + 1);
                    if (mode != MB_TYPE_INTER && mode != MB_TYPE_INTER_Q && mode != MB_TYPE_INTER4V)
                        continue;
                    k.four |= mode == MB_TYPE_INTER4V;
                    for (int b = 0; b < 4; ++b) {
                        const int vx = s.mv(0, b, my + 1, mx + 1), vy = s.mv(1, b, my + 1, mx + 1);
                        k.fractions |= 1 << (4 * (vy & 3) + (vx & 3));
                        const int x = 16 * mx + 8 * (b & 1) + (vx >> 2);
                        const int y = 16 * my + 8 * (b >> 1) + (vy >> 2);
                        k.outside |= x < 0 || y < 0 || x + 8 > width || y + 8 > height;
                    }
                }
        }
        decoder_release();
        return k;
    };
    const Reach drift = reach("qpel_176x144"), four = reach("qpelmv4_352x288");
    const Reach fast = reach("qpelfast_320x240"), edge = reach("qpeledge_161x97");
    EXPECT_EQ(drift.fractions | four.fractions | fast.fractions | edge.fractions, 0xFFFF);
    EXPECT_FALSE(drift.four);
    EXPECT_TRUE(four.four);
    EXPECT_GE(fast.fcode, 4);
    EXPECT_TRUE(fast.outside);
    EXPECT_TRUE(edge.outside);
}

// A partitioned packet cut short (its second and third partitions lost) ends its VOP without
// reading past the frame; the film decodes on and its next intra picture meets the bar.
TEST(Realworld, CutPartitionsEndTheirVop) {
    int width = 0, height = 0;
    auto frames = read_frames(DATA + "dp_176x144.avi", width, height);
    auto reference = ffmpeg_luma(DATA + "dp_176x144.avi", width, height);
    ASSERT_GE(frames.size(), 5u);
    ASSERT_EQ(reference.size(), frames.size());
    decoder_init(width, height, OUTPUT_RGB565);
    for (size_t i = 0; i < 5; ++i) {
        std::vector<uint8_t> frame = frames[i];
        if (i == 1 || i == 2) frame.resize(frame.size() / (i == 1 ? 3 : 2));
        decode_frame(frame.data(), int32_t(frame.size()), nullptr, 0, 0);
    }
    EXPECT_EQ(decoder_state.vop_coding_type, 0);
    EXPECT_GE(luma_psnr(reference[4], width, height), 50.0);
    decoder_release();
}

}  // namespace
}  // namespace corvimo
