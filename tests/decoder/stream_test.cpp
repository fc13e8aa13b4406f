// Whole streams: our decode of every fixture against ffmpeg's decode of the same file, and the
// decoder entry's behaviour around it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "avi/avi_reader.h"
#include "decoder/decoder.h"
#include "decoder/decoder_state.h"
#include "stream_builder.h"
#include "stream_compare.h"

namespace corvimo {
namespace {

const std::string DATA = std::string(CORVIMO_TEST_DATA) + "/decoder/";

using test::ffmpeg_luma;
using test::luma_psnr;
using test::read_frames;

// The parameter is a film's file name without folder or extension; the test adds both to reach it
// under DATA.
class Fixture : public testing::TestWithParam<const char*> {};

// Frames go through the decoder in stream order, since each P picture is predicted from the one
// decoded before it. Picture i is then measured against ffmpeg's picture i.
TEST_P(Fixture, MatchesFfmpegsDecode) {
    const std::string path = DATA + GetParam() + ".avi";
    int width = 0, height = 0;
    auto frames = read_frames(path, width, height);
    ASSERT_FALSE(frames.empty()) << path;
    auto reference = ffmpeg_luma(path, width, height);
    // Equal counts are what make the pairing by index valid: ffmpeg writes at a constant rate
    // here, and a picture it repeated or dropped would shift all the later pairs.
    ASSERT_EQ(reference.size(), frames.size());
    decoder_init(width, height, OUTPUT_RGB565);
    std::string figures;
    for (size_t i = 0; i < frames.size(); ++i) {
        // No output buffer is needed, because luma_psnr reads the picture from reference_frame,
        // where it stands once decode_frame returns.
        decode_frame(frames[i].data(), int32_t(frames[i].size()), nullptr, 0, 0);
        double psnr = luma_psnr(reference[i], width, height);
        bool intra = decoder_state.vop_coding_type == 0;
        char text[32];
        std::snprintf(text, sizeof text, " %s%.2f", intra ? "I" : "P", psnr);
        figures += text;
        // 50 dB allows a mean squared error of about 0.65 (65025 / 10^5) and 40 dB one of about
        // 6.5. P pictures get the wider limit because they inherit the differences of the pictures
        // they are predicted from.
        EXPECT_GE(psnr, intra ? 50.0 : 40.0) << "frame " << i;
    }
    decoder_release();
    std::printf("%s Y-PSNR:%s\n", GetParam(), figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(Decoder, Fixture,
                         testing::Values("intra_176x144", "ip_176x144", "acpred_176x144",
                                         "q2_176x144", "q31_176x144", "mv4_320x240",
                                         "dquant_320x240", "fcode_320x240", "pal_720x576"));

// Sizes round up to whole macroblocks of 16, and the luma store adds 32 samples on every side. For
// 170x130 that gives 11 x 9 macroblocks, a stride of 11 * 16 + 64 = 240 and 9 * 16 + 64 = 208
// rows.
TEST(DecoderEntry, GeometryFromTheSize) {
    const struct {
        int width, height, mb_width, mb_height, luma_stride, luma_rows;
    } cases[] = {{176, 144, 11, 9, 240, 208},
                 {720, 576, 45, 36, 784, 640},
                 {170, 130, 11, 9, 240, 208},
                 {1280, 720, 80, 45, 1344, 784}};
    for (const auto& c : cases) {
        decoder_init(c.width, c.height, OUTPUT_RGB565);
        const DecoderState& s = decoder_state;
        EXPECT_EQ(s.mb_width, c.mb_width);
        EXPECT_EQ(s.mb_height, c.mb_height);
        EXPECT_EQ(s.mb_count, c.mb_width * c.mb_height);
        EXPECT_EQ(s.luma_stride, c.luma_stride);
        EXPECT_EQ(s.luma_rows, c.luma_rows);
        EXPECT_EQ(s.chroma_stride, c.luma_stride / 2);
        EXPECT_EQ(s.chroma_rows, c.luma_rows / 2);
        // Both stores are cleared: luma 0, chroma 128, and the mode border is intra.
        EXPECT_EQ(s.reference_frame.y[(c.height - 1) * s.luma_stride + c.width - 1], 0);
        EXPECT_EQ(s.reference_frame.cr[0], 128);
        EXPECT_EQ(s.mode(0, 0), 3);
        // Indices are shifted by one to make room for the border, so row 1, column mb_width + 1
        // lies just right of the first macroblock row.
        EXPECT_EQ(s.mode(1, c.mb_width + 1), 3);
        decoder_release();
    }
}

// Levels 0 and 100 are the ends of the accepted range and return 0; the values just outside return
// 2.
TEST(DecoderEntry, CallOpcodes) {
    int32_t level = 0;
    EXPECT_EQ(decoder_call(nullptr, OP_SET_POSTPROC, &level), 0);
    level = 100;
    EXPECT_EQ(decoder_call(nullptr, OP_SET_POSTPROC, &level), 0);
    level = -1;
    EXPECT_EQ(decoder_call(nullptr, OP_SET_POSTPROC, &level), 2);
    level = 101;
    EXPECT_EQ(decoder_call(nullptr, OP_SET_POSTPROC, &level), 2);

    DecoderParams p{176, 144, 0, OUTPUT_RGB565_ROTATED};
    EXPECT_EQ(decoder_call(nullptr, OP_INIT, &p), 0);
    // Kept to compare with later: the converter outlives the release and the next init, so an
    // unchanged value shows that mode 6 selected nothing.
    OutputConverter rotated = decoder_state.converter;
    decoder_call(nullptr, OP_RELEASE, nullptr);
    p.output_mode = 6;  // not a mode: the converter stays
    decoder_call(nullptr, OP_INIT, &p);
    EXPECT_EQ(decoder_state.converter, rotated);
    p.output_mode = OUTPUT_RGB565;
    // The output mode can change between init and release, without setting the decoder up again.
    decoder_call(nullptr, OP_SET_OUTPUT, &p);
    EXPECT_NE(decoder_state.converter, rotated);
    decoder_call(nullptr, OP_RELEASE, nullptr);
    EXPECT_EQ(decoder_state.plane_block, nullptr);
}

// w and h are set only when the film opens; otherwise the list is empty.
std::vector<std::vector<uint8_t>> fixture(const char* name, int& w, int& h) {
    return read_frames(DATA + name + ".avi", w, h);
}

TEST(DecoderEntry, RenderZeroDecodesTheSameAndLeavesTheOutput) {
    int w, h;
    auto frames = fixture("ip_176x144", w, h);
    ASSERT_GE(frames.size(), 3u);
    std::vector<uint16_t> out(size_t(w) * h, 0xABCD);
    decoder_init(w, h, OUTPUT_RGB565);
    // The plane pointers are noted before any decoding. Frame 0 is decoded into a, which becomes
    // the reference; frame 1 goes into the third store, leaving a as the past frame and b as the
    // next one to decode into.
    FramePlanes a = decoder_state.current_frame, b = decoder_state.reference_frame;
    decode_frame(frames[0].data(), int32_t(frames[0].size()), out.data(), 0, 0);
    // With render 0 the fill value 0xABCD must survive; the second call renders, so it must be
    // gone afterwards.
    EXPECT_EQ(out[0], 0xABCD);
    EXPECT_EQ(decoder_state.reference_frame.y, a.y);
    decode_frame(frames[1].data(), int32_t(frames[1].size()), out.data(), 1, 0);
    // The three stores take turns: decoded into, newest reference, the one before it.
    EXPECT_EQ(decoder_state.past_frame.y, a.y);
    EXPECT_EQ(decoder_state.current_frame.y, b.y);
    EXPECT_NE(decoder_state.reference_frame.y, a.y);
    EXPECT_NE(decoder_state.reference_frame.y, b.y);
    EXPECT_NE(out[0], 0xABCD);
    // The border is padded from the edge samples.
    const DecoderState& s = decoder_state;
    const uint8_t* y = s.reference_frame.y;
    // y points at the picture's first sample inside a larger store, so negative offsets reach the
    // border. This is its outermost top left corner, 32 rows up and 32 samples left; the last
    // check takes the opposite corner.
    EXPECT_EQ(y[-32 * s.luma_stride - 32], y[0]);
    EXPECT_EQ(y[-5 * s.luma_stride + 100], y[100]);
    EXPECT_EQ(y[(h + 31) * s.luma_stride + w + 31], y[(h - 1) * s.luma_stride + w - 1]);
    decoder_release();
}

TEST(DecoderEntry, FramesWithoutPicturesKeepTheReference) {
    int w, h;
    auto frames = fixture("intra_176x144", w, h);
    decoder_init(w, h, OUTPUT_RGB565);
    decode_frame(frames[0].data(), int32_t(frames[0].size()), nullptr, 0, 0);
    // A copy of the first row, because comparing pointers alone would miss samples overwritten in
    // place.
    std::vector<uint8_t> before(decoder_state.reference_frame.y,
                                decoder_state.reference_frame.y + w);
    FramePlanes reference = decoder_state.reference_frame;

    test::BitWriter no_vop;
    // 0x1B7 is not the VOP start code 0x1B6, and the ones after it cannot form a start code, so
    // this input holds no picture.
    no_vop.put(0x1B7, 32);
    no_vop.put(0xFFFFFFFF, 32);
    test::BitWriter not_coded;
    put_vop(not_coded, test::VopFields{.coding_type = 1, .coded = 0});
    std::vector<uint16_t> out(size_t(w) * h, 0);
    for (const auto& bytes : {no_vop.bytes(), not_coded.bytes()}) {
        decode_frame(bytes.data(), int32_t(bytes.size()), out.data(), 1, 0);
        EXPECT_EQ(decoder_state.reference_frame.y, reference.y);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), decoder_state.reference_frame.y));
    }
    EXPECT_NE(out[0], 0);  // vop_coded 0 shows the reference
    // A truncated frame decodes what it holds and reads nothing past its end.
    decode_frame(frames[1].data(), int32_t(frames[1].size() / 3), nullptr, 0, 0);
    decoder_release();
}

TEST(DecoderEntry, VolSizeChangeReinitialisesAndTheOutputStaysWithinTheInitSize) {
    int w, h;
    auto frames = fixture("mv4_320x240", w, h);
    decoder_init(176, 144, OUTPUT_RGB565);  // the caller's size differs from the stream's
    // One element more than the picture needs, as a guard: a converter using the stream's 320x240
    // would overwrite it.
    std::vector<uint16_t> out(176 * 144 + 1, 0x1234);
    decode_frame(frames[0].data(), int32_t(frames[0].size()), out.data(), 1, 0);
    // 320 / 16 = 20: the stream's size has replaced the 11 macroblocks of the init, while the
    // output size below stays the caller's.
    EXPECT_EQ(decoder_state.mb_width, 20);
    EXPECT_EQ(output_width(), 176);
    EXPECT_EQ(output_height(), 144);
    EXPECT_EQ(out[176 * 144], 0x1234);  // nothing written beyond the caller's picture
    decoder_release();
}

TEST(DecoderEntry, DecodeWithoutInitDoesNothing) {
    // The bytes begin with a VOP start code, so it is the lack of an init that stops the decode,
    // not the lack of a picture. decoder_state is shared by the tests, so this relies on earlier
    // ones having released it.
    uint8_t bytes[8] = {0, 0, 1, 0xB6, 0, 0, 0, 0};
    decode_frame(bytes, 8, nullptr, 1, 0);
    EXPECT_EQ(decoder_state.plane_block, nullptr);
}

}  // namespace
}  // namespace corvimo
