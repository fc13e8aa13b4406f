#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "decoder/decoder.h"
#include "decoder/decoder_state.h"
#include "decoder/macroblock.h"
#include "decoder/motion_compensation.h"
#include "stream_builder.h"

namespace corvimo {
namespace {

using test::BitWriter;

// Component c of the predictor of the macroblock's vector (b = -1) or of block b's.
int predicted(int b, int c) {
    int32_t v[2];
    predict_vector(b, v);
    return v[c];
}

class Motion : public testing::Test {
protected:
    void SetUp() override {
        decoder_init(64, 48, OUTPUT_RGB565);  // 4 x 3 macroblocks
        decoder_state.vop_coding_type = 1;
        decoder_state.vop_fcode_forward = 1;
        decoder_state.vop_rounding_type = 0;
        decoder_state.video_packet_start = 0;  // an earlier test's film may have left its last
    }
    void TearDown() override { decoder_release(); }
    void at(int x, int y) {
        decoder_state.mb_x = x;
        decoder_state.mb_y = y;
    }
    void set_mv(int x, int y, int b, int vx, int vy) {
        decoder_state.mv(0, b, y + 1, x + 1) = vx;
        decoder_state.mv(1, b, y + 1, x + 1) = vy;
    }
    void start(BitWriter w) {
        w.put(0, 32);
        frame_ = w.bytes();
        decoder_state.reader.start(frame_.data(), int32_t(frame_.size()));
    }
    std::vector<uint8_t> frame_;
};

TEST_F(Motion, OneVectorPredictors) {
    at(0, 0);
    EXPECT_EQ(predicted(-1, 0), 0);
    set_mv(0, 0, 1, 6, -2);
    at(1, 0);
    EXPECT_EQ(predicted(-1, 0), 6);  // top row: the left neighbour alone
    EXPECT_EQ(predicted(-1, 1), -2);
    // mb_x 0 below the top row: MV1 is the border's 0; median(0, 4, -6) = 0.
    set_mv(0, 0, 2, 4, 0);
    set_mv(1, 0, 2, -6, 0);
    at(0, 1);
    EXPECT_EQ(predicted(-1, 0), 0);
    // At the right edge the above-right candidate is the border's 0.
    set_mv(3, 0, 2, 8, 0);
    set_mv(2, 1, 1, 10, 0);
    at(3, 1);
    EXPECT_EQ(predicted(-1, 0), 8);  // median(10, 8, 0)
}

TEST_F(Motion, FourVectorPredictorsInTheTopRow) {
    at(1, 0);
    set_mv(0, 0, 1, 3, 0);
    set_mv(1, 0, 0, -5, 0);
    EXPECT_EQ(predicted(0, 0), 3);   // left, block 1 alone
    EXPECT_EQ(predicted(1, 0), -5);  // own block 0 alone
    set_mv(1, 0, 1, 7, 0);
    set_mv(0, 0, 3, 1, 0);
    EXPECT_EQ(predicted(2, 0), 1);  // median(left 3: 1, own 0: -5, own 1: 7)
    set_mv(1, 0, 2, 2, 0);
    EXPECT_EQ(predicted(3, 0), 2);  // median(own 2: 2, -5, 7)
}

TEST_F(Motion, VectorsWrapIntoTheFcodeRange) {
    struct Case {
        int fcode, predictor;
        const char* bits;  // horizontal code (and residual), vertical code 0
        int expected;
    } cases[] = {
        {1, 30, "00001010", 35 - 64},  // code 5
        {1, -30, "00001011", -35 + 64},
        {2, 0,
         "00010"
         "1",
         6},  // code 3, residual 1: (3 - 1) * 2 + 1 + 1
        {2, 0,
         "00011"
         "0",
         -5},                // code -3, residual 0
        {0, 0, "00010", 3},  // fcode 0 taken as 1
    };
    for (const Case& c : cases) {
        decoder_state.vop_fcode_forward = c.fcode;
        set_mv(0, 0, 1, c.predictor, 0);
        at(1, 0);
        BitWriter w;
        w.code(c.bits);
        w.code("1");  // vertical code 0 reads no residual
        w.code("1");
        start(w);
        decode_motion_vector(-1);
        for (int b = 0; b < 4; ++b) EXPECT_EQ(decoder_state.mv(0, b, 1, 2), c.expected) << c.bits;
        EXPECT_EQ(decoder_state.mv(1, 0, 1, 2), 0);
        EXPECT_EQ(decoder_state.reader.read(1), 1u) << c.bits;  // exactly the vector's bits
    }
}

TEST_F(Motion, ChromaVectors) {
    const int one[][2] = {{5, 3}, {4, 2}, {6, 3}, {-5, -3}, {-6, -3}, {-4, -2}, {1, 1}, {-1, -1}};
    for (const auto& c : one) EXPECT_EQ(chroma_vector(c[0]), c[1]) << c[0];
    const int four[][2] = {{3, 1}, {8, 1}, {16, 2}, {-3, -1}, {28, 3}, {0, 0}};
    for (const auto& c : four) EXPECT_EQ(chroma_vector_sum(c[0]), c[1]) << c[0];
}

// Half- and quarter-sample vectors (these at fractions that filter: a constant area gives the
// constant back).
TEST_F(Motion, VectorsFarOutsideTheBordersReadTheEdge) {
    DecoderState& s = decoder_state;
    // A reference whose every row is its row number and left column distinct.
    for (int y = -32; y < 48 + 32; ++y)
        for (int x = -32; x < 64 + 32; ++x)
            s.reference_frame.y[y * s.luma_stride + x] = uint8_t(y & 0xFF);
    for (int y = 0; y < 48; ++y) s.reference_frame.y[y * s.luma_stride] = 200;
    for (int y = -32; y < 0; ++y) s.reference_frame.y[y * s.luma_stride - 32] = 200;  // border
    for (const auto predict : {predict_block, predict_block_quarter}) {
        const int unit = predict == predict_block ? 2 : 4;
        // 500 samples to the left and 300 down: every sample is the left edge's bottom (200).
        predict(s.reference_frame.y, s.current_frame.y, s.luma_stride, 16, 0, 0, -500 * unit - 1,
                300 * unit + 2);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) ASSERT_EQ(s.current_frame.y[y * s.luma_stride + x], 200);
        // Far to the right and up: row 0's right end.
        predict(s.reference_frame.y, s.current_frame.y + 8 * s.luma_stride + 8, s.luma_stride, 8, 8,
                8, 500 * unit + 1, -500 * unit + 1);
        for (int y = 8; y < 16; ++y)
            for (int x = 8; x < 16; ++x) ASSERT_EQ(s.current_frame.y[y * s.luma_stride + x], 0);
    }
}

// A quarter-sample field block reads every other line of the plane from its field's first line;
// lines off the picture take the nearest line of the picture as a frame (which may lie in the
// other field), near it (within the padded borders) and far from it alike.
TEST_F(Motion, QuarterSampleFieldBlocksReadTheirFieldsLines) {
    DecoderState& s = decoder_state;
    const int ls = s.luma_stride;
    // A padded reference whose every row holds 32 + the number of its nearest picture row.
    for (int y = -32; y < 48 + 32; ++y)
        for (int x = -32; x < 64 + 32; ++x)
            s.reference_frame.y[y * ls + x] = uint8_t(32 + std::clamp(y, 0, 47));
    struct Case {
        int parity, y, dy, mv_x;  // field row of the block, whole field rows down, vector x
    };
    const Case cases[] = {{1, 8, 3, 13},           {0, 0, -5, 2},   {1, 16, 400, -3},
                          {0, 16, 400, 1},         {1, 0, -400, 6}, {1, 16, 5, -4000 * 4 + 3},
                          {0, 8, -1, 4000 * 4 + 2}};
    for (const Case& c : cases) {
        uint8_t* dst = s.current_frame.y + c.parity * ls;
        predict_field_block_quarter(s.reference_frame.y, c.parity, dst, 8, c.y, c.mv_x, 4 * c.dy);
        for (int r = 0; r < 8; ++r) {
            const int expected = 32 + std::clamp(2 * (c.y + c.dy + r) + c.parity, 0, 47);
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(dst[r * 2 * ls + x], expected) << c.parity << " " << c.dy << " " << r;
        }
    }
}

// With quarter-sample vectors the chrominance vector is derived from the luminance vectors
// halved toward zero: one vector 5 -> 2 -> 1, -7 -> -3 -> -1, 6 -> 3 -> 1; four vectors -1 each
// -> 0 (sum 0), 3 each -> 1 each (sum 4) -> 1, -3, -3, -3, -2 -> -1 each (sum -4) -> -1.
TEST_F(Motion, QuarterSampleChromaVectorsComeFromHalvedLumaVectors) {
    DecoderState& s = decoder_state;
    s.quarter_sample = 1;
    uint32_t seed = 7;
    for (uint8_t* plane : {s.reference_frame.cb, s.reference_frame.cr})
        for (int y = -16; y < 24 + 16; ++y)
            for (int x = -16; x < 32 + 16; ++x) {
                seed = seed * 1103515245 + 12345;
                plane[y * s.chroma_stride + x] = uint8_t(seed >> 16);
            }
    struct Case {
        bool four;
        int x[4];
        int chroma;
    };
    for (const Case& c : {Case{false, {5}, 1}, Case{false, {-7}, -1}, Case{false, {6}, 1},
                          Case{true, {-1, -1, -1, -1}, 0}, Case{true, {3, 3, 3, 3}, 1},
                          Case{true, {-3, -3, -3, -2}, -1}}) {
        MacroblockVectors v = layer_vectors();
        ASSERT_EQ(v.unit, VectorUnit::quarter);
        v.four = c.four;
        for (int b = 0; b < 4; ++b) v.x[b] = c.four ? c.x[b] : c.x[0];
        const MacroblockTarget target = macroblock_in(s.current_frame, 1, 1);
        predict_macroblock(s.reference_frame, target, 1, 1, v);
        const MacroblockTarget expected = macroblock_in(s.past_frame, 1, 1);
        predict_block(s.reference_frame.cb, expected.cb, s.chroma_stride, 8, 8, 8, c.chroma, 0);
        predict_block(s.reference_frame.cr, expected.cr, s.chroma_stride, 8, 8, 8, c.chroma, 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int at = y * s.chroma_stride + x;
                ASSERT_EQ(target.cb[at], expected.cb[at]) << c.x[0] << (c.four ? " four" : "");
                ASSERT_EQ(target.cr[at], expected.cr[at]) << c.x[0] << (c.four ? " four" : "");
            }
    }
}

// A four-vector macroblock predicts block by block: its luminance blocks each with their vector,
// its chrominance with the vector of their sum. Four equal vectors included, near the picture
// and far off it, in half and in quarter samples.
TEST_F(Motion, FourVectorMacroblocksPredictBlockByBlock) {
    DecoderState& s = decoder_state;
    uint32_t seed = 11;
    auto fill = [&](uint8_t* plane, int stride, int border, int width, int height) {
        for (int y = -border; y < height + border; ++y)
            for (int x = -border; x < width + border; ++x) {
                seed = seed * 1103515245 + 12345;
                plane[y * stride + x] = uint8_t(seed >> 16);
            }
    };
    fill(s.reference_frame.y, s.luma_stride, 32, 64, 48);
    fill(s.reference_frame.cb, s.chroma_stride, 16, 32, 24);
    fill(s.reference_frame.cr, s.chroma_stride, 16, 32, 24);
    struct Case {
        int x[4], y[4];
    };
    const Case cases[] = {{{5, 5, 5, 5}, {-3, -3, -3, -3}},         {{6, 6, 6, 6}, {2, 2, 2, 2}},
                          {{-7, -7, -7, -7}, {9, 9, 9, 9}},         {{1, 2, 3, 4}, {0, 0, 0, 1}},
                          {{-601, -601, -601, -601}, {3, 3, 3, 3}}, {{7, 7, 7, 8}, {7, 7, 7, 7}}};
    for (int quarter : {0, 1})
        for (const Case& c : cases) {
            s.quarter_sample = quarter;
            MacroblockVectors v = layer_vectors();
            v.four = true;
            for (int b = 0; b < 4; ++b) v.x[b] = c.x[b], v.y[b] = c.y[b];
            const MacroblockTarget target = macroblock_in(s.current_frame, 1, 1);
            predict_macroblock(s.reference_frame, target, 1, 1, v);
            const MacroblockTarget expected = macroblock_in(s.past_frame, 1, 1);
            const auto luma = quarter ? predict_block_quarter : predict_block;
            int sum[2] = {0, 0};
            for (int b = 0; b < 4; ++b) {
                const int bx = 8 * (b & 1), by = 8 * (b >> 1);
                luma(s.reference_frame.y, expected.y + by * s.luma_stride + bx, s.luma_stride, 8,
                     16 + bx, 16 + by, c.x[b], c.y[b]);
                sum[0] += quarter ? c.x[b] / 2 : c.x[b];
                sum[1] += quarter ? c.y[b] / 2 : c.y[b];
            }
            const int cx = chroma_vector_sum(sum[0]), cy = chroma_vector_sum(sum[1]);
            predict_block(s.reference_frame.cb, expected.cb, s.chroma_stride, 8, 8, 8, cx, cy);
            predict_block(s.reference_frame.cr, expected.cr, s.chroma_stride, 8, 8, 8, cx, cy);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const int at = y * s.luma_stride + x,
                              chroma = (y / 2) * s.chroma_stride + x / 2;
                    ASSERT_EQ(target.y[at], expected.y[at]) << c.x[3] << " quarter " << quarter;
                    ASSERT_EQ(target.cb[chroma], expected.cb[chroma]) << c.x[3];
                    ASSERT_EQ(target.cr[chroma], expected.cr[chroma]) << c.x[3];
                }
        }
}

