// Video packets: the resync marker and header between macroblocks, the quantiser they set, and
// the neighbours of earlier packets that no longer serve for prediction.
#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "decoder/decoder_state.h"
#include "decoder/macroblock.h"
#include "stream_builder.h"

namespace corvimo {
namespace {

using test::BitWriter;
using test::VopFields;

// Component c of the predictor of the macroblock's vector (b = -1) or of block b's.
int predicted(int b, int c) {
    int32_t v[2];
    predict_vector(b, v);
    return v[c];
}

// An intra macroblock without AC coefficients; block 1 carries the DC differential 3.
void put_intra_mb(BitWriter& w, bool block1_differential) {
    w.code("1"
           "0"
           "0011");  // MCBPC intra cbpc 0, ac_pred_flag 0, CBPY 0
    w.code("011");   // block 0: DC size 0
    w.code(block1_differential ? "10"
                                 "11"
                               : "011");
    w.code("011"
           "011"
           "11"
           "11");
}

void put_packet_header(BitWriter& w, int marker_bits, uint32_t number, int number_bits, int quant) {
    w.stuffing();
    w.put(1, marker_bits);
    w.put(number, number_bits);
    w.put(uint32_t(quant), 5);
    w.put(0, 1);  // header_extension_code
}

class VideoPacket : public testing::Test {
protected:
    void init(int width) {
        decoder_init(width, 16, OUTPUT_RGB565);
        decoder_state.vop_time_increment_resolution = 25;
        decoder_state.resync_marker_disable = 0;
    }
    void decode(BitWriter w) {
        w.stuffing();
        w.put(0x1B6, 32);
        bytes_ = w.bytes();
        decode_frame(bytes_.data(), int32_t(bytes_.size()), nullptr, 0, 0);
    }
    int luma(int x) const { return decoder_state.reference_frame.y[x]; }
    void TearDown() override { decoder_release(); }
    std::vector<uint8_t> bytes_;
};

TEST_F(VideoPacket, DcPredictionStopsAtThePacketAndTheQuantiserIsSetAgain) {
    for (bool packet : {false, true}) {
        init(32);
        BitWriter w;
        put_vop(w, VopFields{.quant = 8});
        put_intra_mb(w, true);
        if (packet) put_packet_header(w, 17, 1, 1, 4);
        put_intra_mb(w, false);
        decode(w);
        EXPECT_EQ(luma(0), 128);  // 64 * 16 / 8
        EXPECT_EQ(luma(8), 134);  // (64 + 3) * 16 / 8
        // Without a packet block 0 of macroblock 1 predicts from its left neighbour's 1072; in
        // a new packet from the neutral 1024, at the packet's quantiser.
        EXPECT_EQ(luma(16), packet ? 128 : 134) << packet;
        EXPECT_EQ(decoder_state.quantizer, packet ? 4 : 8);
        decoder_release();
    }
}

TEST_F(VideoPacket, MarkersAreLookedForOnlyWhenTheLayerHasThem) {
    init(32);
    decoder_state.resync_marker_disable = 1;
    BitWriter w;
    put_vop(w, VopFields{.quant = 8});
    put_intra_mb(w, true);
    put_packet_header(w, 17, 1, 1, 4);
    put_intra_mb(w, false);
    decode(w);
    EXPECT_EQ(luma(8), 134);
    EXPECT_NE(luma(16), 128);  // the header's bits were read as a macroblock
}

TEST_F(VideoPacket, AMarkerOfAPVopFollowsItsFcode) {
    init(32);
    // fcode 3: 18 zeros and a one. Both macroblocks are not coded copies of the reference.
    BitWriter w;
    put_vop(w, VopFields{.coding_type = 1, .quant = 8, .fcode = 3});
    w.put(1, 1);
    put_packet_header(w, 16 + 3, 1, 1, 9);
    w.put(1, 1);
    decode(w);
    EXPECT_EQ(decoder_state.quantizer, 9);
    EXPECT_EQ(decoder_state.video_packet_start, 1);
}

// Runs of not coded macroblocks end where their packet does: each macroblock keeps the
// quantiser of the packet it lies in, also where a packet's bits name more macroblocks than lie
// before the next packet's first.
TEST_F(VideoPacket, NotCodedRunsEndAtThePacket) {
    const struct {
        int first_skips;  // not_coded bits of the first packet
        uint32_t second;  // the second packet's first macroblock
        int second_skips;
        uint8_t expected[4];
    } cases[] = {
        {2, 2, 2, {8, 8, 9, 9}},
        {1, 1, 3, {8, 9, 9, 9}},
        {3, 3, 1, {8, 8, 8, 9}},
        {4, 2, 2, {8, 8, 9, 9}},  // damaged: the first packet's bits run past its end
    };
    for (const auto& c : cases) {
        init(64);  // 4 macroblocks: a 2-bit macroblock_number
        BitWriter w;
        put_vop(w, VopFields{.coding_type = 1, .quant = 8, .fcode = 1});
        for (int i = 0; i < c.first_skips; ++i) w.put(1, 1);
        put_packet_header(w, 17, c.second, 2, 9);
        for (int i = 0; i < c.second_skips; ++i) w.put(1, 1);
        decode(w);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(decoder_state.reference_frame.quantizers[i], c.expected[i])
                << "macroblock " << i << " of the case with " << c.first_skips << " and "
                << c.second_skips;
        EXPECT_EQ(decoder_state.video_packet_start, int(c.second));
        decoder_release();
    }
}

TEST_F(VideoPacket, AHeaderNamingNoMacroblockOfTheVopEndsIt) {
    init(48);  // 3 macroblocks: a 2-bit macroblock_number
    BitWriter w;
    put_vop(w, VopFields{.quant = 8});
    put_intra_mb(w, false);
    put_packet_header(w, 17, 3, 2, 8);
    put_intra_mb(w, false);
    put_intra_mb(w, false);
    decode(w);
    EXPECT_EQ(luma(0), 128);
    EXPECT_EQ(luma(16), 0);  // not decoded: the store keeps its cleared samples
    EXPECT_EQ(luma(32), 0);
}

// Motion vector candidates in earlier packets are not valid: one counts 0, two take the third's
// value, three give 0.
TEST_F(VideoPacket, VectorCandidatesOfEarlierPacketsAreLeftOut) {
    decoder_init(64, 48, OUTPUT_RGB565);  // 4 x 3 macroblocks
    DecoderState& s = decoder_state;
    auto set = [&](int x, int y, int b, int v) { s.mv(0, b, y + 1, x + 1) = v; };
    set(0, 0, 2, 4);   // above of (0, 1)
    set(1, 0, 2, 10);  // above-right of (0, 1), above of (1, 1)
    set(2, 0, 2, -6);  // above-right of (1, 1)
    set(0, 1, 1, 7);   // left of (1, 1)
    const struct {
        int x, y, packet_start, expected;
    } cases[] = {
        {1, 1, 0, 7},   // all valid: median(7, 10, -6)
        {1, 1, 2, 0},   // above in an earlier packet: median(7, 0, -6)
        {1, 1, 3, 7},   // above and above-right earlier: the left one
        {0, 1, 1, 10},  // left outside, above earlier: the above-right one
        {0, 1, 2, 0},   // every candidate out
    };
    for (const auto& c : cases) {
        s.mb_x = c.x;
        s.mb_y = c.y;
        s.video_packet_start = c.packet_start;
        EXPECT_EQ(predicted(-1, 0), c.expected) << c.x << "," << c.y << " from " << c.packet_start;
    }
    s.video_packet_start = 0;
}

}  // namespace
}  // namespace corvimo
