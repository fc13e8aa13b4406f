// The audio module given bad bytes, bad calls, and a close and reopen from another thread.
#include "tests/audio/audio_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace corvimo::test {
namespace {

std::vector<unsigned char> random_bytes(size_t n, unsigned seed) {
    // The standard fixes the output of mt19937 for a given seed, so a failing case repeats with
    // the same bytes on any machine.
    std::mt19937 generator(seed);
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes) {
        b = static_cast<unsigned char>(generator());
    }
    return bytes;
}

// Layer III frame headers (44.1 HZ, 128 kbit/s, 417 bytes a frame) over random bodies.
std::vector<unsigned char> headers_over_noise() {
    auto bytes = random_bytes(417 * 200, 7);
    // The step equals the frame length, so a decoder that trusts a header finds the next one
    // exactly where it expects it, with noise in between.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 417) {
        const unsigned char header[4] = {0xFF, 0xFB, 0x90, 0x44};
        std::copy(header, header + 4, bytes.begin() + static_cast<long>(at));
    }
    return bytes;
}

std::vector<unsigned char> noise_then_stream() {
    // At 8192 bytes a piece the noise fills two pieces and part of a third, so the real stream
    // starts in the middle of a piece.
    auto bytes = random_bytes(20000, 3);
    const auto stream = read_bytes(audio_data("l3_44k_stereo.mp3"));
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

std::vector<unsigned char> cut_stream() {
    auto bytes = read_bytes(audio_data("l3_44k_stereo.mp3"));
    // Frames take 417 or 418 bytes: 23 of them need at most 9614 bytes and 24 at least 10008, so
    // the cut falls inside the 24th frame.
    bytes.resize(10001);
    return bytes;
}

struct GarbageCase {
    const char* name;
    // A plain function pointer takes both the named functions and the lambdas without captures,
    // and the bytes are built when the test runs.
    std::vector<unsigned char> (*make)();
    size_t min_blocks;  // whole frames that must still come out
};

const GarbageCase GARBAGE[] = {
    {"random", [] { return random_bytes(256 * 1024, 1); }, 0},
    {"zeros", [] { return std::vector<unsigned char>(64 * 1024, 0x00); }, 0},
    {"ones", [] { return std::vector<unsigned char>(64 * 1024, 0xFF); }, 0},
    {"headers_over_noise", headers_over_noise, 0},
    {"noise_then_stream", noise_then_stream, 55},
    {"cut_stream", cut_stream, 22},
};

class GarbageTest : public testing::TestWithParam<GarbageCase> {};

// Whatever the bytes, the decoder ends (asks for input or gives up), never hangs, and every
// block it gives fits the output record's promise.
TEST_P(GarbageTest, EndsCleanly) {
    const auto bytes = GetParam().make();
    const Decoded d = decode_stream(bytes, 8192);
    for (size_t i = 0; i < d.results.size(); ++i) {
        const int r = d.results[i];
        // An error code is accepted only as the final result, where it means the decoder gave up;
        // anywhere earlier it fails the test.
        const bool last = i + 1 == d.results.size();
        EXPECT_TRUE(r == 0 || r == MPEGAUDIO_NEED_INPUT || r == MPEGAUDIO_CALL_AGAIN || last) << r;
    }
    EXPECT_LE(d.channels, 2u);
    // A block holds at most 1152 samples for each of two channels. With no blocks the limit is 0,
    // so the PCM must be empty too.
    EXPECT_LE(d.pcm.size(), d.blocks * 1152 * 2);
    EXPECT_GE(d.blocks, GetParam().min_blocks);
    for (const uint32_t position : d.positions) {
        EXPECT_LE(position, bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, GarbageTest, testing::ValuesIn(GARBAGE),
                         [](const testing::TestParamInfo<GarbageCase>& info) {
                             // GoogleTest makes this part of the test's name, so the names in the
                             // table must be unique and use only letters, digits and underscores.
                             return info.param.name;
                         });

TEST(Misuse, BadCallsAreRefusedWithoutHarm) {
    // This test calls the entry points directly instead of through an AudioSession, so it loads
    // the library itself if no earlier test has.
    if (!audio_library.available) {
        ASSERT_TRUE(load_audio_library());
    }
    const AudioLibrary& lib = audio_library;
    EXPECT_EQ(lib.decoder_new(nullptr), MPEGAUDIO_ERROR_INVALID_PARAMETERS);
    EXPECT_EQ(lib.decoder_decode(nullptr, nullptr), MPEGAUDIO_ERROR_INVALID_PARAMETERS);
    EXPECT_EQ(lib.memory_input_feed(nullptr, nullptr, 0), MPEGAUDIO_ERROR_INVALID_PARAMETERS);
    EXPECT_EQ(lib.audio_output_module_register(nullptr), MPEGAUDIO_ERROR_NOT_SUPPORTED);

    mpegaudio_decoder* decoder = nullptr;
    ASSERT_EQ(lib.decoder_new(&decoder), 0);
    EXPECT_EQ(decoder->input, nullptr);
    // Both records start zeroed. The codec record is offered that way first, and the NO_MODULE
    // answer from decode below shows that the refused record was not kept.
    mpegaudio_codec_module codec{};
    mpegaudio_input_module input{};
    EXPECT_EQ(lib.decoder_codec_module_register(decoder, &codec), MPEGAUDIO_ERROR_NOT_SUPPORTED)
        << "a record not filled by mpeg_codec_module_register";
    EXPECT_EQ(lib.decoder_decode(decoder, nullptr), MPEGAUDIO_ERROR_NO_MODULE);
    EXPECT_EQ(lib.decoder_input_new(decoder, nullptr, -1), MPEGAUDIO_ERROR_NO_MODULE);
    EXPECT_EQ(lib.decoder_input_open(decoder), MPEGAUDIO_ERROR_NO_INPUT);
    EXPECT_EQ(lib.decoder_input_close(decoder), MPEGAUDIO_ERROR_NO_INPUT);
    EXPECT_EQ(lib.decoder_input_delete(decoder), MPEGAUDIO_ERROR_NO_INPUT);

    ASSERT_EQ(lib.mpeg_codec_module_register(&codec), 0);
    EXPECT_STREQ(codec.name, "mpeg");
    ASSERT_EQ(lib.decoder_codec_module_register(decoder, &codec), 0);
    // The same call gave NO_MODULE before the codec was registered. Now the missing input is what
    // stops it, so the order of these steps matters.
    EXPECT_EQ(lib.decoder_decode(decoder, nullptr), MPEGAUDIO_ERROR_NO_INPUT);
    ASSERT_EQ(lib.memory_input_module_register(&input), 0);
    EXPECT_STREQ(input.name, "memory");
    ASSERT_EQ(lib.decoder_input_module_register(decoder, &input), 0);
    EXPECT_EQ(lib.decoder_input_new(decoder, "file.mp3", -1), MPEGAUDIO_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(lib.decoder_input_new(decoder, nullptr, 7), MPEGAUDIO_ERROR_NOT_SUPPORTED);
    ASSERT_EQ(lib.decoder_input_new(decoder, nullptr, MPEGAUDIO_INPUT_MEMORY), 0);
    // The decoder already has an input from the line above, so a second one is refused.
    EXPECT_EQ(lib.decoder_input_new(decoder, nullptr, -1), MPEGAUDIO_ERROR_INVALID_PARAMETERS);
    // Kept to feed the input directly and to check below that reopening leaves the handle
    // unchanged.
    void* handle = decoder->input->handle;
    const unsigned char byte = 0;
    EXPECT_EQ(lib.memory_input_feed(handle, &byte, 1), MPEGAUDIO_ERROR_NO_INPUT) << "not open yet";
    ASSERT_EQ(lib.decoder_input_open(decoder), 0);
    EXPECT_EQ(lib.memory_input_feed(handle, &byte, -1), MPEGAUDIO_ERROR_INVALID_PARAMETERS);
    EXPECT_EQ(lib.memory_input_feed(handle, nullptr, 5), MPEGAUDIO_ERROR_INVALID_PARAMETERS);
    // A null pointer is an error only with a nonzero size; an empty feed succeeds.
    EXPECT_EQ(lib.memory_input_feed(handle, nullptr, 0), 0);
    EXPECT_EQ(lib.decoder_input_open(decoder), 0) << "reopening an open input";
    EXPECT_EQ(decoder->input->handle, handle);
    // Deleting the decoder with its input still open frees both.
    EXPECT_EQ(lib.decoder_delete(decoder), 0);
}

// The window thread closes and reopens the input (a seek) while the audio thread feeds and
// decodes: the calls exclude each other, results stay those of a running stream, and decoding
// goes on after the last reopen.
TEST(Concurrency, ReopenWhileDecoding) {
    const auto bytes = read_bytes(audio_data("l3_44k_stereo.mp3"));
    AudioSession s;
    // Written by the window thread and read by the loop below, hence atomic.
    std::atomic<bool> seeking{true};
    std::thread window([&] {
        for (int i = 0; i < 30; ++i) {
            s.reopen();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        seeking = false;
    });
    // A maximum is kept because a reopen sets the position back to 0, so a single late reading
    // could not show that decoding had advanced.
    uint32_t farthest = 0;
    auto play = [&](size_t rounds) {
        size_t blocks = 0;
        for (size_t round = 0; round < rounds; ++round) {
            for (size_t fed = 0; fed < bytes.size(); fed += 8192) {
                const int f =
                    s.feed(bytes.data() + fed, std::min<size_t>(8192, bytes.size() - fed));
                // A feed can land between the close and the open of a reopen, when the input takes
                // no bytes. That piece is lost and the round goes on.
                EXPECT_TRUE(f == 0 || f == MPEGAUDIO_ERROR_NO_INPUT) << f;
                int r;
                while ((r = s.decode()) == 0 || r == MPEGAUDIO_CALL_AGAIN) {
                    // Adds 1 for a block and 0 for MPEGAUDIO_CALL_AGAIN, which keeps the loop
                    // going but brings no PCM.
                    blocks += r == 0;
                    // Read as the audio thread reads it, while the window thread may reset it.
                    farthest = std::max(
                        farthest, std::atomic_ref<uint32_t>(s.decoder()->input->position).load());
                }
                // Even with a reopen in the middle, decoding must stop by asking for input, not
                // with an error.
                EXPECT_EQ(r, MPEGAUDIO_NEED_INPUT);
            }
        }
        return blocks;
    };
    while (seeking) {
        // The block count is ignored here, since it depends on where the reopens fall.
        play(1);
    }
    window.join();
    EXPECT_GT(farthest, 0u);
    // With the other thread joined, this drops leftover bytes and resets the position, so the last
    // pass can be checked exactly: 59 blocks, ending at the stream's full length.
    s.reopen();
    EXPECT_EQ(play(1), 59u);
    EXPECT_EQ(s.position(), bytes.size());
}

}  // namespace
}  // namespace corvimo::test