TEST_F(Motion, NotCodedMacroblockCopiesTheReference) {
    DecoderState& s = decoder_state;
    for (int i = 0; i < 16; ++i) std::memset(s.reference_frame.y + i * s.luma_stride + 16, 77, 16);
    // Written here, not by the decoder: the macroblock's contents number says it is new.
    s.reference_frame.contents[1] = 1000;
    set_mv(1, 0, 0, 9, 9);
    at(1, 0);
    s.mode(1, 2) = 3;
    BitWriter w;
    w.code("1");  // not_coded
    start(w);
    decode_macroblock();
    EXPECT_EQ(s.mode(1, 2), MODE_NOT_CODED);
    for (int b = 0; b < 4; ++b) EXPECT_EQ(s.mv(0, b, 1, 2), 0);
    EXPECT_EQ(s.current_frame.y[5 * s.luma_stride + 20], 77);
    EXPECT_EQ(s.current_frame.contents[1], 1000u);
    EXPECT_EQ(s.mb_x, 2);
    EXPECT_EQ(s.reader.bit_offset, 1);
}

// A run of not coded macroblocks over a row's end: each is copied with zero vectors and its
// quantiser; the stores' border columns between the rows keep what they hold.
TEST_F(Motion, NotCodedRunsCrossRows) {
    DecoderState& s = decoder_state;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < s.store_pitch; ++k) {
            s.mode(r, k) = 3;
            for (int b = 0; b < 4; ++b) s.mv(0, b, r, k) = s.mv(1, b, r, k) = 5;
        }
    for (int i = 0; i < 12; ++i) s.current_frame.quantizers[i] = 1;
    for (int i = 0; i < 16; ++i) std::memset(s.reference_frame.y + i * s.luma_stride, 77, 64);
    s.reference_frame.contents[3] = 1000;  // written by hand: macroblock 3 holds new samples
    s.quantizer = 9;
    at(3, 0);
    skip_macroblocks(2);  // (3, 0) and (0, 1)
    EXPECT_EQ(s.mb_x, 1);
    EXPECT_EQ(s.mb_y, 1);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(s.current_frame.quantizers[i], i == 3 || i == 4 ? 9 : 1);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < s.store_pitch; ++k) {
            const bool skipped = (r == 1 && k == 4) || (r == 2 && k == 1);
            EXPECT_EQ(s.mode(r, k), skipped ? MODE_NOT_CODED : 3) << r << " " << k;
            EXPECT_EQ(s.mv(1, 3, r, k), skipped ? 0 : 5) << r << " " << k;
        }
    EXPECT_EQ(s.current_frame.y[5 * s.luma_stride + 50], 77);  // macroblock (3, 0)
    EXPECT_EQ(s.current_frame.contents[3], 1000u);
}

