// The audio module on real streams: piecewise feeding, agreement with ffmpeg, positions.
#include "tests/audio/audio_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace corvimo::test {
namespace {

struct StreamCase {
    const char* file;
    uint32_t sample_rate;
    uint32_t channels;
    uint32_t frame_samples;  // per channel
};

const StreamCase STREAMS[] = {
    {"l3_44k_stereo.mp3", 44100, 2, 1152},  // MPEG-1 Layer III
    {"l2_48k_stereo.mp2", 48000, 2, 1152},  // MPEG-1 Layer II
    {"l3_22k_mono.mp3", 22050, 1, 576},     // MPEG-2 Layer III
    {"l2_24k_mono.mp2", 24000, 1, 1152},    // MPEG-2 Layer II
    {"l3_8k_mono.mp3", 8000, 1, 576},       // MPEG-2.5 Layer III
};

class StreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamTest, PiecesEqualOneFeedAndMatchFfmpeg) {
    const StreamCase& c = GetParam();
    const auto bytes = read_bytes(audio_data(c.file));
    const Decoded whole = decode_stream(bytes, bytes.size());

    EXPECT_EQ(whole.sample_rate, c.sample_rate);
    EXPECT_EQ(whole.channels, c.channels);
    ASSERT_GT(whole.blocks, 10u);
    EXPECT_EQ(whole.pcm.size(), whole.blocks * c.frame_samples * c.channels);
    // The player's 8,192 bytes, and pieces that split nearly every frame.
    for (const size_t piece : {size_t{8192}, size_t{997}}) {
        const Decoded pieces = decode_stream(bytes, piece);
        EXPECT_TRUE(pieces.pcm == whole.pcm) << piece << "-byte pieces gave " << pieces.pcm.size()
                                             << " samples, one feed " << whole.pcm.size();
        EXPECT_EQ(pieces.positions, whole.positions) << piece;
        EXPECT_EQ(std::count(pieces.results.begin(), pieces.results.end(), MPEGAUDIO_CALL_AGAIN),
                  0);
        EXPECT_EQ(pieces.results.back(), MPEGAUDIO_NEED_INPUT);
    }

    // Each block's position is where its frame ends; the last one ends the stream.
    EXPECT_TRUE(std::is_sorted(whole.positions.begin(), whole.positions.end()));
    EXPECT_EQ(std::adjacent_find(whole.positions.begin(), whole.positions.end()),
              whole.positions.end());
    EXPECT_EQ(whole.positions.back(), bytes.size());

    const auto reference = ffmpeg_decode(audio_data(c.file));
    const long length_difference =
        static_cast<long>(reference.size()) - static_cast<long>(whole.pcm.size());
    EXPECT_LE(std::abs(length_difference), static_cast<long>(c.frame_samples * c.channels));
    const double snr = snr_db(reference, whole.pcm, c.channels, static_cast<int>(c.frame_samples));
    std::printf("%s: %zu blocks, SNR against ffmpeg %.1f dB\n", c.file, whole.blocks, snr);
    EXPECT_GE(snr, 60.0);
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamTest, testing::ValuesIn(STREAMS),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                             std::string name = info.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// Silent MPEG-1 Layer I frames, 48 HZ stereo at 128 kbit/s: a header and an all-zero body
// (every subband allocated no bits) of 128 bytes.
std::vector<unsigned char> silent_layer1_frames(int count) {
    std::vector<unsigned char> bytes;
    for (int i = 0; i < count; ++i) {
        const unsigned char header[4] = {0xFF, 0xFF, 0x44, 0x00};
        bytes.insert(bytes.end(), header, header + 4);
        bytes.insert(bytes.end(), 124, 0);
    }
    return bytes;
}

TEST(LayerOne, SilentFramesGive384SamplesEach) {
    const auto bytes = silent_layer1_frames(20);
    const Decoded d = decode_stream(bytes, 8192);
    EXPECT_EQ(d.sample_rate, 48000u);
    EXPECT_EQ(d.channels, 2u);
    EXPECT_EQ(d.blocks, 20u);
    EXPECT_EQ(d.pcm.size(), 20u * 384 * 2);
    EXPECT_TRUE(std::all_of(d.pcm.begin(), d.pcm.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(d.positions.front(), 128u);
    EXPECT_EQ(d.positions.back(), bytes.size());
}

}  // namespace
}  // namespace corvimo::test
