// Where the audio module answers 0, -104 and -700, and its input's close, reopen and position.
#include "tests/audio/audio_session.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvimo::test {
namespace {

const std::string STEREO = "l3_44k_stereo.mp3";  // frames of 417 or 418 bytes
const std::string MONO = "l3_22k_mono.mp3";

TEST(Results, NothingFedNeedsInputAndDescribesNoBlock) {
    AudioSession s;
    EXPECT_EQ(s.decode(), MPEGAUDIO_NEED_INPUT);
    EXPECT_EQ(s.out().samples, 0u);
    EXPECT_EQ(s.out().channels, 0u);
    EXPECT_EQ(s.out().bytes_per_sample, 2u);
    EXPECT_NE(s.out().pcm, nullptr);
    EXPECT_EQ(s.position(), 0u);
}

// The audio thread's first decode follows its first feed: it must give the first block, with
// its format, not ask to be called again.
TEST(Results, FirstFeedGivesTheFirstBlockAtOnce) {
    const auto bytes = read_bytes(audio_data(STEREO));
    AudioSession s;
    ASSERT_EQ(s.feed(bytes.data(), 8192), 0);
    EXPECT_EQ(s.decode(), 0);
    EXPECT_EQ(s.out().sample_rate, 44100u);
    EXPECT_EQ(s.out().channels, 2u);
    EXPECT_EQ(s.out().samples, 1152u);
    EXPECT_EQ(s.position(), 417u);
    int r = 0;
    int blocks = 1;
    while ((r = s.decode()) == 0) {
        ++blocks;
    }
    EXPECT_EQ(r, MPEGAUDIO_NEED_INPUT);
    EXPECT_EQ(s.out().samples, 0u) << "no block after -104";
    EXPECT_EQ(s.out().channels, 2u) << "the format stays";
    EXPECT_EQ(blocks, 19);  // the 20th frame is cut by the end of the piece
    EXPECT_LE(s.position(), 8192u);
}

// A first feed too short for a frame gives no PCM: -104 and an empty block; the bytes are kept.
TEST(Results, ShortFirstFeedKeepsItsBytes) {
    const auto bytes = read_bytes(audio_data(STEREO));
    const Decoded whole = decode_stream(bytes, bytes.size());
    AudioSession s;
    ASSERT_EQ(s.feed(bytes.data(), 300), 0);
    EXPECT_EQ(s.decode(), MPEGAUDIO_NEED_INPUT);
    EXPECT_EQ(s.block_bytes(), 0u);
    ASSERT_EQ(s.feed(bytes.data() + 300, bytes.size() - 300), 0);
    std::vector<int16_t> pcm;
    while (s.decode() == 0) {
        s.take(pcm);
    }
    EXPECT_TRUE(pcm == whole.pcm);
}

// A stream that changes format: -700 once, before the first block of the new format, which the
// output record already describes; nothing of either stream is lost.
TEST(Results, FormatChangeAsksToCallAgain) {
    const auto first = read_bytes(audio_data(STEREO));
    const auto second = read_bytes(audio_data(MONO));
    std::vector<unsigned char> both = first;
    both.insert(both.end(), second.begin(), second.end());
    const Decoded a = decode_stream(first, first.size());
    const Decoded b = decode_stream(second, second.size());

    AudioSession s;
    std::vector<int16_t> pcm;
    int call_again = 0;
    for (size_t fed = 0; fed < both.size(); fed += 8192) {
        ASSERT_EQ(s.feed(both.data() + fed, std::min<size_t>(8192, both.size() - fed)), 0);
        for (int r = 0; r != MPEGAUDIO_NEED_INPUT;) {
            r = s.decode();
            if (r == MPEGAUDIO_CALL_AGAIN) {
                ++call_again;
                EXPECT_EQ(pcm.size(), a.pcm.size()) << "-700 comes between the streams";
                EXPECT_EQ(s.out().sample_rate, 22050u);
                EXPECT_EQ(s.out().channels, 1u);
                EXPECT_EQ(s.out().samples, 0u);
            } else if (r == 0) {
                s.take(pcm);
            } else {
                ASSERT_EQ(r, MPEGAUDIO_NEED_INPUT);
            }
        }
    }
    EXPECT_EQ(call_again, 1);
    std::vector<int16_t> expected = a.pcm;
    expected.insert(expected.end(), b.pcm.begin(), b.pcm.end());
    // The first stream comes out exactly as on its own; the second carries the decoder's
    // state over the change, so it is close to, not equal to, its decode on its own.
    ASSERT_EQ(pcm.size(), a.pcm.size() + b.pcm.size());
    EXPECT_TRUE(std::equal(a.pcm.begin(), a.pcm.end(), pcm.begin()));
    const std::vector<int16_t> tail(pcm.begin() + static_cast<long>(a.pcm.size()), pcm.end());
    EXPECT_GE(snr_db(b.pcm, tail), 60.0);
    EXPECT_TRUE(decode_stream(both, both.size()).pcm == pcm) << "one feed gives the same";
}

// Close and reopen, as a seek does: the position counts from 0 again, bytes fed before are
// gone, the same format again is no change, and decoding goes on from the new bytes.
TEST(Results, ReopenStartsAfreshAtPositionZero) {
    const auto bytes = read_bytes(audio_data(STEREO));
    const Decoded whole = decode_stream(bytes, bytes.size());
    AudioSession s;
    ASSERT_EQ(s.feed(bytes.data(), 8192), 0);
    while (s.decode() == 0) {
    }
    EXPECT_GT(s.position(), 7000u);
    s.reopen();
    EXPECT_EQ(s.position(), 0u);
    EXPECT_EQ(s.decode(), MPEGAUDIO_NEED_INPUT) << "the bytes fed before the close are dropped";
    std::vector<int16_t> pcm;
    std::vector<uint32_t> positions;
    for (size_t fed = 0; fed < bytes.size(); fed += 8192) {
        ASSERT_EQ(s.feed(bytes.data() + fed, std::min<size_t>(8192, bytes.size() - fed)), 0);
        int r;
        while ((r = s.decode()) == 0) {
            s.take(pcm);
            positions.push_back(s.position());
        }
        ASSERT_EQ(r, MPEGAUDIO_NEED_INPUT);
    }
    EXPECT_TRUE(pcm == whole.pcm);
    EXPECT_EQ(positions, whole.positions);
}

// A restart in the middle of a frame (Layer II, 576-byte frames) picks the stream up at the
// next whole frame.
TEST(Results, RestartMidFrameResumesAtTheNextFrame) {
    const auto bytes = read_bytes(audio_data("l2_48k_stereo.mp2"));
    const Decoded whole = decode_stream(bytes, bytes.size());
    AudioSession s;
    ASSERT_EQ(s.feed(bytes.data(), 2000), 0);
    while (s.decode() == 0) {
    }
    s.reopen();
    const size_t start = 5 * 576 + 100;
    std::vector<int16_t> pcm;
    ASSERT_EQ(s.feed(bytes.data() + start, bytes.size() - start), 0);
    int r;
    while ((r = s.decode()) == 0) {
        s.take(pcm);
    }
    EXPECT_EQ(r, MPEGAUDIO_NEED_INPUT);
    const size_t block = 1152 * 2;
    ASSERT_EQ(pcm.size() % block, 0u);
    ASSERT_GE(pcm.size(), whole.pcm.size() - 8 * block);
    // The synthesis filter starts empty, so only the first block differs from a decode that
    // ran through.
    EXPECT_TRUE(std::equal(pcm.begin() + block, pcm.end(),
                           whole.pcm.end() - static_cast<long>(pcm.size() - block)));
    EXPECT_EQ(s.position(), bytes.size() - start);
}

TEST(Results, ClosedInputRefusesBytesAndAsksForInput) {
    const auto bytes = read_bytes(audio_data(STEREO));
    AudioSession s;
    s.lib().decoder_input_close(s.decoder());
    EXPECT_EQ(s.feed(bytes.data(), 8192), MPEGAUDIO_ERROR_NO_INPUT);
    EXPECT_EQ(s.decode(), MPEGAUDIO_NEED_INPUT);
    ASSERT_EQ(s.lib().decoder_input_open(s.decoder()), 0);
    ASSERT_EQ(s.feed(bytes.data(), 8192), 0);
    EXPECT_EQ(s.decode(), 0);
    EXPECT_EQ(s.position(), 417u);
}

}  // namespace
}  // namespace corvimo::test