TEST_F(Motion, ContentsNumbersTellWhichMacroblocksTheStoresShare) {
    DecoderState& s = decoder_state;
    auto sample = [&](const FramePlanes& p) { return p.y[5 * s.luma_stride + 20]; };
    for (int i = 0; i < 16; ++i) std::memset(s.reference_frame.y + i * s.luma_stride + 16, 77, 16);
    for (int i = 0; i < 16; ++i) std::memset(s.current_frame.y + i * s.luma_stride + 16, 11, 16);
    // The same number: the macroblock is the reference's already and is not copied again.
    s.reference_frame.contents[1] = s.current_frame.contents[1] = 1000;
    copy_macroblock(s.reference_frame, 1, 0);
    EXPECT_EQ(sample(s.current_frame), 11);
    // A macroblock written anew in this VOP takes its number, and a copy then moves samples.
    s.vop_number = 2000;
    at(1, 0);
    note_new_contents();
    EXPECT_EQ(s.current_frame.contents[1], 2000u);
    copy_macroblock(s.reference_frame, 1, 0);
    EXPECT_EQ(sample(s.current_frame), 77);
    EXPECT_EQ(s.current_frame.contents[1], 1000u);
}

TEST_F(Motion, StuffingDoesNotAdvance) {
    at(2, 1);
    BitWriter w;
    w.code("0"
           "000000001");  // not_coded 0, stuffing
    start(w);
    decode_macroblock();
    EXPECT_EQ(decoder_state.mb_x, 2);
    EXPECT_EQ(decoder_state.mb_y, 1);
    EXPECT_EQ(decoder_state.mode(2, 3), 7);
    EXPECT_EQ(decoder_state.reader.bit_offset, 2);
}

TEST_F(Motion, DquantClampsTheQuantizer) {
    const int cases[][3] = {{3, 30, 31}, {1, 2, 1}, {0, 5, 4}, {2, 10, 11}};
    for (const auto& c : cases) {
        decoder_state.quantizer = c[1];
        at(0, 0);
        BitWriter w;
        w.code("0"
               "011"
               "11");  // coded, MCBPC inter with dquant, CBPY 11 (no blocks)
        w.put(uint32_t(c[0]), 2);
        w.code("1"
               "1");  // vector (0, 0)
        start(w);
        decode_macroblock();
        EXPECT_EQ(decoder_state.quantizer, c[2]) << c[0] << " at " << c[1];
    }
}

}  // namespace
}  // namespace corvimo
