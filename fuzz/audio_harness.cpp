// Fuzz body for the MPEG audio module: the calls of the audio thread, in its order, through
// the module's entry points.
#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/mpegaudio/mpegaudio.h"
#include "fuzz/harnesses.h"

namespace corvimo::fuzz {

namespace {

// Decodes until more input is needed or the stream cannot go on; reads every PCM byte of each
// block so that a block larger than its buffer is seen. False when the audio ends.
bool decode_available(mpegaudio_decoder* decoder, uint32_t& sum) {
    for (int calls = 0; calls < 100000; ++calls) {
        int result = decoder_decode(decoder, nullptr);
        const mpegaudio_output* out = decoder->output;
        if (result == MPEGAUDIO_NEED_INPUT) return true;
        if (result == MPEGAUDIO_CALL_AGAIN) continue;
        if (result != MPEGAUDIO_SUCCESS) return false;
        check(out->channels == 1 || out->channels == 2);
        check(out->bytes_per_sample == 2);
        check(out->samples > 0);
        const auto* pcm = static_cast<const unsigned char*>(out->pcm);
        const size_t bytes = size_t{out->samples} * out->channels * out->bytes_per_sample;
        // One copy reads them all (the address sanitizer checks its whole range) without a
        // coverage callback per byte.
        static std::vector<unsigned char> copy;
        if (copy.size() < bytes) copy.resize(bytes);
        std::memcpy(copy.data(), pcm, bytes);
        sum += copy[bytes / 2];
    }
    return false;
}

}  // namespace

// The first byte picks the size of the first pieces (1 to 8,161 bytes, as the audio thread's
// reads of the film can be cut short), the second where the input is closed and reopened.
void run_audio_module(const uint8_t* data, size_t size) {
    if (size < AUDIO_INPUT_HEADER) return;
    const size_t chosen_piece = size_t{data[0]} * 32 + 1;
    const size_t reopen_at = size_t{data[1]} * 32;
    data += AUDIO_INPUT_HEADER;
    size = std::min(size - AUDIO_INPUT_HEADER, FUZZ_AUDIO_BYTES);

    mpegaudio_decoder* decoder = nullptr;
    if (decoder_new(&decoder) != MPEGAUDIO_SUCCESS) return;
    mpegaudio_codec_module codec{};
    mpegaudio_input_module input{};
    mpeg_codec_module_register(&codec);
    decoder_codec_module_register(decoder, &codec);
    memory_input_module_register(&input);
    decoder_input_module_register(decoder, &input);
    decoder_input_new(decoder, nullptr, MPEGAUDIO_INPUT_AUTOSELECT);
    decoder_input_open(decoder);
    check(decoder->input != nullptr);

    uint32_t sum = 0;
    bool reopened = false;
    for (size_t at = 0, pieces = 0; at < size; ++pieces) {
        if (!reopened && at >= reopen_at) {
            decoder_input_close(decoder);
            decoder_input_open(decoder);
            check(decoder->input->position == 0);
            reopened = true;
        }
        const size_t piece = pieces < FUZZ_AUDIO_CHOSEN_PIECES ? chosen_piece : FUZZ_AUDIO_BYTES;
        const size_t n = std::min(size - at, piece);
        check(memory_input_feed(decoder->input->handle, data + at, int(n)) == MPEGAUDIO_SUCCESS);
        at += n;
        if (!decode_available(decoder, sum)) break;
        check(decoder->input->position <= at);
    }
    decoder_input_close(decoder);
    check(decoder_decode(decoder, nullptr) == MPEGAUDIO_NEED_INPUT);
    decoder_input_delete(decoder);
    decoder_delete(decoder);
    // Keeps the PCM reads from being optimised away.
    volatile uint32_t keep = sum;
    (void)keep;
}

}  // namespace corvimo::fuzz
