// Films with B-VOPs: every picture in display order against ffmpeg's decode, and the packed form
// older encoders wrote (a B-VOP glued behind its reference, a placeholder after the B-VOPs)
// giving the same pictures as the plain one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "avi_writer.h"
#include "decoder/decoder.h"
#include "decoder/decoder_state.h"
#include "decoder/headers.h"
#include "run_program.h"
#include "stream_builder.h"
#include "stream_compare.h"

namespace corvimo {
namespace {

using test::Bytes;

const std::string DATA = std::string(CORVIMO_TEST_DATA) + "/bframes/";

struct Shown {
    int type;                   // the Picture's vop_type
    std::vector<uint8_t> i420;  // luma, then both chroma planes
};

// Every picture the decoder hands out for these frames, in order; with skip_b as for frames
// whose pictures go unseen.
std::vector<Shown> decode_pictures(const std::vector<std::vector<uint8_t>>& frames, int width,
                                   int height, bool skip_b = false) {
    std::vector<Shown> shown;
    decoder_init(width, height, OUTPUT_RGB565);
    const DecoderState& s = decoder_state;
    auto take = [&] {
        Picture p;
        while (next_picture(p)) {
            Shown out{p.vop_type, {}};
            for (int y = 0; y < height; ++y)
                out.i420.insert(out.i420.end(), p.planes.y + y * s.luma_stride,
                                p.planes.y + y * s.luma_stride + width);
            for (const uint8_t* plane : {p.planes.cb, p.planes.cr})
                for (int y = 0; y < (height + 1) / 2; ++y)
                    out.i420.insert(out.i420.end(), plane + y * s.chroma_stride,
                                    plane + y * s.chroma_stride + (width + 1) / 2);
            shown.push_back(std::move(out));
        }
    };
    for (const auto& f : frames) {
        decode_frame_vops(f.data(), int32_t(f.size()), skip_b);
        take();
    }
    finish_pictures();
    take();
    decoder_release();
    return shown;
}

double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

class BFrameMatrix : public testing::TestWithParam<const char*> {};

// Pictures shown again (a frame without a VOP, as muxers write for a delay) have no counterpart
// in ffmpeg's output; every other picture matches ffmpeg's of the same place in display order.
TEST_P(BFrameMatrix, EveryPictureInDisplayOrderMeetsTheBars) {
    const std::string path = DATA + GetParam() + ".avi";
    int width = 0, height = 0;
    const auto frames = test::read_frames(path, width, height);
    ASSERT_FALSE(frames.empty());
    const auto shown = decode_pictures(frames, width, height);
    EXPECT_EQ(shown.size(), frames.size()) << "one picture per frame";
    const auto reference = test::ffmpeg_pictures(path, width, height, true);
    std::string figures = std::string(GetParam()) + " Y-PSNR:";
    size_t matched = 0;
    int b_pictures = 0;
    for (const Shown& picture : shown) {
        if (picture.type < 0) continue;
        ASSERT_LT(matched, reference.size()) << "more pictures than ffmpeg shows";
        const size_t luma = size_t(width) * height;
        ASSERT_EQ(picture.i420.size(), reference[matched].size());
        const double p = psnr(picture.i420.data(), reference[matched].data(), luma);
        const double c = psnr(picture.i420.data() + luma, reference[matched].data() + luma,
                              picture.i420.size() - luma);
        char f[24];
        std::snprintf(f, sizeof f, " %c%.1f", "IPB"[picture.type], p);
        figures += f;
        const double bar = picture.type == 0 ? 50.0 : 40.0;
        EXPECT_GE(p, bar) << "picture " << matched;
        EXPECT_GE(c, bar) << "picture " << matched << " (chroma)";
        b_pictures += picture.type == 2;
        ++matched;
    }
    std::printf("%s\n", figures.c_str());
    EXPECT_EQ(matched, reference.size());
    EXPECT_GT(b_pictures, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Films, BFrameMatrix,
    testing::Values("bf1_176x144", "bf2_176x144", "bf3_176x144", "bf2_cgop_176x144",
                    "bf3_strategy2_352x288", "bf2_mv4_aic_352x288", "bf2_cut_176x144",
                    "bf2_sound_320x240", "bf2_edge_161x97", "bf2_mpegq_176x144", "bf2_dp_176x144",
                    "bf2_qpel_176x144", "bf2_qpel_mv4_352x288", "il_bf2_top_240x176",
                    "il_bf2_bottom_240x176", "il_qpel_bf2_240x176", "il_qpel_bf2_bottom_240x176"));

// Frames passed over unseen leave their B-VOPs undecoded (nothing refers to them): those slots
// repeat a picture, and every reference still decodes exactly.
TEST(BFrames, UnseenFramesLeaveTheirBVopsUndecodedAndTheReferencesExact) {
    int width = 0, height = 0;
    const auto frames = test::read_frames(DATA + "bf3_176x144.avi", width, height);
    ASSERT_FALSE(frames.empty());
    const auto plain = decode_pictures(frames, width, height);
    const auto unseen = decode_pictures(frames, width, height, true);
    ASSERT_EQ(unseen.size(), plain.size());
    int references = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        if (plain[i].type == 2) {
            EXPECT_EQ(unseen[i].type, -1) << "picture " << i;
        } else {
            EXPECT_EQ(unseen[i].type, plain[i].type) << "picture " << i;
            EXPECT_TRUE(unseen[i].i420 == plain[i].i420) << "picture " << i;
            ++references;
        }
    }
    EXPECT_GT(references, 3);
}

// A film whose picture size changes (a VOL of another size) while a reference is held back: the
// held reference keeps its turn, so every frame still gives one picture.
TEST(BFrames, ASizeChangeKeepsOnePicturePerFrame) {
    int width = 0, height = 0, other_width = 0, other_height = 0;
    auto frames = test::read_frames(DATA + "bf2_176x144.avi", width, height);
    const auto other =
        test::read_frames(DATA + "bf2_mv4_aic_352x288.avi", other_width, other_height);
    ASSERT_FALSE(frames.empty());
    ASSERT_FALSE(other.empty());
    ASSERT_NE(other_width, width);
    frames.insert(frames.end(), other.begin(), other.end());
    EXPECT_EQ(decode_pictures(frames, width, height).size(), frames.size());
}

// The type of a frame's first VOP; -1 without one.
int vop_type(const Bytes& vop) {
    for (size_t i = 0; i + 4 < vop.size(); ++i)
        if (vop[i] == 0 && vop[i + 1] == 0 && vop[i + 2] == 1 && vop[i + 3] == 0xB6)
            return vop[i + 4] >> 6;
    return -1;
}

enum class Placeholder { not_coded_vop, junk_bytes, empty };

// A P-VOP with vop_coded 0, for a layer whose time increments take `increment_bits` bits.
Bytes not_coded_vop(int increment_bits) {
    test::BitWriter w;
    w.put(0x000001B6, 32);
    w.code("01");  // P
    w.code("0");   // modulo_time_base
    w.code("1");   // marker
    w.put(0, increment_bits);
    w.code("1");  // marker
    w.code("0");  // vop_coded
    w.stuffing();
    return w.bytes();
}

// The packed form of a film: each reference followed by B-VOPs takes the first of them into its
// frame, and a placeholder frame follows the last of them.
std::vector<std::vector<uint8_t>> packed(const std::vector<std::vector<uint8_t>>& frames,
                                         Placeholder kind, int increment_bits) {
    const Bytes placeholder = kind == Placeholder::not_coded_vop ? not_coded_vop(increment_bits)
                              : kind == Placeholder::junk_bytes  ? Bytes{0x7F}
                                                                 : Bytes{};
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < frames.size(); ++i) {
        Bytes frame = frames[i];
        if (vop_type(frame) != 2 && i + 1 < frames.size() && vop_type(frames[i + 1]) == 2) {
            frame.insert(frame.end(), frames[i + 1].begin(), frames[i + 1].end());
            size_t j = i + 2;
            out.push_back(frame);
            for (; j < frames.size() && vop_type(frames[j]) == 2; ++j) out.push_back(frames[j]);
            out.push_back(placeholder);
            i = j - 1;
            continue;
        }
        out.push_back(frame);
    }
    return out;
}

int increment_bits_of(const std::vector<uint8_t>& first_frame, int width, int height) {
    decoder_init(width, height, OUTPUT_RGB565);
    decode_frame_vops(first_frame.data(), int32_t(first_frame.size()));
    const int bits = time_increment_width(decoder_state.vop_time_increment_resolution);
    decoder_release();
    return bits;
}

TEST(PackedFilms, GiveThePicturesOfThePlainFilmWithEveryKindOfPlaceholder) {
    for (const char* name : {"bf1_176x144", "bf2_176x144", "bf3_176x144", "bf2_mv4_aic_352x288"}) {
        int width = 0, height = 0;
        const auto frames = test::read_frames(DATA + name + ".avi", width, height);
        ASSERT_FALSE(frames.empty());
        const auto plain = decode_pictures(frames, width, height);
        const int bits = increment_bits_of(frames[0], width, height);
        for (Placeholder kind :
             {Placeholder::not_coded_vop, Placeholder::junk_bytes, Placeholder::empty}) {
            const auto pack = packed(frames, kind, bits);
            ASSERT_EQ(pack.size(), frames.size()) << name;
            const auto shown = decode_pictures(pack, width, height);
            ASSERT_EQ(shown.size(), plain.size()) << name << " placeholder " << int(kind);
            for (size_t i = 0; i < shown.size(); ++i)
                EXPECT_TRUE(shown[i].i420 == plain[i].i420)
                    << name << " placeholder " << int(kind) << " picture " << i;
        }
    }
}

// corvimo-decode on a packed film: its pictures and --info's counts of it.
TEST(PackedFilms, CorvimoDecodeCountsPackedVopsAndWritesTheSamePictures) {
    int width = 0, height = 0;
    const auto frames = test::read_frames(DATA + "bf2_176x144.avi", width, height);
    ASSERT_FALSE(frames.empty());
    const auto pack =
        packed(frames, Placeholder::not_coded_vop, increment_bits_of(frames[0], width, height));
    test::AviLayout layout;
    layout.streams.push_back(
        test::video_stream(uint32_t(width), uint32_t(height), uint32_t(pack.size())));
    for (const auto& f : pack)
        layout.movi.push_back({"00dc", f, vop_type(f) == 0 ? AVI_KEYFRAME_FLAG : 0u});
    const std::string path =
        testing::TempDir() + "/corvimo-packed-" + std::to_string(getpid()) + ".avi";
    ASSERT_TRUE(test::write_file(path, test::build_avi(layout).bytes));

    const std::string decode = test::quoted(test::bin("corvimo-decode"));
    const auto info =
        test::key_values(test::run_program(decode + " --info " + test::quoted(path)).output);
    const auto plain_info = test::key_values(
        test::run_program(decode + " --info " + test::quoted(DATA + "bf2_176x144.avi")).output);
    EXPECT_EQ(info.at("packed"), "1");
    EXPECT_EQ(plain_info.at("packed"), "0");
    EXPECT_EQ(info.at("b_vops"), plain_info.at("b_vops"));
    EXPECT_EQ(info.at("p_vops"), plain_info.at("p_vops"));
    EXPECT_NE(info.at("n_vops"), "0");
    const auto md5 = test::run_program(decode + " --md5 " + test::quoted(path));
    const auto plain_md5 =
        test::run_program(decode + " --md5 " + test::quoted(DATA + "bf2_176x144.avi"));
    EXPECT_EQ(md5.status, 0);
    EXPECT_EQ(md5.output, plain_md5.output);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace corvimo
