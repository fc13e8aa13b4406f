// The PCM module inside the player: bytes come back as blocks of whole sample frames, in order,
// with the input position moving past each block; a reopen drops what was fed.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "audio/audio_library.h"

namespace corvimo {
namespace {

struct PcmDecoder {
    const AudioLibrary& lib;
    mpegaudio_decoder* d = nullptr;
    explicit PcmDecoder(const AudioLibrary& l) : lib(l) {
        EXPECT_EQ(lib.decoder_new(&d), MPEGAUDIO_SUCCESS);
        EXPECT_EQ(lib.decoder_input_new(d, nullptr, MPEGAUDIO_INPUT_AUTOSELECT), MPEGAUDIO_SUCCESS);
        EXPECT_EQ(lib.decoder_input_open(d), MPEGAUDIO_SUCCESS);
    }
    ~PcmDecoder() {
        lib.decoder_input_delete(d);
        lib.decoder_delete(d);
    }
    int feed(const std::vector<unsigned char>& bytes) {
        return lib.memory_input_feed(d->input->handle, bytes.data(), int(bytes.size()));
    }
    uint32_t position() const { return std::atomic_ref<uint32_t>(d->input->position).load(); }
};

TEST(PcmLibrary, WholeSampleFramesInOrder) {
    PcmDecoder p(pcm_library(2, 16, 22050));
    EXPECT_EQ(p.d->output->channels, 2u);
    EXPECT_EQ(p.d->output->bytes_per_sample, 2u);
    EXPECT_EQ(p.d->output->sample_rate, 22050u);
    EXPECT_EQ(p.lib.decoder_decode(p.d, nullptr), MPEGAUDIO_NEED_INPUT);
    p.feed({1, 2, 3});  // less than one sample frame of four bytes
    EXPECT_EQ(p.lib.decoder_decode(p.d, nullptr), MPEGAUDIO_NEED_INPUT);
    p.feed({4, 5, 6});
    ASSERT_EQ(p.lib.decoder_decode(p.d, nullptr), MPEGAUDIO_SUCCESS);
    EXPECT_EQ(p.d->output->samples, 1u);
    const auto* pcm = static_cast<const unsigned char*>(p.d->output->pcm);
    EXPECT_EQ(std::vector<unsigned char>(pcm, pcm + 4), (std::vector<unsigned char>{1, 2, 3, 4}));
    EXPECT_EQ(p.position(), 4u);
    // A long feed comes back in blocks of at most 1,152 sample frames, every byte once.
    std::vector<unsigned char> many(10000);
    for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<unsigned char>(i * 7);
    p.feed(many);
    std::vector<unsigned char> out;
    while (p.lib.decoder_decode(p.d, nullptr) == MPEGAUDIO_SUCCESS) {
        EXPECT_LE(p.d->output->samples, 1152u);
        pcm = static_cast<const unsigned char*>(p.d->output->pcm);
        out.insert(out.end(), pcm, pcm + p.d->output->samples * 4);
    }
    ASSERT_EQ(out.size(), 10000u);  // the two bytes left from before, and all but the last two
    EXPECT_EQ(out[0], 5);
    EXPECT_TRUE(std::equal(out.begin() + 2, out.end(), many.begin()));
    EXPECT_EQ(p.position(), 10004u);
    // Closed, it takes nothing; reopened, it starts empty at position 0.
    EXPECT_EQ(p.lib.decoder_input_close(p.d), MPEGAUDIO_SUCCESS);
    EXPECT_EQ(p.feed({1, 2, 3, 4}), MPEGAUDIO_ERROR_NO_INPUT);
    EXPECT_EQ(p.lib.decoder_input_open(p.d), MPEGAUDIO_SUCCESS);
    EXPECT_EQ(p.position(), 0u);
    EXPECT_EQ(p.lib.decoder_decode(p.d, nullptr), MPEGAUDIO_NEED_INPUT);
}

TEST(PcmLibrary, EightBitMono) {
    PcmDecoder p(pcm_library(1, 8, 8000));
    EXPECT_EQ(p.d->output->bytes_per_sample, 1u);
    p.feed({0x80, 0x81, 0x7F});
    ASSERT_EQ(p.lib.decoder_decode(p.d, nullptr), MPEGAUDIO_SUCCESS);
    EXPECT_EQ(p.d->output->samples, 3u);
    EXPECT_EQ(p.position(), 3u);
}

}  // namespace
}  // namespace corvimo
