#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decoder/blocks.h"
#include "decoder/coefficients.h"
#include "decoder/dc_ac_prediction.h"
#include "decoder/decoder.h"
#include "decoder/decoder_state.h"
#include "decoder/idct.h"
#include "decoder/kernels.h"
#include "decoder/vol_fields.h"
#include "stream_builder.h"

namespace corvimo {
namespace {

using test::BitWriter;

std::vector<uint8_t> frame;

// Starts the decoder's reader on w's bits and `padding` zero bits (a multiple of 32) behind them.
void start(BitWriter w, int padding = 32) {
    for (int i = 0; i < padding; i += 32) w.put(0, 32);
    frame = w.bytes();
    decoder_state.reader.start(frame.data(), int32_t(frame.size()));
}

int bits_consumed() {
    const BitReader& r = decoder_state.reader;
    return int(r.byte_pointer - frame.data()) * 8 + r.bit_offset;
}

// A block of random events: ordinary codes and escapes of the three modes, their runs mostly
// inside the block; now and then an invalid code or a run past the end, and garbage behind.
BitWriter random_block(std::mt19937& rng) {
    BitWriter w;
    const int events = 1 + int(rng() % 40);
    for (int e = 0; e < events; ++e) {
        const bool last = e == events - 1;
        const uint32_t kind = rng() % 16;
        if (kind == 0) {  // escape mode 3: last, run, level between markers
            w.code("000001111");
            w.put(last, 1);
            w.put(rng() % 4, 6);
            w.put(1, 1);
            w.put(1 + rng() % 4000, 12);
            w.put(1, 1);
        } else if (kind == 1) {  // escape mode 1 or 2 around a short code
            w.code(rng() & 1 ? "00000110" : "000001110");
            w.code(last ? "0111" : "110");
            w.put(rng() & 1, 1);
        } else if (kind == 2 && rng() % 8 == 0) {
            w.code("000000000001");  // begins no code
        } else {
            const code_lists::TcoefCode* c;
            do c = &code_lists::TCOEF_INTER[rng() % std::size(code_lists::TCOEF_INTER)];
            while (c->last != int(last) || (c->run > 1 && rng() % 4 != 0));
            w.put(c->code.bits, c->code.length);
            w.put(rng() & 1, 1);
        }
    }
    for (int i = 0; i < 40; ++i) w.put(rng(), 32);
    return w;
}

// A block decodes to the same coefficients far from the frame's end, where its events are read
// without bounds, and cut short at any byte, where the bounded window reads zeros past the end;
// the position agrees wherever the frame holds it. Each frame is its own allocation, so that the
// address sanitizer sees any read beyond it.
TEST(Coefficients, BlocksReadTheSameNearAndFarFromTheFrameEnd) {
    std::mt19937 rng(11);
    decoder_state.quant_type = 0;
    decoder_state.alternate_vertical_scan_flag = 0;
    for (int run = 0; run < 300; ++run) {
        decoder_state.quantizer = 1 + int(rng() % 31);
        const std::vector<uint8_t> bytes = random_block(rng).bytes();
        for (size_t cut = 0; cut <= 48; cut += 1 + rng() % 3) {
            std::vector<uint8_t> near(bytes.begin(), bytes.begin() + long(cut));
            std::vector<uint8_t> far = near;
            far.resize(near.size() + 512, 0);
            BitReader& r = decoder_state.reader;
            r.start(far.data(), int32_t(far.size()));
            decode_inter_block(0, 1);
            const long far_bits = (r.byte_pointer - far.data()) * 8 + r.bit_offset;
            int16_t expected[64];
            std::memcpy(expected, decoder_state.block[0], sizeof expected);
            r.start(near.data(), int32_t(near.size()));
            decode_inter_block(0, 1);
            ASSERT_EQ(std::memcmp(expected, decoder_state.block[0], sizeof expected), 0)
                << run << " " << cut;
            if (far_bits <= long(cut) * 8)
                ASSERT_EQ((r.byte_pointer - near.data()) * 8 + r.bit_offset, far_bits)
                    << run << " " << cut;
            else
                ASSERT_LE(r.byte_pointer, near.data() + near.size()) << run << " " << cut;
        }
        // Far from the end, the block reads what the decoder's single-event reads give.
        std::vector<uint8_t> far = bytes;
        far.resize(bytes.size() + 512, 0);
        decoder_state.reader.start(far.data(), int32_t(far.size()));
        decode_inter_block(0, 1);
        const BitReader block_end = decoder_state.reader;
        decoder_state.reader.start(far.data(), int32_t(far.size()));
        int16_t levels[64] = {};
        for (int position = 0;;) {
            const TcoefEvent e = decode_inter_tcoef();
            if (e.run < 0 || (position += e.run) > 63) break;
            levels[ZIGZAG_SCAN[position++]] = dequantize(e.level, decoder_state.quantizer);
            if (e.last) break;
        }
        EXPECT_EQ(decoder_state.reader.byte_pointer, block_end.byte_pointer) << run;
        EXPECT_EQ(decoder_state.reader.bit_offset, block_end.bit_offset) << run;
        for (int i = 0; i < 64; ++i)  // the block is stored in the paired layout
            ASSERT_EQ(decoder_state.block[0][paired_index(i)], levels[i]) << run << " " << i;
    }
}

TEST(Coefficients, Escapes) {
    struct Case {
        const char* bits;
        bool intra;
        TcoefEvent event;
        int consumed = -1;  // bits the event takes; -1: all of bits
    } cases[] = {
        {"0000011"
         "0"
         "10"
         "0",
         true,
         {0, 0, 28}},  // mode 1: level + LMAX
        {"0000011"
         "0"
         "10"
         "1",
         false,
         {0, 0, -13}},
        {"0000011"
         "10"
         "10"
         "0",
         false,
         {0, 27, 1}},  // mode 2: run + RMAX + 1
        {"0000011"
         "10"
         "0111"
         "0",
         true,
         {1, 21, 1}},
        {"0000011"
         "11"
         "1"
         "000101"
         "1"
         "111111111110"
         "1",
         true,
         {1, 5, -2}},  // mode 3
        {"0000011"
         "11"
         "0"
         "111111"
         "1"
         "011111111111"
         "1",
         false,
         {0, 63, 2047}},
        {"0000011"
         "0"
         "0000011",
         true, INVALID_TCOEF},                   // an escape after an escape
        {"000000000", false, INVALID_TCOEF, 0},  // nine zeros
    };
    // Near the frame's end (every bit through the reader's bounded steps) and inside a long frame
    // (the bits held in a register).
    for (const int padding : {32, 256}) {
        for (const Case& c : cases) {
            BitWriter w;
            w.code(c.bits);
            start(w, padding);
            TcoefEvent e = c.intra ? decode_intra_tcoef() : decode_inter_tcoef();
            EXPECT_EQ(e.last, c.event.last) << c.bits;
            EXPECT_EQ(e.run, c.event.run) << c.bits;
            EXPECT_EQ(e.level, c.event.level) << c.bits;
            EXPECT_EQ(bits_consumed(), c.consumed < 0 ? int(strlen(c.bits)) : c.consumed)
                << c.bits << " padding " << padding;
        }
    }
    // A mode 3 escape that the frame's end cuts after its run: the rest reads as zeros, and each
    // field's step stops at the end as the reader's own skips do (the last marker bit leaves
    // the position one bit into the end).
    BitWriter w;
    w.code("0000011"
           "11"
           "1"
           "000101");
    start(w, 0);
    const TcoefEvent e = decode_inter_tcoef();
    EXPECT_EQ(e.last, 1);
    EXPECT_EQ(e.run, 5);
    EXPECT_EQ(e.level, 0);
    EXPECT_EQ(bits_consumed(), 17);
}


TEST(Coefficients, LmaxAndRmax) {
    EXPECT_EQ(intra_lmax(0, 0), 27);
    EXPECT_EQ(intra_lmax(0, 14), 1);
    EXPECT_EQ(intra_lmax(0, 15), 0);
    EXPECT_EQ(intra_lmax(1, 20), 1);
    EXPECT_EQ(intra_lmax(1, 21), 0);
    EXPECT_EQ(inter_lmax(0, 26), 1);
    EXPECT_EQ(inter_lmax(0, 27), 0);
    EXPECT_EQ(inter_lmax(1, 40), 1);
    EXPECT_EQ(inter_lmax(1, 41), 0);
    EXPECT_EQ(intra_rmax(0, 10), 1);
    EXPECT_EQ(intra_rmax(0, 11), 0);
    EXPECT_EQ(intra_rmax(1, 3), 1);
    EXPECT_EQ(inter_rmax(0, 6), 1);
    EXPECT_EQ(inter_rmax(0, 7), 0);
    EXPECT_EQ(inter_rmax(1, 2), 1);
}

TEST(Coefficients, DequantisationWrapsTo16Bits) {
    EXPECT_EQ(dequantize(-3, 10), -69);
    EXPECT_EQ(dequantize(2, 7), 35);
    EXPECT_EQ(dequantize(0, 7), 0);
    EXPECT_EQ(dequantize(2047, 31), int16_t(2 * 31 * 2047 + 31));  // no saturation
    int16_t block[64] = {5, 1, -1};
    block[63] = 2;
    dequantize_block(block, 1, 4);
    EXPECT_EQ(block[0], 5);  // the DC is left alone
    EXPECT_EQ(block[1], 11);
    EXPECT_EQ(block[2], -11);
    EXPECT_EQ(block[63], 19);
}

// The weighted method: ((2 * level + k) * weight * q) / 16 toward zero (k: 0 intra, the
// level's sign inter), saturation to -2048..2047, and the last coefficient's lowest bit flipped
// when the sum is even.
TEST(Coefficients, WeightedDequantisation) {
    const struct {
        int intra, q, position, level, expected;
    } cases[] = {
        {0, 2, 0, -1, -6},                                 // (-2 - 1) * 16 * 2 / 16
        {0, 5, 1, 3, 37},                                  // (6 + 1) * 17 * 5 / 16 = 37.2
        {1, 5, 1, 3, 31},                                  // 6 * 17 * 5 / 16 = 31.9
        {1, 5, 1, -3, -31},                                // toward zero
        {0, 31, 5, 2000, 2047}, {0, 31, 5, -2000, -2048},  // saturated
        {1, 3, 0, 3000, 2047},                             // the intra DC is only saturated
    };
    for (const auto& c : cases) {
        const uint8_t* matrix = c.intra ? DEFAULT_INTRA_QUANT_MAT : DEFAULT_NONINTRA_QUANT_MAT;
        int16_t block[64] = {};
        block[c.position] = int16_t(c.level);
        dequantize_weighted_block(block, matrix, c.q, c.intra);
        EXPECT_EQ(block[c.position], c.expected) << c.level << " at " << c.position;
        EXPECT_EQ(block[63], c.expected & 1 ? 0 : 1) << c.level << " at " << c.position;
    }
    // Mismatch control: an even sum flips the lowest bit of the last coefficient.
    int16_t even[64] = {};
    even[0] = 8;
    dequantize_weighted_block(even, DEFAULT_INTRA_QUANT_MAT, 4, 1);
    EXPECT_EQ(even[0], 8);
    EXPECT_EQ(even[63], 1);
    int16_t odd_last[64] = {};
    odd_last[63] = 1;  // inter: (2 + 1) * 33 * 2 / 16 = 12 (even sum): 13
    dequantize_weighted_block(odd_last, DEFAULT_NONINTRA_QUANT_MAT, 2, 0);
    EXPECT_EQ(odd_last[63], 13);
    odd_last[63] = 0;
    odd_last[62] = 1;  // 3 * 31 * 2 / 16 = 11 (odd sum): no flip
    dequantize_weighted_block(odd_last, DEFAULT_NONINTRA_QUANT_MAT, 2, 0);
    EXPECT_EQ(odd_last[62], 11);
    EXPECT_EQ(odd_last[63], 0);
}

TEST(DcPrediction, DcScaler) {
    const int cases[][3] = {{1, 8, 8},    {4, 8, 8},    {5, 10, 9},   {8, 16, 10}, {9, 17, 11},
                            {24, 32, 18}, {25, 34, 19}, {31, 46, 25}, {0, -16, -6}};
    for (const auto& c : cases) {
        decoder_state.quantizer = c[0];
        EXPECT_EQ(set_dc_scaler(0), c[1]) << c[0];
        EXPECT_EQ(set_dc_scaler(4), c[2]) << c[0];
        EXPECT_EQ(decoder_state.dc_scaler, c[2]);
    }
}

TEST(DcPrediction, SizeCodesAndDifferentials) {
    const char* luma[] = {"011",       "11",         "10",         "010",     "001",
                          "0001",      "00001",      "000001",     "0000001", "00000001",
                          "000000001", "0000000001", "00000000001"};
    const char* chroma[] = {"11",         "10",          "01",          "001",      "0001",
                            "00001",      "000001",      "0000001",     "00000001", "000000001",
                            "0000000001", "00000000001", "000000000001"};
    for (int size = 0; size <= 12; ++size) {
        BitWriter w;
        w.code(luma[size]);
        w.code(chroma[size]);
        start(w);
        EXPECT_EQ(decode_dc_size_luma(), size);
        EXPECT_EQ(decode_dc_size_chroma(), size);
    }
    start(BitWriter{});  // no one among the first bits
    EXPECT_EQ(decode_dc_size_luma(), 0);
    EXPECT_EQ(decoder_state.reader.bit_offset, 0);
    EXPECT_EQ(decode_dc_size_chroma(), 3);
    EXPECT_EQ(decoder_state.reader.bit_offset, 2);

    const struct {
        const char* bits;
        int size, value;
    } diffs[] = {{"100", 3, 4},
                 {"011", 3, -4},
                 {"000", 3, -7},
                 {"1", 1, 1},
                 {"0", 1, -1},
                 {"111111111111", 12, 4095},
                 {"000000000000", 12, -4095}};
    for (const auto& d : diffs) {
        BitWriter w;
        w.code(d.bits);
        start(w);
        EXPECT_EQ(decode_dc_differential(d.size), d.value) << d.bits;
    }
}

// A block's DC differential reads the same from one look at the bits (eight bytes or more left
// in the frame) as step by step through the reader (fewer), for every size and random bits,
// also where the frame ends inside it.
TEST(DcPrediction, DifferentialsReadTheSameNearAndFarFromTheFrameEnd) {
    std::mt19937 rng(3);
    const char* luma[] = {"011",       "11",         "10",          "010",        "001",
                          "0001",      "00001",      "000001",      "0000001",    "00000001",
                          "000000001", "0000000001", "00000000001", "00000000000"};
    const char* chroma[] = {"11",         "10",          "01",           "001",         "0001",
                            "00001",      "000001",      "0000001",      "00000001",    "000000001",
                            "0000000001", "00000000001", "000000000001", "000000000000"};
    for (int run = 0; run < 400; ++run) {
        const int block = int(rng() % 6), code = int(rng() % 14);
        BitWriter w;
        w.put(0, int(rng() % 8));
        w.code(block < 4 ? luma[code] : chroma[code]);
        w.put(rng(), 13);
        std::vector<uint8_t> bytes = w.bytes();
        bytes.resize(bytes.size() - rng() % bytes.size());
        const int skipped = int(rng() % 8);
        std::vector<uint8_t> far = bytes;
        far.resize(bytes.size() + 8, 0);
        BitReader& r = decoder_state.reader;
        r.start(far.data(), int32_t(far.size()));
        r.skip(skipped);
        const int32_t expected = read_intra_dc_differential(block);
        const long far_bits = (r.byte_pointer - far.data()) * 8 + r.bit_offset;
        r.start(bytes.data(), int32_t(bytes.size()));
        r.skip(skipped);
        EXPECT_EQ(read_intra_dc_differential(block), expected) << run;
        if (far_bits <= long(bytes.size()) * 8) {
            EXPECT_EQ((r.byte_pointer - bytes.data()) * 8 + r.bit_offset, far_bits) << run;
        }
    }
}

class Prediction : public testing::Test {
protected:
    void SetUp() override {
        decoder_init(64, 48, OUTPUT_RGB565);
        decoder_state.vop_coding_type = 0;
        decoder_state.quantizer = 4;
        decoder_state.ac_pred_flag = 0;
    }
    void TearDown() override { decoder_release(); }
    // Decodes the DC of block i at (x, y) from a differential.
    int dc(int i, int x, int y, int differential) {
        decoder_state.mb_x = x;
        decoder_state.mb_y = y;
        set_dc_scaler(i);
        int16_t c[64] = {int16_t(differential)};
        reconstruct_dc(intra_cells(i), c, choose_dc_prediction(i, intra_cells(i)));
        return c[0];
    }
};

TEST_F(Prediction, FirstBlockPredictsFromTheLeftBorder) {
    EXPECT_EQ(dc(0, 0, 0, 0), 1024);
    EXPECT_EQ(decoder_state.pred_from_above, 0);
    EXPECT_EQ(dc(0, 0, 0, 3), 1048);  // (128 + 3) * 8
}

TEST_F(Prediction, DirectionFollowsTheSmallerGradient) {
    dc(0, 0, 0, -28);  // 800 at block (0, 0)
    dc(1, 0, 0, 0);    // from the left: 800
    dc(2, 0, 0, 10);   // first column: above 800 differs from 1024, so from above: 880
    EXPECT_EQ(decoder_state.pred_from_above, 1);
    EXPECT_EQ(dc(3, 0, 0, 0), 880);  // A 880, B 800, C 800: |B-A| 80 < |B-C| 0 fails: left
    EXPECT_EQ(decoder_state.pred_from_above, 0);
    // Rounding of the scaled prediction: P = -12, dc_scaler 8 gives -2.
    prediction_store.dc_luma[1 * prediction_store.luma_pitch + 2] = -12;  // block 1 of mb (0, 0)
    EXPECT_EQ(dc(0, 1, 0, 0), -16);
}

TEST_F(Prediction, TruncatesToSixteenBits) {
    decoder_state.quantizer = 31;  // dc_scaler 46
    EXPECT_EQ(dc(0, 0, 0, 4095), int16_t(uint16_t((4095 + 22) * 46)));
}

TEST_F(Prediction, AcPredictionAddsAndRecords) {
    decoder_state.ac_pred_flag = 1;
    int16_t first[64] = {};
    first[1] = 5;
    first[8] = 7;
    dc(0, 0, 0, 0);
    predict_ac(0, intra_cells(0), first, false);  // from the left border: nothing added
    EXPECT_EQ(first[1], 5);
    EXPECT_EQ(first[8], 7);
    int16_t next[64] = {};
    next[8] = 1;
    dc(1, 0, 0, 0);  // from the left: block 0's first column is added
    ASSERT_EQ(decoder_state.pred_from_above, 0);
    predict_ac(1, intra_cells(1), next, false);
    EXPECT_EQ(next[8], 8);
    EXPECT_EQ(next[1], 0);
    // Without the flag nothing is added, but the block's own values are still recorded.
    decoder_state.ac_pred_flag = 0;
    int16_t plain[64] = {};
    plain[2] = -3;
    dc(2, 0, 0, 0);
    predict_ac(2, intra_cells(2), plain, false);
    EXPECT_EQ(plain[8], 0);
    EXPECT_EQ(prediction_store.ac_row_luma[2 * prediction_store.luma_pitch + 1].v[1], -3);
}

// A neighbour from a macroblock of another quantiser is rescaled: v * from / to, rounded to the
// nearest integer with halves away from zero.
TEST_F(Prediction, AcPredictionRescalesAcrossQuantisers) {
    const struct {
        int from, to, value, expected;
    } cases[] = {{10, 4, 3, 8},  {10, 4, -3, -8}, {4, 10, 5, 2}, {3, 2, 1, 2},
                 {3, 2, -1, -2}, {5, 4, 3, 4},    {6, 6, 7, 7},  {31, 1, -20, -620}};
    for (const auto& c : cases) {
        decoder_state.ac_pred_flag = 1;
        decoder_state.quantizer = c.from;
        dc(0, 0, 0, 0);
        int16_t left[64] = {};
        left[8] = int16_t(c.value);
        predict_ac(0, intra_cells(0), left, false);
        decoder_state.quantizer = c.to;
        dc(1, 0, 0, 0);
        ASSERT_EQ(decoder_state.pred_from_above, 0);
        int16_t block[64] = {};
        predict_ac(1, intra_cells(1), block, false);
        EXPECT_EQ(block[8], int16_t(c.expected)) << c.from << " to " << c.to << ": " << c.value;
        EXPECT_EQ(prediction_store.ac_col_luma[prediction_store.luma_pitch + 2].quantizer, c.to);
    }
}

// From the intra_dc_vlc_thr threshold on, the DC differential is the first event of the intra
// code table (present only in a coded block), and DC prediction applies to it as usual.
TEST_F(Prediction, IntraDcCodedWithTheAcTableFromTheThreshold) {
    const struct {
        int threshold, quantizer, dc_vlc;
    } thresholds[] = {{0, 31, 1}, {7, 1, 0}, {1, 12, 1}, {1, 13, 0}, {6, 22, 1}, {6, 23, 0}};
    for (const auto& t : thresholds) {
        decoder_state.intra_dc_vlc_thr = t.threshold;
        decoder_state.quantizer = t.quantizer;
        set_intra_dc_vlc();
        EXPECT_EQ(decoder_state.use_intra_dc_vlc, t.dc_vlc) << t.threshold << ", " << t.quantizer;
    }
    decoder_state.quantizer = 4;  // dc_scaler 8
    decoder_state.use_intra_dc_vlc = 0;
    decoder_state.mb_x = decoder_state.mb_y = 0;
    BitWriter w;
    w.code("10"
           "0");  // DC differential 1 (last 0, run 0, level 1)
    w.code("0111"
           "1");  // level -1 at scan position 1, last
    start(w);
    decode_intra_block(0, 1);
    EXPECT_EQ(decoder_state.reader.byte_pointer, frame.data() + 1);
    EXPECT_EQ(decoder_state.reader.bit_offset, 0);
    const PredictionStore& p = prediction_store;
    EXPECT_EQ(p.dc_luma[p.luma_pitch + 1], (128 + 1) * 8);
    EXPECT_EQ(p.ac_row_luma[p.luma_pitch + 1].v[0], -1);
    start(BitWriter{});
    decode_intra_block(1, 0);  // not coded: no DC differential either
    EXPECT_EQ(decoder_state.reader.byte_pointer, frame.data());
    EXPECT_EQ(decoder_state.reader.bit_offset, 0);
    EXPECT_EQ(p.dc_luma[p.luma_pitch + 2], 129 * 8);
    decoder_state.use_intra_dc_vlc = 1;
}

TEST_F(Prediction, PVopResetsNeighboursThatAreNotIntra) {
    // An intra block at macroblock (0, 0) from an earlier VOP, now inter.
    dc(0, 0, 0, 50);
    dc(1, 0, 0, 0);
    dc(3, 0, 0, 0);
    decoder_state.vop_coding_type = 1;
    decoder_state.mode(1, 1) = 0;     // macroblock (0, 0) inter
    EXPECT_EQ(dc(0, 1, 0, 0), 1024);  // the left neighbour's cells read neutral
}

// An uncoded intra block without AC prediction is its DC alone: it is written flat, whatever the
// block's memory held before, and leaves empty first lines for its neighbours; with AC
// prediction it goes through the transform.
TEST_F(Prediction, UncodedIntraBlockIsItsDcAlone) {
    for (const int ac_pred : {0, 1}) {
        decoder_state.ac_pred_flag = ac_pred;
        for (int16_t& c : decoder_state.block[0]) c = 77;  // what an earlier block left
        BitWriter w;
        w.code("011");  // DC size 0
        start(w);
        decoder_state.mb_x = decoder_state.mb_y = 0;
        decode_intra_block(0, 0);
        EXPECT_EQ(decoder_state.block[0][0], 128 * 8);  // the neutral DC prediction, dequantised
        const FramePlanes saved = decoder_state.current_frame;
        const int32_t saved_stride = decoder_state.luma_stride;
        std::vector<uint8_t> picture(16 * 16, 9);
        decoder_state.current_frame.y = picture.data();
        decoder_state.luma_stride = 16;
        put_intra_block(0, 0, 0);
        decoder_state.current_frame = saved;
        decoder_state.luma_stride = saved_stride;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(picture[size_t(16 * y + x)], x < 8 && y < 8 ? 128 : 9) << x << ", " << y;
        const PredictionStore& p = prediction_store;
        for (const AcEntry& e :
             {p.ac_row_luma[p.luma_pitch + 1], p.ac_col_luma[p.luma_pitch + 1]}) {
            for (int16_t v : e.v) EXPECT_EQ(v, 0);
            EXPECT_EQ(e.quantizer, decoder_state.quantizer);
        }
    }
}

TEST_F(Prediction, RunPastTheBlockEndsIt) {
    decoder_state.quantizer = 31;
    BitWriter w;
    w.code("10"
           "0");  // level 1 at position 0
    w.code("0000011"
           "11"
           "0"
           "111111"
           "1"
           "000000000001"
           "1");  // run 63: past the end
    w.code("10"
           "0");
    start(w);
    decode_inter_block(0, 1);
    // Only the DC (1 dequantised to 93) was stored.
    EXPECT_EQ(decoder_state.block[0][0], 93);
    for (int i = 1; i < 64; ++i) ASSERT_EQ(decoder_state.block[0][i], 0) << i;
}

}  // namespace
}  // namespace corvimo
